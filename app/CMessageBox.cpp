#include "app/CMessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace {

constexpr const char* kBoxProperty = "updateBox";
constexpr const char* kQuestionProperty = "updateQuestion";

QPointer<QWidget> s_stackAbove;

// A box that belongs to no window but is kept above the main one, as a transient window is,
// and centred on it. Before the main window is on the screen, the box is centred on the
// screen instead: a window not yet shown has no place to centre on.
void KeepAboveMainWindow(QDialog& box) {
    if (!s_stackAbove || !s_stackAbove->isVisible() || !s_stackAbove->windowHandle()) {
        return;
    }
    box.winId();
    box.windowHandle()->setTransientParent(s_stackAbove->windowHandle());
}

int Run(QDialog* created) {
    QPointer<QDialog> box = created;
    // A file's name or what a printer says of itself is shown as it is, never read as markup.
    if (auto* message = qobject_cast<QMessageBox*>(created)) {
        message->setTextFormat(Qt::PlainText);
    }
    box->setWindowModality(Qt::NonModal);
    box->setProperty(kBoxProperty, true);
    KeepAboveMainWindow(*box);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    box->show();
    box->raise();
    box->activateWindow();
    loop.exec();
    const int result = box ? box->result() : QDialog::Rejected;
    delete box.data();
    // Without a window manager nobody hands the keyboard back to the window.
    if (s_stackAbove && s_stackAbove->isVisible()) {
        s_stackAbove->activateWindow();
    }
    return result;
}

// A question closed this way counts as answered No (a message box's No, a dialog's reject).
template <typename Predicate> void Close(Predicate matches, int result) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(widget);
        if (box && box->isVisible() && matches(*box)) {
            box->done(qobject_cast<QMessageBox*>(box) ? result : QDialog::Rejected);
        }
    }
}

} // namespace

void CMessageBox::Show(const QString& text) {
    Run(new QMessageBox(QMessageBox::Information, QStringLiteral("Error"), text, QMessageBox::Ok));
}

void CMessageBox::Warn(const QString& caption, const QString& text) {
    Run(new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok));
}

bool CMessageBox::Ask(const QString& caption, const QString& text) {
    return Ask(caption, text, {}, {});
}

bool CMessageBox::Ask(const QString& caption, const QString& text, const QString& yesText,
                      const QString& noText) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
    if (!yesText.isEmpty()) {
        box->button(QMessageBox::Yes)->setText(yesText);
        box->button(QMessageBox::No)->setText(noText);
    }
    // The style's icons would praise Yes with a green tick and mark No, the safe answer, in red.
    for (QAbstractButton* button : box->buttons()) {
        button->setIcon(QIcon());
    }
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setProperty(kQuestionProperty, true);
    return Run(box) == QMessageBox::Yes;
}

int CMessageBox::RunQuestion(QDialog* box) {
    box->setProperty(kQuestionProperty, true);
    return Run(box);
}

void CMessageBox::WithdrawQuestions() {
    Close([](const QDialog& box) { return box.property(kQuestionProperty).toBool(); },
          QMessageBox::No);
}

void CMessageBox::CloseAll() {
    Close([](const QDialog& box) { return box.property(kBoxProperty).toBool(); }, QMessageBox::Ok);
}

void CMessageBox::StackAbove(QWidget* window) {
    s_stackAbove = window;
}
