#include "platform/CSystemErrorText.h"

#include "CScopedVariable.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

struct LanguageCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int code;
    const char* text;
};

// The command line's texts, as the environment names the language when a text is asked for. An
// empty value counts as no value, as the C library has it.
class UserLanguageTest : public testing::TestWithParam<LanguageCase> {
protected:
    UserLanguageTest() { CSystemErrorText::UseLanguage(CSystemErrorText::Language::User); }
    ~UserLanguageTest() override {
        CSystemErrorText::UseLanguage(CSystemErrorText::Language::SimplifiedChinese);
    }

    // The GNU extension that takes precedence over them all, where a language is set.
    const CScopedVariable m_language{"LANGUAGE", ""};
};

TEST_P(UserLanguageTest, TheLibrarysTextInTheUsersLanguage) {
    const LanguageCase& c = GetParam();
    const CScopedVariable all("LC_ALL", c.lcAll);
    const CScopedVariable messages("LC_MESSAGES", c.lcMessages);
    const CScopedVariable lang("LANG", c.lang);

    EXPECT_EQ(CSystemErrorText::Lookup(c.code), c.text);
    EXPECT_EQ(CSystemErrorText::Message(c.code),
              "Failed with error " + std::to_string(c.code) + ": " + c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, UserLanguageTest,
    testing::Values(
        LanguageCase{"", "", "", ENOENT, "No such file or directory"},
        LanguageCase{"", "", "C.UTF-8", ENOENT, "No such file or directory"},
        LanguageCase{"", "", "de_DE.UTF-8", ENOENT, "Datei oder Verzeichnis nicht gefunden"},
        LanguageCase{"", "fr_FR.UTF-8", "de_DE.UTF-8", ENOENT,
                     "Aucun fichier ou dossier de ce type"},
        LanguageCase{"C", "fr_FR.UTF-8", "de_DE.UTF-8", ENOENT, "No such file or directory"},
        // a locale this machine lacks
        LanguageCase{"", "xx_NO.UTF-8", "", ENOENT, "No such file or directory"},
        // UTF-8 also where the user's character set is ASCII
        LanguageCase{"", "fr_FR.UTF-8", "C", EACCES,
                     "Permission non accord\xC3\xA9"
                     "e"},
        // the codes the program raises itself, and one that no one knows
        LanguageCase{"", "", "C", ETIMEDOUT, "Connection timed out"},
        LanguageCase{"", "", "de_DE.UTF-8", 9999, "Unbekannter Fehler 9999"}));

TEST(CSystemErrorTextTest, TheWindowKeepsItsSimplifiedChineseWhateverTheUsersLanguage) {
    const CScopedVariable all("LC_ALL", "de_DE.UTF-8");

    EXPECT_EQ(CSystemErrorText::Message(ENOENT), "Failed with error 2: 没有那个文件或目录");
    EXPECT_EQ(CSystemErrorText::Message(9999), "Unkonwn Error\uFF01");
}

TEST(CSystemErrorTextTest, CodesHaveTheirSymbolicNames) {
    const struct {
        int code;
        std::optional<std::string> name;
    } cases[] = {{ENOENT, "ENOENT"}, {EBUSY, "EBUSY"},         {ENODEV, "ENODEV"},
                 {EACCES, "EACCES"}, {ETIMEDOUT, "ETIMEDOUT"}, {9999, std::nullopt}};
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(CSystemErrorText::Name(code), name) << code;
    }
}

} // namespace
