#include "platform/CEscapedText.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct EscapeCase {
    std::string text;
    // Between the quotes.
    std::string escaped;
};

class CEscapedTextTest : public testing::TestWithParam<EscapeCase> {};

// A text that needs no escape is shown as it is where quotes are not asked for.
TEST_P(CEscapedTextTest, NothingThatSteersATerminalStaysAsItIs) {
    const EscapeCase& c = GetParam();
    const std::string quoted = "\"" + c.escaped + "\"";
    EXPECT_EQ(CEscapedText::Quoted(c.text), quoted);
    EXPECT_EQ(CEscapedText::QuotedWhereNeeded(c.text), c.escaped == c.text ? c.text : quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CEscapedTextTest,
    testing::Values(
        EscapeCase{"", ""}, EscapeCase{"/home/ana/k200 v3.mot", "/home/ana/k200 v3.mot"},
        EscapeCase{"/fw/\xE5\x9B\xBA\xE4\xBB\xB6 \xF0\x9F\x96\xA8.mot",
                   "/fw/\xE5\x9B\xBA\xE4\xBB\xB6 \xF0\x9F\x96\xA8.mot"},
        // recolours the terminal and sets its title
        EscapeCase{"ansi\x1B[31mRED\x1B[0m\x1B]0;pwned\x07.bin",
                   "ansi\\x1B[31mRED\\x1B[0m\\x1B]0;pwned\\x07.bin"},
        EscapeCase{"inv\xFF.bin", "inv\\xFF.bin"}, EscapeCase{"cut\xE5\x9B", "cut\\xE5\\x9B"},
        EscapeCase{"two\nlines\r\ttab", "two\\nlines\\r\\ttab"}, EscapeCase{"del\x7F", "del\\x7F"},
        // C1: U+009B introduces a control sequence by itself
        EscapeCase{"csi\xC2\x9B"
                   "2J",
                   "csi\\xC2\\x9B2J"},
        // a right-to-left override, and an isolate
        EscapeCase{"exe.\xE2\x80\xAEtom", "exe.\\xE2\\x80\\xAEtom"},
        EscapeCase{"\xE2\x81\xA6x", "\\xE2\\x81\\xA6x"},
        // the characters beside the bidirectional controls stay
        EscapeCase{"\xE2\x80\xA9\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x81\xAA"},
        // a name that reads as one already escaped is told apart
        EscapeCase{"say \"hi\"", "say \\\"hi\\\""}, EscapeCase{"a\\x1B", "a\\\\x1B"}));

TEST(CEscapedTextTest, ControlsAreC0DelC1AndTheBidirectionalOnes) {
    for (const unsigned control :
         {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u}) {
        EXPECT_TRUE(CEscapedText::IsControl(control)) << std::hex << control;
    }
    for (const unsigned character :
         {0x20u, 0x7Eu, 0xA0u, 0x2029u, 0x202Fu, 0x2065u, 0x206Au, 0xFFFDu}) {
        EXPECT_FALSE(CEscapedText::IsControl(character)) << std::hex << character;
    }
}

} // namespace
