#include "cli/CPrinterConnection.h"

#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// Where the window sends on the parallel port.
constexpr uint16_t kLegacyBase = 0x378;
constexpr auto kClaimPoll = std::chrono::milliseconds(10);

} // namespace

CPrinterConnection::CPrinterConnection(Port port, std::string device)
    : m_port(port), m_szDevice(std::move(device)) {}

bool CPrinterConnection::Open() {
    m_szTarget = m_szDevice;
    m_szTargetDevice = m_szDevice;
    return m_port == Port::Parallel ? OpenParallel() : OpenUsb();
}

bool CPrinterConnection::OpenParallel() {
    uint16_t base = kLegacyBase;
    if (!m_szDevice.empty()) {
        const auto ports = CPrinterTargets::ListParallelPorts();
        const auto port = std::find_if(ports.begin(), ports.end(), [this](const auto& port) {
            return port.szDevice == m_szDevice;
        });
        if (port == ports.end() || !port->nBase) {
            CLastError::Set(ENODEV);
            return false;
        }
        base = static_cast<uint16_t>(*port->nBase);
        m_parallel.ChoosePort(base);
    }
    m_szTarget = CPrinterTargets::DescribeParallelTarget(base);
    const auto chosen = CPrinterTargets::ParallelPortFor(base);
    m_szTargetDevice = chosen ? chosen->szDevice : std::string();
    if (!OpenParallelWithin(kHeldPortWait)) {
        return false;
    }
    m_parallel.SetBaseAddress(base);
    return true;
}

// The library gives up on a claim that has not come back within a moment and keeps it
// waiting; asked again, it takes the claim's answer. The kernel grants a free port at once
// and never one that another program holds, so past the wait the port counts as held.
bool CPrinterConnection::OpenParallelWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!m_parallel.Open()) {
        // Only EBUSY is worth another try; any other error ends the wait at once. The deadline is
        // tested after an attempt, so even a wait of zero tries once.
        if (CLastError::Get() != EBUSY || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kClaimPoll);
    }
    return true;
}

bool CPrinterConnection::OpenUsb() {
    if (!m_szDevice.empty() && !PinUsbDevice()) {
        return false;
    }
    if (m_usb.Open()) {
        const auto printer = CPrinterTargets::UsbPrinterAt(m_usb.GetDevicePath());
        m_szTarget = printer.szDescription;
        m_szTargetDevice = printer.szDevice;
        return true;
    }
    if (m_szDevice.empty()) {
        m_szTarget = "USB";
    }
    return false;
}

bool CPrinterConnection::PinUsbDevice() {
    for (const auto& printer : CPrinterTargets::ListUsbPrinters()) {
        if (printer.szDevice == m_szDevice) {
            // The user's name is compared with szDevice, but the driver is pinned to szDevicePath,
            // the path that the list command opens too.
            m_usb.PinDevice(printer.szDevicePath);
            m_szTarget = printer.szDescription;
            return true;
        }
    }
    CLastError::Set(ENODEV);
    return false;
}

int32_t CPrinterConnection::Send(const uint8_t* bytes, uint32_t count) {
    return m_port == Port::Parallel ? m_parallel.Send(bytes, count) : m_usb.Send(bytes, count);
}

uint32_t CPrinterConnection::BytesSent() const {
    return m_port == Port::Parallel ? m_parallel.GetBytesSent() : m_usb.GetBytesSent();
}

std::optional<uint8_t> CPrinterConnection::ReadStatus() {
    if (m_port == Port::Parallel) {
        // The parallel port gives a value on each call, cut to its low eight bits; only the USB
        // branch can return nothing.
        return static_cast<uint8_t>(m_parallel.ReadStatus() & 0xFF);
    }
    uint8_t status = 0;
    return m_usb.ReadStatus(status) ? std::optional<uint8_t>(status) : std::nullopt;
}

void CPrinterConnection::CancelSends() {
    m_parallel.CancelSends();
    m_usb.CancelSends();
}

void CPrinterConnection::Close() {
    if (m_port == Port::Parallel) {
        m_parallel.Close();
    } else {
        m_usb.Close();
    }
}
