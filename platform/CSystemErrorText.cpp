#include "platform/CSystemErrorText.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <utility>

namespace {

std::mutex s_localeMutex;
std::string s_localeName = "zh_CN.UTF-8";
CSystemErrorText::Language s_language = CSystemErrorText::Language::SimplifiedChinese;

struct OwnText {
    int code;
    const char* text;
};

// Codes the program raises itself, in case the C library has no text in this language.
constexpr std::array kOwnTexts{
    OwnText{ETIMEDOUT, "打印机长时间未就绪，等待已超时。"},
    OwnText{ECANCELED, "操作已取消。"},
};

class CLocale {
public:
    explicit CLocale(const std::string& name)
        : m_locale(newlocale(LC_ALL_MASK, name.c_str(), {})) {}
    explicit CLocale(locale_t locale) : m_locale(locale) {}
    ~CLocale() {
        if (m_locale) {
            freelocale(m_locale);
        }
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    locale_t Get() const { return m_locale; }

private:
    locale_t m_locale;
};

std::string TextIn(const CLocale& locale, int code) {
    // Copied at once, because the library may reuse the string's memory on the next call or when
    // the locale is freed.
    return locale.Get() ? std::string(strerror_l(code, locale.Get())) : std::string();
}

// The user's messages with the character set of C.UTF-8, so that the text comes in UTF-8
// whatever the user's character set is. Null only when not even the C locale can be made.
locale_t UserMessagesLocale() {
    locale_t base = newlocale(LC_ALL_MASK, "C.UTF-8", {});
    if (!base) {
        base = newlocale(LC_ALL_MASK, "C", {});
    }
    if (!base) {
        return {};
    }
    // On success the new locale takes the base over; on failure the base is left as it was.
    if (const locale_t user = newlocale(LC_MESSAGES_MASK, "", base)) {
        return user;
    }
    return base;
}

} // namespace

void CSystemErrorText::UseLanguage(Language language) {
    const std::lock_guard lock(s_localeMutex);
    s_language = language;
}

std::optional<std::string> CSystemErrorText::Lookup(int code) {
    Language language = Language::SimplifiedChinese;
    {
        const std::lock_guard lock(s_localeMutex);
        language = s_language;
    }
    return Lookup(code, language);
}

std::optional<std::string> CSystemErrorText::Lookup(int code, Language language) {
    if (language == Language::User) {
        return InUserLanguage(code);
    }
    if (auto text = FromCLibrary(code)) {
        return text;
    }
    return FromOwnTable(code);
}

std::string CSystemErrorText::Message(int code) {
    const auto text = Lookup(code);
    return text ? "Failed with error " + std::to_string(code) + ": " + *text
                : std::string("Unkonwn Error\uFF01");
}

std::optional<std::string> CSystemErrorText::Name(int code) {
    const char* name = strerrorname_np(code);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

void CSystemErrorText::OverrideLocaleName(std::string name) {
    const std::lock_guard lock(s_localeMutex);
    s_localeName = std::move(name);
}

std::optional<std::string> CSystemErrorText::FromCLibrary(int code) {
    std::string name;
    {
        const std::lock_guard lock(s_localeMutex);
        name = s_localeName;
    }
    const CLocale asked(name);
    const CLocale untranslated("C");
    const std::string text = TextIn(asked, code);
    const std::string original = TextIn(untranslated, code);
    // An untranslated text, or the library's "unknown code" text, is no text at all.
    const bool unknownCode = original.rfind("Unknown error", 0) == 0;
    // Without an installed translation, ENOENT reads "No such file or directory" both times, so
    // nothing is returned and Lookup turns to the table.
    if (text.empty() || unknownCode || text == original) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> CSystemErrorText::FromOwnTable(int code) {
    for (const auto& entry : kOwnTexts) {
        if (entry.code == code) {
            return std::string(entry.text);
        }
    }
    return std::nullopt;
}

// The library has a text for every code in every language, "Unknown error 1234" too.
std::optional<std::string> CSystemErrorText::InUserLanguage(int code) {
    const CLocale user(UserMessagesLocale());
    std::string text = TextIn(user, code);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}
