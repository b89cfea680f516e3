#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The bytes the simulated printer received, buffered so that a byte costs no system call,
// and written out by a thread of its own soon after they arrive, so the file is complete
// shortly after a send ends even while the tool keeps running. A new file per load of the
// library (per run of the program); the one before is kept as "<path>.1".
class CCaptureFile {
public:
    static constexpr auto kFlushInterval = std::chrono::milliseconds(100);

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
    void FlushPeriodically();

    std::mutex m_mutex;
    int m_fd = -1;
    std::size_t m_used = 0;
    std::array<uint8_t, 64 * 1024> m_buffer{};
    std::condition_variable m_stop;
    bool m_bStopping = false;
    // Last, so it starts once everything it uses is there.
    std::thread m_flusher;
};
