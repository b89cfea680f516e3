#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The printers the tool can reach on this machine, each with a one-line description: the
// parallel ports that the parport driver publishes, and the printers on the USB printer bus
// (CUsbPrinterBus::Current()). Reads only small driver files; any thread. What a printer says
// about itself is kept as it said it, control characters and bytes that are not UTF-8
// included: each front end shows it safely (CEscapedText), and JSON keeps it exact.
class CPrinterTargets {
public:
    struct ParallelPort {
        // N of "parportN".
        unsigned long nNumber = 0;
        // "/dev/parportN", the ppdev node.
        std::string szDevice;
        // The port's first I/O base, as the driver publishes it; nothing when it gives none.
        std::optional<unsigned long> nBase;
        // "/dev/parport0, I/O base 0x378".
        std::string szDescription;
    };

    struct UsbPrinter {
        // The bus's device path, what CUsbPort opens.
        std::string szDevicePath;
        // "lpN" and its node "/dev/usb/lpN"; both empty when the path names no such device.
        std::string szName;
        std::string szDevice;
        // 0 when the path carries none.
        uint16_t wVendorId = 0;
        uint16_t wProductId = 0;
        // From the printer's IEEE 1284 device id (MFG or MANUFACTURER, MDL or MODEL); empty
        // when it gave none.
        std::string szMaker;
        std::string szModel;
        // The USB device's serial number; empty when it gives none.
        std::string szSerialNumber;
        // "Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)".
        std::string szDescription;
    };

    // In the order of their numbers.
    static std::vector<ParallelPort> ListParallelPorts();
    // In the bus's order.
    static std::vector<UsbPrinter> ListUsbPrinters();

    // The port that the ppdev port-I/O library takes for the I/O base: the lowest-numbered
    // one at that base, else the lowest-numbered one; nothing when the driver publishes none.
    static std::optional<ParallelPort> ParallelPortFor(unsigned long base);
    // What the bus tells of the device at the path.
    static UsbPrinter UsbPrinterAt(const std::string& devicePath);

    // One line naming where a send through the parallel port at the I/O base goes.
    static std::string DescribeParallelTarget(unsigned long base);
    // One line naming the USB printer at the path.
    static std::string DescribeUsbTarget(const std::string& devicePath);

    // The value of `key` or `longKey` in an IEEE 1284 device id ("KEY:value;..."), keys
    // matched without regard to case, without the blanks around it; empty when the id has
    // neither key.
    static std::string DeviceIdValue(const std::string& deviceId, const char* key,
                                     const char* longKey);
};
