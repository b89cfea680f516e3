#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a firmware image whole, as the window's Load does, for the command line.
class CImageReader {
public:
    // True with the file's bytes in `bytes`; else false with what went wrong in `error`,
    // naming the file.
    static bool Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
};
