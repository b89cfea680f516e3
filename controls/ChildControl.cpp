/*
 * Turns a widget into a placed, numbered child; show comes last because setParent hides the
 * widget.
 */
#include "controls/ChildControl.h"

#include <QWidget>

void MakeChildControl(QWidget& control, const QRect& rect, QWidget* pParent, int nId) {
    control.setParent(pParent);
    control.setGeometry(rect);
    control.setObjectName(QStringLiteral("ctl%1").arg(nId));
    control.setProperty("controlId", nId);
    control.show();
}
