#include "cli/CListCommand.h"

#include "cli/CliExitCode.h"
#include "engine/CPrinterLink.h"
#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"
#include "platform/CSystemErrorText.h"
#include "platform/CUsbPrinterBus.h"

#include <cstdio>

namespace {

std::string Why(int error) {
    return "cannot be opened (" + CSystemErrorText::Message(error) + ")";
}

} // namespace

int CListCommand::Run() {
    const auto ports = CPrinterTargets::ListParallelPorts();
    std::printf("Parallel ports:%s\n", ports.empty() ? " none" : "");
    for (const auto& port : ports) {
        std::printf("  %s: %s\n", port.szDescription.c_str(),
                    port.nBase ? ParallelAccess(port.szDevice).c_str()
                               : "cannot be chosen without its I/O base");
    }
    const auto printers = CPrinterTargets::ListUsbPrinters();
    std::printf("USB printers:%s\n", printers.empty() ? " none" : "");
    for (const auto& printer : printers) {
        std::printf("  %s (%s), %04x:%04x, %s %s: %s\n", printer.szName.c_str(),
                    printer.szDevice.c_str(), printer.wVendorId, printer.wProductId,
                    printer.szMaker.empty() ? "unknown maker" : printer.szMaker.c_str(),
                    printer.szModel.empty() ? "unknown model" : printer.szModel.c_str(),
                    UsbAccess(printer.szDevicePath).c_str());
    }
    return kExitSent;
}

// As a send would take it: the port-I/O library claims it for this process.
std::string CListCommand::ParallelAccess(const std::string& device) {
    CPrinterLink link;
    if (!link.Choose(InterfaceKind::Parallel, device) || !link.OpenWaiting()) {
        return Why(CLastError::Get());
    }
    link.Close();
    return "can be opened";
}

std::string CListCommand::UsbAccess(const std::string& devicePath) {
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    const int handle = bus.Open(devicePath);
    if (handle < 0) {
        return Why(CLastError::Get());
    }
    bus.Close(handle);
    return "can be opened now";
}
