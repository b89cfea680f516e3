#include "engine/CPrinterLink.h"

#include <thread>

bool CPrinterLink::Choose(InterfaceKind kind, const std::string& device) {
    Close();
    m_kind.store(kind, std::memory_order_relaxed);
    return Current().Choose(device);
}

CPrinterLink::OpenResult CPrinterLink::Open() {
    const OpenResult result = Current().Open();
    m_bOpen.store(result == OpenResult::Opened, std::memory_order_relaxed);
    return result;
}

bool CPrinterLink::OpenWaiting() {
    OpenResult result = Open();
    for (; result == OpenResult::Waiting; result = Open()) {
        std::this_thread::sleep_for(kClaimPoll);
    }
    return result == OpenResult::Opened;
}

// Also when nothing is open: a claim still waiting for a held port is given up.
void CPrinterLink::Close() {
    m_bOpen.store(false, std::memory_order_relaxed);
    Current().Close();
}

std::string CPrinterLink::Target() {
    return Current().Target();
}

CPrinterDevice& CPrinterLink::Of(InterfaceKind kind) {
    switch (kind) {
    case InterfaceKind::Parallel:
        return m_parallel;
    case InterfaceKind::Usb:
        return m_usb;
    case InterfaceKind::Serial:
        break;
    }
    return m_serial;
}
