/*
 * Pins down what CUtf8::At answers for a byte offset into a text: the length and code point of a
 * character that starts there, or nothing. A table of texts is read at offset 0, and a separate
 * test moves the offset through one mixed string.
 */
#include "platform/CUtf8.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct CharacterCase {
    // Carries its own length, so the case of a single NUL byte is not taken for an empty text.
    std::string text;
    // 0: no character starts there.
    size_t length;
    char32_t codePoint;
};

class CUtf8Test : public testing::TestWithParam<CharacterCase> {};

// The first character of each text.
TEST_P(CUtf8Test, TellsTheCharacterOrThatThereIsNone) {
    const CharacterCase& c = GetParam();
    const auto character = CUtf8::At(c.text, 0);
    if (c.length == 0) {
        // The message is built only when the check fails, and then there is a character to read.
        EXPECT_FALSE(character) << static_cast<unsigned>(character->codePoint);
        return;
    }
    ASSERT_TRUE(character);
    EXPECT_EQ(character->length, c.length);
    EXPECT_EQ(static_cast<unsigned>(character->codePoint), static_cast<unsigned>(c.codePoint));
}

// The pair 0x80 and 0x7FF are the ends of the two-byte range. E5 9B BA adds up as 0x5000 + 0x6C0 +
// 0x3A = 0x56FA. One literal is split before its "a", which the hex escape would otherwise take as
// a further digit.
INSTANTIATE_TEST_SUITE_P(
    Characters, CUtf8Test,
    testing::Values(CharacterCase{"a", 1, U'a'}, CharacterCase{std::string(1, '\0'), 1, 0},
                    CharacterCase{"\x1B[", 1, 0x1B}, CharacterCase{"\x7F", 1, 0x7F},
                    CharacterCase{"\xC2\x80", 2, 0x80}, CharacterCase{"\xDF\xBF", 2, 0x7FF},
                    CharacterCase{"\xE0\xA0\x80", 3, 0x800},
                    CharacterCase{"\xE5\x9B\xBA", 3, 0x56FA},
                    CharacterCase{"\xEF\xBF\xBD", 3, 0xFFFD},
                    CharacterCase{"\xF0\x9F\x96\xA8", 4, 0x1F5A8},
                    CharacterCase{"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
                    // a continuation byte without its lead
                    CharacterCase{"\x80", 0, 0}, CharacterCase{"\xBF", 0, 0},
                    // overlong forms of '/' and of U+07FF
                    CharacterCase{"\xC0\xAF", 0, 0}, CharacterCase{"\xE0\x9F\xBF", 0, 0},
                    CharacterCase{"\xF0\x8F\xBF\xBF", 0, 0},
                    // UTF-16 surrogates written as UTF-8
                    CharacterCase{"\xED\xA0\x80", 0, 0}, CharacterCase{"\xED\xBF\xBF", 0, 0},
                    // beyond U+10FFFF, and lead bytes of no sequence
                    CharacterCase{"\xF4\x90\x80\x80", 0, 0},
                    CharacterCase{"\xF8\x88\x80\x80", 0, 0}, CharacterCase{"\xFF", 0, 0},
                    // cut short at the end, or by the next character
                    CharacterCase{"\xC3", 0, 0}, CharacterCase{"\xE5\x9B", 0, 0},
                    CharacterCase{"\xE5\x9B"
                                  "a",
                                  0, 0},
                    CharacterCase{"\xF0\x9F\x96", 0, 0}));

TEST(CUtf8Test, ReadsFromWhereItIsAsked) {
    // Offsets count bytes: 1 to 3 are the three-byte character, 4 the stray FF. Offset 2 gives
    // nothing, as At does not step back to the lead byte.
    const std::string text = "a\xE5\x9B\xBA\xFF";

    EXPECT_EQ(static_cast<unsigned>(CUtf8::At(text, 1)->codePoint), 0x56FAu);
    EXPECT_FALSE(CUtf8::At(text, 2));
    EXPECT_FALSE(CUtf8::At(text, 4));
}

} // namespace
