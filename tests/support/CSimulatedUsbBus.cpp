#include "CSimulatedUsbBus.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>

CSimulatedUsbBus::CSimulatedUsbBus() {
    Install(this);
}

CSimulatedUsbBus::~CSimulatedUsbBus() {
    Install(nullptr);
}

size_t CSimulatedUsbBus::AddDevice(const std::string& devicePath) {
    const std::lock_guard lock(m_mutex);
    m_devices.emplace_back();
    m_devices.back().path = devicePath;
    return m_devices.size() - 1;
}

void CSimulatedUsbBus::SetHeldElsewhere(size_t device, bool held) {
    Change(device, [&](Device& d) { d.heldElsewhere = held; });
}

void CSimulatedUsbBus::SetStatus(size_t device, std::optional<uint8_t> status) {
    Change(device, [&](Device& d) { d.status = status; });
}

void CSimulatedUsbBus::SetMostPerWrite(size_t device, size_t most) {
    Change(device, [&](Device& d) { d.mostPerWrite = most; });
}

void CSimulatedUsbBus::SetCompletionDelay(size_t device, std::optional<Duration> delay) {
    Change(device, [&](Device& d) { d.completionDelay = delay; });
}

void CSimulatedUsbBus::SetOverReport(size_t device, size_t extra) {
    Change(device, [&](Device& d) { d.overReport = extra; });
}

void CSimulatedUsbBus::CompleteWrite(size_t device) {
    Change(device, [](Device& d) { d.completesAt = Clock::now(); });
    m_changed.notify_all();
}

void CSimulatedUsbBus::SetWriteError(size_t device, int error) {
    Change(device, [&](Device& d) { d.writeError = error; });
}

void CSimulatedUsbBus::Unplug(size_t device) {
    {
        const std::lock_guard lock(m_mutex);
        Device& unplugged = m_devices.at(device);
        unplugged.present = false;
        unplugged.completesAt.reset();
        if (unplugged.handle >= 0) {
            m_handles.erase(unplugged.handle);
            m_goneHandles.insert(unplugged.handle);
            unplugged.handle = -1;
        }
    }
    m_changed.notify_all();
}

void CSimulatedUsbBus::PlugIn(size_t device) {
    Change(device, [&](Device& d) { d.present = true; });
}

void CSimulatedUsbBus::SetWriteHook(std::function<void(size_t)> hook) {
    const std::lock_guard lock(m_mutex);
    m_writeHook = std::move(hook);
}

std::vector<uint8_t> CSimulatedUsbBus::Received(size_t device) const {
    return Look(device, [](const Device& d) { return d.received; });
}

std::vector<size_t> CSimulatedUsbBus::WriteSizes(size_t device) const {
    return Look(device, [](const Device& d) { return d.writeSizes; });
}

size_t CSimulatedUsbBus::Purges(size_t device) const {
    return Look(device, [](const Device& d) { return d.purges; });
}

bool CSimulatedUsbBus::IsOpen(size_t device) const {
    return Look(device, [](const Device& d) { return d.handle >= 0; });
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
    found->handle = m_nextHandle++;
    found->completesAt.reset();
    m_handles[found->handle] = static_cast<size_t>(found - m_devices.begin());
    return found->handle;
}

void CSimulatedUsbBus::Close(int handle) {
    const std::lock_guard lock(m_mutex);
    if (m_goneHandles.erase(handle)) {
        return;
    }
    if (Device* device = DeviceOf(handle)) {
        device->handle = -1;
        m_handles.erase(handle);
    }
}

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
    if (device->writeError) {
        CLastError::Set(device->writeError);
        return -1;
    }
    if (device->completesAt && !IsComplete(*device)) {
        CLastError::Set(EAGAIN);
        return -1;
    }
    const size_t taken = std::min(count, device->mostPerWrite);
    device->received.insert(device->received.end(), bytes, bytes + taken);
    device->writeSizes.push_back(taken);
    device->completesAt = device->completionDelay ? Clock::now() + *device->completionDelay
                                                  : Clock::time_point::max();
    const size_t writes = ++m_writes;
    const auto reported = static_cast<int64_t>(taken + device->overReport);
    const auto hook = m_writeHook;
    lock.unlock();
    if (hook) {
        hook(writes);
    }
    return reported;
}

CUsbPrinterBus::WaitResult CSimulatedUsbBus::WaitForWrite(int handle,
                                                          std::chrono::milliseconds slice) {
    std::unique_lock lock(m_mutex);
    const auto sliceEnd = Clock::now() + slice;
    for (;;) {
        Device* device = DeviceOf(handle);
        if (!device) {
            return WaitResult::Failed;
        }
        if (!device->completesAt || IsComplete(*device)) {
            return WaitResult::Completed;
        }
        if (Clock::now() >= sliceEnd) {
            return WaitResult::Pending;
        }
        m_changed.wait_until(lock, std::min(*device->completesAt, sliceEnd));
    }
}

uint8_t CSimulatedUsbBus::ReadStatus(int handle, uint8_t& status) {
    const std::lock_guard lock(m_mutex);
    Device* device = DeviceOf(handle);
    if (!device) {
        return 0;
    }
    if (!device->status) {
        CLastError::Set(EIO);
        return 0;
    }
    status = *device->status;
    return 1;
}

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

bool CSimulatedUsbBus::IsComplete(const Device& device) const {
    return Clock::now() >= *device.completesAt;
}
