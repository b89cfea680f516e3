#pragma once

#include "ports/CParallelPort.h"
#include "ports/CUsbPort.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The one printer a command-line send goes to, through the parallel port or USB, with the
// window's drivers: a given device, else the device the window would take.
class CPrinterConnection {
public:
    enum class Port { Parallel, Usb };
    // How long a parallel port may take to be claimed before it counts as held elsewhere.
    static constexpr auto kHeldPortWait = std::chrono::seconds(2);

    // `device` is "/dev/parportN" for the parallel port, "/dev/usb/lpN" for USB; empty for
    // the window's choice.
    CPrinterConnection(Port port, std::string device);

    Port GetPort() const { return m_port; }
    // "parallel" or "usb", as --port and the history name the port.
    static const char* NameOf(Port port) { return port == Port::Parallel ? "parallel" : "usb"; }
    // True when the printer is open for this process alone. Else CLastError says why:
    // ENODEV when there is no such printer, EBUSY when another program holds it.
    bool Open();
    // Where a send goes, in words, for reports: the printer open now or the one Open tried.
    const std::string& Target() const { return m_szTarget; }
    // The device of that printer, "/dev/parportN" or "/dev/usb/lpN"; empty when none is known.
    const std::string& Device() const { return m_szTargetDevice; }

    // As the driver's Send; any thread, one send at a time.
    int32_t Send(const uint8_t* bytes, uint32_t count);
    uint32_t BytesSent() const;
    // Nothing when the printer did not answer. May wait as long as the bus does (usblp: 5 s).
    std::optional<uint8_t> ReadStatus();
    // From any thread but a signal handler: the send ends within milliseconds.
    void CancelSends();
    // Lets go of the printer; a status request still in progress keeps the USB device
    // until it returns.
    void Close();

private:
    bool OpenParallel();
    bool OpenParallelWithin(std::chrono::milliseconds wait);
    bool OpenUsb();
    bool PinUsbDevice();

    const Port m_port;
    const std::string m_szDevice;
    std::string m_szTarget;
    std::string m_szTargetDevice;
    CParallelPort m_parallel;
    CUsbPort m_usb{&GUID_DEVINTERFACE_USBPRINT};
};
