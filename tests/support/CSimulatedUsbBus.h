#pragma once

#include "platform/CUsbPrinterBus.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

// A USB printer bus for tests, installed for the object's life. Its devices take writes
// whole, partly or never, answer status requests or not, can be held by another program
// and can be unplugged at any moment. Every device admits one opener at a time.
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
    // Nothing: status requests fail.
    void SetStatus(size_t device, std::optional<uint8_t> status);
    // The most bytes one write takes.
    void SetMostPerWrite(size_t device, size_t most);
    // How long a write takes to complete; nothing: it never completes.
    void SetCompletionDelay(size_t device, std::optional<Duration> delay);
    // Each write reports this many bytes more than it took.
    void SetOverReport(size_t device, size_t extra);
    // Completes the running write now, whatever its delay.
    void CompleteWrite(size_t device);
    // Every write fails with this errno; 0 for none.
    void SetWriteError(size_t device, int error);
    // Its open handle stays gone for good: every use of it fails with ENODEV.
    void Unplug(size_t device);
    void PlugIn(size_t device);
    // Runs after each write has been taken, outside the bus's lock, with the number of
    // writes so far on the bus.
    void SetWriteHook(std::function<void(size_t writes)> hook);

    std::vector<uint8_t> Received(size_t device) const;
    std::vector<size_t> WriteSizes(size_t device) const;
    size_t Purges(size_t device) const;
    bool IsOpen(size_t device) const;
    size_t Discoveries() const;
    // Uses of handles that were never given or already closed.
    size_t StaleHandleUses() const;

    std::vector<std::string> ListDevicePaths(const GUID& interfaceClass) override;
    int Open(const std::string& devicePath) override;
    void Close(int handle) override;
    void Purge(int handle) override;
    int64_t Write(int handle, const uint8_t* bytes, size_t count) override;
    WaitResult WaitForWrite(int handle, std::chrono::milliseconds slice) override;
    uint8_t ReadStatus(int handle, uint8_t& status) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Device {
        std::string path;
        bool present = true;
        bool heldElsewhere = false;
        int handle = -1;
        std::optional<uint8_t> status = 0x98;
        size_t mostPerWrite = SIZE_MAX;
        size_t overReport = 0;
        std::optional<Duration> completionDelay = Duration(0);
        int writeError = 0;
        std::optional<Clock::time_point> completesAt;
        std::vector<uint8_t> received;
        std::vector<size_t> writeSizes;
        size_t purges = 0;
    };

    template <typename F> void Change(size_t device, F change) {
        const std::lock_guard lock(m_mutex);
        change(m_devices.at(device));
    }
    template <typename F> auto Look(size_t device, F look) const {
        const std::lock_guard lock(m_mutex);
        return look(m_devices.at(device));
    }
    // The device behind an open handle, or null with CLastError set.
    Device* DeviceOf(int handle);
    bool IsComplete(const Device& device) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Device> m_devices;
    std::map<int, size_t> m_handles;
    std::set<int> m_goneHandles;
    int m_nextHandle = 100;
    size_t m_writes = 0;
    size_t m_discoveries = 0;
    size_t m_staleHandleUses = 0;
    std::function<void(size_t)> m_writeHook;
};
