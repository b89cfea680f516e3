#pragma once

// Test seam of the ppdev build of "winio.dll".

extern "C" {
// Prefixes "/proc/sys/dev/parport" and "/dev" with `root` for the next InitializeWinIo,
// so tests can point the library at a fake tree. Null or empty: the real paths.
void WinIoPpdev_SetRoot(const char* root);
}
