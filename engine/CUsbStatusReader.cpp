/*
 * One worker thread sleeps on a condition variable until Request raises a flag, reads the port
 * with the mutex released, and leaves the outcome for Take to collect. Forget raises the
 * generation number, so a read begun earlier stores nothing. The mutex guards the flags, the
 * generation and the answer.
 */
#include "engine/CUsbStatusReader.h"

#include <system_error>
#include <utility>

CUsbStatusReader::CUsbStatusReader(CUsbPort& port) : m_port(port) {}

CUsbStatusReader::~CUsbStatusReader() {
    {
        // Set under the mutex, so the worker cannot miss the wake-up between testing the flag and
        // going to sleep.
        const std::lock_guard lock(m_mutex);
        m_bEnding = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CUsbStatusReader::Request() {
    const std::lock_guard lock(m_mutex);
    if (m_bRequested) {
        return;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CUsbStatusReader::Run, this);
        } catch (const std::system_error&) {
            // No read can be made: as for a printer that does not answer.
            m_answer = Answer::Lost;
            return;
        }
    }
    m_bRequested = true;
    m_wake.notify_all();
}

CUsbStatusReader::Answer CUsbStatusReader::Take(uint8_t& status) {
    const std::lock_guard lock(m_mutex);
    status = m_status;
    return std::exchange(m_answer, Answer::None);
}

void CUsbStatusReader::Forget() {
    {
        const std::lock_guard lock(m_mutex);
        ++m_nGeneration;
        m_answer = Answer::None;
    }
    m_wake.notify_all();
}

void CUsbStatusReader::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bRequested || m_bEnding; });
        if (m_bEnding) {
            return;
        }
        const uint64_t generation = m_nGeneration;
        uint8_t status = 0;
        const Answer answer = Ask(lock, generation, status);
        // Forget may have run during the read: with generation 3 at the start and 4 now, the
        // answer is dropped.
        if (generation == m_nGeneration) {
            m_answer = answer;
            m_status = status;
        }
        // Cleared only after any second try, so Request starts nothing meanwhile.
        m_bRequested = false;
    }
}

CUsbStatusReader::Answer CUsbStatusReader::Ask(std::unique_lock<std::mutex>& lock,
                                               uint64_t generation, uint8_t& status) {
    if (ReadUnlocked(lock, status)) {
        return Answer::Status;
    }
    const bool abandoned = m_wake.wait_for(
        lock, kRetryDelay, [&] { return m_bEnding || generation != m_nGeneration; });
    if (abandoned) {
        return Answer::None;
    }
    return ReadUnlocked(lock, status) ? Answer::Status : Answer::Lost;
}

bool CUsbStatusReader::ReadUnlocked(std::unique_lock<std::mutex>& lock, uint8_t& status) {
    // Released so that Request, Take and Forget do not wait behind a slow read.
    lock.unlock();
    const bool answered = m_port.ReadStatus(status) != 0;
    lock.lock();
    return answered;
}
