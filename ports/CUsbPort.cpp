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
        if (hDevice < 0) {
            return 0;
        }
        ++m_nStatusStarted;
        ++m_nStatusRunning;
    }
    const uint8_t count = CUsbPrinterBus::Current().ReadStatus(hDevice, status);
    {
        const std::lock_guard lock(m_mutex);
        --m_nStatusRunning;
        m_nStatusFailed += count == 0 ? 1 : 0;
        ReleaseDevice(hDevice);
    }
    m_statusEnded.notify_all();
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
    m_statusEnded.notify_all();
}

// A printer that is not preferred is taken only when it is the only one present: with several,
// the one meant cannot be known, and a firmware sent to the wrong printer may ruin it.
int CUsbPort::FindPrinterDevice(const GUID* pInterfaceGuid) {
    if (!pInterfaceGuid) {
        return -1;
    }
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    std::string fallbackPath;
    const std::vector<std::string> devicePaths = bus.ListDevicePaths(*pInterfaceGuid);
    for (const std::string& devicePath : devicePaths) {
        const int hDevice = OpenInterface(bus, devicePath, fallbackPath);
        if (hDevice >= 0) {
            return hDevice;
        }
    }
    if (devicePaths.size() > 1) {
        CLastError::Set(ENOTUNIQ);
        return -1;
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
    {
        CStallWatch stall(m_stallTimeout, [this] {
            const std::lock_guard lock(m_mutex);
            StopSend();
        });
        uint32_t sent = 0;
        while (sent < count && result) {
            const uint32_t chunk = std::min(kChunkSize, count - sent);
            uint32_t taken = 0;
            result = WriteChunk(bus, stall, hDevice, bytes + sent, chunk, taken);
            sent += taken;
            m_nBytesSent.store(sent, std::memory_order_relaxed);
            m_nProgress.store(PercentSent(sent, count), std::memory_order_relaxed);
        }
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
int32_t CUsbPort::WriteChunk(CUsbPrinterBus& bus, CStallWatch& stall, int hDevice,
                             const uint8_t* bytes, uint32_t count, uint32_t& taken) {
    taken = 0;
    while (taken < count) {
        bus.Purge(hDevice);
        const TransferTally before = Tally(bus, stall, hDevice, kStatusWaitBeforeWrite);
        const int64_t written = bus.Write(hDevice, bytes + taken, count - taken);
        if (written < 0) {
            if (CLastError::Get() != EINTR || IsStopRequested(hDevice) || HasStalled(stall)) {
                return 0;
            }
            bool submitted = false;
            if (!RecoverFromPause(bus, stall, hDevice, before, submitted)) {
                return 0;
            }
            if (submitted) {
                taken = count;
                stall.Progress();
            }
            continue;
        }
        taken += static_cast<uint32_t>(std::min<int64_t>(written, count - taken));
        // A write cut short by a stop or by the stall left the rest of its transfer running:
        // the same bytes must not follow it.
        if (IsStopRequested(hDevice) || (taken < count && HasStalled(stall))) {
            return 0;
        }
        if (written > 0) {
            stall.Progress();
        }
    }
    return 1;
}

// A pause of the program (or a signal of another program's) ended the write with EINTR,
// and usblp says the same whether it had submitted the chunk's transfer or not; a submitted
// one goes on alone and reaches the printer before anything written later. So the chunk is
// written again only when the device's count of transfers shows that it was never given
// to the printer. Where the count cannot tell, the send ends (EIO): a chunk left out or
// sent twice would be a damaged firmware reported as whole.
bool CUsbPort::RecoverFromPause(CUsbPrinterBus& bus, CStallWatch& stall, int hDevice,
                                const TransferTally& before, bool& submitted) {
    const int ended = WaitForTransferEnd(bus, stall, hDevice);
    if (ended < 0) {
        return false;
    }
    const TransferTally after = Tally(bus, stall, hDevice, std::nullopt);
    if (IsStopRequested(hDevice) || HasStalled(stall)) {
        return false;
    }
    switch (Judge(ended == 1, before, after)) {
    case Interrupted::NotSubmitted:
        submitted = false;
        return true;
    case Interrupted::Submitted:
        submitted = true;
        return true;
    case Interrupted::Unknown:
        break;
    }
    CLastError::Set(EIO);
    return false;
}

// 1 when a transfer was still running and has ended, 0 when none was; -1 with the reason
// when the send must end. A signal (another pause, the alarm) only means looking again.
int CUsbPort::WaitForTransferEnd(CUsbPrinterBus& bus, const CStallWatch& stall, int hDevice) {
    bool wasRunning = false;
    for (;;) {
        const int ended = bus.WaitForTransferEnd(hDevice);
        if (ended >= 0) {
            return wasRunning || ended == 1 ? 1 : 0;
        }
        if (CLastError::Get() != EINTR || IsStopRequested(hDevice) || HasStalled(stall)) {
            return -1;
        }
        wasRunning = true;
    }
}

// Every transfer the device was given since `before` came from the chunk's write (usblp's
// own status requests while it waited included) or from a status request of this port's.
// Those started since and answered gave one each; those that failed, and those under way
// when `before` was taken, may or may not have. Another program's requests to the printer
// in the same moment are not told apart.
CUsbPort::Interrupted CUsbPort::Judge(bool wasRunning, const TransferTally& before,
                                      const TransferTally& after) {
    if (wasRunning) {
        return Interrupted::Submitted;
    }
    if (!before.transfers || !after.transfers) {
        return Interrupted::Unknown;
    }
    const auto given =
        static_cast<int64_t>(static_cast<uint32_t>(*after.transfers - *before.transfers));
    const auto statusStarted = static_cast<int64_t>(after.statusStarted - before.statusStarted);
    const auto statusFailed = static_cast<int64_t>(after.statusFailed - before.statusFailed);
    const int64_t mostByTheWrite = given - (statusStarted - statusFailed);
    const int64_t leastByTheWrite = given - statusStarted - before.statusRunning;
    if (mostByTheWrite <= 0) {
        return Interrupted::NotSubmitted;
    }
    if (leastByTheWrite >= 1) {
        return Interrupted::Submitted;
    }
    return Interrupted::Unknown;
}

// A status request under way may give the device its transfer before or after the count is
// read, which the judgement of a pause could not tell: the count is read once none is, or once
// the send must end anyway. Before a write it waits at most `most` (as long as a request
// normally takes), leaving the rare one still under way to be judged as undecided; after a
// pause it waits for them all, which the driver ends within its own time-out.
CUsbPort::TransferTally CUsbPort::Tally(CUsbPrinterBus& bus, const CStallWatch& stall, int hDevice,
                                        std::optional<std::chrono::milliseconds> most) {
    std::unique_lock lock(m_mutex);
    const auto settled = [&] {
        return m_nStatusRunning == 0 || IsStopped(hDevice) || stall.HasStalled();
    };
    if (most) {
        m_statusEnded.wait_for(lock, *most, settled);
    } else {
        m_statusEnded.wait(lock, settled);
    }
    return {bus.CountTransfers(hDevice), m_nStatusStarted, m_nStatusFailed, m_nStatusRunning};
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

bool CUsbPort::HasStalled(const CStallWatch& stall) {
    if (stall.HasStalled()) {
        CLastError::Set(ETIMEDOUT);
        return true;
    }
    return false;
}

bool CUsbPort::IsStopped(int hDevice) const {
    return m_bCancelled || m_hDevice != hDevice;
}
