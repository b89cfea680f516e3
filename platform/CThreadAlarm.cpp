#include "platform/CThreadAlarm.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

// Nothing to do: the signal exists to end the wait it lands in.
void OnAlarm(int) {}

void InstallHandlerOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = OnAlarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        sigaction(CThreadAlarm::Signal(), &action, nullptr);
    });
}

// Every signal but the alarm's and those the thread's own faults raise.
const sigset_t& AllButAlarmAndFaults() {
    static const sigset_t set = [] {
        sigset_t others;
        sigfillset(&others);
        for (const int kept :
             {CThreadAlarm::Signal(), SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
            sigdelset(&others, kept);
        }
        return others;
    }();
    return set;
}

timespec ToTimespec(std::chrono::nanoseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

} // namespace

int CThreadAlarm::Signal() {
    return SIGRTMIN + 2;
}

CThreadAlarm::CThreadAlarm() {
    InstallHandlerOnce();
    // A caller may block signals in its workers; this one must get through, and no other
    // may end a wait as if the alarm had rung.
    pthread_sigmask(SIG_SETMASK, &AllButAlarmAndFaults(), &m_maskBefore);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = Signal();
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0) {
        m_nError = errno;
    }
}

CThreadAlarm::~CThreadAlarm() {
    if (!m_nError) {
        // Disarmed first: a ring already sent is taken when this call returns, never by a
        // later wait of the thread.
        const itimerspec disarmed{};
        timer_settime(m_timer, 0, &disarmed, nullptr);
        timer_delete(m_timer);
    }
    pthread_sigmask(SIG_SETMASK, &m_maskBefore, nullptr);
}

void CThreadAlarm::Ring(std::chrono::nanoseconds after, std::chrono::nanoseconds interval) {
    if (m_nError) {
        return;
    }
    // A zero first expiry would disarm the timer.
    const itimerspec setting{ToTimespec(interval),
                             ToTimespec(std::max(after, std::chrono::nanoseconds(1)))};
    timer_settime(m_timer, 0, &setting, nullptr);
}
