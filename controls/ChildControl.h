#pragma once

class QRect;
class QWidget;

// Makes `control` a visible child of `pParent` over `rect`, found by `nId` as the dialog's
// template controls are (object name "ctl<id>", property "controlId").
void MakeChildControl(QWidget& control, const QRect& rect, QWidget* pParent, int nId);
