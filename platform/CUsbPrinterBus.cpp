#include "platform/CUsbPrinterBus.h"

#include "platform/CLinuxUsbPrinterBus.h"

#include <atomic>

namespace {
// The worker's send reads it while a test may install another bus.
std::atomic<CUsbPrinterBus*> s_installed{nullptr};
} // namespace

std::string CUsbPrinterBus::ReadSerialNumber(const std::string&) {
    return {};
}

std::string CUsbPrinterBus::ReadDeviceId(const std::string&) {
    return {};
}

CUsbPrinterBus& CUsbPrinterBus::Current() {
    if (CUsbPrinterBus* installed = s_installed.load(std::memory_order_acquire)) {
        return *installed;
    }
    static CLinuxUsbPrinterBus s_machineBus;
    return s_machineBus;
}

void CUsbPrinterBus::Install(CUsbPrinterBus* bus) {
    s_installed.store(bus, std::memory_order_release);
}
