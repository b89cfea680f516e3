#pragma once

#include "cli/CShownText.h"
#include "platform/CPrinterTargets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <vector>

// A USB printer as the command line names it, the same in --list and where a send must be told
// which printer is meant: one line of text, or one JSON object.
class CPrinterListing {
public:
    // "lp0 (/dev/usb/lp0), 04b8:0005, Brevix KELNOR Sarvik 200, serial X1", with what the
    // printer says about itself as `shown`.
    static std::string Line(const CPrinterTargets::UsbPrinter& printer, const CShownText& shown);
    static QJsonObject Object(const CPrinterTargets::UsbPrinter& printer);
    static QJsonArray Objects(const std::vector<CPrinterTargets::UsbPrinter>& printers);
    // What a send without --device says when several printers are connected: one line, then a
    // line per printer.
    static std::string MustNameOne(const std::vector<CPrinterTargets::UsbPrinter>& printers,
                                   const CShownText& shown);
};
