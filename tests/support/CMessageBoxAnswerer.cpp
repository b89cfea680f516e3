/*
 * Looks for visible message boxes on a timer, which also fires in the event loop of a modal box,
 * so code that waits for the box gets its answer. Each box found is first noted by text and kind
 * and then answered with the chosen key, click or close.
 */
#include "CMessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <utility>

CMessageBoxAnswerer::CMessageBoxAnswerer() {
    startTimer(5);
}

std::string CMessageBoxAnswerer::Name(Answer answer) {
    switch (answer) {
    case Answer::Return:
        return "Return";
    case Answer::Escape:
        return "Escape";
    case Answer::ClickOk:
        return "ClickOk";
    case Answer::ClickYes:
        return "ClickYes";
    case Answer::ClickNo:
        return "ClickNo";
    case Answer::CloseBox:
        return "CloseBox";
    }
    return "Unknown";
}

void CMessageBoxAnswerer::timerEvent(QTimerEvent*) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) {
            if (m_beforeAnswering) {
                // The hook is emptied before it is called, so it runs for one box only, even if it
                // runs the event loop and this timer fires again inside it.
                std::exchange(m_beforeAnswering, nullptr)();
            }
            // A box that the hook has closed is still noted, so its text is not lost.
            Note(*box);
            // What ran before may have closed the box already.
            if (box->isVisible()) {
                Reply(*box);
            }
        }
    }
}

void CMessageBoxAnswerer::Note(const QMessageBox& box) {
    m_texts << box.text();
    if (box.button(QMessageBox::Yes)) {
        ++m_questions;
        return;
    }
    if (box.icon() == QMessageBox::Warning && box.buttons().size() == 1 &&
        box.button(QMessageBox::Ok)) {
        m_warningCaptions << box.windowTitle();
        return;
    }
    // Whatever is neither a question nor a warning is judged as an error box. One wrong box keeps
    // the flag false from then on.
    m_allStyledAsErrors = m_allStyledAsErrors && box.windowTitle() == QStringLiteral("Error") &&
                          box.icon() == QMessageBox::Information;
}

void CMessageBoxAnswerer::Reply(QMessageBox& box) {
    switch (m_answer) {
    case Answer::Return:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
    case Answer::Escape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
    case Answer::ClickOk:
        // The box must have the chosen button, as button() returns null for one it lacks.
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        break;
    case Answer::ClickYes:
        QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
        break;
    case Answer::ClickNo:
        QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton);
        break;
    case Answer::CloseBox:
        box.windowHandle()->close();
        break;
    }
}
