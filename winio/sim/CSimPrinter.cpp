#include "CSimPrinter.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

bool CSimPrinter::IsSwitchedOn() const {
    return !m_switchedOff.load(kRelaxed);
}

bool CSimPrinter::Read(uint16_t port, uint8_t& value) {
    switch (port) {
    case kData:
        value = m_data.load(kRelaxed);
        return true;
    case kStatus:
        value = ReadStatus();
        return true;
    case kControl:
        value = m_control.load(kRelaxed);
        return true;
    default:
        value = 0;
        return false;
    }
}

bool CSimPrinter::Write(uint16_t port, uint8_t value) {
    switch (port) {
    case kData:
        m_data.store(value, kRelaxed);
        return true;
    case kStatus:
        // Read-only on real hardware: the write is accepted and has no effect.
        return true;
    case kControl:
        WriteControl(value);
        return true;
    default:
        return false;
    }
}

void CSimPrinter::SetStatus(uint8_t status) {
    m_status.store(status, kRelaxed);
}

void CSimPrinter::SetBusyReads(uint32_t reads) {
    m_busyReads.store(reads, kRelaxed);
}

void CSimPrinter::SetNeverReady(bool never) {
    m_neverReady.store(never, kRelaxed);
}

void CSimPrinter::SetSwitchedOff(bool off) {
    m_switchedOff.store(off, kRelaxed);
}

uint64_t CSimPrinter::ReceivedCount() const {
    return m_received.load(std::memory_order_acquire);
}

void CSimPrinter::Flush() {
    m_capture.Flush();
}

void CSimPrinter::Reset() {
    m_capture.Restart();
    m_data.store(0, kRelaxed);
    m_control.store(kControlIdle, kRelaxed);
    m_status.store(kReady, kRelaxed);
    m_busyReads.store(0, kRelaxed);
    m_busyLeft.store(0, kRelaxed);
    m_neverReady.store(false, kRelaxed);
    m_switchedOff.store(false, kRelaxed);
    m_received.store(0, std::memory_order_release);
}

uint8_t CSimPrinter::ReadStatus() {
    if (m_switchedOff.load(kRelaxed)) {
        return 0;
    }
    const uint8_t status = m_status.load(kRelaxed);
    const bool busy = m_neverReady.load(kRelaxed) || TakeBusyRead();
    return busy ? static_cast<uint8_t>(status & ~kNotBusy) : status;
}

bool CSimPrinter::TakeBusyRead() {
    uint32_t left = m_busyLeft.load(kRelaxed);
    while (left > 0 && !m_busyLeft.compare_exchange_weak(left, left - 1, kRelaxed)) {
    }
    return left > 0;
}

void CSimPrinter::WriteControl(uint8_t value) {
    const uint8_t previous = m_control.exchange(value, kRelaxed);
    if ((previous & kStrobe) != 0 && (value & kStrobe) == 0) {
        Receive(m_data.load(kRelaxed));
    }
}

void CSimPrinter::Receive(uint8_t byte) {
    m_capture.Append(byte);
    m_busyLeft.store(m_busyReads.load(kRelaxed), kRelaxed);
    m_received.fetch_add(1, std::memory_order_release);
}
