#pragma once

#include "platform/CSingleInstance.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The files that later starts of the program hand to the running window (on an X11 desktop),
// one start's at a time, as they come.
class CHandedOverFiles : public QAbstractNativeEventFilter {
public:
    using Receiver = std::function<void(std::vector<std::string>)>;

    // Watches the window from now on and passes on at once what was handed over before.
    CHandedOverFiles(uint32_t window, Receiver receiver);
    ~CHandedOverFiles() override;
    CHandedOverFiles(const CHandedOverFiles&) = delete;
    CHandedOverFiles& operator=(const CHandedOverFiles&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void PassOn();

    CSingleInstance m_desktop;
    uint32_t m_window;
    Receiver m_receiver;
};
