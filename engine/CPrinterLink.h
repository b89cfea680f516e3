#pragma once

#include "engine/CInterfaceKind.h"
#include "engine/CParallelDevice.h"
#include "engine/CSerialDevice.h"
#include "engine/CUsbDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The way to the printer through the chosen interface: the one place that picks the device by
// the interface's kind. It holds a device for every kind for its whole life, so the port-I/O
// library is loaded once, when the program starts, whatever interface is chosen.
//
// Choose, Open, Close and Target run on one thread (the owner's); Send on one other thread
// at a time, while the port is open; Percent, BytesSent and IsOpen on any; ReadStatus on any
// but may wait as long as the bus does (usblp: 5 s), see StatusAnswersAtOnce. A read off the
// owner's thread names the interface it was asked of: it must never reach the device of one
// chosen since, which the owner may be opening.
class CPrinterLink {
public:
    using OpenResult = CPrinterDevice::OpenResult;
    static constexpr auto kClaimPoll = std::chrono::milliseconds(10);

    // Closes what is open. Later opens go through `kind`, to `device` ("/dev/parportN",
    // "/dev/usb/lpN") or, when empty, the printer the window takes. False with ENODEV when
    // the machine has no such device.
    bool Choose(InterfaceKind kind, const std::string& device = {});
    InterfaceKind Kind() const { return m_kind.load(std::memory_order_relaxed); }

    // One attempt that never blocks longer than a moment: Waiting while a held port's claim may
    // still come (ask again later), Failed with CLastError set.
    OpenResult Open();
    // For a caller that may wait: attempts until the port opens or the claim has had its time.
    // False with CLastError set: ENODEV when there is no such printer, EBUSY when another
    // program holds it.
    bool OpenWaiting();
    // A running send ends (ECANCELED); a claim still waiting for a held port is given up.
    void Close();
    bool IsOpen() const { return m_bOpen.load(std::memory_order_relaxed); }
    std::string Target();
    std::string Device() { return Current().Device(); }

    int32_t Send(const uint8_t* bytes, uint32_t count) { return Current().Send(bytes, count); }
    uint8_t Percent() { return Current().Percent(); }
    uint32_t BytesSent() { return Current().BytesSent(); }
    std::optional<uint8_t> ReadStatus() { return ReadStatus(Kind()); }
    std::optional<uint8_t> ReadStatus(InterfaceKind kind) { return Of(kind).ReadStatus(); }
    bool StatusAnswersAtOnce() { return StatusAnswersAtOnce(Kind()); }
    bool StatusAnswersAtOnce(InterfaceKind kind) { return Of(kind).AnswersStatusAtOnce(); }
    void CancelSends() { Current().CancelSends(); }
    std::vector<CPrinterTargets::UsbPrinter> PrintersToChooseFrom() {
        return Current().PrintersToChooseFrom();
    }
    void ChoosePrinter(const std::string& devicePath) { Current().ChoosePrinter(devicePath); }
    bool IsOpenPrinterStale() { return Current().IsOpenPrinterStale(); }

    // Test seams: the drivers themselves.
    CParallelPort& Parallel() { return m_parallel.Port(); }
    CUsbPort& Usb() { return m_usb.Port(); }

private:
    CPrinterDevice& Of(InterfaceKind kind);
    // The device of the chosen kind.
    CPrinterDevice& Current() { return Of(Kind()); }

    CParallelDevice m_parallel;
    CUsbDevice m_usb;
    CSerialDevice m_serial;
    std::atomic<InterfaceKind> m_kind{InterfaceKind::Parallel};
    std::atomic<bool> m_bOpen{false};
};
