#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

// A claimed ppdev port. Register access shares the lock, so a status poll and a transfer
// run side by side; opening and closing take it alone, so the descriptor never closes
// under an access.
class CPpdevPort {
public:
    enum class Register : uint8_t { Data, Status, Control };

    CPpdevPort() = default;
    ~CPpdevPort();
    CPpdevPort(const CPpdevPort&) = delete;
    CPpdevPort& operator=(const CPpdevPort&) = delete;

    // Claims the first of `devices` that opens; true when a port is (or already was) claimed.
    bool Open(const std::vector<std::string>& devices);
    void Close();
    bool Read(Register reg, uint8_t& value);
    bool Write(Register reg, uint8_t value);

private:
    static int Claim(const std::string& device);
    void CloseLocked();

    std::shared_mutex m_mutex;
    int m_fd = -1;
};
