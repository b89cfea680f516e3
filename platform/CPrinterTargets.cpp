#include "platform/CPrinterTargets.h"

#include "platform/CLinuxUsbPrinterBus.h"
#include "platform/CParportFolder.h"
#include "platform/CPlatformPaths.h"
#include "platform/CUsbPrinterBus.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <strings.h>

namespace {

// The digits are a minimum width, so larger values are not cut: 0x4b8 with 4 gives "04b8", 0x378
// with 3 gives "378".
std::string Hex(unsigned long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*lx", digits, value);
    return text;
}

// The four hexadecimal digits after `marker` ("vid_"); 0 when there are none.
uint16_t IdAfter(const std::string& devicePath, const char* marker) {
    const size_t at = devicePath.find(marker);
    if (at == std::string::npos) {
        return 0;
    }
    const char* first = devicePath.data() + at + std::char_traits<char>::length(marker);
    // Capped at the end of the path, so that a marker near the end does not lead the parser past
    // the string.
    const char* last = std::min(first + 4, devicePath.data() + devicePath.size());
    uint16_t id = 0;
    const auto [end, error] = std::from_chars(first, last, id, 16);
    // Parsing must reach last: "vid_04b8" gives 0x04b8, while "vid_04g8" stops at the g and gives
    // 0.
    return error == std::errc() && end == last ? id : 0;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

CPrinterTargets::ParallelPort PortOf(const CParportFolder::Port& entry) {
    CPrinterTargets::ParallelPort port;
    port.nNumber = entry.nNumber;
    port.szDevice = "/dev/parport" + std::to_string(entry.nNumber);
    port.nBase = entry.nBase;
    port.szDescription = port.szDevice + (entry.nBase ? ", I/O base 0x" + Hex(*entry.nBase, 3)
                                                      : ", I/O base unknown");
    return port;
}

std::string UsbDescription(const CPrinterTargets::UsbPrinter& printer) {
    // Trimming removes the joining space when maker or model is missing; with both missing the
    // name is empty and the text starts with "USB printer".
    const std::string name = Trimmed(printer.szMaker + " " + printer.szModel);
    std::string text = name.empty() ? "USB printer" : name + ", USB";
    text += " " + Hex(printer.wVendorId, 4) + ":" + Hex(printer.wProductId, 4);
    if (!printer.szName.empty()) {
        text += ", " + printer.szName + " (" + printer.szDevice + ")";
    }
    return text;
}

} // namespace

std::vector<CPrinterTargets::ParallelPort> CPrinterTargets::ListParallelPorts() {
    std::vector<ParallelPort> ports;
    for (const CParportFolder::Port& entry :
         CParportFolder::List(CPlatformPaths::ParportFolder())) {
        ports.push_back(PortOf(entry));
    }
    return ports;
}

std::vector<CPrinterTargets::UsbPrinter> CPrinterTargets::ListUsbPrinters() {
    std::vector<UsbPrinter> printers;
    for (const std::string& path :
         CUsbPrinterBus::Current().ListDevicePaths(GUID_DEVINTERFACE_USBPRINT)) {
        printers.push_back(UsbPrinterAt(path));
    }
    return printers;
}

std::optional<CPrinterTargets::ParallelPort> CPrinterTargets::ParallelPortFor(unsigned long base) {
    // The same list serves the choice and the search below, so the chosen number is still in it
    // even if the driver's folder changes meanwhile.
    const auto entries = CParportFolder::List(CPlatformPaths::ParportFolder());
    const auto number = CParportFolder::Choose(entries, base);
    // Without ports the number is empty and the list too, so the search ends at entries.end().
    const auto chosen = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& entry) { return entry.nNumber == number; });
    if (chosen == entries.end()) {
        return std::nullopt;
    }
    return PortOf(*chosen);
}

CPrinterTargets::UsbPrinter CPrinterTargets::UsbPrinterAt(const std::string& devicePath) {
    UsbPrinter printer;
    printer.szDevicePath = devicePath;
    const std::string name = devicePath.substr(devicePath.rfind('#') + 1);
    if (CLinuxUsbPrinterBus::PrinterNumber(name)) {
        printer.szName = name;
        printer.szDevice = "/dev/usb/" + name;
    }
    printer.wVendorId = IdAfter(devicePath, "vid_");
    printer.wProductId = IdAfter(devicePath, "pid_");
    const std::string deviceId = CUsbPrinterBus::Current().ReadDeviceId(devicePath);
    printer.szMaker = DeviceIdValue(deviceId, "MFG", "MANUFACTURER");
    printer.szModel = DeviceIdValue(deviceId, "MDL", "MODEL");
    printer.szSerialNumber = Trimmed(CUsbPrinterBus::Current().ReadSerialNumber(devicePath));
    printer.szDescription = UsbDescription(printer);
    return printer;
}

// Names the port that would really be taken, which through the fallback may have another base than
// the one asked for.
std::string CPrinterTargets::DescribeParallelTarget(unsigned long base) {
    const auto port = ParallelPortFor(base);
    return port ? "Parallel port " + port->szDescription
                : "Parallel port at I/O base 0x" + Hex(base, 3) +
                      " (the machine shows no parallel port)";
}

std::string CPrinterTargets::DescribeUsbTarget(const std::string& devicePath) {
    return UsbPrinterAt(devicePath).szDescription;
}

// Printers differ in how they write the keys.
std::string CPrinterTargets::DeviceIdValue(const std::string& deviceId, const char* key,
                                           const char* longKey) {
    size_t start = 0;
    while (start < deviceId.size()) {
        size_t end = deviceId.find(';', start);
        if (end == std::string::npos) {
            end = deviceId.size();
        }
        const std::string pair = deviceId.substr(start, end - start);
        const size_t colon = pair.find(':');
        if (colon != std::string::npos) {
            const std::string name = Trimmed(pair.substr(0, colon));
            if (strcasecmp(name.c_str(), key) == 0 || strcasecmp(name.c_str(), longKey) == 0) {
                return Trimmed(pair.substr(colon + 1));
            }
        }
        start = end + 1;
    }
    return {};
}
