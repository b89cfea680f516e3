#include "platform/CImageFile.h"
#include "CChangeOnRead.h"
#include "CTempDir.h"
#include "platform/CLastError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Result = CImageFile::ReadResult;

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

int64_t ChangeTime(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// New bytes of the same length, the last-write time put back: only the change time tells.
// The kernel's clock for file times is coarse, so the times are put back until the change
// time has moved past the one before.
void RewriteKeepingSizeAndTime(const std::string& path, const std::string& text) {
    // The old times are taken before the write, since both the loop's end and the restored
    // last-write time depend on them.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The write does not shorten the file, so the new text must be as long as the old one.
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
    const int64_t changedBefore =
        static_cast<int64_t>(before.st_ctim.tv_sec) * 1'000'000'000 + before.st_ctim.tv_nsec;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Each utimensat call also sets the change time to the kernel's current file clock, so
    // repeating it is enough to move that time on.
    do {
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    } while (ChangeTime(path) == changedBefore);
}

// Runs as read number `read` of the file begins.
using Change = std::function<void(const std::string& path, int read)>;

// The file a case reads: a file of the test's own, with `content`, unless `path` names one.
// `change`, when given, runs as each read of it begins.
class CaseFileTest {
protected:
    // Empty when the case can run here; else why not.
    std::string Prepare(const char* path, const std::string& content, const Change& change) {
        if (path && !std::filesystem::exists(path)) {
            return std::string(path) + " is not there (no sysfs in this container)";
        }
        m_path = path ? path : m_dir.Write("image.mot", content);
        if (change) {
            m_changer = std::make_unique<CChangeOnRead>(
                m_path, [this, change](int read) { change(m_path, read); });
            if (!m_changer->IsWatching()) {
                return "holding reads needs CAP_SYS_ADMIN";
            }
        }
        return {};
    }
    void StopChanging() { m_changer.reset(); }

    std::string m_path;

private:
    CTempDir m_dir;
    std::unique_ptr<CChangeOnRead> m_changer;
};

struct ReadCase {
    const char* name;
    const char* path;
    std::string content;
    Change change;
    Result result;
    std::string bytes; // what a Read gave
};

void PrintTo(const ReadCase& read, std::ostream* out) {
    *out << read.name;
}

class ReadWholeTest : public CaseFileTest, public testing::TestWithParam<ReadCase> {};

TEST_P(ReadWholeTest, GivesTheFileAsItStoodOrSaysWhyNot) {
    const ReadCase& param = GetParam();
    if (const std::string whyNot = Prepare(param.path, param.content, param.change);
        !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    const std::string& path = m_path;
    CImageFile file;
    ASSERT_EQ(file.Open(path), CImageFile::OpenResult::Opened);
    std::vector<uint8_t> buffer;
    uint64_t size = 0;
    int64_t lastWrite = 0;

    const Result result = file.ReadWhole(
        [&](uint64_t room) {
            buffer.assign(room, 0);
            return buffer.data();
        },
        size, lastWrite);
    StopChanging();

    EXPECT_EQ(result, param.result);
    if (result == Result::Read) {
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size)),
                  param.bytes);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(lastWrite, info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec);
    }
}

// Files under /proc report a size of 0 though they hold bytes, and files under /sys report more
// than a read gives. Neither may pass for an empty file or for one that is changing.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadWholeTest,
    testing::Values(
        ReadCase{"WholeFile", nullptr, "firmware", {}, Result::Read, "firmware"},
        ReadCase{"Empty", nullptr, "", {}, Result::Empty, ""},
        ReadCase{"GrowingDuringTheFirstReadIsReadAgain", nullptr, "firm",
                 [](const std::string& path, int read) {
                     if (read == 1) {
                         Append(path, "ware");
                     }
                 },
                 Result::Read, "firmware"},
        ReadCase{"GrowingOnEveryReadIsRefused", nullptr, "firm",
                 [](const std::string& path, int) { Append(path, "x"); }, Result::Changed, ""},
        ReadCase{"RewrittenAfterItsBytesWereReadIsReadAgain", nullptr, "first",
                 [](const std::string& path, int read) {
                     // Both texts have five bytes and the last-write time is put back, so neither
                     // size nor time gives this change away.
                     if (read == 2) {
                         RewriteKeepingSizeAndTime(path, "other");
                     }
                 },
                 Result::Read, "other"},
        ReadCase{
            "ProcFileThatReportsNoSize", "/proc/self/environ", "", {}, Result::NotFixedSize, ""},
        ReadCase{"SysFileShorterThanItsSize",
                 "/sys/devices/system/cpu/online",
                 "",
                 {},
                 Result::NotFixedSize,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes down what a read tells it, and keeps the bytes as they were when they arrived.
class CLoggingFollower final : public CImageFile::Follower {
public:
    void Begin(const uint8_t* bytes, uint64_t size) override {
        m_bytes = bytes;
        seen.clear();
        log.push_back("begin " + std::to_string(size));
    }
    void Arrived(uint64_t count) override {
        seen.append(m_bytes + seen.size(), m_bytes + count);
        log.push_back("arrived " + std::to_string(count));
    }
    void End(bool whole) override { log.push_back(whole ? "end whole" : "end dropped"); }

    std::vector<std::string> log;
    std::string seen;

private:
    const uint8_t* m_bytes = nullptr;
};

struct FollowCase {
    const char* name;
    const char* path;
    std::string content;
    Change change;
    bool noRoom;
    Result result;
    std::vector<std::string> log;
};

void PrintTo(const FollowCase& follow, std::ostream* out) {
    *out << follow.name;
}

class FollowedReadTest : public CaseFileTest, public testing::TestWithParam<FollowCase> {};

TEST_P(FollowedReadTest, TellsEachPieceAsItArrivesAndEachReadsEnd) {
    const FollowCase& param = GetParam();
    if (const std::string whyNot = Prepare(param.path, param.content, param.change);
        !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    const std::string& path = m_path;
    CImageFile file;
    ASSERT_EQ(file.Open(path), CImageFile::OpenResult::Opened);
    CLoggingFollower follower;
    std::vector<uint8_t> buffer;
    uint64_t size = 0;
    int64_t lastWrite = 0;

    const Result result = file.ReadWhole(
        [&](uint64_t room) -> uint8_t* {
            follower.log.push_back("room " + std::to_string(room));
            buffer.assign(room, 0);
            return param.noRoom ? nullptr : buffer.data();
        },
        size, lastWrite, follower);
    StopChanging();

    EXPECT_EQ(result, param.result);
    EXPECT_EQ(follower.log, param.log);
    if (result == Result::Read) {
        EXPECT_EQ(follower.seen, CTempDir::Read(path));
    }
}

const uint64_t kPiece = CImageFile::kPieceSize;

INSTANTIATE_TEST_SUITE_P(
    Files, FollowedReadTest,
    testing::Values(
        FollowCase{"SeveralPieces",
                   nullptr,
                   std::string(2 * kPiece + 10, 'x'),
                   {},
                   false,
                   Result::Read,
                   {"room " + std::to_string(2 * kPiece + 10),
                    "begin " + std::to_string(2 * kPiece + 10), "arrived " + std::to_string(kPiece),
                    "arrived " + std::to_string(2 * kPiece),
                    "arrived " + std::to_string(2 * kPiece + 10), "end whole"}},
        FollowCase{"GrowingDuringTheFirstReadIsDroppedAndReadAgain",
                   nullptr,
                   "firm",
                   [](const std::string& path, int read) {
                       if (read == 1) {
                           Append(path, "ware");
                       }
                   },
                   false,
                   Result::Read,
                   {"room 4", "begin 4", "arrived 4", "end dropped", "room 8", "begin 8",
                    "arrived 8", "end whole"}},
        FollowCase{"Empty", nullptr, "", {}, false, Result::Empty, {"begin 0", "end dropped"}},
        FollowCase{"NoRoom", nullptr, "firmware", {}, true, Result::Failed, {"room 8"}},
        FollowCase{"ProcFileThatReportsNoSize",
                   "/proc/self/environ",
                   "",
                   {},
                   false,
                   Result::NotFixedSize,
                   {"begin 0", "end dropped"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CImageFileTest, FourGibibytesAreTooLargeAndNeverAskForRoom) {
    const CTempDir dir;
    const std::string path = dir.Write("huge.mot", "");
    // Makes a sparse file of 4294967296 bytes, one more than 32 bits can count, without filling
    // the disk.
    ASSERT_EQ(truncate(path.c_str(), 4LL << 30), 0);
    CImageFile file;
    ASSERT_EQ(file.Open(path), CImageFile::OpenResult::Opened);
    bool asked = false;
    uint64_t size = 0;
    int64_t lastWrite = 0;

    EXPECT_EQ(file.ReadWhole(
                  [&](uint64_t) {
                      asked = true;
                      return nullptr;
                  },
                  size, lastWrite),
              Result::TooLarge);

    EXPECT_FALSE(asked);
}

TEST(CImageFileTest, NoRoomFailsWithOutOfMemory) {
    const CTempDir dir;
    CImageFile file;
    ASSERT_EQ(file.Open(dir.Write("a.mot", "firmware")), CImageFile::OpenResult::Opened);
    uint64_t size = 0;
    int64_t lastWrite = 0;

    // The callback sets no error itself, so ENOMEM has to come from the read.
    EXPECT_EQ(file.ReadWhole([](uint64_t) { return nullptr; }, size, lastWrite), Result::Failed);

    EXPECT_EQ(CLastError::Get(), ENOMEM);
}

} // namespace
