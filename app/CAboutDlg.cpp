#include "app/CAboutDlg.h"

#include "app/CDialogTemplate.h"

#include <QAbstractButton>

namespace {

using Kind = CDialogTemplate::Kind;
using enum CDialogTemplate::Flags;
constexpr int kNoId = CDialogTemplate::kNoId;
constexpr int IDOK = 1;

// Dialog template 100, in template order.
// The title spans the box and the rights line reaches the button, so that each fits on one
// line in the template font.
constexpr CDialogTemplate::Control kTemplate[] = {
    {Kind::Text, kNoId, "Brevix KELNOR Sarvik Series Firmware Update ver 3.5", 14, 13, 171, 17,
     NoPrefix},
    {Kind::Text, kNoId, "(C) 2026 Brevix. All rights reserved.", 14, 35, 114, 18, 0},
    {Kind::DefaultPushButton, IDOK, "OK", 134, 33, 50, 14, TabStop},
    {Kind::Text, kNoId, "Brevix Printing Systems Co., Ltd.", 14, 55, 130, 12, 0},
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* pOwner)
    : QDialog(pOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    const CDialogTemplate dialogTemplate(QStringLiteral("Version Information"), QSize(199, 78),
                                         CDialogTemplate::TemplateFont());
    dialogTemplate.Build(*this, kTemplate);
    auto* ok = CDialogTemplate::FindControl(*this, IDOK);
    connect(qobject_cast<QAbstractButton*>(ok), &QAbstractButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}

// Only its owner is locked: an error box that comes up meanwhile must still take input.
int CAboutDlg::DoModal() {
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    const int result = exec();
    // Without a window manager nobody hands the keyboard back to the owner.
    if (parentWidget()) {
        parentWidget()->activateWindow();
    }
    return result;
}
