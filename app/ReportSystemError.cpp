/*
 * Looks up a system error's text and shows it in a message box.
 */
#include "app/ReportSystemError.h"

#include "app/CMessageBox.h"
#include "platform/CSystemErrorText.h"

#include <QString>

int ReportSystemError(uint32_t nCode) {
    // The cast undoes the one to unsigned in ReportUnloadedImage.
    CMessageBox::Show(QString::fromStdString(CSystemErrorText::Message(static_cast<int>(nCode))));
    return 1;
}
