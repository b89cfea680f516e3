#pragma once

// The entry points of the port-I/O library, looked up by name at run time.
// Every build of "winio.dll" (hardware or simulator) exports the first four.

#include <cstdint>

extern "C" {
// Non-zero when the port registers can be reached.
int32_t InitializeWinIo(void);
// Harmless when called again with no InitializeWinIo in between.
void ShutdownWinIo(void);
// Reads `size` bytes (only 1 is used) of the register at `port` into the low
// byte(s) of *value. Non-zero on success; a failure may leave its reason in errno.
int32_t GetPortVal(uint16_t port, uint32_t* value, uint8_t size);
// Writes the low `size` bytes (only 1 is used) of `value` to the register at `port`.
int32_t SetPortVal(uint16_t port, uint32_t value, uint8_t size);

// Optional, exported only by a library whose bytes go somewhere other than a parallel port
// (the printer simulator): its own one-line name for where they go. Writes the name into
// `text`, cut to `size` - 1 bytes and ended by a NUL, and returns the name's whole length;
// a null `text` or a `size` of 0 writes nothing.
uint32_t DescribeWinIoTarget(char* text, uint32_t size);
}
