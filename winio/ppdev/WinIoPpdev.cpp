#include "WinIoPpdev.h"
#include "CParportLocator.h"
#include "CPpdevPort.h"
#include "WinIo.h"
#include "WinIoExport.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace {

constexpr uint16_t kLegacyBase = 0x378;

std::atomic<uint16_t> g_base{kLegacyBase};

std::mutex g_rootMutex;
std::string g_root;
CPpdevPort g_port;

std::string Root() {
    const std::lock_guard lock(g_rootMutex);
    return g_root;
}

bool ToRegister(uint16_t port, CPpdevPort::Register& reg) {
    const uint16_t base = g_base.load(std::memory_order_relaxed);
    if (port < base || port > base + 2) {
        return false;
    }
    reg = static_cast<CPpdevPort::Register>(port - base);
    return true;
}

// A failure leaves its errno for the caller, who may tell a vanished port from a busy one.
int32_t Result(int error) {
    if (error != 0) {
        errno = error;
    }
    return error == 0 ? 1 : 0;
}

} // namespace

extern "C" {

// Looks for the port again on every call, so an adapter plugged in later is found. A
// failure leaves its reason in errno (EBUSY: another holder keeps the port).
WINIO_EXPORT int32_t InitializeWinIo(void) {
    const int error =
        g_port.Open(CParportLocator(Root()).Choose(g_base.load(std::memory_order_relaxed)));
    return Result(error);
}

WINIO_EXPORT void ShutdownWinIo(void) {
    g_port.Close();
}

WINIO_EXPORT int32_t GetPortVal(uint16_t port, uint32_t* value, uint8_t /*size*/) {
    if (value == nullptr) {
        return 0;
    }
    CPpdevPort::Register reg{};
    uint8_t byte = 0;
    const int error = ToRegister(port, reg) ? g_port.Read(reg, byte) : EINVAL;
    *value = byte;
    return Result(error);
}

WINIO_EXPORT int32_t SetPortVal(uint16_t port, uint32_t value, uint8_t /*size*/) {
    CPpdevPort::Register reg{};
    return Result(ToRegister(port, reg) ? g_port.Write(reg, static_cast<uint8_t>(value)) : EINVAL);
}

WINIO_EXPORT void WinIoPpdev_ChoosePort(uint16_t base) {
    g_base.store(base, std::memory_order_relaxed);
}

WINIO_EXPORT void WinIoPpdev_SetRoot(const char* root) {
    const std::lock_guard lock(g_rootMutex);
    g_root = root == nullptr ? "" : root;
}
}
