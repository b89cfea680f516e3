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
// shortly after a send ends even while the tool keeps running.
//
// A run of a program (a load of the library) begins a capture of its own with the first byte
// it sends while it holds the printer; the file before is kept as "<path>.1". Until then the
// file is only made where it is missing: a program that just opens the port, or one refused
// while another sends, takes nothing away. Later bytes of the run append, unless another run
// has begun a capture of its own in between: the next claim then starts over.
class CCaptureFile {
public:
    static constexpr auto kFlushInterval = std::chrono::milliseconds(100);

    CCaptureFile();
    ~CCaptureFile();
    CCaptureFile(const CCaptureFile&) = delete;
    CCaptureFile& operator=(const CCaptureFile&) = delete;

    // $WINIO_SIM_CAPTURE, else "printer-capture.bin" beside the library.
    static std::string ConfiguredPath();
    // Where the bytes go.
    std::string Path();

    void Append(uint8_t byte);
    void Flush();
    // For tests: writes out what is pending, then begins a capture at the configured path,
    // truncated, whoever holds the printer.
    void Restart();
    // This process holds the printer from now on: the file exists, and the run's next byte may
    // begin a capture of its own.
    void Claimed();
    // It holds the printer no more: what is pending is written out first.
    void Released();

private:
    void OpenLocked(const std::string& path, int extraFlags);
    void CloseLocked();
    bool IsOpenAtLocked(const std::string& path) const;
    void BeginLocked();
    void StartFlusherLocked();
    void FlushLocked();
    void FlushPeriodically();

    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_szPath;
    // The run holds the printer; its bytes have begun a capture (or a test began one).
    bool m_bHeld = false;
    bool m_bBegun = false;
    std::size_t m_used = 0;
    std::array<uint8_t, 64 * 1024> m_buffer{};
    std::condition_variable m_stop;
    bool m_bStopping = false;
    // Started with the first capture, so that loading the library starts no thread.
    std::thread m_flusher;
};
