#pragma once

#include <chrono>
#include <csignal>
#include <ctime>

// Interrupts a blocking system call of one thread: a timer sends that thread a signal whose
// handler is installed without SA_RESTART, so a call waiting at that moment returns EINTR.
// A signal that lands while the thread is not yet waiting is spent, so a stop rings on
// until the thread has seen it. Made and destroyed on the thread it interrupts. While the
// alarm exists, it is the only signal that thread takes (besides the faults of its own
// code): a call ended early is ended by the alarm, and the process's other signals go to
// its other threads. Not for use in a signal handler.
class CThreadAlarm {
public:
    CThreadAlarm();
    ~CThreadAlarm();
    CThreadAlarm(const CThreadAlarm&) = delete;
    CThreadAlarm& operator=(const CThreadAlarm&) = delete;

    // 0 when the alarm could be made, else the errno that kept it from being made; such an
    // alarm never rings.
    int Error() const { return m_nError; }
    // Rings `after` from now (at once for zero), then every `interval` until set again or
    // destroyed; replaces what was set before.
    void Ring(std::chrono::nanoseconds after, std::chrono::nanoseconds interval);

    // The signal it sends; the program uses it for nothing else.
    static int Signal();

private:
    timer_t m_timer{};
    int m_nError = 0;
    sigset_t m_maskBefore{};
};
