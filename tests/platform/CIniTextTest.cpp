/*
 * Fixes the rules of the settings text with tables of cases, all on strings in memory. A read case
 * gives a whole text and the value that one section and key must yield. A write case gives the
 * text before and after, and its test also reads the value back and writes it a second time, which
 * must change nothing. The name and value tests cover the checks that tell beforehand whether an
 * entry would survive being written and read.
 */
#include "platform/CIniText.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Stands for an absent entry in the table, so that it differs from an entry with an empty value.
constexpr const char* kMissing = "<missing>";

struct ReadCase {
    const char* name;
    // A std::string rather than a C string, because some cases contain NUL bytes, which need the s
    // suffix on the literal.
    std::string text;
    const char* section;
    const char* key;
    std::string expected; // kMissing: no such entry
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FindsTheEntryByTheFilesRules) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(CIniText::Find(c.text, c.section, c.key).value_or(kMissing), c.expected);
}

// Blanks around a value go first and one matching pair of quotes after them. So K= " a " reads as
// a with a blank on each side, and ""a"" keeps its inner quotes. A header without its bracket
// closes the section before it, so an entry below it is no longer found in the old section.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniReadTest,
    testing::Values(
        ReadCase{"LinesEndAtLf", "[S]\nK=1\n", "S", "K", "1"},
        ReadCase{"LinesEndAtCrLf", "[S]\r\nK=1\r\n", "S", "K", "1"},
        ReadCase{"LinesEndAtALoneCr", "[S]\rK=1\r", "S", "K", "1"},
        ReadCase{"ACrEndsTheValue", "[S]\nK=1\rJ=2\n", "S", "J", "2"},
        ReadCase{"AByteOrderMarkIsNotPartOfTheFirstLine", "\xEF\xBB\xBF[S]\nK=1", "S", "K", "1"},
        ReadCase{"SpacesAroundNamesAndValuesDoNotCount", "  [ S ]  \n\t K \t=  a b \t\n", "S", "K",
                 "a b"},
        ReadCase{"NamesIgnoreAsciiLetterCase", "[recent FILES]\nMAX=1\n", "Recent files", "max",
                 "1"},
        ReadCase{"AHeaderWithoutItsBracketStillStartsASection", "[S]\n[T\nK=1\n", "S", "K",
                 kMissing},
        ReadCase{"AHeaderWithoutItsBracketIsNamedToTheLineEnd", "[T \nK=1\n", "T", "K", "1"},
        ReadCase{"TextAfterTheBracketDoesNotCount", "[S] ; note\nK=1\n", "S", "K", "1"},
        ReadCase{"CommentsAreNoEntries", "[S]\n;K=1\n# K=2\n", "S", "K", kMissing},
        ReadCase{"TheKeyEndsAtTheFirstEquals", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"AnEmptyKeyIsNoEntry", "[S]\n=1\n", "S", "", kMissing},
        ReadCase{"EntriesBeforeAnySectionBelongToNone", "K=1\n[S]\n", "S", "K", kMissing},
        ReadCase{"TheFirstOfTwoEntriesCounts", "[S]\nK=1\n[T]\n[S]\nK=2\n", "S", "K", "1"},
        ReadCase{"AnEntryInALaterBlockOfTheSection", "[S]\n[T]\nK=1\n[S]\nK=2\n", "S", "K", "2"},
        ReadCase{"AnEmptyValue", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"ANulByteReadsAsASpace", "[S]\nK=a\0b\n"s, "S", "K", "a b"},
        ReadCase{"NulBytesAroundNamesDoNotCount", "\0[S]\0\nK\0=1\n"s, "S", "K", "1"},
        ReadCase{"DoubleQuotesAroundTheValueGo", "[S]\nK= \" a \" \n", "S", "K", " a "},
        ReadCase{"SingleQuotesAroundTheValueGo", "[S]\nK='a'\n", "S", "K", "a"},
        ReadCase{"OnlyOnePairOfQuotesGoes", "[S]\nK=\"\"a\"\"\n", "S", "K", "\"a\""},
        ReadCase{"UnmatchedQuotesStay", "[S]\nK=\"a'\n", "S", "K", "\"a'"},
        ReadCase{"ALoneQuoteStays", "[S]\nK=\"\n", "S", "K", "\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWriteTest : public testing::TestWithParam<WriteCase> {};

// Beyond the hand-edited files of the profile's own tests: line ends, quotes and NUL bytes.
TEST_P(IniWriteTest, OnlyTheEntryWrittenChanges) {
    const WriteCase& c = GetParam();

    const std::string after = CIniText::WithEntry(c.before, c.section, c.key, c.value);

    EXPECT_EQ(after, c.after);
    // A missing entry is an empty optional, which equals no value, so this fails as well when
    // nothing was written.
    EXPECT_EQ(CIniText::Find(after, c.section, c.key), c.value);
    EXPECT_EQ(CIniText::WithEntry(after, c.section, c.key, c.value), after);
}

// New lines take a line end that fits the file. In the case with the empty line, K=v gets a CRLF:
// after a lone CR, the LF of the empty line would join it and that line would vanish. Quotes are
// added only where reading would otherwise change the value: 'a' would lose its quotes and is
// written as "'a'", while a"b has no pair around it and stays plain.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniWriteTest,
    testing::Values(
        WriteCase{"StartsAnEmptyFile", "", "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"ALoneCrFileKeepsItsLineEnds", "[S]\rA=1\r[T]\rK=1\r", "S", "K", "2",
                  "[S]\rA=1\rK=2\r[T]\rK=1\r"},
        WriteCase{"ALoneCrEndsTheLineBeforeIt", "[S]\rK=1\r", "S", "K", "2", "[S]\rK=2\r"},
        WriteCase{"ANewLineDoesNotJoinTheEmptyLineAfterIt", "[S]\rA=1\r\n\n[T]\r", "S", "K", "v",
                  "[S]\rA=1\r\nK=v\r\n\n[T]\r"},
        WriteCase{"AHeaderWithoutItsBracketEndsTheSectionForTheWriterToo", "[S]\nA=1\n[T\nK=1\n",
                  "S", "K", "2", "[S]\nA=1\nK=2\n[T\nK=1\n"},
        WriteCase{"AValueWithSpacesAtItsEndsIsQuoted", "[S]\n", "S", "K", " a b ",
                  "[S]\nK=\" a b \"\n"},
        WriteCase{"AValueInQuotesIsQuotedAgain", "[S]\n", "S", "K", "'a'", "[S]\nK=\"'a'\"\n"},
        WriteCase{"AQuoteInsideAValueIsLeftAlone", "[S]\n", "S", "K", "a\"b", "[S]\nK=a\"b\n"},
        WriteCase{"TheLastLineWithoutALineEndGetsOne", "[S]\nA=1", "S", "K", "v",
                  "[S]\nA=1\nK=v\n"},
        WriteCase{"NulBytesElsewhereStayAsTheyAre", "[S]\0\nX=\0\nK=1\n"s, "S", "K", "2",
                  "[S]\0\nX=\0\nK=2\n"s}),
    [](const auto& info) { return std::string(info.param.name); });

// Section and key are judged separately, since a character that breaks one may be harmless in the
// other.
struct NameCase {
    std::string name;
    bool section;
    bool key;
};

class IniNameTest : public testing::TestWithParam<NameCase> {};

// Names that the reader would see differently are refused, so nothing is written that
// cannot be read back.
TEST_P(IniNameTest, ANameIsWrittenOnlyWhenItReadsBackAsItself) {
    EXPECT_EQ(CIniText::IsSectionName(GetParam().name), GetParam().section);
    EXPECT_EQ(CIniText::IsKeyName(GetParam().name), GetParam().key);
}

// A closing bracket would end a header early, and an equals sign would end a key early. An opening
// bracket, a semicolon or a hash at the start would turn an entry into a header or a comment, but
// does no harm between the brackets of a header. Blanks at either end would be dropped by the
// reader.
INSTANTIATE_TEST_SUITE_P(
    Names, IniNameTest,
    testing::Values(NameCase{"Printer's interface Setting", true, true},
                    NameCase{"Max. Count", true, true}, NameCase{"", false, false},
                    NameCase{" lead", false, false}, NameCase{"trail\t", false, false},
                    NameCase{"a\nb", false, false}, NameCase{"a\rb", false, false},
                    NameCase{"a\0b"s, false, false}, NameCase{"a]b", false, true},
                    NameCase{"a=b", true, false}, NameCase{"[a", true, false},
                    NameCase{";a", true, false}, NameCase{"#a", true, false}));

TEST(IniValueTest, OnlyLineBreaksAndNulBytesCannotBeStored) {
    // The blank and the tab at the ends survive because the writer puts such a value in quotes.
    EXPECT_TRUE(CIniText::CanStore(" any \"text\" = [with] ; all of it \t"));
    EXPECT_TRUE(CIniText::CanStore(""));
    // A line break would end the entry early and leave the rest as a line of its own; a NUL byte,
    // as below, would read back as a space.
    EXPECT_FALSE(CIniText::CanStore("a\nb"));
    EXPECT_FALSE(CIniText::CanStore("a\rb"));
    EXPECT_FALSE(CIniText::CanStore("a\0b"s));
}

} // namespace
