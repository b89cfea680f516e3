#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A well-formed S-record line without its line end: the count, an address as long as the
// type's, the data and the checksum.
std::string Record(unsigned type, uint32_t address, const std::vector<uint8_t>& data);
