/*
 * Checks what the S-record check reports for whole files, down to the exact wording. Three tables
 * feed parameterized tests: files without damage, files with a first fault, and files that give
 * notes only. A further list holds files that are not S-records at all. AllFiles gathers the
 * tables and that list with some very long lines, and the last test checks that the result stays
 * the same when the bytes arrive in pieces. Another test puts the bytes still to come on
 * unreadable memory, so that reading ahead of them stops the program.
 */
#include "image/CSRecordCheck.h"
#include "CheckAsItArrives.h"
#include "SRecordText.h"
#include "image/CNumberText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kHeader = Record(0, 0, {'K', '2', '0', '0'});

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    // The "S" is put back because a file that starts with a lower-case "s" is not taken for
    // S-records, as the list of other files shows.
    return "S" + text.substr(1);
}

// The last line gets the line end too. Cases about an unfinished last line add that line behind
// the result.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

CSRecordCheck::Result Check(const std::string& text) {
    return CSRecordCheck::Check(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The notes' texts, each checked to begin with the line it carries.
std::vector<std::string> NoteTexts(const CSRecordCheck::Result& result) {
    std::vector<std::string> texts;
    for (const auto& note : result.notes) {
        // Searching backwards from position 0 can match only at the start, so 0 means the text
        // begins with the line number, thousands separated. The prefix is checked here, and the
        // callers compare the whole text.
        EXPECT_EQ(note.szText.rfind("line " + CNumberText::Grouped(note.nLine) + ": ", 0), 0u)
            << note.szText;
        texts.push_back(note.szText);
    }
    return texts;
}

struct CleanCase {
    const char* name;
    std::string file;
    char dataType;
    // Counts the S1, S2 and S3 records only, not the header, count or end record.
    uint64_t dataRecords;
    uint64_t dataBytes;
    uint64_t low;
    // The address of the last data byte itself, not the one after it: 16 bytes from 0xFFFFFFF0
    // give 0xFFFFFFFF.
    uint64_t high;
    // Empty by default, so a case without notes also proves that none were given.
    std::vector<std::string> notes = {};
};

void PrintTo(const CleanCase& c, std::ostream* out) {
    *out << c.name;
}

class CleanFileTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanFileTest, PassesWithItsKindBytesAndRange) {
    const CleanCase& c = GetParam();
    const auto result = Check(c.file);

    EXPECT_TRUE(result.bSRecords);
    EXPECT_FALSE(result.bDamaged) << result.szFault;
    // A file without damage must also leave the fault text empty.
    EXPECT_EQ(result.szFault, "");
    EXPECT_EQ(NoteTexts(result), std::vector<std::string>(c.notes));
    EXPECT_EQ(result.cDataType, c.dataType);
    EXPECT_EQ(result.nDataRecords, c.dataRecords);
    EXPECT_EQ(result.nDataBytes, c.dataBytes);
    EXPECT_EQ(result.nLowAddress, c.low);
    EXPECT_EQ(result.nHighAddress, c.high);
}

// The range covers the data in whatever order it comes: four bytes at 0x1000 followed by two at
// 0x0FF0 give 6 bytes from 0x0FF0 to 0x1003. The S3 case ends on the last 32-bit address, where an
// end address kept in 32 bits would wrap to 0.
const std::vector<CleanCase>& CleanCases() {
    // Built on first use and kept, since AllFiles reads the same table again.
    static const std::vector<CleanCase> cases{
        CleanCase{"S1WithS9",
                  Lines({kHeader, Record(1, 0x1000, {1, 2, 3, 4}), Record(1, 0x0FF0, {5, 6}),
                         Record(9, 0x1000, {})}),
                  '1',
                  2,
                  6,
                  0x0FF0,
                  0x1003,
                  {"line 3: data records out of address order: this one starts at 0x0FF0, the one "
                   "before ends at 0x1003"}},
        CleanCase{"S2WithS8",
                  Lines({kHeader, Record(2, 0x020000, Bytes(32, 0xAA)),
                         Record(2, 0x020020, Bytes(16, 0x55)), Record(8, 0x020000, {})}),
                  '2', 2, 48, 0x020000, 0x02002F},
        CleanCase{"S3WithS7",
                  Lines({kHeader, Record(3, 0xFFFFFFF0, Bytes(16, 0)), Record(7, 0, {})}), '3', 1,
                  16, 0xFFFFFFF0, 0xFFFFFFFF},
        CleanCase{"CrLfLineEnds",
                  Lines({kHeader, Record(2, 0x100, {0xDE, 0xAD}), Record(8, 0, {})}, "\r\n"), '2',
                  1, 2, 0x100, 0x101},
        CleanCase{"WithoutHeader", Lines({Record(2, 0x10, {7}), Record(8, 0, {})}), '2', 1, 1, 0x10,
                  0x10},
        CleanCase{"WithCountRecord",
                  Lines({kHeader, Record(1, 0, {1}), Record(1, 1, {2}), Record(1, 2, {3}),
                         Record(5, 3, {}), Record(9, 0, {})}),
                  '1', 3, 3, 0, 2},
        CleanCase{"WithS6CountRecord",
                  Lines({Record(3, 0x8000, {1, 2}), Record(6, 1, {}), Record(7, 0, {})}), '3', 1, 2,
                  0x8000, 0x8001},
        CleanCase{"LowerCaseDigitsBlankLinesAndNoLastLineEnd",
                  "\n  \n\nS1050010abcd72\n\n" + Record(9, 0, {}) + "\n\n \t\n",
                  '1',
                  1,
                  2,
                  0x10,
                  0x11,
                  {"line 4: lower-case hexadecimal digits"}},
        CleanCase{"LastLineWithoutLineEnd", Lines({Record(2, 5, {9})}) + Record(8, 0, {}), '2', 1,
                  1, 5, 5}};
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CleanFileTest, testing::ValuesIn(CleanCases()),
                         [](const testing::TestParamInfo<CleanCase>& info) {
                             return info.param.name;
                         });

struct FaultCase {
    const char* name;
    std::string file;
    // The whole message. Line and column numbers in it count from 1.
    std::string fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedFileTest : public testing::TestWithParam<FaultCase> {};

TEST_P(DamagedFileTest, NamesTheFirstFaultWithItsLine) {
    const auto result = Check(GetParam().file);

    EXPECT_TRUE(result.bSRecords);
    EXPECT_TRUE(result.bDamaged);
    EXPECT_EQ(result.szFault, GetParam().fault);
    if (result.nFaultLine) {
        EXPECT_EQ(result.szFault.rfind("line " + CNumberText::Grouped(result.nFaultLine) + ": ", 0),
                  0u);
    } else {
        EXPECT_EQ(result.szFault.rfind("line ", 0), std::string::npos);
    }
}

// These two adjoin without overlap: 01 02 03 at 0x100 to 0x102 and 04 05 06 at 0x103 to 0x105. The
// overlap cases below count on these bytes and addresses.
const std::string kData1 = Record(2, 0x100, {1, 2, 3});
const std::string kData2 = Record(2, 0x103, {4, 5, 6});
// An S8 record fits the S2 data above, so using it adds no note about the kind of end record.
const std::string kEnd = Record(8, 0, {});
// The longest record: its digits span many of the check's 32-character pieces.
const std::string kLong = Record(3, 0x1000, Bytes(250, 0x5A));

// A line end decides between two faults. The first ten characters of kData2 with a line end after
// them are a count that does not match, 7 bytes announced and 3 there. The same ten at the very
// end of the file are a record that was cut off. A whole last line without a line end is still
// judged on its own checksum or count.
const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> cases{
        FaultCase{
            "WrongChecksumOfALongRecordAtTheFileEnd", kLong.substr(0, kLong.size() - 2) + "00",
            "line 1: checksum is 00, the line's bytes need " + kLong.substr(kLong.size() - 2)},
        FaultCase{
            "NotHexLateInALongRecord",
            Lines({kHeader, kLong.substr(0, 299) + "G" + kLong.substr(300), Record(7, 0, {})}),
            "line 2: \"G\" at column 300 is not a hexadecimal digit"},
        FaultCase{"NoEndRecord", Lines({kHeader, kData1, kData2}),
                  "line 3: the file ends after this record, with neither an end record nor a count "
                  "record: it may be cut short"},
        FaultCase{"NoDataRecords", Lines({kHeader, Record(9, 0, {})}),
                  "the file has no data records (S1, S2 or S3): there is nothing to flash"},
        FaultCase{"DataRecordsWithoutBytes",
                  Lines({kHeader, Record(2, 0x100, {}), Record(2, 0x200, {}), kEnd}),
                  "the file's data records hold no data bytes: there is nothing to flash"},
        FaultCase{"S1DataPastTheLastAddress",
                  Lines({kHeader, Record(1, 0xFFF8, Bytes(16, 1)), Record(9, 0, {})}),
                  "line 2: the record's data runs from 0xFFF8 to 0x10007, past 0xFFFF, the last "
                  "address of an S1 record"},
        FaultCase{"S2DataPastTheLastAddress",
                  Lines({kHeader, Record(2, 0xFFFFFE, {1, 2, 3}), kEnd}),
                  "line 2: the record's data runs from 0xFFFFFE to 0x1000000, past 0xFFFFFF, the "
                  "last address of an S2 record"},
        FaultCase{"S3DataPastTheLastAddress",
                  Lines({kHeader, Record(3, 0xFFFFFFFF, {1, 2}), Record(7, 0, {})}),
                  "line 2: the record's data runs from 0xFFFFFFFF to 0x100000000, past "
                  "0xFFFFFFFF, the last address of an S3 record"},
        FaultCase{"WrongChecksumOnALastLineWithoutLineEnd",
                  Lines({kHeader, kData1}) + "S804000000FA",
                  "line 3: checksum is FA, the line's bytes need FB"},
        FaultCase{"CountTooLargeOnALastLineWithoutLineEnd",
                  Lines({kHeader, kData1}) + "S80400000000FB",
                  "line 3: the count byte says 4 bytes follow, the line has 5"},
        FaultCase{"CutInsideALine", Lines({kHeader, kData1}) + kData2.substr(0, 10),
                  "line 3: the file ends inside this record: it may be cut short"},
        FaultCase{"WrongChecksum", Lines({kHeader, "S1050010ABCD3A", kEnd}),
                  "line 2: checksum is 3A, the line's bytes need 72"},
        FaultCase{"LineNotStartingWithS", Lines({kHeader, "T" + kData1.substr(1), kEnd}),
                  "line 2: the line starts with \"T\", not with \"S\""},
        FaultCase{"LeadingSpace", Lines({kHeader, " " + kData1, kEnd}),
                  "line 2: the line starts with a space, not with \"S\""},
        FaultCase{"TypeFour", Lines({kHeader, "S4" + kData1.substr(2), kEnd}),
                  "line 2: \"S\" is followed by \"4\", not by a record type (0 to 3 or 5 to 9)"},
        FaultCase{"TypeLetter", Lines({kHeader, "SX" + kData1.substr(2), kEnd}),
                  "line 2: \"S\" is followed by \"X\", not by a record type (0 to 3 or 5 to 9)"},
        FaultCase{"OnlyS", Lines({kHeader, "S", kEnd}), "line 2: the line ends after its \"S\""},
        FaultCase{"NotHex", Lines({kHeader, kData1.substr(0, 8) + "G" + kData1.substr(9), kEnd}),
                  "line 2: \"G\" at column 9 is not a hexadecimal digit"},
        FaultCase{"ControlByte", Lines({kHeader, kData1.substr(0, 4) + "\x01" + "0", kEnd}),
                  "line 2: the byte 0x01 at column 5 is not a hexadecimal digit"},
        FaultCase{"CutInsideTheLastDataRecord", Lines({kHeader, kData1}) + kData2.substr(0, 11),
                  "line 3: the file ends inside this record: it may be cut short"},
        FaultCase{"CountTooSmall", Lines({kHeader, kData2.substr(0, 10), kEnd}),
                  "line 2: the count byte says 7 bytes follow, the line has 3"},
        FaultCase{"OddDigits", Lines({kHeader, kData1 + "0", kEnd}),
                  "line 2: the record has an odd number of hexadecimal digits, so its last byte "
                  "is cut in half"},
        FaultCase{"NoCountByte", Lines({kHeader, "S2", kEnd}),
                  "line 2: the record ends after its type, without a count byte"},
        FaultCase{"CountTooLarge",
                  Lines({kHeader, "S2" + std::string("08") + kData1.substr(4), kEnd}),
                  "line 2: the count byte says 8 bytes follow, the line has 7"},
        FaultCase{"TooShortForItsAddress", Lines({kHeader, "S3030000FC", kEnd}),
                  "line 2: an S3 record holds a 4-byte address and a checksum, at least 5 bytes, "
                  "this one has 3"},
        FaultCase{"TwoEndRecords", Lines({kHeader, kData1, kEnd, kEnd}),
                  "line 4: the file goes on after its end record on line 3"},
        FaultCase{"DataAfterTheEnd", Lines({kHeader, kData1, kEnd, "", kData2}),
                  "line 5: the file goes on after its end record on line 3"},
        FaultCase{"CountRecordTooLow", Lines({kHeader, kData1, kData2, Record(5, 1, {}), kEnd}),
                  "line 4: the count record says 1 data records, the file has 2 before it"},
        FaultCase{"CountRecordFollowedByData", Lines({kHeader, kData1, Record(5, 1, {}), kData2}),
                  "line 4: the file ends after this record, with neither an end record nor a count "
                  "record: it may be cut short"},
        FaultCase{"OverlapWithOtherBytes", Lines({kHeader, kData1, Record(2, 0x102, {9, 4}), kEnd}),
                  "line 3: the record gives 0x000102 the byte 09, line 2 gave it 03"},
        FaultCase{"OverlapWithOtherBytesBehindRecordsOutOfOrder",
                  Lines({kHeader, kData2, kData1, Record(2, 0x0FE, {0, 0, 1, 2, 7}), kEnd}),
                  "line 4: the record gives 0x000102 the byte 07, line 3 gave it 03"},
        FaultCase{"OverlapCountsTheLinesBeforeIt",
                  "\n" + kHeader + "\r" + kData1 + "\r\n\n" + kData2 + "\n" +
                      Record(2, 0x101, {2, 9}) + "\n" + kEnd + "\n",
                  "line 6: the record gives 0x000102 the byte 09, line 3 gave it 03"},
        FaultCase{"DataAfterAnEndOfFileMark", Lines({kHeader, kData1, kEnd}) + "\x1A" + kData2,
                  "line 4: the file goes on after its end record on line 3"}};
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFileTest, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

struct NotesCase {
    const char* name;
    std::string file;
    std::vector<std::string> notes;
};

void PrintTo(const NotesCase& c, std::ostream* out) {
    *out << c.name;
}

// Keeps notes apart from faults: the files here are odd in some way but can still be used.
class NotedFileTest : public testing::TestWithParam<NotesCase> {};

TEST_P(NotedFileTest, IsNotDamagedAndNamesEachNoteOnceWithItsFirstLine) {
    const auto result = Check(GetParam().file);

    EXPECT_TRUE(result.bSRecords);
    EXPECT_FALSE(result.bDamaged) << result.szFault;
    // Compares the whole list, so an extra note, a missing one or another order fails.
    EXPECT_EQ(NoteTexts(result), GetParam().notes);
}

const std::vector<NotesCase>& NotesCases() {
    // A count record closes a file without an end record only if no data follows it. With data and
    // an end record after it there is a note, while the table of faults has the same start without
    // an end record as damage.
    static const std::vector<NotesCase> cases{
        NotesCase{"LongRecordsAndARecordThatEndsTheFile",
                  Lines({kLong, kLong}) + Record(7, 0, {}),
                  {"line 2: data records out of address order: this one starts at 0x00001000, "
                   "the one before ends at 0x000010F9",
                   "line 2: the record gives 0x00001000 to 0x000010F9 the same bytes as line 1"}},
        NotesCase{"LowerCaseDigitsOnlyAtTheEndOfALongRecord",
                  Lines({Lowered(Record(3, 0,
                                        [] {
                                            Bytes data(249, 0x11);
                                            data.push_back(0xAB);
                                            return data;
                                        }())),
                         Record(7, 0, {})}),
                  {"line 1: lower-case hexadecimal digits"}},
        NotesCase{"S2DataClosedByS9",
                  Lines({kHeader, kData1, kData2, Record(9, 0, {})}),
                  {"line 4: the end record is S9, S2 data records usually end with S8"}},
        NotesCase{"CtrlZAfterTheEndRecord",
                  Lines({kHeader, kData1, kEnd}) + "\x1A",
                  {"line 4: a Ctrl-Z (0x1A) after the last record, the end-of-file mark of DOS"}},
        NotesCase{"CtrlZRightAfterTheEndRecord",
                  Lines({kHeader, kData1}, "\r\n") + kEnd + "\x1A\x1A\r\n",
                  {"line 3: a Ctrl-Z (0x1A) after the last record, the end-of-file mark of DOS"}},
        NotesCase{"BlanksAfterEachRecord",
                  Lines({kHeader + "  ", kData1 + "\t", kData2 + " ", kEnd + "    "}),
                  {"line 1: blanks after the record"}},
        NotesCase{"CarriageReturnLineEnds",
                  Lines({kHeader, kData1, kData2, kEnd}, "\r"),
                  {"line 1: the line ends with a carriage return alone (as on classic Mac OS)"}},
        NotesCase{"OneCarriageReturnAlone",
                  kHeader + "\r" + kData1 + "\n" + kEnd + "\n",
                  {"line 1: the line ends with a carriage return alone (as on classic Mac OS)"}},
        NotesCase{"LastLineEndedByACarriageReturn",
                  Lines({kHeader, kData1}) + kEnd + "\r",
                  {"line 3: the line ends with a carriage return alone (as on classic Mac OS)"}},
        NotesCase{"CountRecordClosesTheFile",
                  Lines({kHeader, kData1, kData2, Record(5, 2, {})}) + "\n",
                  {"line 4: no end record follows the count record, which counts all 2 data "
                   "records: the file is whole"}},
        NotesCase{"LowerCaseDigits",
                  Lines({kHeader, kData1, Lowered(Record(2, 0x103, {0xAB, 0xCD, 0xEF})), kEnd}),
                  {"line 3: lower-case hexadecimal digits"}},
        NotesCase{"RepeatedRecord",
                  Lines({kHeader, kData1, kData2, kData1, kEnd}),
                  {"line 4: data records out of address order: this one starts at 0x000100, the "
                   "one before ends at 0x000105",
                   "line 4: the record gives 0x000100 to 0x000102 the same bytes as line 2"}},
        NotesCase{"OverlapWithTheSameBytes",
                  Lines({kHeader, kData1, Record(2, 0x101, {2, 3, 4, 5}), kEnd}),
                  {"line 3: data records out of address order: this one starts at 0x000101, the "
                   "one before ends at 0x000102",
                   "line 3: the record gives 0x000101 to 0x000102 the same bytes as line 2"}},
        NotesCase{"RecordsOutOfOrder",
                  Lines({kHeader, kData2, kData1, kEnd}),
                  {"line 3: data records out of address order: this one starts at 0x000100, the "
                   "one before ends at 0x000105"}},
        NotesCase{"MixedDataKinds",
                  Lines({kHeader, kData1, Record(1, 0x10, {1}), kEnd}),
                  {"line 3: an S1 data record among S2 data records",
                   "line 3: data records out of address order: this one starts at 0x0010, the "
                   "one before ends at 0x0102"}},
        NotesCase{"DataAfterTheCountRecord",
                  Lines({kHeader, kData1, Record(5, 1, {}), kData2, kEnd}),
                  {"line 4: a data record after the count record on line 3, which does not count "
                   "it"}}};
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Notes, NotedFileTest, testing::ValuesIn(NotesCases()),
                         [](const testing::TestParamInfo<NotesCase>& info) {
                             return info.param.name;
                         });

TEST(CSRecordCheckTest, LineNumbersCarryThousandsSeparators) {
    std::vector<std::string> lines(1233, kData1);
    lines.push_back("S1050010ABCD3A");
    EXPECT_EQ(Check(Lines(lines)).szFault, "line 1,234: checksum is 3A, the line's bytes need 72");
}

const std::vector<std::string>& OtherFiles() {
    // Two literals need care. The ELF one is split because the "E" would otherwise be read as part
    // of the hexadecimal escape, and the one with a null byte is given its length so that it is
    // not cut there.
    static const std::vector<std::string> files{std::string(),
                                                std::string("\n \r\n\t"),
                                                std::string("S"),
                                                std::string("s1050010abcd72"),
                                                std::string("SA"),
                                                std::string("\x7f"
                                                            "ELF\x02\x01"),
                                                std::string("xS1050010ABCD72"),
                                                std::string("S1\x00\x2A", 4),
                                                std::string("S3\x9C\x01\x0A\x10"),
                                                std::string("S20A0000\xFF\x01\n"),
                                                std::string("S3 firmware\n")};
    return files;
}

TEST(CSRecordCheckTest, OtherFilesDoNotReadAsSRecords) {
    for (const std::string& text : OtherFiles()) {
        const auto result = Check(text);
        // Text that merely resembles a record must not be called damaged, so both flags and the
        // fault text are checked.
        EXPECT_FALSE(result.bSRecords) << text;
        EXPECT_FALSE(result.bDamaged) << text;
        EXPECT_EQ(result.szFault, "") << text;
    }
}

// Every file of the tables above, and files whose last lines are long or only blanks.
std::vector<std::string> AllFiles() {
    // A case added to one of the tables is picked up here and so goes through the test with pieces
    // as well.
    std::vector<std::string> files = OtherFiles();
    for (const CleanCase& c : CleanCases()) {
        files.push_back(c.file);
    }
    for (const FaultCase& c : FaultCases()) {
        files.push_back(c.file);
    }
    for (const NotesCase& c : NotesCases()) {
        files.push_back(c.file);
    }
    // The runs of 3,000 characters are longer than the largest piece of 1,000 used below, so a
    // line, or the blanks behind it, spans several arrivals. Here the blanks after the end record
    // turn out to lead to a harmless Ctrl-Z.
    files.push_back(Lines({kHeader, kData1, kEnd}) + std::string(3000, ' ') + "\x1A\n");
    files.push_back(Lines({kHeader, kData1 + std::string(3000, '\t'), kEnd}));
    // The same blanks, but with text behind them, so what they lead to is known only once the last
    // byte is in.
    files.push_back(Lines({kHeader, kData1, kEnd}) + std::string(3000, ' ') + "x");
    files.push_back(std::string(3000, '\n') + Lines({kData1, kEnd}));
    // Far longer than the 255 bytes a count byte can announce.
    files.push_back(Lines({kHeader, "S2" + std::string(3000, 'A'), kEnd}));
    // The file ends inside the long line, with no line end to close it.
    files.push_back(Lines({kHeader, kData1}) + "S" + std::string(3000, '0'));
    return files;
}

// The bytes still to come lie on pages that cannot be read: a check that looked past the
// bytes in would crash. Records of many lengths end at every distance before a page's end.
TEST(CSRecordCheckTest, ReadsNoBytePastTheBytesIn) {
    std::string text;
    // A record holds 1 to 41 data bytes and the addresses lie 64 apart, so no two overlap. The
    // changing lengths move the places where page ends cut the lines.
    for (uint32_t record = 0; text.size() < 64 * 4096; ++record) {
        text +=
            Record(3, record * 64, Bytes(record % 41 + 1, static_cast<uint8_t>(record))) + "\r\n";
    }
    text += Record(7, 0, {}) + "\r\n";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up, so a last page that is only partly used is mapped too: with pages of 4,096
    // bytes, a text of 262,200 needs 65.
    const size_t pages = (text.size() + page - 1) / page;
    // The pages are reserved without any access, so a touch before they are opened ends the test
    // program.
    void* mapped = mmap(nullptr, pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* buffer = static_cast<uint8_t*>(mapped);
    // Gets the full size while no page can be read yet, so construction must not look at the bytes
    // either.
    CSRecordCheck check(buffer, text.size());

    for (size_t in = 0; in < text.size(); in += page) {
        const size_t count = std::min(page, text.size() - in);
        // A page has to be opened before the copy can write to it. The pages after it stay closed
        // while Advance runs.
        ASSERT_EQ(mprotect(buffer + in, page, PROT_READ | PROT_WRITE), 0);
        std::memcpy(buffer + in, text.data() + in, count);
        // Takes the number of bytes in so far, counted from the start of the buffer, not the size
        // of the latest piece.
        check.Advance(in + count);
    }
    // Has to come before the unmapping, as the check works on that buffer. The result is used
    // afterwards, so it must not point into it.
    const auto result = check.Finish();
    munmap(mapped, pages * page);

    // The same text checked in one go from ordinary memory gives the expected result.
    EXPECT_EQ(result, Check(text));
    EXPECT_FALSE(result.bDamaged) << result.szFault;
}

TEST(CSRecordCheckTest, FindsTheSameHoweverTheBytesArrive) {
    for (const std::string& text : AllFiles()) {
        const auto whole = Check(text);
        // Small pieces break up line ends, byte pairs and the two characters that open a record;
        // 16, 63 and 1,000 put the breaks at changing places in longer lines.
        for (const size_t piece : {1, 2, 3, 5, 16, 63, 1000}) {
            // Each filler means something in an S-record file: a line end, the start of a record,
            // a digit, a blank and the end-of-file mark. A result that depended on it would differ
            // from `whole` for at least one of them.
            for (const char filler : {'\n', 'S', '0', ' ', '\x1A'}) {
                EXPECT_EQ(CheckAsItArrives(text, piece, filler), whole)
                    << "pieces of " << piece << ", filler " << static_cast<int>(filler) << ": "
                    << text.substr(0, 200);
            }
        }
    }
}

} // namespace
