#pragma once

#include <QObject>

// Counts the paint events a widget receives.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QObject* pWatched);

    int Count() const { return m_nCount; }
    void Reset() { m_nCount = 0; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* event) override;

private:
    int m_nCount = 0;
};
