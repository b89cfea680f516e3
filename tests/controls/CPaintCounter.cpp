/*
 * Counts paint events through an event filter, which hands them on so that the widget still
 * paints.
 */
#include "CPaintCounter.h"

#include <QEvent>

CPaintCounter::CPaintCounter(QObject* pWatched) {
    pWatched->installEventFilter(this);
}

bool CPaintCounter::eventFilter(QObject* pWatched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        ++m_nCount;
    }
    return QObject::eventFilter(pWatched, event);
}
