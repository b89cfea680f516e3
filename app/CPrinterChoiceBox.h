#pragma once

#include "platform/CPrinterTargets.h"

#include <optional>
#include <string>
#include <vector>

class QString;

// The question Update asks when several printers are connected and none is preferred or chosen:
// which one gets the firmware. No printer is selected at first; Send goes to the one selected,
// and Cancel, Escape or the close box send nothing.
class CPrinterChoiceBox {
public:
    // The device path of the printer chosen; nothing when the person cancelled.
    static std::optional<std::string> Ask(const QString& caption,
                                          const std::vector<CPrinterTargets::UsbPrinter>& printers);
};
