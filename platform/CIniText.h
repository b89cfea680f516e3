#pragma once

#include <optional>
#include <string>
#include <string_view>

// The settings file's text, under one set of rules for reading and for writing, so that
// every value written reads back as written:
// - a line ends at LF, CRLF or a lone CR; a UTF-8 byte order mark before the first line
//   is not part of it;
// - spaces, tabs and NUL bytes around names and values do not count, and a NUL byte
//   reads as a space;
// - a line starting with '[' names a section, up to its first ']' or the line's end;
//   one starting with ';' or '#' is a comment; any other line with '=' is an entry whose
//   key is the text before the first '=';
// - names compare ignoring the case of ASCII letters;
// - a value enclosed in a pair of matching quotes (" or ') reads without them, so that a
//   value with spaces at its ends, or one in quotes, is written inside double quotes.
class CIniText {
public:
    static bool IsSectionName(std::string_view name);
    static bool IsKeyName(std::string_view name);
    // False for values with a line break or a NUL byte, which no line can hold.
    static bool CanStore(std::string_view value);

    // The value of the first entry `key` in a section `section`.
    static std::optional<std::string> Find(std::string_view text, std::string_view section,
                                           std::string_view key);
    // The text with every entry `key` of the section set to `value`, or with one entry added
    // after the last line of the section's first block (the section added at the end when it
    // is missing). Every other line stays as it was. Names and value must pass the checks
    // above.
    static std::string WithEntry(std::string_view text, std::string_view section,
                                 std::string_view key, std::string_view value);
};
