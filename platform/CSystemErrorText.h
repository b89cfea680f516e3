#pragma once

#include <optional>
#include <string>

// The text for a system error code: the C library's Simplified Chinese text first,
// then the program's own table for the codes it raises itself.
class CSystemErrorText {
public:
    static std::optional<std::string> Lookup(int code);
    // The message that reports the code: "Failed with error <code>: <text>", or the fixed
    // fallback when no text is found.
    static std::string Message(int code);

    // Test seam: the locale asked for the C library's texts (default "zh_CN.UTF-8").
    static void OverrideLocaleName(std::string name);

private:
    static std::optional<std::string> FromCLibrary(int code);
    static std::optional<std::string> FromOwnTable(int code);
};
