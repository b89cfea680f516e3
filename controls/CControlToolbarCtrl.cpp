#include "controls/CControlToolbarCtrl.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace {

// Space between the bar's top edge and its controls.
constexpr int kTopGap = 6;
// The combo's height with its list open, beyond the bar's own height.
constexpr int kDroppedExtra = 94;

QColor ButtonFace(const QWidget& widget) {
    return widget.palette().color(QPalette::Active, QPalette::Button);
}

} // namespace

CControlToolbarCtrl::CControlToolbarCtrl() = default;

CControlToolbarCtrl::~CControlToolbarCtrl() = default;

void CControlToolbarCtrl::Create(QWidget* pParent, int nId) {
    setParent(pParent);
    setObjectName(QStringLiteral("ctl%1").arg(nId));
    setMovable(false);
    setFloatable(false);
    setGeometry(0, pParent->height() - kDefaultHeight, pParent->width(), kDefaultHeight);
    OnCreate();
    show();
}

// Both controls start over the whole bar; Layout places them.
void CControlToolbarCtrl::OnCreate() {
    m_progress.Create(rect(), this, kProgressId);
    m_combo.Create(rect(), this, kComboId);
    OnCtlColor(*m_combo.lineEdit());
    OnCtlColor(*m_combo.view());
}

// The combo's edit field and list are drawn on the button-face colour.
void CControlToolbarCtrl::OnCtlColor(QWidget& child) const {
    QPalette palette = child.palette();
    palette.setColor(QPalette::Base, ButtonFace(*this));
    child.setPalette(palette);
}

void CControlToolbarCtrl::Layout(const QFont& font) {
    const QRect rc = rect();
    const int right = rc.left() + rc.width();
    const int half = rc.left() + rc.width() / 2;
    const int droppedHeight = rc.height() + kDroppedExtra;
    const int fieldHeight = rc.height() - kTopGap;
    m_combo.setGeometry(rc.left(), rc.top() + kTopGap, rc.width() / 2, fieldHeight);
    m_combo.SetDroppedHeight(droppedHeight - fieldHeight);
    m_combo.SetDroppedWidth(rc.width());
    setFont(font);
    m_combo.setFont(font);
    m_progress.SetRange(0, 100);
    m_progress.SetBkColor(ButtonFace(*this));
    m_progress.SetPos(0);
    m_progress.SetPrefix("Progress:");
    m_progress.setGeometry(half + 1, rc.top() + kTopGap, right - (half + 1), rc.height() - kTopGap);
}
