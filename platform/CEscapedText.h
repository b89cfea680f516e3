#pragma once

#include <string>

// Text from outside the program (a file name, what a printer says about itself) made safe to
// show: nothing in it can steer a terminal, break its line or reorder it, and it still reads
// back as its bytes. In double quotes, with \" \\ \n \r \t escaped, and \xNN for each byte of
// the other control characters (C0, DEL, C1), of the bidirectional controls U+202A-U+202E and
// U+2066-U+2069 and of what is not UTF-8; any other character stays as it is.
class CEscapedText {
public:
    // Always in quotes.
    static std::string Quoted(const std::string& text);
    // As it is when nothing in it needs an escape, else quoted, as git shows an odd file name.
    static std::string QuotedWhereNeeded(const std::string& text);
    // C0, DEL, C1 and the bidirectional embeddings, overrides and isolates.
    static bool IsControl(char32_t codePoint);

private:
    // The bytes from `at` that stand for themselves in quotes: 0 when the byte at `at` needs
    // an escape.
    static size_t PlainLength(const std::string& text, size_t at);
    static std::string Escape(unsigned char byte);
};
