#pragma once

#include "image/CSRecordCheck.h"

#include <cstddef>
#include <ostream>
#include <string>

// Checks `text` as it is read piece by piece into a buffer whose bytes still to come hold
// `filler`: a check that looked past the bytes in would see them.
CSRecordCheck::Result CheckAsItArrives(const std::string& text, size_t piece, char filler);

// What a failed comparison of two results shows.
void PrintTo(const CSRecordCheck::Result& result, std::ostream* out);
