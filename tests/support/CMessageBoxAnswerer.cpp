#include "CMessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <utility>

CMessageBoxAnswerer::CMessageBoxAnswerer() {
    startTimer(5);
}

void CMessageBoxAnswerer::timerEvent(QTimerEvent*) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) {
            if (m_beforeAnswering) {
                std::exchange(m_beforeAnswering, nullptr)();
            }
            m_texts << box->text();
            m_allStyledAsErrors = m_allStyledAsErrors &&
                                  box->windowTitle() == QStringLiteral("Error") &&
                                  box->icon() == QMessageBox::Information;
            box->button(QMessageBox::Ok)->click();
        }
    }
}
