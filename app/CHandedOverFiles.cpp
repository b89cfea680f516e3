/*
 * Watches the application's native events and, when one announces a hand-over to the watched
 * window, passes each waiting list of paths to the receiver.
 */
#include "app/CHandedOverFiles.h"

#include <QCoreApplication>

CHandedOverFiles::CHandedOverFiles(uint32_t window, Receiver receiver)
    : m_window(window), m_receiver(std::move(receiver)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    // The filter is installed first, so that a hand-over coming after this fetch is still noticed.
    PassOn();
}

CHandedOverFiles::~CHandedOverFiles() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CHandedOverFiles::nativeEventFilter(const QByteArray& eventType, void* message,
                                         qintptr* /*result*/) {
    if (eventType == "xcb_generic_event_t" && m_desktop.HandOverNoticed(message) == m_window) {
        PassOn();
    }
    // False lets Qt handle the event as usual.
    return false;
}

void CHandedOverFiles::PassOn() {
    for (std::vector<std::string>& paths : m_desktop.TakeHandedOver(m_window)) {
        m_receiver(std::move(paths));
    }
}
