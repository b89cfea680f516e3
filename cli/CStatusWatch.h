#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// Reads a printer's status byte over and over on a thread of its own, so that a request
// the bus keeps waiting (usblp: up to 5 s) never holds up the send or its stop. A failed
// request is asked once more after a pause, as the window does; a second failure means the
// printer no longer answers, and it is not asked again.
class CStatusWatch {
public:
    static constexpr auto kInterval = std::chrono::milliseconds(200);
    static constexpr auto kRetryDelay = std::chrono::milliseconds(1000);
    // Nothing when the request failed. Runs on the watch's thread; what it uses must stay
    // alive as long as the function does.
    using Read = std::function<std::optional<uint8_t>()>;

    // The thread is started with the calling thread's signal mask. `quickRead`: requests
    // never wait long (the parallel port), so the end of the watch waits for the one in
    // progress; otherwise it does not, and the thread lets go of `read` once the request
    // returns.
    CStatusWatch(Read read, bool quickRead);
    ~CStatusWatch();
    CStatusWatch(const CStatusWatch&) = delete;
    CStatusWatch& operator=(const CStatusWatch&) = delete;

    // The last answer; nothing before the first, or after a request failed.
    std::optional<uint8_t> Last() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    bool m_bQuickRead;
    std::thread m_thread;
};
