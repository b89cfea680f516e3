#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Numbers as people read them in the program's texts.
class CNumberText {
public:
    // Decimal with thousands separators: "1,234,567".
    static std::string Grouped(uint64_t value);
    // "0x" and upper-case hexadecimal digits, at least `digits` of them: "0x00FF".
    static std::string Address(uint64_t value, size_t digits);
};
