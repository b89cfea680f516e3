#include "cli/CPrinterListing.h"

#include "cli/CProgressReport.h"
#include "engine/CInterfaceKind.h"

#include <cstdio>

namespace {

std::string Hex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

} // namespace

std::string CPrinterListing::Line(const CPrinterTargets::UsbPrinter& printer) {
    std::string line = printer.szName + " (" + printer.szDevice + "), " + Hex(printer.wVendorId) +
                       ":" + Hex(printer.wProductId) + ", " +
                       (printer.szMaker.empty() ? "unknown maker" : printer.szMaker) + " " +
                       (printer.szModel.empty() ? "unknown model" : printer.szModel);
    if (!printer.szSerialNumber.empty()) {
        line += ", serial " + printer.szSerialNumber;
    }
    return line;
}

QJsonObject CPrinterListing::Object(const CPrinterTargets::UsbPrinter& printer) {
    return {{"kind", CInterfaceKind::Name(InterfaceKind::Usb)},
            {"device", CProgressReport::TextOrNull(printer.szDevice)},
            {"name", CProgressReport::TextOrNull(printer.szName)},
            {"vendorId", QString::fromStdString(Hex(printer.wVendorId))},
            {"productId", QString::fromStdString(Hex(printer.wProductId))},
            {"maker", CProgressReport::TextOrNull(printer.szMaker)},
            {"model", CProgressReport::TextOrNull(printer.szModel)},
            {"serialNumber", CProgressReport::TextOrNull(printer.szSerialNumber)},
            {"description", QString::fromStdString(printer.szDescription)}};
}

QJsonArray CPrinterListing::Objects(const std::vector<CPrinterTargets::UsbPrinter>& printers) {
    QJsonArray objects;
    for (const auto& printer : printers) {
        objects.append(Object(printer));
    }
    return objects;
}

std::string CPrinterListing::MustNameOne(const std::vector<CPrinterTargets::UsbPrinter>& printers) {
    std::string text = "Several USB printers are connected and none is preferred, so nothing was "
                       "sent: choose the one that is to get the firmware with --device:";
    for (const auto& printer : printers) {
        text += "\n  " + Line(printer);
    }
    return text;
}
