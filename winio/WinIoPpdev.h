#pragma once

// Test seam of the ppdev build of "winio.dll".

#include <cstdint>

extern "C" {
// Prefixes "/proc/sys/dev/parport" and "/dev" with `root` for the next InitializeWinIo,
// so tests can point the library at a fake tree. Null or empty: the real paths.
void WinIoPpdev_SetRoot(const char* root);
// The I/O base of the port that the next InitializeWinIo takes (the port whose
// /proc/sys/dev/parport/parportN/base-addr starts with it) and whose registers GetPortVal and
// SetPortVal then reach at base, base + 1 and base + 2. 0x378 until called.
void WinIoPpdev_ChoosePort(uint16_t base);
}
