/*
 * Exposes one simulated printer and two failure counters as C entry points. GetPortVal and
 * SetPortVal first ask their own counter whether to fail, then go to the printer's registers; the
 * WinIoSim functions steer or query that shared state. ShutdownWinIo only flushes the capture, so
 * registers and settings outlast it.
 */
#include "WinIoSim.h"
#include "CFailingCall.h"
#include "CSimPrinter.h"
#include "WinIo.h"
#include "WinIoExport.h"

namespace {
// Built when the library is loaded, so the capture file is open before the first byte.
CSimPrinter g_printer;
CFailingCall g_failingGet;
CFailingCall g_failingSet;
} // namespace

extern "C" {

WINIO_EXPORT int32_t InitializeWinIo(void) {
    return g_printer.IsSwitchedOn() ? 1 : 0;
}

WINIO_EXPORT void ShutdownWinIo(void) {
    g_printer.Flush();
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
