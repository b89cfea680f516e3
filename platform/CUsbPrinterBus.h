#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A device-interface class, laid out as the device setup interface knows it.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}: the printers on USB.
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

// The USB printer-class devices present on the machine and the ways to reach one.
// A device path names one device and carries its ids as "vid_XXXX&pid_XXXX", the form
// the id match reads; it is what Open takes. Handles are -1 when invalid. Failures leave
// their errno in CLastError.
class CUsbPrinterBus {
public:
    virtual ~CUsbPrinterBus() = default;

    // The present devices of the class, in a stable order; none for any other class.
    virtual std::vector<std::string> ListDevicePaths(const GUID& interfaceClass) = 0;
    // Read-write and exclusive: a device that another program holds cannot be opened.
    // Closing a device cancels a transfer that it still runs.
    virtual int Open(const std::string& devicePath) = 0;
    virtual void Close(int handle) = 0;
    // Discards what the device has sent; nothing on buses that keep no such input.
    virtual void Purge(int handle) = 0;
    // Sends the bytes and waits until the printer has taken them, as usblp does: first for
    // a transfer still running, then for each of its own. Returns the number of bytes
    // taken; fewer than `count` when a later transfer failed or a signal ended the wait
    // after some were taken. Otherwise -1 with the error: EIO when a transfer failed (also
    // when the printer was pulled out under it), ENODEV when the printer is gone, EINTR
    // when a signal ended the wait. A transfer whose wait a signal ended goes on running
    // and goes out before any later one; only Close stops it.
    virtual int64_t Write(int handle, const uint8_t* bytes, size_t count) = 0;
    // Waits until the device runs no transfer, such as one that a signal left running when
    // it ended its write. 0 when none was running, 1 when one was and has ended; -1 with the
    // error otherwise: EINTR when a signal ended the wait, ENODEV when the printer is gone.
    virtual int WaitForTransferEnd(int handle) = 0;
    // How many transfers the device has been given since it was plugged in, of every kind
    // and by anyone: usblp's own status requests and the program's count as well. Nothing
    // when the bus does not tell. The count wraps around: only differences mean anything.
    virtual std::optional<uint32_t> CountTransfers(int handle) = 0;
    // The printer status byte; returns the number of reply bytes, 0 when the request failed.
    // usblp waits up to 5 s for a printer that does not answer, and no signal shortens it.
    virtual uint8_t ReadStatus(int handle, uint8_t& status) = 0;
    // The IEEE 1284 device id the printer gave ("MFG:...;MDL:...;"), without its length
    // bytes; empty when the bus does not know it. Needs no open handle.
    virtual std::string ReadDeviceId(const std::string& devicePath);
    // The serial number the USB device gives, which names the printer whatever socket and lpN
    // it has; empty when it gives none. Needs no open handle.
    virtual std::string ReadSerialNumber(const std::string& devicePath);

    // The bus in use: the machine's own unless a test installed another.
    static CUsbPrinterBus& Current();
    // Test seam: null puts the machine's own bus back.
    static void Install(CUsbPrinterBus* bus);
};
