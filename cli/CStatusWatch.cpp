/*
 * Polls a status byte on a background thread and keeps the latest answer in a block that thread
 * and owner share. The mutex guards the block but is not held during a read, so neither Last nor
 * the destructor waits on it for a slow printer.
 */
#include "cli/CStatusWatch.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

struct CStatusWatch::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::optional<uint8_t> last;
};

CStatusWatch::CStatusWatch(Read read, bool quickRead)
    : m_shared(std::make_shared<Shared>()), m_bQuickRead(quickRead) {
    try {
        // Captures the shared block and not `this`, so a detached thread can outlive the object.
        m_thread = std::thread([shared = m_shared, read = std::move(read)] {
            std::unique_lock lock(shared->mutex);
            for (bool retried = false; !shared->ending;) {
                lock.unlock();
                const std::optional<uint8_t> status = read();
                lock.lock();
                auto next = kInterval;
                if (status) {
                    shared->last = status;
                    retried = false;
                } else if (retried) {
                    // A first failure keeps the old status; a second in a row clears it and ends
                    // the thread.
                    shared->last.reset();
                    return;
                } else {
                    retried = true;
                    next = kRetryDelay;
                }
                // The predicate is checked before sleeping, so an end requested during the read is
                // not missed.
                shared->wake.wait_for(lock, next, [&] { return shared->ending; });
            }
        });
    } catch (const std::system_error&) {
        // Without a thread the send goes on; its report shows no status.
    }
}

CStatusWatch::~CStatusWatch() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
    }
    m_shared->wake.notify_all();
    if (!m_thread.joinable()) {
        return;
    }
    if (m_bQuickRead) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

std::optional<uint8_t> CStatusWatch::Last() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->last;
}
