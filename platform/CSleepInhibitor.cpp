/*
 * Holds off sleep and idle through logind's Inhibit call on the system bus; the lock lasts as long
 * as the returned descriptor stays open. Acquire opens a connection, sends the call asynchronously
 * and pumps the bus until the reply callback has stored a copy of the descriptor or the deadline
 * passes. The connection is then dropped and only the descriptor kept, with -1 standing for no
 * lock.
 */
#include "platform/CSleepInhibitor.h"

#include <fcntl.h>
#include <memory>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

struct BusCloser {
    // Nothing is left to send once the reply is in, so there is nothing to flush.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct PendingInhibit {
    bool answered = false;
    int fd = -1;
};

uint64_t Microseconds(std::chrono::steady_clock::duration duration) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

// The descriptor belongs to the reply, so the lock is kept through a copy of it.
int OnInhibitReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<PendingInhibit*>(userdata);
    // Set for an error reply too, so that the wait ends at once with fd still -1.
    pending->answered = true;
    int fd = -1;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "h", &fd) > 0) {
        // Freeing the reply closes its own descriptor. The copy is numbered 3 or higher, clear of
        // the standard streams, and is close-on-exec, so that no program started later keeps the
        // lock alive.
        pending->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    return 0;
}

Message InhibitCall(sd_bus* bus, const std::string& who, const std::string& why) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit") < 0) {
        return nullptr;
    }
    Message message(call);
    if (sd_bus_message_append(call, "ssss", "sleep:idle", who.c_str(), why.c_str(), "block") < 0) {
        return nullptr;
    }
    return message;
}

// Drives the connection itself, so that the deadline also bounds connecting and
// authenticating, which a plain blocking call waits for without a limit of its own.
void WaitForReply(sd_bus* bus, const PendingInhibit& pending) {
    const auto deadline = std::chrono::steady_clock::now() + CSleepInhibitor::kRequestTimeout;
    while (!pending.answered) {
        const int processed = sd_bus_process(bus, nullptr);
        const auto now = std::chrono::steady_clock::now();
        if (processed < 0 || now >= deadline) {
            return;
        }
        // Waits only when nothing was left to process. The deadline check above keeps the
        // difference positive; a negative one would turn into a huge unsigned timeout.
        if (processed == 0 && sd_bus_wait(bus, Microseconds(deadline - now)) < 0) {
            return;
        }
    }
}

int RequestInhibitLock(const std::string& who, const std::string& why) {
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) {
        return -1;
    }
    const Bus bus(opened);
    const Message call = InhibitCall(opened, who, why);
    PendingInhibit pending;
    sd_bus_slot* slot = nullptr;
    if (!call || sd_bus_call_async(opened, &slot, call.get(), OnInhibitReply, &pending,
                                   Microseconds(CSleepInhibitor::kRequestTimeout)) < 0) {
        return -1;
    }
    // Declared after pending and so destroyed before it: after a timeout the callback is cancelled
    // while the struct it points to still exists.
    const Slot replySlot(slot);
    WaitForReply(opened, pending);
    return pending.fd;
}

} // namespace

CSleepInhibitor::~CSleepInhibitor() {
    Release();
}

void CSleepInhibitor::Acquire(const std::string& who, const std::string& why) {
    if (!IsHeld()) {
        m_fd = RequestInhibitLock(who, why);
    }
}

void CSleepInhibitor::Release() {
    if (IsHeld()) {
        close(m_fd);
        // Without the reset, a second Release would close a number that may by then belong to
        // another file.
        m_fd = -1;
    }
}
