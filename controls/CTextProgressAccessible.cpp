#include "controls/CTextProgressAccessible.h"

#include "controls/CTextProgressCtrl.h"

CTextProgressAccessible::CTextProgressAccessible(CTextProgressCtrl* pControl)
    : QAccessibleWidget(pControl, QAccessible::ProgressBar) {}

// Before any interface of a control is asked for: the first one made for an object is kept.
void CTextProgressAccessible::Install() {
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(&Create);
        return true;
    }();
}

QAccessibleInterface* CTextProgressAccessible::Create(const QString& className, QObject* object) {
    auto* control = qobject_cast<CTextProgressCtrl*>(object);
    if (control == nullptr ||
        className != QLatin1String(CTextProgressCtrl::staticMetaObject.className())) {
        return nullptr;
    }
    return new CTextProgressAccessible(control);
}

const CTextProgressCtrl& CTextProgressAccessible::Control() const {
    return *static_cast<const CTextProgressCtrl*>(widget());
}

void* CTextProgressAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString CTextProgressAccessible::text(QAccessible::Text type) const {
    const QString given = QAccessibleWidget::text(type);
    if (!given.isEmpty()) {
        return given;
    }
    switch (type) {
    case QAccessible::Name: {
        QString name = Control().GetPrefix().trimmed();
        if (name.endsWith(QLatin1Char(':'))) {
            name.chop(1);
        }
        return name.trimmed();
    }
    case QAccessible::Description:
        return Control().text();
    default:
        return {};
    }
}

QVariant CTextProgressAccessible::currentValue() const {
    return Control().GetPos();
}

void CTextProgressAccessible::setCurrentValue(const QVariant& /*value*/) {}

QVariant CTextProgressAccessible::maximumValue() const {
    int lower = 0;
    int upper = 0;
    Control().GetRange(lower, upper);
    return upper;
}

QVariant CTextProgressAccessible::minimumValue() const {
    int lower = 0;
    int upper = 0;
    Control().GetRange(lower, upper);
    return lower;
}

QVariant CTextProgressAccessible::minimumStepSize() const {
    return 1;
}
