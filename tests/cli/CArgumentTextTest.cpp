#include "cli/CArgumentText.h"

#include <gtest/gtest.h>

namespace {

// Names as a file system may hold them: each comes back as the same bytes.
TEST(CArgumentTextTest, EveryNameComesBackAsItsBytes) {
    const std::string names[] = {
        "plain.mot",
        "k200 v3 \xE5\x9B\xBA\xE4\xBB\xB6.mot", // valid UTF-8
        "inv\xFF.bin",
        "cut\xC3",                   // a sequence cut short at the end
        "cut\xE5\x9B.mot",           // cut short before the next character
        "over\xC0\xAF",              // an overlong form of '/'
        "half\xED\xA0\x80",          // a surrogate written as UTF-8
        "past\xF4\x90\x80\x80",      // above U+10FFFF
        "lone\x80\xBF",              // continuation bytes without a lead
        "emoji \xF0\x9F\x96\xA8.mot" // a character outside the basic plane
    };
    for (const std::string& name : names) {
        EXPECT_EQ(CArgumentText::Encode(CArgumentText::Decode(name)), name) << name;
    }
}

TEST(CArgumentTextTest, ValidUtf8ReadsAsItsText) {
    const std::string name = "k200 v3 \xE5\x9B\xBA\xE4\xBB\xB6 \xF0\x9F\x96\xA8.mot";

    EXPECT_EQ(CArgumentText::Decode(name), QString::fromUtf8(name));
}

// Other bytes stand apart from any character, so that no valid name encodes to them.
TEST(CArgumentTextTest, InvalidBytesBecomeLoneSurrogates) {
    const QString text = CArgumentText::Decode("a\xFF");

    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text[0], QLatin1Char('a'));
    EXPECT_EQ(text[1].unicode(), 0xDCFF);
}

TEST(CArgumentTextTest, ArgumentsKeepTheirOrder) {
    char first[] = "update";
    char second[] = "--send";
    char third[] = "inv\xFF.bin";
    char* argv[] = {first, second, third};

    const QStringList arguments = CArgumentText::Decode(3, argv);

    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[1], QStringLiteral("--send"));
    EXPECT_EQ(CArgumentText::Encode(arguments[2]), "inv\xFF.bin");
}

} // namespace
