/*
 * Plays USB printers in memory without a thread or timer of its own: a running transfer ends when
 * a call looks at it after its completion time, or when an unplug or a close cuts it short. Tests
 * change a device through Change and inspect it through Look, while the code under test opens a
 * path and then writes, waits or asks for status by handle. One mutex guards all the state and is
 * let go only during waits and the transfer hook, so other threads can act in between. Waiting
 * writes sleep on the device's eventfd and status requests on the condition variable, so a change
 * has to wake both.
 */
#include "CSimulatedUsbBus.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// usblp's own limits: the largest transfer it submits, and how long a status request
// waits for the printer.
constexpr size_t kMostPerSubmission = 8192;
constexpr auto kStatusTimeout = std::chrono::seconds(5);
// Longest single sleep in WaitForWakeup; each sleep that runs this long without a wake adds one to
// the device's transfer count.
constexpr auto kProdInterval = std::chrono::milliseconds(1500);

} // namespace

CSimulatedUsbBus::CSimulatedUsbBus() {
    Install(this);
}

// Uninstalls before the descriptors are closed. The mutex is not taken, so calls on other threads
// must have returned by now.
CSimulatedUsbBus::~CSimulatedUsbBus() {
    Install(nullptr);
    for (const Device& device : m_devices) {
        close(device.wakeup);
    }
}

// Devices are only ever appended, and a deque keeps references to its elements valid when it
// grows, so a device can be added while another thread waits on one.
size_t CSimulatedUsbBus::AddDevice(const std::string& devicePath) {
    const std::lock_guard lock(m_mutex);
    Device& device = m_devices.emplace_back();
    device.path = devicePath;
    // Non-blocking, because two waiters can wake for the same event: the one that reads second
    // finds the counter at zero and must not hang.
    device.wakeup = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_devices.size() - 1;
}

void CSimulatedUsbBus::SetDeviceId(size_t device, const std::string& deviceId) {
    // Change runs this under the lock and then wakes the waiters. A device number never returned
    // by AddDevice throws std::out_of_range there.
    Change(device, [&](Device& d) { d.deviceId = deviceId; });
}

std::string CSimulatedUsbBus::ReadDeviceId(const std::string& devicePath) {
    return Attribute(devicePath, &Device::deviceId);
}

void CSimulatedUsbBus::SetSerialNumber(size_t device, const std::string& serialNumber) {
    Change(device, [&](Device& d) { d.serialNumber = serialNumber; });
}

std::string CSimulatedUsbBus::ReadSerialNumber(const std::string& devicePath) {
    return Attribute(devicePath, &Device::serialNumber);
}

// The member pointer picks which string is read. When several devices share a path, the first
// present one in order of adding answers, so an unplugged device gives way to a later one.
std::string CSimulatedUsbBus::Attribute(const std::string& devicePath,
                                        std::string Device::*attribute) const {
    const std::lock_guard lock(m_mutex);
    for (const Device& device : m_devices) {
        if (device.present && device.path == devicePath) {
            return device.*attribute;
        }
    }
    return {};
}

void CSimulatedUsbBus::SetHeldElsewhere(size_t device, bool held) {
    Change(device, [&](Device& d) { d.heldElsewhere = held; });
}

void CSimulatedUsbBus::SetStatus(size_t device, std::optional<uint8_t> status) {
    Change(device, [&](Device& d) { d.status = status; });
}

void CSimulatedUsbBus::HoldStatus(size_t device, bool held) {
    Change(device, [&](Device& d) { d.statusHeld = held; });
}

size_t CSimulatedUsbBus::StatusRequestsWaiting(size_t device) const {
    return Look(device, [](const Device& d) { return d.statusWaiting; });
}

void CSimulatedUsbBus::SetMostPerTransfer(size_t device, size_t most) {
    Change(device, [&](Device& d) { d.mostPerTransfer = most; });
}

// Submit reads the delay, so a transfer already running keeps the completion time it was given.
void CSimulatedUsbBus::SetCompletionDelay(size_t device, std::optional<Duration> delay) {
    Change(device, [&](Device& d) { d.completionDelay = delay; });
}

void CSimulatedUsbBus::SetOverReport(size_t device, size_t extra) {
    Change(device, [&](Device& d) { d.overReport = extra; });
}

void CSimulatedUsbBus::CompleteTransfer(size_t device) {
    Change(device, [](Device& d) {
        if (d.running) {
            // Only moves the due time; Settle ends the transfer at the next look, and one marked
            // to fail still fails.
            d.running->completesAt = Clock::now();
        }
    });
}

// The number is looked up in Submit, so it has to be set before that transfer is submitted.
void CSimulatedUsbBus::FailTransfer(size_t device, size_t number) {
    Change(device, [&](Device& d) { d.failingTransfers.insert(number); });
}

void CSimulatedUsbBus::SetSubmitError(size_t device, int error) {
    Change(device, [&](Device& d) { d.submitError = error; });
}

// The host controller fails the transfers of a device that left the bus before the driver
// learns that it is gone: a write waiting then sees EIO more often than ENODEV.
void CSimulatedUsbBus::Unplug(size_t device) {
    Change(device, [&](Device& d) {
        if (d.running) {
            End(d, false);
        }
        d.present = false;
        // The handle moves to the gone set, so later calls on it get ENODEV and are not counted as
        // stale uses. Plugging the device in again does not revive it: the program has to open the
        // path anew.
        if (d.handle >= 0) {
            m_handles.erase(d.handle);
            m_goneHandles.insert(d.handle);
            d.handle = -1;
        }
    });
}

void CSimulatedUsbBus::PlugIn(size_t device) {
    Change(device, [&](Device& d) { d.present = true; });
}

void CSimulatedUsbBus::PauseWrite(size_t device, size_t write, Pause where) {
    Change(device, [&](Device& d) { d.pauses[write] = where; });
}

void CSimulatedUsbBus::GiveOtherTransfers(size_t device, size_t count) {
    Change(device, [&](Device& d) { d.given += static_cast<uint32_t>(count); });
}

void CSimulatedUsbBus::HideTransferCount(size_t device) {
    Change(device, [](Device& d) { d.countShown = false; });
}

void CSimulatedUsbBus::SetTransferHook(std::function<void(size_t)> hook) {
    const std::lock_guard lock(m_mutex);
    m_transferHook = std::move(hook);
}

std::vector<uint8_t> CSimulatedUsbBus::Received(size_t device) const {
    // Look settles the device first, so bytes of a transfer that an interrupted write left behind
    // show up once its time has passed, even if nobody waited for it.
    return Look(device, [](const Device& d) { return d.received; });
}

std::vector<size_t> CSimulatedUsbBus::WriteSizes(size_t device) const {
    return Look(device, [](const Device& d) { return d.writeSizes; });
}

std::vector<size_t> CSimulatedUsbBus::TransferSizes(size_t device) const {
    return Look(device, [](const Device& d) { return d.transferSizes; });
}

size_t CSimulatedUsbBus::Purges(size_t device) const {
    return Look(device, [](const Device& d) { return d.purges; });
}

bool CSimulatedUsbBus::IsOpen(size_t device) const {
    return Look(device, [](const Device& d) { return d.handle >= 0; });
}

bool CSimulatedUsbBus::IsTransferRunning(size_t device) const {
    return Look(device, [](const Device& d) { return d.running.has_value(); });
}

size_t CSimulatedUsbBus::Discoveries() const {
    const std::lock_guard lock(m_mutex);
    return m_discoveries;
}

size_t CSimulatedUsbBus::StaleHandleUses() const {
    const std::lock_guard lock(m_mutex);
    return m_staleHandleUses;
}

std::vector<std::string> CSimulatedUsbBus::ListDevicePaths(const GUID& interfaceClass) {
    const std::lock_guard lock(m_mutex);
    // Counted before the class is checked, so a search for another interface class is a discovery
    // too.
    ++m_discoveries;
    std::vector<std::string> paths;
    if (interfaceClass != GUID_DEVINTERFACE_USBPRINT) {
        return paths;
    }
    for (const Device& device : m_devices) {
        if (device.present) {
            paths.push_back(device.path);
        }
    }
    return paths;
}

int CSimulatedUsbBus::Open(const std::string& devicePath) {
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_devices.begin(), m_devices.end(), [&](const Device& d) {
        return d.present && d.path == devicePath;
    });
    if (found == m_devices.end()) {
        CLastError::Set(ENOENT);
        return -1;
    }
    if (found->heldElsewhere || found->handle >= 0) {
        CLastError::Set(EBUSY);
        return -1;
    }
    // Handles count up from 100 and are never reused, which lets DeviceOf recognise a closed one
    // and lets ReadStatus notice that its handle was closed even if the device was reopened.
    found->handle = m_nextHandle++;
    m_handles[found->handle] = static_cast<size_t>(found - m_devices.begin());
    return found->handle;
}

// Closing cancels the transfer still running: it never goes out.
void CSimulatedUsbBus::Close(int handle) {
    {
        const std::lock_guard lock(m_mutex);
        // The first close of an unplugged device's handle forgets it quietly; a second one reaches
        // DeviceOf as an unknown handle and counts as stale.
        if (m_goneHandles.erase(handle)) {
            return;
        }
        Device* device = DeviceOf(handle);
        if (!device) {
            return;
        }
        if (device->users > 0) {
            ++m_staleHandleUses;
        }
        // A transfer already due counts as gone out; without this step the close would cancel it
        // as well.
        Settle(*device);
        if (device->running) {
            End(*device, false);
        }
        device->handle = -1;
        m_handles.erase(handle);
        Wake(*device);
    }
    m_changed.notify_all();
}

// Only counts the call; a running transfer and the received bytes stay as they are.
void CSimulatedUsbBus::Purge(int handle) {
    const std::lock_guard lock(m_mutex);
    if (Device* device = DeviceOf(handle)) {
        ++device->purges;
    }
}

int64_t CSimulatedUsbBus::Write(int handle, const uint8_t* bytes, size_t count) {
    std::unique_lock lock(m_mutex);
    Device* device = DeviceOf(handle);
    if (!device) {
        return -1;
    }
    device->writeSizes.push_back(count);
    // Marks the handle as in use while the lock is released during waits, so that Close can tell
    // it is closing under a running call.
    ++device->users;
    const auto pause = device->pauses.find(++device->writes);
    int64_t result = -1;
    // Returns without waiting for an earlier transfer and without submitting, so the device's
    // transfer count does not move. The other two pauses raise it although the write fails with
    // the same EINTR.
    if (pause != device->pauses.end() && pause->second == Pause::BeforeSubmit) {
        CLastError::Set(EINTR);
    } else if (pause != device->pauses.end()) {
        result = PausedWrite(lock, *device, bytes, count, pause->second);
    } else {
        result = WriteTransfers(lock, *device, bytes, count);
    }
    --device->users;
    return result;
}

// The transfer is submitted; the write ends with EINTR while it runs, or once it ended.
int64_t CSimulatedUsbBus::PausedWrite(std::unique_lock<std::mutex>& lock, Device& device,
                                      const uint8_t* bytes, size_t count, Pause where) {
    // Waits for the last transfer submitted. With none before, both numbers are 0 and the wait
    // returns at once.
    WaitForTransfer(lock, device, device.transfers);
    // One transfer at most goes out: of 20000 bytes, the first 8192 are submitted and the rest is
    // never offered.
    Submit(device, bytes, std::min(count, kMostPerSubmission));
    ++m_transfers;
    if (where == Pause::AfterCompletion) {
        WaitForTransfer(lock, device, device.transfers);
    }
    CLastError::Set(EINTR);
    return -1;
}

int CSimulatedUsbBus::WaitForTransferEnd(int handle) {
    std::unique_lock lock(m_mutex);
    Device* device = DeviceOf(handle);
    if (!device) {
        return -1;
    }
    // A transfer already due ends here, so the result is 0, nothing to wait for. A result of 1
    // means that one ended during the wait, whether it went through or failed.
    Settle(*device);
    if (!device->running) {
        return 0;
    }
    ++device->users;
    const Outcome outcome = WaitForTransfer(lock, *device, device->transfers);
    --device->users;
    if (outcome == Outcome::Interrupted || outcome == Outcome::Gone) {
        CLastError::Set(outcome == Outcome::Interrupted ? EINTR : ENODEV);
        return -1;
    }
    return 1;
}

std::optional<uint32_t> CSimulatedUsbBus::CountTransfers(int handle) {
    const std::lock_guard lock(m_mutex);
    const Device* device = DeviceOf(handle);
    if (!device || !device->countShown) {
        return std::nullopt;
    }
    return device->given;
}

// As usblp_write: what was taken before a failure or a signal is returned, the error only
// when nothing was.
int64_t CSimulatedUsbBus::WriteTransfers(std::unique_lock<std::mutex>& lock, Device& device,
                                         const uint8_t* bytes, size_t count) {
    // A transfer left running goes first; how it ended is no concern of this write.
    Outcome outcome = WaitForTransfer(lock, device, device.transfers);
    if (outcome == Outcome::Failed) {
        outcome = Outcome::Completed;
    }
    size_t written = 0;
    // With full transfers, 20000 bytes go out as 8192, 8192 and 3616. If the device takes at most
    // 5000 each time, the next submission starts where the last one stopped, which makes four
    // transfers of 5000. A count of 0 submits nothing and returns 0.
    while (outcome == Outcome::Completed && written < count) {
        if (device.submitError) {
            CLastError::Set(device.submitError);
            return written ? static_cast<int64_t>(written) : -1;
        }
        Submit(device, bytes + written, std::min(count - written, kMostPerSubmission));
        const size_t transfers = ++m_transfers;
        // The hook is copied so that replacing it meanwhile does not destroy the one running, and
        // called unlocked because the mutex is not recursive: a hook that unplugs the device or
        // completes the transfer would otherwise deadlock.
        if (const auto hook = m_transferHook) {
            lock.unlock();
            hook(transfers);
            lock.lock();
        }
        outcome = WaitForTransfer(lock, device, device.transfers);
        if (outcome == Outcome::Completed) {
            written += device.lastTaken;
        }
    }
    // If the first 8192 bytes go through and the second transfer fails, 8192 is returned and the
    // failure shows only as a short count.
    if (written) {
        return static_cast<int64_t>(written + device.overReport);
    }
    if (outcome != Outcome::Completed) {
        CLastError::Set(outcome == Outcome::Failed        ? EIO
                        : outcome == Outcome::Interrupted ? EINTR
                                                          : ENODEV);
        return -1;
    }
    return 0;
}

// Both callers wait for the previous transfer first, since emplace would discard one still
// running. The bytes are copied because the transfer can outlive the write and its buffer. Without
// a delay the completion time stays empty, and Settle never ends the transfer.
void CSimulatedUsbBus::Submit(Device& device, const uint8_t* bytes, size_t count) {
    Transfer& transfer = device.running.emplace();
    transfer.bytes.assign(bytes, bytes + count);
    if (device.completionDelay) {
        transfer.completesAt = Clock::now() + *device.completionDelay;
    }
    transfer.number = ++device.transfers;
    ++device.given;
    transfer.fails = device.failingTransfers.count(transfer.number) != 0;
}

// usblp_wwait: until the transfer with this number has ended, the device is gone or a
// signal arrives. A transfer that ended is looked at before the device's presence.
CSimulatedUsbBus::Outcome CSimulatedUsbBus::WaitForTransfer(std::unique_lock<std::mutex>& lock,
                                                            Device& device, size_t number) {
    // Any change to the device wakes the waiter, so each wake only leads to another look.
    for (;;) {
        Settle(device);
        if (device.ended >= number) {
            return device.endedFailed ? Outcome::Failed : Outcome::Completed;
        }
        if (!device.present) {
            return Outcome::Gone;
        }
        if (!WaitForWakeup(lock, device)) {
            return Outcome::Interrupted;
        }
    }
}

bool CSimulatedUsbBus::WaitForWakeup(std::unique_lock<std::mutex>& lock, Device& device) {
    // For a transfer due in 4 s the caller's loop sleeps 1.5 s, 1.5 s and about 1 s, and the two
    // full sleeps each count as a status request.
    Clock::duration left = kProdInterval;
    if (const auto completesAt = device.running ? device.running->completesAt : std::nullopt) {
        // A due time already past gives a zero timeout, as ppoll rejects a negative one.
        left = std::clamp<Clock::duration>(*completesAt - Clock::now(), Clock::duration::zero(),
                                           kProdInterval);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    pollfd entry{device.wakeup, POLLIN, 0};
    // A wake sent between this unlock and ppoll is not lost: the eventfd stays readable until it
    // is read.
    lock.unlock();
    const int ready = ppoll(&entry, 1, &timeout, nullptr);
    // Saved at once, because the calls below may overwrite errno.
    const int error = errno;
    if (ready > 0) {
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t drained = read(device.wakeup, &wakes, sizeof wakes);
    }
    lock.lock();
    if (ready == 0 && left == kProdInterval) {
        ++device.given;
    }
    return !(ready < 0 && error == EINTR);
}

void CSimulatedUsbBus::Settle(Device& device) {
    if (device.running && device.running->completesAt &&
        Clock::now() >= *device.running->completesAt) {
        End(device, !device.running->fails);
    }
}

// A transfer that did not go through leaves nothing with the printer.
void CSimulatedUsbBus::End(Device& device, bool wentThrough) {
    const Transfer transfer = std::move(*device.running);
    device.running.reset();
    device.ended = transfer.number;
    device.endedFailed = !wentThrough;
    device.lastTaken = 0;
    if (!wentThrough) {
        return;
    }
    // Of 8192 bytes with a limit of 5000, the printer gets the first 5000; WriteTransfers reads
    // lastTaken and submits the remaining 3192 again.
    device.lastTaken = std::min(transfer.bytes.size(), device.mostPerTransfer);
    device.received.insert(device.received.end(), transfer.bytes.begin(),
                           transfer.bytes.begin() + static_cast<ptrdiff_t>(device.lastTaken));
    device.transferSizes.push_back(device.lastTaken);
}

uint8_t CSimulatedUsbBus::ReadStatus(int handle, uint8_t& status) {
    std::unique_lock lock(m_mutex);
    Device* device = DeviceOf(handle);
    if (!device) {
        return 0;
    }
    ++device->users;
    ++device->statusWaiting;
    ++device->given;
    // Closing or unplugging changes the handle and ends the wait early. A signal does not end it,
    // unlike the wait of a write.
    const bool answered = m_changed.wait_for(
        lock, kStatusTimeout, [&] { return !device->statusHeld || device->handle != handle; });
    --device->statusWaiting;
    --device->users;
    // Checked before the answer, so a device that left during the request gives ENODEV and not
    // EIO. On either failure the caller's status is left untouched.
    if (device->handle != handle) {
        CLastError::Set(ENODEV);
        return 0;
    }
    if (!answered || !device->status) {
        CLastError::Set(EIO);
        return 0;
    }
    status = *device->status;
    return 1;
}

// The caller must hold the lock. The pointer stays valid when a wait releases it, as devices are
// never removed.
CSimulatedUsbBus::Device* CSimulatedUsbBus::DeviceOf(int handle) {
    if (m_goneHandles.count(handle)) {
        CLastError::Set(ENODEV);
        return nullptr;
    }
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        ++m_staleHandleUses;
        CLastError::Set(EBADF);
        return nullptr;
    }
    return &m_devices[found->second];
}

void CSimulatedUsbBus::Wake(const Device& device) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(device.wakeup, &one, sizeof one);
}
