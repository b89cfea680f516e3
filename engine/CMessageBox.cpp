#include "engine/CMessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

namespace {
constexpr const char* kErrorBoxProperty = "updateErrorBox";
}

void CMessageBox::Show(const QString& text) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Error"), text, QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    box->setProperty(kErrorBoxProperty, true);
    QEventLoop loop;
    QObject::connect(box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
    delete box.data();
}

void CMessageBox::CloseAll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->property(kErrorBoxProperty).toBool()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->done(QMessageBox::Ok);
            }
        }
    }
}
