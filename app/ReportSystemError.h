#pragma once

#include <cstdint>

// Shows a system error code with the system's text for it and returns 1 when the box
// has been closed. Must run on the GUI thread.
int ReportSystemError(uint32_t nCode);
