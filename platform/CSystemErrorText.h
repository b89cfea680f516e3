#pragma once

#include <optional>
#include <string>

// The text for a system error code. The window asks for the C library's Simplified Chinese
// text first, then the program's own table for the codes it raises itself. The command line
// speaks the user's language instead: the C library's text in the language of LC_MESSAGES
// (English in the C locale), chosen once at its start. Texts are UTF-8 either way.
class CSystemErrorText {
public:
    enum class Language {
        // The window's, and the default.
        SimplifiedChinese,
        // LC_ALL, else LC_MESSAGES, else LANG, as the environment has them when a text is
        // asked for; English when they name no locale of this machine.
        User,
    };

    static void UseLanguage(Language language);

    // In the language in use.
    static std::optional<std::string> Lookup(int code);
    static std::optional<std::string> Lookup(int code, Language language);
    // The message that reports the code: "Failed with error <code>: <text>", or the fixed
    // fallback when no text is found.
    static std::string Message(int code);
    // The code's symbolic name, such as "ENOENT"; nothing for a code the C library does not
    // know.
    static std::optional<std::string> Name(int code);

    // Test seam: the locale asked for the Simplified Chinese texts (default "zh_CN.UTF-8").
    static void OverrideLocaleName(std::string name);

private:
    static std::optional<std::string> FromCLibrary(int code);
    static std::optional<std::string> FromOwnTable(int code);
    static std::optional<std::string> InUserLanguage(int code);
};
