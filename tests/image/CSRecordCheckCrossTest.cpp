// The S-record check against a second reader, srecord's srec_cat: files it writes, and the
// edits a firmware engineer meets, are read by both.

#include "CTempDir.h"
#include "CheckAsItArrives.h"
#include "image/CSRecordCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It hands the test's own
// environment to srec_cat.
extern char** environ;

namespace {

// Searches the folders of PATH as a shell would, so the test can be skipped rather than fail where
// the program is missing. An unset PATH falls back to two usual folders.
bool SrecCatInstalled() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        // Without a further colon the folder runs to the end of the text. For "/usr/bin:/bin" the
        // folders are 0 to 8 and 9 to 13; `start` then becomes 14, past the length of 13, and the
        // loop ends. An empty entry gives the relative path "srec_cat", the current folder, as
        // PATH rules have it.
        const size_t colon = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, colon - start)) / "srec_cat";
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = colon + 1;
    }
    return false;
}

// Runs srec_cat with its errors and warnings in `errors`; its exit status, -1 when it did
// not end normally.
int SrecCat(const std::vector<std::string>& arguments, const std::string& errors) {
    // The pointers lead into `arguments`, which must stay unchanged until the program has started.
    // The casts are there because posix_spawnp takes pointers to non-const characters.
    std::vector<char*> argv{const_cast<char*>("srec_cat")};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the error output. The file is emptied on each run, so complaints about an
    // earlier edit cannot be taken for new ones.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "srec_cat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: `child` is waited for only when the start succeeded, and the status is
    // decoded only when the wait did. A child ended by a signal gives -1 too.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// How srec_cat is asked to write a file.
struct Form {
    const char* name;
    // In bytes: 2 gives S1 records, 3 gives S2 and 4 gives S3.
    int addressLength;
    bool header;
    bool endRecord;
    bool countRecord;
    int lineLength;
    bool crLf;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

std::vector<std::string> Arguments(const Form& form, const std::string& binary,
                                   const std::string& output) {
    // The order carries meaning: a format option belongs to the file name before it, so -binary
    // describes the input and -motorola the output.
    std::vector<std::string> arguments{binary,
                                       "-binary",
                                       "-o",
                                       output,
                                       "-motorola",
                                       "-address-length=" + std::to_string(form.addressLength),
                                       "-line-length=" + std::to_string(form.lineLength)};
    if (!form.header) {
        arguments.push_back("-disable=header");
    }
    // srec_cat writes an end record when it has a start address to put in it, so the address 0 is
    // given just to get the record.
    if (form.endRecord) {
        arguments.push_back("-execution-start-address=0");
    }
    // Said either way, so that the form does not depend on the default of the installed srec_cat.
    arguments.push_back(form.countRecord ? "-enable=data-count" : "-disable=data-count");
    if (form.crLf) {
        arguments.push_back("-crlf");
    }
    return arguments;
}

// A file as lines without their line ends, and the line end it uses.
struct Lines {
    std::vector<std::string> lines;
    std::string lineEnd;

    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) {
            text += line + lineEnd;
        }
        return text;
    }

    // 1-based number of the first line that starts with one of `starts`, 0 when none does.
    size_t Find(const std::string& starts, size_t nth = 1) const {
        // `starts` is a set of type digits: "789" finds an end record of whichever kind. `nth`
        // goes down only on lines that match, so in a file of S0, S1, S1 the call Find("123", 2)
        // gives 3. It has to be at least 1.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].size() > 1 && lines[i][0] == 'S' &&
                starts.find(lines[i][1]) != std::string::npos && --nth == 0) {
                return i + 1;
            }
        }
        return 0;
    }

    // Takes the 1-based number that Find gives. The 0 for "not found" must be ruled out first, and
    // the reference does not outlive an insertion or removal of lines.
    std::string& At(size_t line) { return lines[line - 1]; }
};

// Text after the last newline is dropped, so "a\nb" gives the line "a" alone. One CR LF anywhere
// sets the line end for the whole file, and Text joins the lines with it again.
Lines Split(const std::string& text) {
    Lines split;
    split.lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        split.lines.push_back(line);
    }
    return split;
}

// What srec_cat makes of a file: whether it read it without complaint (a missing header
// record aside, which the check does not ask for either) and the bytes it gives back.
struct SecondReading {
    bool bSilent = false;
    std::string bytes;
};

SecondReading ReadWithSrecCat(const CTempDir& dir, const std::string& text) {
    const std::string file = dir.Write("edited.mot", text);
    const std::string binary = dir.File("edited.bin");
    const std::string errors = dir.File("errors.txt");
    // Without this, a run that writes nothing would leave the bytes of the edit before it to be
    // read as its own.
    std::filesystem::remove(binary);
    const int status = SrecCat({file, "-motorola", "-o", binary, "-binary"}, errors);
    const Lines complaints = Split(CTempDir::Read(errors));
    SecondReading reading;
    // An error output without lines counts as silent too. The missing header is let through
    // because some of the forms are written without one.
    reading.bSilent =
        status == 0 &&
        std::all_of(complaints.lines.begin(), complaints.lines.end(), [](const std::string& line) {
            return line.find("warning: no header record") != std::string::npos;
        });
    if (status == 0 && std::filesystem::exists(binary)) {
        reading.bytes = CTempDir::Read(binary);
    }
    return reading;
}

// The record with its checksum made right again after an edit.
std::string Resummed(std::string record) {
    unsigned sum = 0;
    // Starts after the type and stops before the checksum. "S1050010ABCD3A" gives 05 + 00 + 10 +
    // AB + CD = 0x18D, and the complement of 8D makes the new ending 72. The count byte is summed
    // but not corrected, which the edit with a wrong count relies on.
    for (size_t i = 2; i + 3 < record.size(); i += 2) {
        sum += static_cast<unsigned>(std::stoul(record.substr(i, 2), nullptr, 16));
    }
    // Two digits and the terminating null.
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", ~sum & 0xFF);
    record.replace(record.size() - 2, 2, checksum);
    return record;
}

// An edit of a file: the text it makes, and the line of the first damage it causes (0 for a
// file with notes only); none when it does not apply to this form.
struct Edited {
    bool applies = true;
    std::string text;
    size_t damagedLine = 0;
};

using Edit = std::function<Edited(Lines, const Form&)>;

struct EditCase {
    const char* name;
    Edit edit;
};

Edited NotThisForm() {
    return {false, {}, 0};
}

Edited Notes(const Lines& lines) {
    return {true, lines.Text(), 0};
}

Edited Damage(const Lines& lines, size_t line) {
    return {true, lines.Text(), line};
}

// Each edit gets its own copy of the lines, so none sees the changes of another. Edits that look
// for the second data record need a file with at least two.
const std::vector<EditCase>& Edits() {
    static const std::vector<EditCase> edits{
        {"AsWritten", [](Lines lines, const Form&) { return Notes(lines); }},
        {"EndRecordOfAnotherKind",
         [](Lines lines, const Form&) {
             const size_t end = lines.Find("789");
             if (!end) {
                 return NotThisForm();
             }
             // S9 becomes S8, and S7 or S8 becomes S9. Both replacements carry address 0 and a
             // right checksum, so the kind is all that is unusual.
             lines.At(end) = lines.At(end)[1] == '9' ? "S804000000FB" : "S9030000FC";
             return Notes(lines);
         }},
        {"CtrlZAfterTheEnd",
         [](Lines lines, const Form&) {
             return Edited{true, lines.Text() + "\x1A", 0};
         }},
        {"BlanksAfterEachRecord",
         [](Lines lines, const Form&) {
             for (std::string& line : lines.lines) {
                 line += "  \t";
             }
             return Notes(lines);
         }},
        {"CarriageReturnLineEnds",
         [](Lines lines, const Form&) {
             lines.lineEnd = "\r";
             return Notes(lines);
         }},
        {"LowerCaseDigits",
         [](Lines lines, const Form&) {
             for (std::string& line : lines.lines) {
                 std::transform(line.begin() + 1, line.end(), line.begin() + 1,
                                [](char c) { return static_cast<char>(std::tolower(c)); });
             }
             return Notes(lines);
         }},
        {"DataRecordsOutOfOrder",
         [](Lines lines, const Form&) {
             std::swap(lines.At(lines.Find("123", 1)), lines.At(lines.Find("123", 2)));
             return Notes(lines);
         }},
        {"RecordRepeated",
         [](Lines lines, const Form& form) {
             // A repeated record would make the count record wrong, which is damage and not a
             // note.
             if (form.countRecord) {
                 return NotThisForm();
             }
             const size_t second = lines.Find("123", 2);
             // `second` counts from 1, so as an offset it points just behind that line and the
             // copy follows its original.
             lines.lines.insert(lines.lines.begin() + static_cast<long>(second), lines.At(second));
             return Notes(lines);
         }},
        {"WrongChecksum",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("123", 2);
             std::string& record = lines.At(line);
             // Swaps the digit for another valid one, so the checksum is the only thing wrong.
             record.back() = record.back() == '0' ? '1' : '0';
             return Damage(lines, line);
         }},
        {"NotAHexadecimalDigit",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("123", 2);
             lines.At(line)[10] = 'G';
             return Damage(lines, line);
         }},
        {"CountByteDoesNotMatch",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("123", 2);
             // Position 12 begins a data byte in each form: the third in S1, the second in S2 and
             // the first in S3. With the byte gone and the checksum made right, the count byte is
             // the only thing that disagrees.
             lines.At(line) = Resummed(lines.At(line).erase(12, 2));
             return Damage(lines, line);
         }},
        {"UnknownRecordType",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("123", 2);
             lines.At(line)[1] = '4';
             return Damage(lines, line);
         }},
        {"EndsInsideARecord",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("123", 2);
             lines.lines.resize(line);
             const std::string text = lines.Text();
             // Takes away the last line end and seven characters more, an odd number, so the cut
             // also splits a byte in half.
             return Edited{true, text.substr(0, text.size() - lines.lineEnd.size() - 7), line};
         }},
        {"CountRecordDisagrees",
         [](Lines lines, const Form&) {
             const size_t line = lines.Find("56");
             if (!line) {
                 return NotThisForm();
             }
             std::string& count = lines.At(line);
             // The third character from the end is the last digit of the count, before the two of
             // the checksum. "S5030016E6" becomes "S5030019E3": the count differs and the checksum
             // is right again.
             count[count.size() - 3] = count[count.size() - 3] == '9' ? '0' : '9';
             count = Resummed(count);
             return Damage(lines, line);
         }},
        {"OneAddressGivenDifferentBytes",
         [](Lines lines, const Form& form) {
             const size_t second = lines.Find("123", 2);
             std::string other = lines.At(second);
             // Skips the type, the count byte and two digits for each address byte: position 8 for
             // S1, 10 for S2 and 12 for S3.
             const size_t firstData = 4 + 2 * static_cast<size_t>(form.addressLength);
             other[firstData] = other[firstData] == '0' ? '1' : '0';
             // The altered copy goes in behind the original. It is the second of the two that
             // contradicts, so the damage is on line `second` + 1.
             lines.lines.insert(lines.lines.begin() + static_cast<long>(second), Resummed(other));
             return Damage(lines, second + 1);
         }},
        {"NeitherEndNorCountRecord",
         [](Lines lines, const Form&) {
             while (lines.Find("56789")) {
                 // The line is searched for anew each time, because a removal shifts the numbers
                 // of the lines after it.
                 lines.lines.erase(lines.lines.begin() +
                                   static_cast<long>(lines.Find("56789") - 1));
             }
             // Nothing closes the file any more, and the check reports that on the last line left.
             return Damage(lines, lines.lines.size());
         }},
    };
    return edits;
}

class CSRecordCheckCrossTest : public testing::TestWithParam<Form> {};

// Every file srec_cat reads without complaint and gives back whole is not damaged; every
// damaged edit is caught on its line, and srec_cat does not take it silently either.
TEST_P(CSRecordCheckCrossTest, AgreesWithSrecCat) {
    if (!SrecCatInstalled()) {
        GTEST_SKIP() << "srec_cat (package srecord) is not installed: the cross-check with a "
                        "second reader is skipped";
    }
    const CTempDir dir;
    std::string image;
    for (unsigned i = 0; i < 700; ++i) {
        // The bytes run 13, 180, 96 and so on and repeat only after 251, so neighbouring records
        // hold different data and a swapped or lost record shows in the image.
        image += static_cast<char>((i * 167 + 13) % 251);
    }
    const std::string binary = dir.Write("image.bin", image);
    const std::string written = dir.File("written.mot");
    ASSERT_EQ(SrecCat(Arguments(GetParam(), binary, written), dir.File("written.txt")), 0)
        << CTempDir::Read(dir.File("written.txt"));
    const Lines lines = Split(CTempDir::Read(written));

    for (const EditCase& edit : Edits()) {
        const Edited edited = edit.edit(lines, GetParam());
        if (!edited.applies) {
            continue;
        }
        SCOPED_TRACE(edit.name);
        const auto result = CSRecordCheck::Check(
            reinterpret_cast<const uint8_t*>(edited.text.data()), edited.text.size());
        const SecondReading second = ReadWithSrecCat(dir, edited.text);
        EXPECT_TRUE(result.bSRecords);
        for (const size_t piece : {1, 7, 100}) {
            EXPECT_EQ(CheckAsItArrives(edited.text, piece, '\n'), result) << "pieces of " << piece;
        }
        // One direction only: where srec_cat complains about something the check takes as a note,
        // this says nothing.
        if (second.bSilent && second.bytes == image) {
            EXPECT_FALSE(result.bDamaged) << result.szFault;
        }
        // Independent of srec_cat: the edit itself states whether there is damage and on which
        // line, with 0 for none.
        EXPECT_EQ(result.bDamaged, edited.damagedLine != 0) << result.szFault;
        EXPECT_EQ(result.nFaultLine, edited.damagedLine) << result.szFault;
        if (edited.damagedLine) {
            // Would fail if an edit called damage were harmless to the second reader, which guards
            // the table of edits as well.
            EXPECT_FALSE(second.bSilent && second.bytes == image);
        }
    }
}

// Each form has an end record, a count record or both. A form with neither would be damaged as
// written, and "AsWritten" expects no damage.
INSTANTIATE_TEST_SUITE_P(Forms, CSRecordCheckCrossTest,
                         testing::Values(Form{"S1HeaderEnd", 2, true, true, false, 64, false},
                                         Form{"S2CountEnd", 3, false, true, true, 46, false},
                                         Form{"S3HeaderCountCrLf", 4, true, false, true, 80, true},
                                         Form{"S1CountCrLf", 2, false, false, true, 80, true},
                                         Form{"S2HeaderCountEndCrLf", 3, true, true, true, 46,
                                              true},
                                         Form{"S3End", 4, false, true, false, 64, false}),
                         [](const testing::TestParamInfo<Form>& info) { return info.param.name; });

} // namespace
