#pragma once

#include "ports/CUsbPort.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Reads a USB printer's status on a thread of its own: usblp waits up to 5 s for a printer
// that does not answer, and no signal cuts that wait short, so the window must never wait
// for it. A failed read is asked once more after a pause; a second failure reports the
// status as lost.
class CUsbStatusReader {
public:
    enum class Answer { None, Status, Lost };
    static constexpr auto kRetryDelay = std::chrono::milliseconds(1000);

    explicit CUsbStatusReader(CUsbPort& port);
    // Waits for a read that runs, which the bus may keep for its whole time-out.
    ~CUsbStatusReader();
    CUsbStatusReader(const CUsbStatusReader&) = delete;
    CUsbStatusReader& operator=(const CUsbStatusReader&) = delete;

    // Starts a read unless one runs.
    void Request();
    // The answer of the last read that ended, once; None until one has.
    Answer Take(uint8_t& status);
    // The port was closed: what a running read finds is dropped, and its pause before a
    // second try ends at once.
    void Forget();

private:
    void Run();
    Answer Ask(std::unique_lock<std::mutex>& lock, uint64_t generation, uint8_t& status);
    bool ReadUnlocked(std::unique_lock<std::mutex>& lock, uint8_t& status);

    CUsbPort& m_port;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bRequested = false;
    bool m_bEnding = false;
    // Counts the calls of Forget: a read started before the last one reports nothing.
    uint64_t m_nGeneration = 0;
    Answer m_answer = Answer::None;
    uint8_t m_status = 0;
    // Started by the first request.
    std::thread m_thread;
};
