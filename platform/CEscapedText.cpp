/*
 * Copies the characters that PlainLength accepts and writes the rest as escapes, byte by byte;
 * Quoted and QuotedWhereNeeded share that test, so they agree on what needs an escape.
 */
#include "platform/CEscapedText.h"

#include "platform/CUtf8.h"

#include <cstdio>

std::string CEscapedText::Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size();) {
        if (const size_t length = PlainLength(text, at)) {
            quoted.append(text, at, length);
            at += length;
        } else {
            // Only one byte goes per turn: U+202E, bytes E2 80 AE, becomes \xE2\x80\xAE, as the
            // bytes left over start no character and fail PlainLength in turn.
            quoted += Escape(static_cast<unsigned char>(text[at]));
            ++at;
        }
    }
    return quoted + "\"";
}

std::string CEscapedText::QuotedWhereNeeded(const std::string& text) {
    // An empty text skips the loop and comes back without quotes.
    for (size_t at = 0; at < text.size();) {
        const size_t length = PlainLength(text, at);
        if (length == 0) {
            return Quoted(text);
        }
        at += length;
    }
    return text;
}

bool CEscapedText::IsControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

size_t CEscapedText::PlainLength(const std::string& text, size_t at) {
    if (text[at] == '"' || text[at] == '\\') {
        return 0;
    }
    const auto character = CUtf8::At(text, at);
    // Zero covers both malformed UTF-8 and control characters, since callers escape either the
    // same way.
    return character && !IsControl(character->codePoint) ? character->length : 0;
}

std::string CEscapedText::Escape(unsigned char byte) {
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}
