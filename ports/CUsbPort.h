#pragma once

#include "platform/CUsbPrinterBus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

// A printer on USB, reached through the USB printer bus: found among the present
// printer-class devices, preferred by its ids, opened for itself alone and written in
// chunks of 64 bytes, one transfer at a time.
class CUsbPort {
public:
    // One printer model: its product id, then its vendor id.
    struct DeviceIds {
        uint16_t wProductId;
        uint16_t wVendorId;
    };

    // The maker's printer models, tried in this order before any other printer. Vendor id
    // 0 is no maker's, so an entry of zeros is a free place; with no model entered, the
    // last printer found is the one used.
    static constexpr std::array<DeviceIds, 5> PreferredDeviceIds = {{
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
    }};

    static constexpr uint32_t kChunkSize = 64;
    static constexpr auto kWaitSlice = std::chrono::milliseconds(100);
    static constexpr auto kDefaultStallTimeout = std::chrono::seconds(60);

    explicit CUsbPort(const GUID* pInterfaceGuid);
    // Must not run while a Send does: the owner stops and waits for its sender first.
    ~CUsbPort();
    CUsbPort(const CUsbPort&) = delete;
    CUsbPort& operator=(const CUsbPort&) = delete;

    void SetInterfaceGuid(const GUID* pInterfaceGuid) { m_pInterfaceGuid = pInterfaceGuid; }
    // 1 when a device is open after the call; discovers one only when none is open.
    int32_t Open();
    // Under a running Send, the send fails (ECANCELED) and the device is released when it
    // has ended, so that its handle is never used once released.
    void Close();
    // The number of reply bytes: 1 with the status byte, 0 when the request failed.
    uint8_t ReadStatus(uint8_t& status);
    // 1 when every byte was taken; 0 with CLastError set (ETIMEDOUT: nothing taken for the
    // stall time-out; ECANCELED: cancelled or closed; otherwise the bus's error).
    int32_t Send(const uint8_t* bytes, uint32_t count);
    uint8_t GetProgress() const { return m_nProgress.load(std::memory_order_relaxed); }

    // Whether the ids that a device path carries stand in PreferredDeviceIds.
    static bool IsPreferredDevice(const std::string& devicePath);
    // The same match against any table.
    static bool HasIdsIn(const std::string& devicePath, std::span<const DeviceIds> table);

    // From any thread: every running and later Send ends within one wait slice.
    void CancelSends() { m_bCancelled.store(true, std::memory_order_relaxed); }
    // Test seam: how long a send may go without a byte taken.
    void SetStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

private:
    using Clock = std::chrono::steady_clock;

    int FindPrinterDevice(const GUID* pInterfaceGuid);
    int OpenInterface(CUsbPrinterBus& bus, const std::string& devicePath,
                      std::string& fallbackPath);
    int32_t WriteChunk(CUsbPrinterBus& bus, int hDevice, const uint8_t* bytes, uint32_t count);
    bool WaitForWrite(CUsbPrinterBus& bus, int hDevice, Clock::time_point deadline);
    bool MayGoOn(int hDevice) const;
    static bool BeforeDeadline(Clock::time_point deadline);
    int BeginSend();
    void EndSend(CUsbPrinterBus& bus);

    std::string m_szDevicePath;
    std::atomic<uint8_t> m_nProgress{0};
    std::atomic<int> m_hDevice{-1};
    const GUID* m_pInterfaceGuid;
    // The handle a running Send writes through, and whether Close left it to the send.
    std::mutex m_sendMutex;
    int m_hSending = -1;
    bool m_bCloseWhenSent = false;
    std::atomic<bool> m_bCancelled{false};
    std::chrono::milliseconds m_stallTimeout = kDefaultStallTimeout;
};
