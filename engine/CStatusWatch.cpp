#include "engine/CStatusWatch.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A link whose status read outlived its watch is kept to the process's end, never torn down by
// the read's thread: that thread may end while the process ends, its libraries unloading.
void KeepToTheEnd(std::shared_ptr<CPrinterLink> link) {
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<CPrinterLink>>;
    const std::lock_guard lock(*mutex);
    kept->push_back(std::move(link));
}

} // namespace

struct CStatusWatch::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false;
    bool reading = false;
    // The watch ended while a read was under way, and did not wait for it.
    bool leftAlone = false;
    bool lost = false;
    bool ending = false;
    // Counts the calls of Forget: a read started before the last one reports nothing.
    uint64_t generation = 0;
    // The interface chosen when the read was asked for: the only one it reads.
    InterfaceKind kind = InterfaceKind::Parallel;
    Answer answer = Answer::None;
    uint8_t status = 0;

    // Unlocks while the link is asked.
    std::optional<uint8_t> Read(std::unique_lock<std::mutex>& lock, CPrinterLink& link) {
        reading = true;
        lock.unlock();
        const std::optional<uint8_t> read = link.ReadStatus(kind);
        lock.lock();
        reading = false;
        return read;
    }

    Answer Ask(std::unique_lock<std::mutex>& lock, CPrinterLink& link, uint64_t asked,
               uint8_t& byte) {
        std::optional<uint8_t> read = Read(lock, link);
        if (!read) {
            const bool abandoned =
                wake.wait_for(lock, kRetryDelay, [&] { return ending || asked != generation; });
            if (abandoned) {
                return Answer::None;
            }
            read = Read(lock, link);
        }
        byte = read.value_or(0);
        return read ? Answer::Status : Answer::Lost;
    }
};

CStatusWatch::CStatusWatch(std::shared_ptr<CPrinterLink> link)
    : m_shared(std::make_shared<Shared>()), m_pLink(std::move(link)) {
    try {
        m_thread = std::thread(&CStatusWatch::Run, m_shared, m_pLink);
    } catch (const std::system_error&) {
        // No read can be made: as for a printer that does not answer.
        m_shared->answer = Answer::Lost;
        m_shared->lost = true;
    }
}

CStatusWatch::~CStatusWatch() {
    bool leftAlone = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
        leftAlone = m_shared->leftAlone =
            m_shared->reading && !m_pLink->StatusAnswersAtOnce(m_shared->kind);
    }
    m_shared->wake.notify_all();
    if (!m_thread.joinable()) {
        return;
    }
    if (leftAlone) {
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

void CStatusWatch::Request() {
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->requested || m_shared->lost) {
        return;
    }
    m_shared->requested = true;
    m_shared->kind = m_pLink->Kind();
    m_shared->wake.notify_all();
}

CStatusWatch::Answer CStatusWatch::Take(uint8_t& status) {
    const std::lock_guard lock(m_shared->mutex);
    status = m_shared->status;
    return std::exchange(m_shared->answer, Answer::None);
}

void CStatusWatch::Forget() {
    {
        const std::lock_guard lock(m_shared->mutex);
        ++m_shared->generation;
        m_shared->answer = Answer::None;
        m_shared->lost = false;
    }
    m_shared->wake.notify_all();
}

void CStatusWatch::Run(const std::shared_ptr<Shared>& shared,
                       const std::shared_ptr<CPrinterLink>& link) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->requested || shared->ending; });
        if (shared->ending) {
            if (shared->leftAlone) {
                KeepToTheEnd(link);
            }
            return;
        }
        const uint64_t asked = shared->generation;
        uint8_t status = 0;
        const Answer answer = shared->Ask(lock, *link, asked, status);
        if (asked == shared->generation && answer != Answer::None) {
            shared->answer = answer;
            shared->status = status;
            shared->lost = answer == Answer::Lost;
        }
        shared->requested = false;
    }
}
