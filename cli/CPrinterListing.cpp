#include "cli/CPrinterListing.h"

#include "cli/CJsonText.h"
#include "engine/CInterfaceKind.h"

#include <cstdio>

namespace {

std::string Hex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

} // namespace

std::string CPrinterListing::Line(const CPrinterTargets::UsbPrinter& printer,
                                  const CShownText& shown) {
    std::string line = printer.szName + " (" + printer.szDevice + "), " + Hex(printer.wVendorId) +
                       ":" + Hex(printer.wProductId) + ", " +
                       (printer.szMaker.empty() ? "unknown maker" : shown.Of(printer.szMaker)) +
                       " " +
                       (printer.szModel.empty() ? "unknown model" : shown.Of(printer.szModel));
    if (!printer.szSerialNumber.empty()) {
        line += ", serial " + shown.Of(printer.szSerialNumber);
    }
    return line;
}

QJsonObject CPrinterListing::Object(const CPrinterTargets::UsbPrinter& printer) {
    return {{"kind", CInterfaceKind::Name(InterfaceKind::Usb)},
            {"device", CJsonText::TextOrNull(printer.szDevice)},
            {"name", CJsonText::TextOrNull(printer.szName)},
            {"vendorId", CJsonText::Text(Hex(printer.wVendorId))},
            {"productId", CJsonText::Text(Hex(printer.wProductId))},
            {"maker", CJsonText::TextOrNull(printer.szMaker)},
            {"model", CJsonText::TextOrNull(printer.szModel)},
            {"serialNumber", CJsonText::TextOrNull(printer.szSerialNumber)},
            {"description", CJsonText::Text(printer.szDescription)}};
}

QJsonArray CPrinterListing::Objects(const std::vector<CPrinterTargets::UsbPrinter>& printers) {
    QJsonArray objects;
    for (const auto& printer : printers) {
        objects.append(Object(printer));
    }
    return objects;
}

std::string CPrinterListing::MustNameOne(const std::vector<CPrinterTargets::UsbPrinter>& printers,
                                         const CShownText& shown) {
    std::string text = "Several USB printers are connected and none is preferred, so nothing was "
                       "sent: choose the one that is to get the firmware with --device:";
    for (const auto& printer : printers) {
        text += "\n  " + Line(printer, shown);
    }
    return text;
}
