/*
 * Shows the user a message box with the system's text for an error code, or a fixed text when the
 * lookup finds none, and returns 1 either way.
 */
#include "engine/ReportSystemError.h"

#include "engine/CMessageBox.h"
#include "platform/CSystemErrorText.h"

#include <QString>

int ReportSystemError(uint32_t nCode) {
    const int code = static_cast<int>(nCode);
    const auto text = CSystemErrorText::Lookup(code);
    CMessageBox::Show(text ? QStringLiteral("Failed with error %1: %2")
                                 .arg(code)
                                 .arg(QString::fromUtf8(text->c_str()))
                           : QStringLiteral("Unkonwn Error\uFF01"));
    return 1;
}
