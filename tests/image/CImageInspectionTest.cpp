/*
 * Pins down the digest, the number grouping and the inspection report on texts held in memory,
 * then compares two ways of loading a file. For the comparison a LoadCase goes through ReadWith,
 * which prepares the file and any change made to it while it is read, and ReadFile, which runs one
 * reader and packs what it gave into an Outcome. ReadThenInspect is the reference reader and
 * CImageInspection::ReadWhole the one under test. Their Outcomes must be equal in result, error,
 * size, write time, bytes and inspection, also when the read fails.
 */
#include "image/CImageInspection.h"
#include "CChangeOnRead.h"
#include "CTempDir.h"
#include "SRecordText.h"
#include "image/CNumberText.h"
#include "image/CSha256.h"
#include "platform/CLastError.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The digest of the whole text in one call. The tests below use it as the expected value, so they
// rest on the fixed digests of the first test.
std::string Hash(const std::string& text) {
    return CSha256::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

CImageInspection Inspect(const std::string& text) {
    return CImageInspection::Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(CSha256Test, DigestsOfTheStandardMessages) {
    const auto hex = Hash;
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding has to go into a block of
    // its own.
    EXPECT_EQ(hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CSha256Test, PiecesGiveTheDigestOfTheWhole) {
    std::string text;
    // Because 7 is odd, the low byte of i * 7 takes 256 different values before it repeats, so
    // blocks that are swapped or dropped change the digest.
    for (unsigned i = 0; i < 300; ++i) {
        text += static_cast<char>(i * 7);
    }
    // SHA-256 works on blocks of 64 bytes. These pieces fall one short of a block, fill it exactly
    // and run one over it; pieces of 299 leave a single byte for the second Add.
    for (const size_t piece : {1, 63, 64, 65, 299}) {
        CSha256 digest;
        for (size_t at = 0; at < text.size(); at += piece) {
            digest.Add(reinterpret_cast<const uint8_t*>(text.data()) + at,
                       std::min(piece, text.size() - at));
        }
        EXPECT_EQ(digest.Finish(), Hash(text)) << "pieces of " << piece;
    }
}

TEST(CNumberTextTest, GroupsThousands) {
    EXPECT_EQ(CNumberText::Grouped(0), "0");
    EXPECT_EQ(CNumberText::Grouped(999), "999");
    EXPECT_EQ(CNumberText::Grouped(1234), "1,234");
    EXPECT_EQ(CNumberText::Grouped(67108864), "67,108,864");
    // The largest 64-bit value: a leading group of two digits and six separators.
    EXPECT_EQ(CNumberText::Grouped(18446744073709551615u), "18,446,744,073,709,551,615");
}

TEST(CImageInspectionTest, DescribesSizeHashAndRecords) {
    // The lines take 17, 19, 19 and 13 bytes with their line ends, 68 in all. The two S2 records
    // hold three bytes each from 0x010000 and 0x010003, hence 6 data bytes up to 0x010005, the
    // last address included.
    const std::string clean = "S00600004844521B\nS207010000010203F1\nS207010003040506E5\n"
                              "S804000000FB\n";
    EXPECT_EQ(Inspect(clean).Describe(),
              "Size: 68 bytes\nSHA-256: " + Hash(clean) +
                  "\nS-records: S2 data, 6 data bytes, addresses 0x010000 to 0x010005");
    EXPECT_FALSE(Inspect(clean).IsDamaged());

    // The bytes 05, 00, 10, AB and CD add up to 0x18D. The complement of the low byte 8D is 72, so
    // the 3A at the end is wrong.
    const auto damaged = Inspect("S1050010ABCD3A\n");
    EXPECT_TRUE(damaged.IsDamaged());
    EXPECT_EQ(damaged.Describe().substr(damaged.Describe().rfind('\n') + 1),
              "S-records, damaged: line 1: checksum is 3A, the line's bytes need 72");

    // Lower-case digits and a closing Ctrl-Z give notes but no damage. The Ctrl-Z counts in the
    // size and the hash: 17 + 19 + 13 + 1 = 50 bytes.
    const std::string noted = "S00600004844521B\nS207010000010203f1\nS804000000FB\n\x1A";
    EXPECT_FALSE(Inspect(noted).IsDamaged());
    EXPECT_EQ(Inspect(noted).Describe(),
              "Size: 50 bytes\nSHA-256: " + Hash(noted) +
                  "\nS-records: S2 data, 3 data bytes, addresses 0x010000 to 0x010002"
                  "\nNote: line 2: lower-case hexadecimal digits"
                  "\nNote: line 4: a Ctrl-Z (0x1A) after the last record, the end-of-file mark of "
                  "DOS");

    // The length is given because the text starts with a null byte, which would otherwise end it.
    // Bytes that are no S-records get a size and a hash but no S-record line.
    const std::string twoBytes("\x00\xFF", 2);
    const auto binary = Inspect(twoBytes);
    EXPECT_FALSE(binary.IsDamaged());
    EXPECT_EQ(binary.Describe(), "Size: 2 bytes\nSHA-256: " + Hash(twoBytes));
}

// S3 records of 32 bytes each up to `size` bytes, then an end record; `damagedLine`, when
// given, has a wrong checksum.
std::string Records(size_t size, size_t damagedLine = 0) {
    std::string text;
    std::vector<uint8_t> data(32);
    // Each address follows the record before it without gap or overlap, so a wrong checksum is the
    // one fault a caller can put in. The loop stops once `size` is reached, so the text with its
    // end record is longer than `size`.
    for (uint32_t record = 0; text.size() < size; ++record) {
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(record * 31 + i);
        }
        std::string line = Record(3, record * 32, data);
        // Lines count from 1, so the default of 0 matches no record. The last digit is swapped for
        // another valid one, which makes the checksum wrong but leaves the line hexadecimal.
        if (record + 1 == damagedLine) {
            line.back() = line.back() == '0' ? '1' : '0';
        }
        text += line + "\r\n";
    }
    return text + Record(7, 0, {}) + "\r\n";
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// What a read of a file gave.
struct Outcome {
    CImageFile::ReadResult result = CImageFile::ReadResult::Failed;
    int error = 0;
    uint64_t size = 0;
    // The last-write time the read gave is the file's, or the read gave none.
    bool bFilesLastWrite = false;
    std::string bytes;
    CImageInspection inspection;

    // Compares each field, so one added later takes part in the comparison of the two readers
    // without further code.
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "result " << static_cast<int>(outcome.result) << ", error " << outcome.error
         << ", size " << outcome.size << ", the file's last write " << outcome.bFilesLastWrite
         << ", " << outcome.bytes.size() << " bytes, inspection:\n"
         << outcome.inspection.Describe();
}

// A read's inspection when it gives none.
CImageInspection Untouched() {
    CImageInspection inspection;
    // No digest can equal this word, so a read that wrote to the inspection shows up in a
    // comparison with it.
    inspection.szSha256 = "untouched";
    return inspection;
}

using Read =
    std::function<CImageFile::ReadResult(CImageFile&, const CImageFile::Allocate&, uint64_t& size,
                                         int64_t& lastWrite, CImageInspection& inspection)>;

Outcome ReadFile(const std::string& path, bool noRoom, const Read& read) {
    CImageFile file;
    EXPECT_EQ(file.Open(path), CImageFile::OpenResult::Opened);
    Outcome outcome;
    outcome.inspection = Untouched();
    std::vector<uint8_t> buffer;
    const auto allocate = [&](uint64_t room) -> uint8_t* {
        // The filler makes room the reader never wrote to differ from content of zeros. With
        // `noRoom` the reader is told that there is no memory.
        buffer.assign(room, 0xEE);
        return noRoom ? nullptr : buffer.data();
    };
    int64_t lastWrite = 0;
    outcome.result = read(file, allocate, outcome.size, lastWrite, outcome.inspection);
    // The error is fetched before the later calls and only for a failed read, as one left over
    // from elsewhere would make equal outcomes differ.
    outcome.error = outcome.result == CImageFile::ReadResult::Failed ? CLastError::Get() : 0;
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Nanoseconds since the epoch for a completed read, 0 for any other result. The stat comes
    // after the read, so it sees the time of the last change made during it.
    outcome.bFilesLastWrite =
        lastWrite == (outcome.result == CImageFile::ReadResult::Read
                          ? info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec
                          : 0);
    // The buffer counts only after a completed read, and then only its first `size` bytes.
    if (outcome.result == CImageFile::ReadResult::Read) {
        outcome.bytes.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(outcome.size));
    }
    return outcome;
}

// The read a load made before: the whole file, then the inspection of its bytes.
CImageFile::ReadResult ReadThenInspect(CImageFile& file, const CImageFile::Allocate& allocate,
                                       uint64_t& size, int64_t& lastWrite,
                                       CImageInspection& inspection) {
    // Holds the pointer that the latest call of `allocate` gave, so the inspection looks at the
    // buffer the read filled.
    uint8_t* bytes = nullptr;
    const CImageFile::ReadResult result =
        file.ReadWhole([&](uint64_t room) { return bytes = allocate(room); }, size, lastWrite);
    if (result == CImageFile::ReadResult::Read) {
        inspection = CImageInspection::Of(bytes, size);
    }
    return result;
}

struct LoadCase {
    const char* name;
    const char* path; // a file of the test's own, with `content`, when null
    std::string content;
    // Runs as read number `read` of the file begins; none when empty.
    std::function<void(const std::string& path, int read)> change;
    CImageFile::ReadResult result;
    bool noRoom = false;
};

void PrintTo(const LoadCase& load, std::ostream* out) {
    *out << load.name;
}

class ReadWholeTest : public testing::TestWithParam<LoadCase> {
protected:
    // Reads a file of its own, made anew, as the case says; false where the case's change
    // cannot be made.
    bool ReadWith(const Read& read, const std::string& name, Outcome& outcome) {
        const LoadCase& param = GetParam();
        const std::string path = param.path ? param.path : m_dir.Write(name, param.content);
        // Lives until the function returns, so the changes can happen throughout the read.
        std::unique_ptr<CChangeOnRead> changer;
        if (param.change) {
            changer = std::make_unique<CChangeOnRead>(path, [&](int n) { param.change(path, n); });
            if (!changer->IsWatching()) {
                return false;
            }
        }
        outcome = ReadFile(path, param.noRoom, read);
        return true;
    }

    CTempDir m_dir;
};

// Each reader gets a newly written file of its own, since a case's change would otherwise carry
// over from the first read to the second.
TEST_P(ReadWholeTest, GivesWhatTheReadThenTheInspectionGave) {
    Outcome before;
    Outcome inspecting;
    if (!ReadWith(ReadThenInspect, "before.mot", before)) {
        GTEST_SKIP() << "holding reads needs CAP_SYS_ADMIN";
    }
    ASSERT_TRUE(ReadWith(CImageInspection::ReadWhole, "inspecting.mot", inspecting));

    EXPECT_EQ(inspecting, before);
    EXPECT_EQ(inspecting.result, GetParam().result);
    EXPECT_TRUE(inspecting.bFilesLastWrite);
    if (inspecting.result == CImageFile::ReadResult::Read) {
        EXPECT_EQ(inspecting.inspection,
                  CImageInspection::Of(reinterpret_cast<const uint8_t*>(inspecting.bytes.data()),
                                       inspecting.bytes.size()));
    } else {
        // A read that does not complete must leave the caller's inspection as it was.
        EXPECT_EQ(inspecting.inspection, Untouched());
    }
}

// Several pieces: the damage lies in the third.
const size_t kLarge = 2 * CImageFile::kPieceSize + 4096;
const size_t kLineInThirdPiece = 2 * CImageFile::kPieceSize / 76 + 20;

INSTANTIATE_TEST_SUITE_P(
    Files, ReadWholeTest,
    testing::Values(
        LoadCase{
            "SRecordsInSeveralPieces", nullptr, Records(kLarge), {}, CImageFile::ReadResult::Read},
        LoadCase{"DamageInALaterPiece",
                 nullptr,
                 Records(kLarge, kLineInThirdPiece),
                 {},
                 CImageFile::ReadResult::Read},
        LoadCase{
            "NotSRecords", nullptr, std::string(kLarge, '\xA5'), {}, CImageFile::ReadResult::Read},
        LoadCase{"Small", nullptr, Records(100), {}, CImageFile::ReadResult::Read},
        LoadCase{"Empty", nullptr, "", {}, CImageFile::ReadResult::Empty},
        LoadCase{"NoRoom", nullptr, Records(100), {}, CImageFile::ReadResult::Failed, true},
        LoadCase{"GrowingDuringTheFirstReadIsReadAgain", nullptr, Records(kLarge),
                 [](const std::string& path, int read) {
                     // The file is longer than two pieces, so a second read takes place while the
                     // first pass is still under way. The result must be a complete read of the
                     // grown file, with its new write time.
                     if (read == 2) {
                         Append(path, "S9030000FC\r\n");
                     }
                 },
                 CImageFile::ReadResult::Read},
        LoadCase{"GrowingOnEveryReadIsRefused", nullptr, Records(100),
                 [](const std::string& path, int) { Append(path, "\n"); },
                 CImageFile::ReadResult::Changed},
        LoadCase{"ProcFileThatReportsNoSize",
                 "/proc/self/environ",
                 "",
                 {},
                 CImageFile::ReadResult::NotFixedSize}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
