#pragma once

#include <cstddef>
#include <string>

// How the data records of a benchmark's S-record file follow each other: ascending as a
// linker writes them; descending, each one before all those read so far; or all for one
// address, each repeating the bytes.
enum class Layout { Ascending, Descending, OneAddress };

// S3 records of 32 data bytes each with CR LF line ends, as firmware images come, cut to
// `size` bytes at a line end before the S7 end record; clean, without notes, when ascending.
// S3, as S2 addresses would wrap round after 16 MiB of data, which the check calls damage.
std::string SRecordImage(Layout layout, size_t size);
