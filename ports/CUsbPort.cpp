#include "ports/CUsbPort.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <thread>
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
    if (m_hDevice.load() < 0) {
        m_hDevice.store(FindPrinterDevice(m_pInterfaceGuid));
    }
    return m_hDevice.load() >= 0 ? 1 : 0;
}

void CUsbPort::Close() {
    const std::lock_guard lock(m_sendMutex);
    const int hDevice = m_hDevice.exchange(-1);
    if (hDevice < 0) {
        return;
    }
    if (hDevice == m_hSending) {
        m_bCloseWhenSent = true;
    } else {
        CUsbPrinterBus::Current().Close(hDevice);
    }
}

uint8_t CUsbPort::ReadStatus(uint8_t& status) {
    const int hDevice = m_hDevice.load();
    return hDevice < 0 ? 0 : CUsbPrinterBus::Current().ReadStatus(hDevice, status);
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
    return fallbackPath.empty() ? -1 : bus.Open(fallbackPath);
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
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    const int hDevice = BeginSend();
    m_nProgress.store(0, std::memory_order_relaxed);
    int32_t result = 1;
    uint32_t sent = 0;
    while (sent < count && result) {
        const uint32_t chunk = std::min(kChunkSize, count - sent);
        result = WriteChunk(bus, hDevice, bytes + sent, chunk);
        sent += chunk;
        // A failed chunk counts too: the percentage moves before the result is looked at.
        m_nProgress.store(PercentSent(sent, count), std::memory_order_relaxed);
    }
    EndSend(bus);
    return result;
}

int CUsbPort::BeginSend() {
    const std::lock_guard lock(m_sendMutex);
    m_hSending = m_hDevice.load();
    return m_hSending;
}

void CUsbPort::EndSend(CUsbPrinterBus& bus) {
    const std::lock_guard lock(m_sendMutex);
    if (m_bCloseWhenSent) {
        bus.Close(m_hSending);
        m_bCloseWhenSent = false;
    }
    m_hSending = -1;
}

// A write that completes short is continued within the chunk; one that reports more than
// it was given moves the chunk to its end and no further.
int32_t CUsbPort::WriteChunk(CUsbPrinterBus& bus, int hDevice, const uint8_t* bytes,
                             uint32_t count) {
    uint32_t offset = 0;
    auto deadline = Clock::now() + m_stallTimeout;
    while (offset < count) {
        if (!MayGoOn(hDevice) || !BeforeDeadline(deadline)) {
            return 0;
        }
        bus.Purge(hDevice);
        const int64_t taken = bus.Write(hDevice, bytes + offset, count - offset);
        if (taken < 0 && CLastError::Get() != EAGAIN) {
            return 0;
        }
        if (!WaitForWrite(bus, hDevice, deadline)) {
            return 0;
        }
        if (taken > 0) {
            offset += static_cast<uint32_t>(std::min<int64_t>(taken, count - offset));
            deadline = Clock::now() + m_stallTimeout;
        } else {
            // Nothing was taken: try again after a pause rather than at full speed.
            std::this_thread::sleep_for(kWaitSlice);
        }
    }
    return 1;
}

bool CUsbPort::WaitForWrite(CUsbPrinterBus& bus, int hDevice, Clock::time_point deadline) {
    for (;;) {
        switch (bus.WaitForWrite(hDevice, kWaitSlice)) {
        case CUsbPrinterBus::WaitResult::Completed:
            return true;
        case CUsbPrinterBus::WaitResult::Failed:
            return false;
        case CUsbPrinterBus::WaitResult::Pending:
            break;
        }
        if (!MayGoOn(hDevice) || !BeforeDeadline(deadline)) {
            return false;
        }
    }
}

bool CUsbPort::MayGoOn(int hDevice) const {
    if (m_bCancelled.load(std::memory_order_relaxed) || m_hDevice.load() != hDevice) {
        CLastError::Set(ECANCELED);
        return false;
    }
    return true;
}

bool CUsbPort::BeforeDeadline(Clock::time_point deadline) {
    if (Clock::now() >= deadline) {
        CLastError::Set(ETIMEDOUT);
        return false;
    }
    return true;
}
