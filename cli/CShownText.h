#pragma once

#include <cstdio>
#include <string>

// Text from outside the program (a file name given, what a printer says about itself) as one
// of the command line's outputs shows it. On a terminal, text that holds control characters or
// bytes that are not UTF-8 is quoted and escaped (CEscapedText), as ls and git show such file
// names, so that it can neither steer the terminal nor hide what it is. Elsewhere (a pipe, a
// file, the texts of JSON) it stays exact, for the program that reads it.
class CShownText {
public:
    // Escaped when the stream is a terminal.
    static CShownText For(FILE* stream);
    static CShownText Exact();

    // As it is, or quoted with its escapes.
    std::string Of(const std::string& text) const;
    // Always in double quotes, with its escapes where it needs them.
    std::string InQuotes(const std::string& text) const;

private:
    explicit CShownText(bool escape) : m_bEscape(escape) {}

    bool m_bEscape;
};
