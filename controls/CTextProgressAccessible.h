#pragma once

#include <QAccessibleWidget>

class CTextProgressCtrl;

// What a screen reader learns of a CTextProgressCtrl: a progress bar named by its prefix
// ("Progress:" names it "Progress"), whose value is the position in its range and whose
// description is the line it shows. A name or description the owner gives the widget comes
// first. The control keeps its own range and position, which the base class's accessible
// interface would not see.
class CTextProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CTextProgressAccessible(CTextProgressCtrl* pControl);

    // Makes every CTextProgressCtrl answer through this class; once is enough, more is harmless.
    static void Install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;

    QVariant currentValue() const override;
    // The bar only shows: nothing sets it from outside.
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    static QAccessibleInterface* Create(const QString& className, QObject* object);
    const CTextProgressCtrl& Control() const;
};
