#include "cli/CStopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_writeEnd = -1;

void OnSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds enough wake-ups.
    [[maybe_unused]] const ssize_t written = write(s_writeEnd, &byte, 1);
    errno = saved;
}

void Handle(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

CStopSignals::CStopSignals() {
    // A terminal or an SSH session that goes away must not leave the printer half-flashed.
    Handle(SIGHUP, SIG_IGN);
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CStopSignals::Deliver);
    Handle(SIGINT, OnSignal);
    Handle(SIGTERM, OnSignal);
}

// By its end the run's outcome is decided (a stop already recorded): a Ctrl+C of the same
// storm landing between here and the process's exit must not turn it into death by signal.
// The pipe stays open until the process ends: a handler may still be running on another
// thread, about to write to it, and a number closed now could name another file by then.
CStopSignals::~CStopSignals() {
    if (m_readEnd < 0) {
        return;
    }
    Handle(SIGINT, SIG_IGN);
    Handle(SIGTERM, SIG_IGN);
}

void CStopSignals::BlockInThisThread(bool block) {
    const sigset_t set = StopSet();
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void CStopSignals::Deliver() {
    unsigned char number = 0;
    while (read(m_readEnd, &number, 1) == 1) {
        if (number == SIGINT) {
            emit Interrupted();
        } else if (number == SIGTERM) {
            emit Terminated();
        }
    }
}
