#pragma once

#include "platform/CIdleClock.h"
#include "platform/CModule.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A printer on the PC parallel port, reached register by register through the
// port-I/O library "winio.dll", loaded at run time.
class CParallelPort {
public:
    static constexpr auto kDefaultReadyTimeout = std::chrono::seconds(60);
    // The library gives up on a claim that has not come back within a moment and keeps it
    // waiting; the kernel grants a free port at once. A port whose claim has not come within
    // this long counts as held by another program.
    static constexpr auto kHeldPortWait = std::chrono::seconds(2);

    CParallelPort();
    ~CParallelPort();
    CParallelPort(const CParallelPort&) = delete;
    CParallelPort& operator=(const CParallelPort&) = delete;

    // Non-zero when the library initialised the port. On 0, CLastError says why: ENOENT
    // without the library, EBUSY while another program holds the port, else the library's
    // reason (ENODEV when it gave none).
    int32_t Open();
    // Before Open: the port at this I/O base is the one Open takes, where the library chooses
    // among several (the ppdev build: /dev/parportN by its base address). SetBaseAddress with
    // the same base then reaches its registers.
    void ChoosePort(uint16_t base);
    void Close();
    void SetBaseAddress(uint16_t base);
    // The library's own name for where the bytes go (the printer simulator names itself and
    // its capture file); empty for a library that sends to the port itself, as the real one.
    std::string GetLibraryTarget() const;
    // One line naming where a send goes: the library's own name for it, else the parallel
    // port that the library takes for the I/O base.
    std::string DescribeTarget(uint16_t base) const;
    uint32_t ReadStatus();
    // 1 when every byte went out; 0 with CLastError set (ETIMEDOUT: the printer stayed
    // not ready too long; ECANCELED: CancelSends was called; else why the library could
    // not read or write the port: the errno it left, such as ENODEV, else EIO). After a
    // failure, the percentage and GetBytesSent count only the bytes written whole.
    int32_t Send(const uint8_t* bytes, uint32_t count);
    uint8_t GetProgress() const { return m_nProgress.load(std::memory_order_relaxed); }
    // The bytes of the running or last send that the printer was strobed with.
    uint32_t GetBytesSent() const { return m_nBytesSent.load(std::memory_order_relaxed); }
    // The percentage once `sent` of `count` bytes are on their way, in 64 bits: the
    // product with 100 overflows 32 bits above 42,949,672 bytes.
    static uint8_t PercentSent(uint64_t sent, uint32_t count);

    // From any thread: every running and later Send ends at once. Used when the owner ends.
    void CancelSends() { m_bCancelled.store(true, std::memory_order_relaxed); }
    // Test seam: how long one byte may wait for the printer to become ready.
    void SetReadyTimeout(std::chrono::milliseconds timeout) { m_readyTimeout = timeout; }

private:
    void LoadWinIo();
    // False, with CLastError set, when the library could not write the register.
    bool WriteData(uint8_t value);
    bool WriteControl(uint8_t value);
    bool WritePort(uint16_t port, uint8_t value);
    // Reads the status byte (0 when it cannot be read); returns why a read failed, else 0.
    int ReadStatusOrError(uint8_t& status);
    bool WaitUntilReady();
    // False, with the reason set, when the wait must end; else pauses as long as the time
    // the printer has been busy calls for.
    bool PauseWhileBusy(std::optional<CIdleClock>& busy, std::chrono::microseconds& pause);
    bool WriteByte(uint8_t value);

    std::atomic<uint8_t> m_nProgress{0};
    std::atomic<uint32_t> m_nBytesSent{0};
    uint16_t m_wDataPort = 0;
    uint16_t m_wStatusPort = 0;
    uint16_t m_wControlPort = 0;
    int32_t m_bInitialized = 0;
    CModule m_hWinIo;
    std::atomic<bool> m_bCancelled{false};
    std::chrono::milliseconds m_readyTimeout = kDefaultReadyTimeout;
};
