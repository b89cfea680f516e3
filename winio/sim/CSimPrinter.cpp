/*
 * Simulates a printer's data, status and control registers: a byte put in the data register is
 * received when a control write drops the strobe bit. Receiving appends it to the capture, counts
 * it and arms the busy answers that later status reads give. The setters change atomics that later
 * reads and bytes pick up, and Reset puts the defaults back.
 */
#include "CSimPrinter.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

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

void CSimPrinter::SetBusyPeriod(uint32_t everyBytes, std::chrono::microseconds busy) {
    m_busyPeriodNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(busy).count(),
                         kRelaxed);
    m_busyEvery.store(everyBytes, kRelaxed);
}

void CSimPrinter::SetNeverReady(bool never) {
    m_neverReady.store(never, kRelaxed);
}

void CSimPrinter::SetSwitchedOff(bool off) {
    m_switchedOff.store(off, kRelaxed);
}

uint64_t CSimPrinter::ReceivedCount() const {
    // Pairs with the release in Receive: a thread that sees a byte counted also finds it appended
    // to the capture, though perhaps still in the buffer until a flush.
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
    m_busyEvery.store(0, kRelaxed);
    m_busyPeriodNs.store(0, kRelaxed);
    m_busyUntilNs.store(0, kRelaxed);
    m_neverReady.store(false, kRelaxed);
    m_switchedOff.store(false, kRelaxed);
    m_received.store(0, std::memory_order_release);
}

uint8_t CSimPrinter::ReadStatus() {
    if (m_switchedOff.load(kRelaxed)) {
        return 0;
    }
    const uint8_t status = m_status.load(kRelaxed);
    // The order matters: a printer that is never ready uses up no counted busy read, and the busy
    // period is checked only once the counted reads are gone.
    const bool busy = m_neverReady.load(kRelaxed) || TakeBusyRead() || IsBusyPeriod();
    // Only bit 7 is cleared: the ready status 0xD8 reads as 0x58 while busy.
    return busy ? static_cast<uint8_t>(status & ~kNotBusy) : status;
}

bool CSimPrinter::TakeBusyRead() {
    uint32_t left = m_busyLeft.load(kRelaxed);
    while (left > 0 && !m_busyLeft.compare_exchange_weak(left, left - 1, kRelaxed)) {
    }
    // Holds the count from before the decrement: with 2 busy reads armed, calls see 2, 1 and 0,
    // giving true, true and false.
    return left > 0;
}

bool CSimPrinter::IsBusyPeriod() {
    int64_t until = m_busyUntilNs.load(kRelaxed);
    if (until == 0) {
        return false;
    }
    if (NowNs() < until) {
        return true;
    }
    // An exchange rather than a store: if another thread has begun a new period since the load,
    // the end time differs and is kept.
    m_busyUntilNs.compare_exchange_strong(until, 0, kRelaxed);
    return false;
}

void CSimPrinter::WriteControl(uint8_t value) {
    const uint8_t previous = m_control.exchange(value, kRelaxed);
    // Only the change from 1 to 0 latches: 0x05 followed by 0x04 receives one byte, and a second
    // 0x04 receives none.
    if ((previous & kStrobe) != 0 && (value & kStrobe) == 0) {
        Receive(m_data.load(kRelaxed));
    }
}

void CSimPrinter::Receive(uint8_t byte) {
    m_capture.Append(byte);
    // Replaces what is left from the previous byte, so busy reads do not add up.
    m_busyLeft.store(m_busyReads.load(kRelaxed), kRelaxed);
    const uint64_t received = m_received.fetch_add(1, std::memory_order_release) + 1;
    const uint32_t every = m_busyEvery.load(kRelaxed);
    // With 100 set, bytes 100, 200 and so on start a period; testing for 0 first also keeps the
    // remainder from dividing by zero.
    if (every != 0 && received % every == 0) {
        m_busyUntilNs.store(NowNs() + m_busyPeriodNs.load(kRelaxed), kRelaxed);
    }
}
