#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The SHA-256 digest of a whole image.
class CSha256 {
public:
    // 64 lowercase hexadecimal digits; empty when the digest could not be made (no memory).
    static std::string Hex(const uint8_t* bytes, size_t count);
};
