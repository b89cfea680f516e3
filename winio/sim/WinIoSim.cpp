#include "WinIoSim.h"
#include "CFailingCall.h"
#include "CSimHold.h"
#include "CSimPrinter.h"
#include "WinIo.h"
#include "WinIoExport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {
CSimPrinter g_printer;
CSimHold g_hold;
CFailingCall g_failingGet;
CFailingCall g_failingSet;
} // namespace

extern "C" {

// Held from here to ShutdownWinIo, as a ppdev port is claimed: while one program holds the
// printer, another is refused with EBUSY.
WINIO_EXPORT int32_t InitializeWinIo(void) {
    if (!g_printer.IsSwitchedOn()) {
        return 0;
    }
    if (const int error = g_hold.Take(CCaptureFile::ConfiguredPath())) {
        errno = error;
        return 0;
    }
    g_printer.Capture().Claimed();
    return 1;
}

// What the run sent is in the file before the next holder may move it away.
WINIO_EXPORT void ShutdownWinIo(void) {
    g_printer.Capture().Released();
    g_hold.Release();
}

WINIO_EXPORT uint32_t DescribeWinIoTarget(char* text, uint32_t size) {
    const std::string name = "Printer simulator, capture file " + g_printer.Capture().Path();
    if (text != nullptr && size > 0) {
        const size_t length = std::min<size_t>(name.size(), size - 1);
        std::memcpy(text, name.data(), length);
        text[length] = '\0';
    }
    return static_cast<uint32_t>(name.size());
}

WINIO_EXPORT int32_t GetPortVal(uint16_t port, uint32_t* value, uint8_t /*size*/) {
    // The null test comes first, so a call without a value pointer does not count towards the
    // chosen failure. That failure leaves *value untouched, whereas an unknown port sets it to 0.
    if (value == nullptr || g_failingGet.Fails()) {
        return 0;
    }
    uint8_t byte = 0;
    const bool ok = g_printer.Read(port, byte);
    *value = byte;
    return ok ? 1 : 0;
}

WINIO_EXPORT int32_t SetPortVal(uint16_t port, uint32_t value, uint8_t /*size*/) {
    // Asked before the printer sees the value, so a failing strobe write latches no byte. Writes
    // to any port count.
    if (g_failingSet.Fails()) {
        return 0;
    }
    // The cast keeps the low byte: 0x1FF is written as 0xFF.
    return g_printer.Write(port, static_cast<uint8_t>(value)) ? 1 : 0;
}

WINIO_EXPORT void WinIoSim_Reset(void) {
    g_printer.Reset();
    // Cancels a failure that is still pending, so it cannot strike a call made after the reset.
    g_failingGet.Reset();
    g_failingSet.Reset();
}

WINIO_EXPORT void WinIoSim_SetStatus(uint8_t status) {
    g_printer.SetStatus(status);
}

WINIO_EXPORT void WinIoSim_SetBusyReads(uint32_t reads) {
    g_printer.SetBusyReads(reads);
}

WINIO_EXPORT void WinIoSim_SetBusyPeriod(uint32_t everyBytes, uint32_t microseconds) {
    g_printer.SetBusyPeriod(everyBytes, std::chrono::microseconds(microseconds));
}

WINIO_EXPORT void WinIoSim_SetNeverReady(int32_t never) {
    g_printer.SetNeverReady(never != 0);
}

WINIO_EXPORT void WinIoSim_SetSwitchedOff(int32_t off) {
    g_printer.SetSwitchedOff(off != 0);
}

WINIO_EXPORT void WinIoSim_FailGetPortVal(uint32_t call, int32_t error) {
    g_failingGet.FailOn(call, error);
}

WINIO_EXPORT void WinIoSim_FailSetPortVal(uint32_t call, int32_t error) {
    g_failingSet.FailOn(call, error);
}

WINIO_EXPORT uint64_t WinIoSim_ReceivedCount(void) {
    return g_printer.ReceivedCount();
}

WINIO_EXPORT void WinIoSim_Flush(void) {
    g_printer.Flush();
}
}
