#pragma once

#include "CCaptureFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// A printer on the parallel port at 0x378. Registers are atomics so the status poll of one
// thread and the transfer of another never need a lock; only the capture buffer has one.
class CSimPrinter {
public:
    static constexpr uint16_t kData = 0x378;
    static constexpr uint16_t kStatus = 0x379;
    static constexpr uint16_t kControl = 0x37A;

    bool IsSwitchedOn() const;
    bool Read(uint16_t port, uint8_t& value);
    bool Write(uint16_t port, uint8_t value);

    void SetStatus(uint8_t status);
    void SetBusyReads(uint32_t reads);
    void SetBusyPeriod(uint32_t everyBytes, std::chrono::microseconds busy);
    void SetNeverReady(bool never);
    void SetSwitchedOff(bool off);
    uint64_t ReceivedCount() const;
    void Flush();
    void Reset();
    CCaptureFile& Capture() { return m_capture; }

private:
    // Not busy, ack idle, paper present, selected, no error.
    static constexpr uint8_t kReady = 0xD8;
    static constexpr uint8_t kNotBusy = 0x80;
    static constexpr uint8_t kStrobe = 0x01;
    // Strobe released, printer not held in reset.
    static constexpr uint8_t kControlIdle = 0x04;

    uint8_t ReadStatus();
    bool TakeBusyRead();
    bool IsBusyPeriod();
    void WriteControl(uint8_t value);
    void Receive(uint8_t byte);

    std::atomic<uint8_t> m_data{0};
    std::atomic<uint8_t> m_control{kControlIdle};
    std::atomic<uint8_t> m_status{kReady};
    std::atomic<uint32_t> m_busyReads{0};
    std::atomic<uint32_t> m_busyLeft{0};
    std::atomic<uint32_t> m_busyEvery{0};
    std::atomic<int64_t> m_busyPeriodNs{0};
    // End of the running busy period on the steady clock, in nanoseconds; 0 when none runs,
    // so that a printer without one reads no clock.
    std::atomic<int64_t> m_busyUntilNs{0};
    std::atomic<bool> m_neverReady{false};
    std::atomic<bool> m_switchedOff{false};
    std::atomic<uint64_t> m_received{0};
    CCaptureFile m_capture;
};
