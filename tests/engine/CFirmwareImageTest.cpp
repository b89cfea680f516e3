// The image as both front ends load it: read whole, refused with its reason, read again only
// when it is not the content held.

#include "engine/CFirmwareImage.h"
#include "CTempDir.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

using Refusal = CFirmwareImage::Refusal;

std::vector<uint8_t> Held(const CFirmwareImage& image) {
    return {image.Bytes(), image.Bytes() + image.Size()};
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Writes new content and puts the old last-write time back.
void RewriteKeepingTime(const std::string& path, const std::string& text) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class CFirmwareImageTest : public testing::Test {
protected:
    CTempDir m_dir;
    CFirmwareImage m_image;
};

struct RefusalCase {
    const char* name;
    std::string (*make)(const CTempDir& dir);
    Refusal refusal;
    int error;
    const char* text;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusalTest : public CFirmwareImageTest, public testing::WithParamInterface<RefusalCase> {};

// What cannot be sent is refused with its reason; a refusal found before the read keeps the
// bytes held, and the next load reads in full.
TEST_P(RefusalTest, IsRefusedWithItsReasonAndKeepsTheBytesHeld) {
    const std::string held = m_dir.Write("held.bin", "held");
    ASSERT_EQ(m_image.Load(held), Refusal::None);
    const std::string path = GetParam().make(m_dir);

    EXPECT_EQ(m_image.Load(path), GetParam().refusal);

    if (GetParam().error) {
        EXPECT_EQ(m_image.Error(), GetParam().error);
    }
    EXPECT_EQ(CFirmwareImage::RefusalText(GetParam().refusal, m_image.Error()),
              GetParam().text ? GetParam().text : CSystemErrorText::Message(GetParam().error));
    EXPECT_EQ(Held(m_image), Bytes("held"));
    RewriteKeepingTime(held, "HELD");
    EXPECT_EQ(m_image.Load(held), Refusal::None);
    EXPECT_EQ(Held(m_image), Bytes("HELD"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    testing::Values(
        RefusalCase{"Missing", [](const CTempDir& dir) { return dir.File("gone.mot"); },
                    Refusal::CannotOpen, ENOENT, nullptr},
        RefusalCase{"Folder",
                    [](const CTempDir& dir) {
                        std::filesystem::create_directory(dir.File("folder"));
                        return dir.File("folder");
                    },
                    Refusal::CannotOpen, EISDIR, nullptr},
        RefusalCase{"NamedPipe",
                    [](const CTempDir& dir) {
                        mkfifo(dir.File("pipe").c_str(), 0600);
                        return dir.File("pipe");
                    },
                    Refusal::NotRegularFile, 0,
                    "not a regular file (a named pipe, a device or a socket), so it cannot be a "
                    "firmware image."},
        RefusalCase{"Empty", [](const CTempDir& dir) { return dir.Write("empty.mot", ""); },
                    Refusal::Empty, 0,
                    "the file is empty. A firmware image holds at least one byte: check that "
                    "the file was saved or copied completely."}),
    [](const auto& info) { return std::string(info.param.name); });

// Made as it is read: refused whole. What was held goes once room for the new content was
// taken: /sys tells a size, /proc none.
TEST_F(CFirmwareImageTest, PseudoFileIsRefusedWhole) {
    for (const auto& [path, kept] : {std::pair{"/proc/self/environ", true},
                                     std::pair{"/sys/devices/system/cpu/online", false}}) {
        if (!std::filesystem::exists(path)) {
            continue; // no sysfs in this container
        }
        ASSERT_EQ(m_image.Load(m_dir.Write("held.bin", "held")), Refusal::None);

        EXPECT_EQ(m_image.Load(path), Refusal::NotFixedSize) << path;

        EXPECT_EQ(m_image.IsLoaded(), kept) << path;
        EXPECT_EQ(m_image.Size(), kept ? 4u : 0u) << path;
    }
}

// Update loads before every send: the same file, unchanged, is not read again; another file
// with the same last-write time is.
TEST_F(CFirmwareImageTest, ReadsAgainOnlyWhatIsNotTheContentHeld) {
    const std::string first = m_dir.Write("a.mot", "first");
    const std::string second = m_dir.Write("b.mot", "other");
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, second.c_str(), times, 0), 0);
    ASSERT_EQ(m_image.Load(first), Refusal::None);

    RewriteKeepingTime(first, "FIRST");
    EXPECT_EQ(m_image.Load(first), Refusal::None);
    EXPECT_EQ(Held(m_image), Bytes("first"));

    EXPECT_EQ(m_image.Load(second), Refusal::None);
    EXPECT_EQ(Held(m_image), Bytes("other"));
    EXPECT_EQ(m_image.Path(), second);
    EXPECT_EQ(m_image.Inspection().nSize, 5u);
}

} // namespace
