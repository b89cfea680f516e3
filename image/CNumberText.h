#pragma once

#include <cstdint>
#include <string>

// Numbers as people read them in the program's texts.
class CNumberText {
public:
    // Decimal with thousands separators: "1,234,567".
    static std::string Grouped(uint64_t value);
};
