/*
 * Builds the decimal and hexadecimal number texts that messages show.
 */
#include "image/CNumberText.h"

#include <cstdio>

std::string CNumberText::Grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets commas before i = 1 (six left) and i = 4
        // (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string CNumberText::Address(uint64_t value, size_t digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(digits),
                  static_cast<unsigned long long>(value));
    return text;
}
