#include "platform/CUtf8.h"

namespace {

struct Lead {
    size_t length;
    // Anything lower in that many bytes is an overlong form.
    char32_t lowest;
};

// The lead of a sequence of two to four bytes; nothing for a byte that starts none.
std::optional<Lead> LeadOf(unsigned char byte) {
    if ((byte & 0xE0) == 0xC0) {
        return Lead{2, 0x80};
    }
    if ((byte & 0xF0) == 0xE0) {
        return Lead{3, 0x800};
    }
    if ((byte & 0xF8) == 0xF0) {
        return Lead{4, 0x10000};
    }
    return std::nullopt;
}

} // namespace

std::optional<CUtf8::Character> CUtf8::At(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(at) < 0x80) {
        return Character{1, byte(at)};
    }
    const std::optional<Lead> lead = LeadOf(byte(at));
    if (!lead || at + lead->length > text.size()) {
        return std::nullopt;
    }
    // The lead's bits after its length marker.
    char32_t codePoint = byte(at) & (0x7Fu >> lead->length);
    for (size_t i = 1; i < lead->length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lead->lowest || codePoint > 0x10FFFF || surrogate) {
        return std::nullopt;
    }
    return Character{lead->length, codePoint};
}
