#pragma once

#include "platform/CStallWatch.h"
#include "platform/CThreadAlarm.h"
#include "platform/CUsbPrinterBus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

// A printer on USB, reached through the USB printer bus: found among the present
// printer-class devices, preferred by its ids, opened for itself alone and written in
// chunks of 64 bytes, each write waiting until the printer has taken it.
class CUsbPort {
public:
    // One printer model: its product id, then its vendor id.
    struct DeviceIds {
        uint16_t wProductId;
        uint16_t wVendorId;
    };

    // The maker's printer models, whose ids are looked for before any other printer's. Vendor
    // id 0 is no maker's, so an entry of zeros is a free place; with no model entered, a
    // printer is taken only when it is the only one present.
    static constexpr std::array<DeviceIds, 5> PreferredDeviceIds = {{
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
        {0x0000, 0x0000},
    }};

    static constexpr uint32_t kChunkSize = 64;
    static constexpr auto kDefaultStallTimeout = std::chrono::seconds(60);
    // How often a stop or a stall rings again a sender that has not yet seen it: a ring
    // that lands just before the write waits is spent on nothing.
    static constexpr auto kRingInterval = std::chrono::milliseconds(10);
    // How long a chunk waits at most for a status request under way, so that the device's
    // count of transfers is read when no request of the port's is half done.
    static constexpr auto kStatusWaitBeforeWrite = std::chrono::milliseconds(200);

    explicit CUsbPort(const GUID* pInterfaceGuid);
    // Must not run while a Send or a ReadStatus does: the owner ends them first.
    ~CUsbPort();
    CUsbPort(const CUsbPort&) = delete;
    CUsbPort& operator=(const CUsbPort&) = delete;

    void SetInterfaceGuid(const GUID* pInterfaceGuid) { m_pInterfaceGuid = pInterfaceGuid; }
    // From now on Open opens this device (a path the bus listed) instead of discovering one;
    // empty goes back to discovering.
    void PinDevice(std::string devicePath) { m_szPinnedPath = std::move(devicePath); }
    // 1 when a device is open after the call; discovers one only when none is open: the first
    // preferred device that opens, else the only device present. On 0, CLastError says why:
    // ENOTUNIQ when several devices are present and none preferred opened (the one meant
    // must be named, see PinDevice), else why the device found could not be opened, else
    // ENODEV: none found.
    int32_t Open();
    // Under a running Send, the send ends (ECANCELED). The device itself is closed once no
    // send and no status request uses it any more: a closed descriptor's number soon names
    // another file.
    void Close();
    // The number of reply bytes: 1 with the status byte, 0 when the request failed. May wait
    // as long as the bus does (usblp: up to 5 s); any thread.
    uint8_t ReadStatus(uint8_t& status);
    // One send at a time, on the calling thread. Each chunk counts once the printer took
    // it. 1 when every byte was taken; 0 with CLastError set: ETIMEDOUT when nothing was
    // taken for the stall time-out, ECANCELED when stopped or closed, ENODEV when no device
    // is open, otherwise the bus's error (EIO: a transfer failed). After a failure the
    // device is closed, which cancels what its transfer still holds, so nothing of this
    // send reaches the printer after it has ended; Open then discovers the printer anew.
    // A pause of the program (SIGSTOP, Ctrl+Z, a debugger, the system's freezer) ends the
    // write that waits with EINTR; the send goes on from what the printer took, and the
    // time the program stood still never counts towards the stall time-out.
    int32_t Send(const uint8_t* bytes, uint32_t count);
    uint8_t GetProgress() const { return m_nProgress.load(std::memory_order_relaxed); }
    // The bus's path of the device open now; empty when none is. On the thread that opens.
    std::string GetDevicePath();
    // The bytes of the running or last send that the printer took.
    uint32_t GetBytesSent() const { return m_nBytesSent.load(std::memory_order_relaxed); }

    // Whether the ids that a device path carries stand in PreferredDeviceIds.
    static bool IsPreferredDevice(const std::string& devicePath);
    // The same match against any table.
    static bool HasIdsIn(const std::string& devicePath, std::span<const DeviceIds> table);

    // From any thread but not from a signal handler: the running Send ends within
    // milliseconds, even when its write waits on a printer that takes nothing, and every
    // later Send fails at once.
    void CancelSends();
    // How long a send may go without a byte taken.
    void SetStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

private:
    // What the device's count of transfers said before a write, and what the program's
    // own status requests had done by then.
    struct TransferTally {
        std::optional<uint32_t> transfers;
        uint64_t statusStarted = 0;
        uint64_t statusFailed = 0;
        uint32_t statusRunning = 0;
    };
    // What a write that a pause ended had done with its chunk.
    enum class Interrupted { NotSubmitted, Submitted, Unknown };

    int FindPrinterDevice(const GUID* pInterfaceGuid);
    int OpenInterface(CUsbPrinterBus& bus, const std::string& devicePath,
                      std::string& fallbackPath);
    int32_t WriteChunk(CUsbPrinterBus& bus, CStallWatch& stall, int hDevice, const uint8_t* bytes,
                       uint32_t count, uint32_t& taken);
    bool RecoverFromPause(CUsbPrinterBus& bus, CStallWatch& stall, int hDevice,
                          const TransferTally& before, bool& submitted);
    int WaitForTransferEnd(CUsbPrinterBus& bus, const CStallWatch& stall, int hDevice);
    static Interrupted Judge(bool wasRunning, const TransferTally& before,
                             const TransferTally& after);
    TransferTally Tally(CUsbPrinterBus& bus, const CStallWatch& stall, int hDevice,
                        std::optional<std::chrono::milliseconds> most);
    bool IsStopRequested(int hDevice);
    static bool HasStalled(const CStallWatch& stall);
    int BeginSend(CThreadAlarm& alarm);
    void EndSend(int hDevice, int32_t result);
    // Under m_mutex.
    int AcquireDevice();
    void ReleaseDevice(int hDevice);
    void CloseDevice();
    void StopSend();
    bool IsStopped(int hDevice) const;

    std::string m_szDevicePath;
    std::string m_szPinnedPath;
    std::atomic<uint8_t> m_nProgress{0};
    std::atomic<uint32_t> m_nBytesSent{0};
    const GUID* m_pInterfaceGuid;
    std::chrono::milliseconds m_stallTimeout = kDefaultStallTimeout;

    std::mutex m_mutex;
    int m_hDevice = -1;
    // Handles that a send or a status request uses, with the number of users; the last
    // user of a handle that Close left behind closes it.
    std::map<int, int> m_users;
    bool m_bCancelled = false;
    // The running send's device and alarm.
    int m_hSending = -1;
    CThreadAlarm* m_pSendAlarm = nullptr;
    // The status requests made through this port, those that failed and those under way:
    // each gives the device a transfer, which its count shows beside the send's own.
    uint64_t m_nStatusStarted = 0;
    uint64_t m_nStatusFailed = 0;
    uint32_t m_nStatusRunning = 0;
    std::condition_variable m_statusEnded;
};
