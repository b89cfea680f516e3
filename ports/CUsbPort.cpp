#include "ports/CUsbPort.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The first `most` tokens of `text` between underscores; runs of them count as one.
std::vector<std::string> Tokens(std::string_view text, size_t most) {
    std::vector<std::string> tokens;
    size_t start = text.find_first_not_of('_');
    while (start != std::string_view::npos && tokens.size() < most) {
        const size_t end = text.find('_', start);
        tokens.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of('_', end);
    }
    return tokens;
}

// Up to four hexadecimal digits at the start of the token, as "%4x" reads them; 0 when
// none can be read.
unsigned HexId(const std::string& token) {
    unsigned id = 0;
    return std::sscanf(token.c_str(), "%4x", &id) == 1 ? id : 0;
}

// In 64 bits: the product with 100 overflows 32 bits above 42,949,672 bytes.
uint8_t PercentSent(uint32_t sent, uint32_t count) {
    return static_cast<uint8_t>(uint64_t{sent} * 100 / count);
}

} // namespace

CUsbPort::CUsbPort(const GUID* pInterfaceGuid) : m_pInterfaceGuid(pInterfaceGuid) {}

CUsbPort::~CUsbPort() {
    Close();
}

int32_t CUsbPort::Open() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_hDevice >= 0) {
            return 1;
        }
    }
    CLastError::Set(ENODEV);
    int hDevice = -1;
    if (m_szPinnedPath.empty()) {
        hDevice = FindPrinterDevice(m_pInterfaceGuid);
    } else {
        m_szDevicePath = m_szPinnedPath;
        hDevice = CUsbPrinterBus::Current().Open(m_szDevicePath);
    }
    const std::lock_guard lock(m_mutex);
    m_hDevice = hDevice;
    return hDevice >= 0 ? 1 : 0;
}

std::string CUsbPort::GetDevicePath() {
    const std::lock_guard lock(m_mutex);
    return m_hDevice >= 0 ? m_szDevicePath : std::string();
}

void CUsbPort::Close() {
    const std::lock_guard lock(m_mutex);
    CloseDevice();
}

void CUsbPort::CloseDevice() {
    const int hDevice = std::exchange(m_hDevice, -1);
    if (hDevice < 0) {
        return;
    }
    if (hDevice == m_hSending) {
        StopSend();
    }
    if (!m_users.contains(hDevice)) {
        CUsbPrinterBus::Current().Close(hDevice);
    }
}

int CUsbPort::AcquireDevice() {
    if (m_hDevice >= 0) {
        ++m_users[m_hDevice];
    }
    return m_hDevice;
}

void CUsbPort::ReleaseDevice(int hDevice) {
    const auto user = m_users.find(hDevice);
    if (--user->second > 0) {
        return;
    }
    m_users.erase(user);
    if (hDevice != m_hDevice) {
        CUsbPrinterBus::Current().Close(hDevice);
    }
}

uint8_t CUsbPort::ReadStatus(uint8_t& status) {
    int hDevice = -1;
    {
        const std::lock_guard lock(m_mutex);
        hDevice = AcquireDevice();
    }
    if (hDevice < 0) {
        return 0;
    }
    const uint8_t count = CUsbPrinterBus::Current().ReadStatus(hDevice, status);
    const std::lock_guard lock(m_mutex);
    ReleaseDevice(hDevice);
    return count;
}

void CUsbPort::CancelSends() {
    const std::lock_guard lock(m_mutex);
    m_bCancelled = true;
    StopSend();
}

// The ring ends the wait of the send's write; the send then sees why.
void CUsbPort::StopSend() {
    if (m_pSendAlarm) {
        m_pSendAlarm->Ring({}, kRingInterval);
    }
}

int CUsbPort::FindPrinterDevice(const GUID* pInterfaceGuid) {
    if (!pInterfaceGuid) {
        return -1;
    }
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    std::string fallbackPath;
    for (const std::string& devicePath : bus.ListDevicePaths(*pInterfaceGuid)) {
        const int hDevice = OpenInterface(bus, devicePath, fallbackPath);
        if (hDevice >= 0) {
            return hDevice;
        }
    }
    if (fallbackPath.empty()) {
        return -1;
    }
    m_szDevicePath = fallbackPath;
    return bus.Open(m_szDevicePath);
}

// A preferred device that cannot be opened is passed over and never becomes the fallback.
int CUsbPort::OpenInterface(CUsbPrinterBus& bus, const std::string& devicePath,
                            std::string& fallbackPath) {
    if (devicePath.size() >= PATH_MAX) {
        return -1;
    }
    m_szDevicePath = devicePath;
    if (IsPreferredDevice(m_szDevicePath)) {
        return bus.Open(m_szDevicePath);
    }
    fallbackPath = m_szDevicePath;
    return -1;
}

bool CUsbPort::IsPreferredDevice(const std::string& devicePath) {
    return HasIdsIn(devicePath, PreferredDeviceIds);
}

// The vendor id follows the first underscore ("vid_") and the product id the second.
bool CUsbPort::HasIdsIn(const std::string& devicePath, std::span<const DeviceIds> table) {
    const std::vector<std::string> tokens = Tokens(devicePath, 3);
    if (tokens.size() < 3) {
        return false;
    }
    const unsigned vendorId = HexId(tokens[1]);
    const unsigned productId = HexId(tokens[2]);
    return std::any_of(table.begin(), table.end(), [&](const DeviceIds& ids) {
        return ids.wProductId == productId && ids.wVendorId == vendorId;
    });
}

int32_t CUsbPort::Send(const uint8_t* bytes, uint32_t count) {
    m_nProgress.store(0, std::memory_order_relaxed);
    m_nBytesSent.store(0, std::memory_order_relaxed);
    if (count == 0) {
        return 1;
    }
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    CThreadAlarm alarm;
    const int hDevice = BeginSend(alarm);
    if (hDevice < 0) {
        return 0;
    }
    int32_t result = 1;
    uint32_t sent = 0;
    while (sent < count && result) {
        const uint32_t chunk = std::min(kChunkSize, count - sent);
        uint32_t taken = 0;
        result = WriteChunk(bus, alarm, hDevice, bytes + sent, chunk, taken);
        sent += taken;
        m_nBytesSent.store(sent, std::memory_order_relaxed);
        m_nProgress.store(PercentSent(sent, count), std::memory_order_relaxed);
    }
    EndSend(hDevice, result);
    return result;
}

int CUsbPort::BeginSend(CThreadAlarm& alarm) {
    if (alarm.Error()) {
        CLastError::Set(alarm.Error());
        return -1;
    }
    const std::lock_guard lock(m_mutex);
    if (m_bCancelled) {
        CLastError::Set(ECANCELED);
        return -1;
    }
    if (m_hDevice < 0) {
        CLastError::Set(ENODEV);
        return -1;
    }
    m_hSending = AcquireDevice();
    m_pSendAlarm = &alarm;
    m_stallDeadline = Clock::now() + m_stallTimeout;
    m_stallAlarmArmed = m_stallDeadline;
    alarm.Ring(m_stallTimeout + kStallAlarmSlack, kRingInterval);
    return m_hSending;
}

// A send that failed or was stopped may have left a transfer running, which would go out
// before anything sent later: closing the device cancels it.
void CUsbPort::EndSend(int hDevice, int32_t result) {
    const std::lock_guard lock(m_mutex);
    m_hSending = -1;
    m_pSendAlarm = nullptr;
    if (!result && m_hDevice == hDevice) {
        CloseDevice();
    }
    ReleaseDevice(hDevice);
}

// usblp goes on with a transfer that completed short within the same write; a write that
// still returns short had a later transfer fail, and the rest is written again. One that
// reports more than it was given moves the chunk to its end and no further.
int32_t CUsbPort::WriteChunk(CUsbPrinterBus& bus, CThreadAlarm& alarm, int hDevice,
                             const uint8_t* bytes, uint32_t count, uint32_t& taken) {
    taken = 0;
    while (taken < count) {
        bus.Purge(hDevice);
        const int64_t written = bus.Write(hDevice, bytes + taken, count - taken);
        if (written < 0) {
            if (CLastError::Get() == EINTR && !IsStopRequested(hDevice)) {
                HasStalled();
            }
            return 0;
        }
        taken += static_cast<uint32_t>(std::min<int64_t>(written, count - taken));
        // A write cut short by a stop or by the stall alarm left the rest of its transfer
        // running: the same bytes must not follow it.
        if (IsStopRequested(hDevice) || (taken < count && HasStalled())) {
            return 0;
        }
        if (written > 0) {
            RestartStallClock(alarm);
        }
    }
    return 1;
}

// Each sets CLastError when the send must end for its reason.
bool CUsbPort::IsStopRequested(int hDevice) {
    const std::lock_guard lock(m_mutex);
    if (IsStopped(hDevice)) {
        CLastError::Set(ECANCELED);
        return true;
    }
    return false;
}

bool CUsbPort::HasStalled() {
    if (Clock::now() >= m_stallDeadline) {
        CLastError::Set(ETIMEDOUT);
        return true;
    }
    return false;
}

bool CUsbPort::IsStopped(int hDevice) const {
    return m_bCancelled || m_hDevice != hDevice;
}

// The alarm never rings before the stall time-out has run out, or it would end a write
// that is still within it; to spare a timer call per chunk, it is moved only once the
// deadline has passed its slack. Under the lock, so that a stop's repeated rings are never
// replaced by the alarm's.
void CUsbPort::RestartStallClock(CThreadAlarm& alarm) {
    m_stallDeadline = Clock::now() + m_stallTimeout;
    if (m_stallDeadline < m_stallAlarmArmed + kStallAlarmSlack) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (!IsStopped(m_hSending)) {
        m_stallAlarmArmed = m_stallDeadline;
        alarm.Ring(m_stallTimeout + kStallAlarmSlack, kRingInterval);
    }
}
