#pragma once

#include "platform/CUsbPrinterBus.h"

#include <map>
#include <mutex>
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
    // poll's POLLOUT: usblp gives it once its last transfer has ended.
    int WaitForTransferEnd(int handle) override;
    // The USB device's own count of the transfers submitted to it (sysfs "urbnum").
    std::optional<uint32_t> CountTransfers(int handle) override;
    // usblp's copy of the id, read when the printer was plugged in.
    std::string ReadDeviceId(const std::string& devicePath) override;
    std::string ReadSerialNumber(const std::string& devicePath) override;

    // The number N of a name "lpN"; nothing for any other name.
    static std::optional<unsigned> PrinterNumber(const std::string& name);

private:
    static std::vector<unsigned> PresentPrinterNumbers();
    static std::optional<std::string> DevicePathOf(unsigned number);

    // Beside each open node, its USB device's count of transfers, kept open: it is read
    // before every chunk.
    std::mutex m_mutex;
    std::map<int, int> m_transferCounts;
};
