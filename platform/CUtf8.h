#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// UTF-8 as text from outside the program holds it: file names, what a printer says about
// itself. Such text need not be valid, and each reader must tell where it is not.
class CUtf8 {
public:
    struct Character {
        // 1 to 4 bytes.
        size_t length;
        char32_t codePoint;
    };

    // The well-formed character that starts at `at` (within the text); nothing for a stray
    // continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF or a
    // sequence cut short.
    static std::optional<Character> At(std::string_view text, size_t at);
};
