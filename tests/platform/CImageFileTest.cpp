/*
 * Checks that a whole-file read gives one consistent state of the file or a result that says why
 * it cannot. The table drives ReadWhole over ordinary files, over files that a CChangeOnRead
 * alters as a given read begins, and over kernel files whose reported size is not what a read
 * gives. The caller supplies the memory through a callback, and two separate tests cover when that
 * callback is left alone and what happens when it has no memory to give.
 */
#include "platform/CImageFile.h"
#include "CChangeOnRead.h"
#include "CTempDir.h"
#include "platform/CLastError.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct ReadCase {
    const char* name;
    const char* path; // a file of the test's own, with `content`, when null
    std::string content;
    // Runs as read number `read` of the file begins; none when empty.
    std::function<void(const std::string& path, int read)> change;
    Result result;
    std::string bytes; // what a Read gave
};

void PrintTo(const ReadCase& read, std::ostream* out) {
    *out << read.name;
}

class ReadWholeTest : public testing::TestWithParam<ReadCase> {
protected:
    CTempDir m_dir;
};

TEST_P(ReadWholeTest, GivesTheFileAsItStoodOrSaysWhyNot) {
    const ReadCase& param = GetParam();
    const std::string path = param.path ? param.path : m_dir.Write("image.mot", param.content);
    std::unique_ptr<CChangeOnRead> changer;
    if (param.change) {
        changer =
            std::make_unique<CChangeOnRead>(path, [&](int read) { param.change(path, read); });
        // Cases without a change still run where the watch is not permitted; only those that need
        // it are skipped.
        if (!changer->IsWatching()) {
            GTEST_SKIP() << "holding reads needs CAP_SYS_ADMIN";
        }
    }
    CImageFile file;
    ASSERT_EQ(file.Open(path), CImageFile::OpenResult::Opened);
    std::vector<uint8_t> buffer;
    uint64_t size = 0;
    int64_t lastWrite = 0;

    const Result result = file.ReadWhole(
        [&](uint64_t room) {
            // Starts from zeros on every call, so bytes of an earlier attempt cannot pass for
            // bytes of the last one.
            buffer.assign(room, 0);
            return buffer.data();
        },
        size, lastWrite);
    // Ends the watch before the checks, so no further change runs while the result is compared
    // with the file.
    changer.reset();

    EXPECT_EQ(result, param.result);
    if (result == Result::Read) {
        // The buffer may be larger than the file, so only the first `size` bytes count.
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
