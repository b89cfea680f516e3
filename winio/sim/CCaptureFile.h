#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The bytes the simulated printer received, buffered so that a byte costs no system call.
class CCaptureFile {
public:
    CCaptureFile();
    ~CCaptureFile();
    CCaptureFile(const CCaptureFile&) = delete;
    CCaptureFile& operator=(const CCaptureFile&) = delete;

    void Append(uint8_t byte);
    void Flush();
    // Writes out what is pending, then reopens the configured path truncated.
    void Restart();

private:
    static std::string ConfiguredPath();
    void Open(int extraFlags);
    void FlushLocked();

    std::mutex m_mutex;
    int m_fd = -1;
    std::size_t m_used = 0;
    std::array<uint8_t, 64 * 1024> m_buffer{};
};
