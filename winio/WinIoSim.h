#pragma once

// Steering entry points of the printer simulator build of "winio.dll".
// Tests load the same library the tool loads and call these through dlsym.

#include <cstdint>

extern "C" {
// Back to power-on defaults: switched on, ready status, no busy reads, no failing call,
// capture file begun anew (truncated) at its configured path, whoever holds the printer.
void WinIoSim_Reset(void);
// The byte the status register (base + 1) answers when the printer is ready.
void WinIoSim_SetStatus(uint8_t status);
// After each received byte, this many status reads answer busy (bit 7 clear).
void WinIoSim_SetBusyReads(uint32_t reads);
// After every `everyBytes` received bytes, status reads answer busy for `microseconds`.
// 0 bytes: never.
void WinIoSim_SetBusyPeriod(uint32_t everyBytes, uint32_t microseconds);
// Non-zero: the printer never becomes ready (status reads answer busy).
void WinIoSim_SetNeverReady(int32_t never);
// Non-zero: switched off; InitializeWinIo fails and status reads answer 0.
void WinIoSim_SetSwitchedOff(int32_t off);
// The `call`th GetPortVal (SetPortVal) from now fails, reading or writing nothing, with
// `error` left in errno (0: none); 1 is the next call, 0 cancels. Only that call fails.
void WinIoSim_FailGetPortVal(uint32_t call, int32_t error);
void WinIoSim_FailSetPortVal(uint32_t call, int32_t error);
// Bytes latched by a strobe since the last reset.
uint64_t WinIoSim_ReceivedCount(void);
// Writes buffered capture bytes through to the capture file.
void WinIoSim_Flush(void);
}
