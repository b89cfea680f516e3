#pragma once

#include <chrono>
#include <cstdint>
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
    enum class WaitResult { Completed, Pending, Failed };

    virtual ~CUsbPrinterBus() = default;

    // The present devices of the class, in a stable order; none for any other class.
    virtual std::vector<std::string> ListDevicePaths(const GUID& interfaceClass) = 0;
    // Read-write and exclusive: a device that another program holds cannot be opened.
    virtual int Open(const std::string& devicePath) = 0;
    virtual void Close(int handle) = 0;
    // Discards what the device has sent; nothing on buses that keep no such input.
    virtual void Purge(int handle) = 0;
    // Starts one transfer of at most `count` bytes without waiting for it; returns the
    // number of bytes it carries, or -1 (EAGAIN: the previous one is still running).
    virtual int64_t Write(int handle, const uint8_t* bytes, size_t count) = 0;
    // Waits at most `slice` for the running transfer to complete.
    virtual WaitResult WaitForWrite(int handle, std::chrono::milliseconds slice) = 0;
    // The printer status byte; returns the number of reply bytes, 0 when the request failed.
    virtual uint8_t ReadStatus(int handle, uint8_t& status) = 0;

    // The bus in use: the machine's own unless a test installed another.
    static CUsbPrinterBus& Current();
    // Test seam: null puts the machine's own bus back.
    static void Install(CUsbPrinterBus* bus);
};
