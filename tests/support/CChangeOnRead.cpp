/*
 * Holds reads of one file until a callback has run. The constructor asks fanotify for permission
 * events and starts a thread, where Serve waits for events or the stop signal and AnswerReads runs
 * the callback before it allows each read. If the watch cannot be set up, m_fanotify stays -1, no
 * thread starts and reads are not held.
 */
#include "CChangeOnRead.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

CChangeOnRead::CChangeOnRead(const std::string& path, Change change) : m_change(std::move(change)) {
    // Permission events need the content class. Without blocking, an empty queue returns the
    // thread to poll, where it can see the stop signal.
    m_fanotify =
        fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (m_fanotify < 0) {
        return;
    }
    if (fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
        close(m_fanotify);
        m_fanotify = -1;
        return;
    }
    m_stop = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread(&CChangeOnRead::Serve, this);
}

// Closing the group lets every read still waiting go on.
CChangeOnRead::~CChangeOnRead() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        // The thread uses both descriptors, so it must end before they are closed.
        m_thread.join();
    }
    if (m_stop >= 0) {
        close(m_stop);
    }
    if (m_fanotify >= 0) {
        close(m_fanotify);
    }
}

void CChangeOnRead::Serve() {
    for (;;) {
        // Built anew each round, so an interrupted poll leaves both revents at 0 and the loop
        // simply waits again.
        pollfd watched[2] = {{m_fanotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        if (watched[0].revents != 0) {
            AnswerReads();
        }
    }
}

void CChangeOnRead::AnswerReads() {
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t length = read(m_fanotify, buffer, sizeof buffer);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->mask & FAN_ACCESS_PERM) {
            // The callback must not read the watched file itself, because this thread is the one
            // that would have to allow that read.
            m_change(++m_reads);
            const fanotify_response allow{event->fd, FAN_ALLOW};
            [[maybe_unused]] const ssize_t written = write(m_fanotify, &allow, sizeof allow);
        }
        if (event->fd >= 0) {
            close(event->fd);
        }
    }
}
