#pragma once

#include "platform/CUsbPrinterBus.h"

#include <optional>

// The printers that the kernel's usblp driver serves: /sys/class/usbmisc/lpN with the
// device node /dev/usb/lpN. N is the first free number when the printer was plugged in,
// so devices are always discovered anew, never remembered. Device paths read
// "usb#vid_XXXX&pid_XXXX#lpN".
class CLinuxUsbPrinterBus : public CUsbPrinterBus {
public:
    std::vector<std::string> ListDevicePaths(const GUID& interfaceClass) override;
    int Open(const std::string& devicePath) override;
    void Close(int handle) override;
    void Purge(int handle) override;
    int64_t Write(int handle, const uint8_t* bytes, size_t count) override;
    uint8_t ReadStatus(int handle, uint8_t& status) override;
    // usblp's copy of the id, read when the printer was plugged in.
    std::string ReadDeviceId(const std::string& devicePath) override;

    // The number N of a name "lpN"; nothing for any other name.
    static std::optional<unsigned> PrinterNumber(const std::string& name);

private:
    static std::vector<unsigned> PresentPrinterNumbers();
    static std::optional<std::string> DevicePathOf(unsigned number);
};
