#pragma once

// The libraries are built with hidden visibility so only the C entry points are exported.
#define WINIO_EXPORT __attribute__((visibility("default")))
