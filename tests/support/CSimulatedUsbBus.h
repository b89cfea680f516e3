#pragma once

#include "platform/CUsbPrinterBus.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

// A USB printer bus for tests, installed for the object's life. Its devices answer as the
// kernel's usblp driver does: a write first waits for a transfer still running, then
// submits its bytes one transfer at a time and waits for each to complete, going on with
// the rest after a short completion. A signal that reaches the waiting thread (a handler
// without SA_RESTART) ends the wait with EINTR and leaves the transfer running: it goes
// out when it completes, before anything written later, unless the device is closed
// first. Transfers complete, complete short, fail after they were accepted or never
// complete; status requests answer, fail or hang; a device can be held by another program
// and unplugged at any moment. Every device admits one opener at a time. As usblp's device,
// each counts the transfers it was given (the program's, those of its own status requests
// while a write waits 1.5 s, and another program's), and a write can be ended by a pause of
// the program at each point where usblp looks for a signal.
class CSimulatedUsbBus : public CUsbPrinterBus {
public:
    using Duration = std::chrono::microseconds;

    CSimulatedUsbBus();
    ~CSimulatedUsbBus() override;
    CSimulatedUsbBus(const CSimulatedUsbBus&) = delete;
    CSimulatedUsbBus& operator=(const CSimulatedUsbBus&) = delete;

    // A device present from now on, listed after those added before; returns its number.
    size_t AddDevice(const std::string& devicePath);
    void SetHeldElsewhere(size_t device, bool held);
    // The IEEE 1284 device id the printer gives; none at first.
    void SetDeviceId(size_t device, const std::string& deviceId);
    // The serial number the USB device gives; none at first.
    void SetSerialNumber(size_t device, const std::string& serialNumber);
    // Nothing: status requests fail (EIO).
    void SetStatus(size_t device, std::optional<uint8_t> status);
    // While held, status requests wait as usblp's do on a printer that does not answer:
    // until released, or for the driver's 5 s, after which they fail (EIO).
    void HoldStatus(size_t device, bool held);
    size_t StatusRequestsWaiting(size_t device) const;
    // The most bytes one transfer takes.
    void SetMostPerTransfer(size_t device, size_t most);
    // How long a transfer takes to complete; nothing: it never completes.
    void SetCompletionDelay(size_t device, std::optional<Duration> delay);
    // Each write reports this many bytes more than it took, as no driver should.
    void SetOverReport(size_t device, size_t extra);
    // Completes the running transfer now, whatever its delay.
    void CompleteTransfer(size_t device);
    // The transfer with this number (from 1, over the device's life) is accepted and then
    // fails, as one sent to a halted endpoint does; the printer takes none of it.
    void FailTransfer(size_t device, size_t number);
    // Every transfer is refused when submitted, with this errno; 0 for none.
    void SetSubmitError(size_t device, int error);
    // The running transfer fails at once, then the device leaves the bus: its open handle
    // stays gone for good (ENODEV).
    void Unplug(size_t device);
    void PlugIn(size_t device);
    // Runs on the writing thread after each transfer was submitted and before the write
    // waits for it, outside the bus's lock, with the number of transfers so far on the bus.
    void SetTransferHook(std::function<void(size_t transfers)> hook);
    // Where a pause of the program (SIGSTOP, the freezer) ends a write with EINTR: before
    // its transfer was submitted, while the transfer runs (it goes on alone), or just after
    // it completed, since usblp looks for a signal before it looks at the transfer.
    enum class Pause { BeforeSubmit, WhileRunning, AfterCompletion };
    // The write with this number (from 1, over the device's life) is paused there.
    void PauseWrite(size_t device, size_t write, Pause where);
    // Another program's requests to the printer: the device counts them as transfers.
    void GiveOtherTransfers(size_t device, size_t count);
    // The bus no longer tells how many transfers the device was given.
    void HideTransferCount(size_t device);

    // What the printer took, in order.
    std::vector<uint8_t> Received(size_t device) const;
    // The count that each write was given.
    std::vector<size_t> WriteSizes(size_t device) const;
    // What each transfer that completed took.
    std::vector<size_t> TransferSizes(size_t device) const;
    size_t Purges(size_t device) const;
    bool IsOpen(size_t device) const;
    // A transfer was submitted and has not ended.
    bool IsTransferRunning(size_t device) const;
    size_t Discoveries() const;
    // Uses of handles that were never given or already closed, and closes of a handle
    // that a write or a status request was still using.
    size_t StaleHandleUses() const;

    std::vector<std::string> ListDevicePaths(const GUID& interfaceClass) override;
    int Open(const std::string& devicePath) override;
    void Close(int handle) override;
    void Purge(int handle) override;
    int64_t Write(int handle, const uint8_t* bytes, size_t count) override;
    uint8_t ReadStatus(int handle, uint8_t& status) override;
    int WaitForTransferEnd(int handle) override;
    std::optional<uint32_t> CountTransfers(int handle) override;
    std::string ReadDeviceId(const std::string& devicePath) override;
    std::string ReadSerialNumber(const std::string& devicePath) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Completed, Failed, Interrupted, Gone };
    struct Transfer {
        size_t number = 0;
        std::vector<uint8_t> bytes;
        std::optional<Clock::time_point> completesAt;
        bool fails = false;
    };
    struct Device {
        std::string path;
        std::string deviceId;
        std::string serialNumber;
        bool present = true;
        bool heldElsewhere = false;
        int handle = -1;
        // Writes and status requests in progress on the handle.
        int users = 0;
        std::optional<uint8_t> status = 0x98;
        bool statusHeld = false;
        size_t statusWaiting = 0;
        size_t mostPerTransfer = SIZE_MAX;
        size_t overReport = 0;
        std::optional<Duration> completionDelay = Duration(0);
        std::set<size_t> failingTransfers;
        int submitError = 0;
        // Transfers submitted, the number of the last that ended and how.
        size_t transfers = 0;
        std::optional<Transfer> running;
        size_t ended = 0;
        bool endedFailed = false;
        size_t lastTaken = 0;
        std::vector<uint8_t> received;
        std::vector<size_t> writeSizes;
        std::vector<size_t> transferSizes;
        size_t purges = 0;
        // Wakes a write that waits; a signal ends that wait.
        int wakeup = -1;
        // Writes given so far, and those that a pause ends.
        size_t writes = 0;
        std::map<size_t, Pause> pauses;
        // The device's count of transfers of every kind; whether the bus tells it.
        uint32_t given = 0;
        bool countShown = true;
    };

    // The attribute of the present device at the path; empty when none is there.
    std::string Attribute(const std::string& devicePath, std::string Device::*attribute) const;
    template <typename F> void Change(size_t device, F change) {
        {
            const std::lock_guard lock(m_mutex);
            Device& d = m_devices.at(device);
            change(d);
            Wake(d);
        }
        m_changed.notify_all();
    }
    template <typename F> auto Look(size_t device, F look) const {
        const std::lock_guard lock(m_mutex);
        Device& d = m_devices.at(device);
        Settle(d);
        return look(d);
    }
    // The device behind an open handle, or null with CLastError set.
    Device* DeviceOf(int handle);
    int64_t WriteTransfers(std::unique_lock<std::mutex>& lock, Device& device, const uint8_t* bytes,
                           size_t count);
    int64_t PausedWrite(std::unique_lock<std::mutex>& lock, Device& device, const uint8_t* bytes,
                        size_t count, Pause where);
    void Submit(Device& device, const uint8_t* bytes, size_t count);
    Outcome WaitForTransfer(std::unique_lock<std::mutex>& lock, Device& device, size_t number);
    // False when a signal ended the wait. usblp asks the printer for its status (a transfer)
    // each time a wait lasts 1.5 s.
    bool WaitForWakeup(std::unique_lock<std::mutex>& lock, Device& device);
    // Ends the running transfer if its time has come.
    static void Settle(Device& device);
    static void End(Device& device, bool wentThrough);
    static void Wake(const Device& device);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Transfers complete when their time comes, whoever looks first.
    mutable std::deque<Device> m_devices;
    std::map<int, size_t> m_handles;
    std::set<int> m_goneHandles;
    int m_nextHandle = 100;
    size_t m_transfers = 0;
    size_t m_discoveries = 0;
    size_t m_staleHandleUses = 0;
    std::function<void(size_t)> m_transferHook;
};
