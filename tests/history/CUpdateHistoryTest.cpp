#include "history/CUpdateHistory.h"

#include "CScopedVariable.h"
#include "CTempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

CUpdateHistory::Entry SentEntry() {
    CUpdateHistory::Entry entry;
    // 2026-12-16 16:05:09 UTC.
    entry.started = std::chrono::system_clock::time_point(1797437109s);
    entry.szFilePath = "/home/ana/k200.mot";
    entry.nFileSize = 1048576;
    entry.szSha256 = std::string(64, 'a');
    entry.szPort = "usb";
    entry.szTarget = "Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)";
    entry.nBytesSent = 1048576;
    entry.duration = 12345ms;
    return entry;
}

mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(CUpdateHistoryTest, ALineHoldsEveryFieldInLocalTimeWithItsOffset) {
    const CScopedVariable zone("TZ", "XYZ-1");
    EXPECT_EQ(CUpdateHistory::FormatLine(SentEntry()),
              "time=2026-12-16T17:05:09+01:00 result=sent file=\"/home/ana/k200.mot\" "
              "size=1048576 sha256=" +
                  std::string(64, 'a') +
                  " port=\"usb\" target=\"Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)\" "
                  "sent=1048576 duration=12.345");
}

TEST(CUpdateHistoryTest, FailedAndStoppedUpdatesSayHowTheyEnded) {
    const CScopedVariable zone("TZ", "XYZ+5:30");
    CUpdateHistory::Entry entry = SentEntry();
    entry.eResult = CUpdateHistory::Result::Failed;
    entry.nErrorCode = 5;
    entry.szErrorText = "输入/输出错误";
    entry.nBytesSent = 4096;
    entry.duration = 7ms;
    const std::string failed = CUpdateHistory::FormatLine(entry);
    EXPECT_EQ(failed.substr(0, failed.find(" file=")),
              "time=2026-12-16T10:35:09-05:30 result=failed error=5 error_text=\"输入/输出错误\"");
    EXPECT_NE(failed.find(" sent=4096 duration=0.007"), std::string::npos) << failed;

    entry.eResult = CUpdateHistory::Result::Stopped;
    const std::string stopped = CUpdateHistory::FormatLine(entry);
    EXPECT_EQ(stopped.substr(0, stopped.find(" file=")),
              "time=2026-12-16T10:35:09-05:30 result=stopped");
}

// Whatever a file name holds, the line stays one line that splits into the same fields.
TEST(CUpdateHistoryTest, OddFileNamesAreEscaped) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain name.mot", "\"plain name.mot\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
        {"esc\x1b"
         "[2Jbell\x07"
         "del\x7f",
         "\"esc\\x1B[2Jbell\\x07del\\x7F\""},
        {"größe 固件.mot", "\"größe 固件.mot\""},
        {"latin1 \xe9t\xe9", "\"latin1 \\xE9t\\xE9\""},
        {"overlong \xc0\xaf cut \xe4\xb8", "\"overlong \\xC0\\xAF cut \\xE4\\xB8\""},
        {"surrogate \xed\xa0\x80 c1 \xc2\x85", "\"surrogate \\xED\\xA0\\x80 c1 \\xC2\\x85\""},
        {"beyond \xf4\x90\x80\x80 top \xf4\x8f\xbf\xbf",
         "\"beyond \\xF4\\x90\\x80\\x80 top \xf4\x8f\xbf\xbf\""},
        {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUpdateHistory::Quoted(c.text), c.quoted);
    }
}

class CUpdateHistoryFileTest : public testing::Test {
protected:
    CTempDir m_dir;
};

TEST_F(CUpdateHistoryFileTest, LivesInTheStateFolderOrBelowHome) {
    {
        const CScopedVariable state("XDG_STATE_HOME", "/var/state of ana");
        EXPECT_EQ(CUpdateHistory::FilePath(),
                  "/var/state of ana/kelnor-firmware-update/history.log");
    }
    const CScopedVariable home("HOME", "/home/ana");
    for (const char* state : {"", "relative/state"}) {
        const CScopedVariable unusable("XDG_STATE_HOME", state);
        EXPECT_EQ(CUpdateHistory::FilePath(),
                  "/home/ana/.local/state/kelnor-firmware-update/history.log");
    }
}

TEST_F(CUpdateHistoryFileTest, AppendsWholeLinesToAFolderAndFileOfTheUserAlone) {
    const CScopedVariable state("XDG_STATE_HOME", m_dir.File("new/state"));
    CUpdateHistory::Entry first = SentEntry();
    CUpdateHistory::Entry second = SentEntry();
    second.szFilePath = "/tmp/second\nline.mot";

    ASSERT_TRUE(CUpdateHistory::Append(first));
    ASSERT_TRUE(CUpdateHistory::Append(second));

    const std::string path = CUpdateHistory::FilePath();
    EXPECT_EQ(CTempDir::Read(path),
              CUpdateHistory::FormatLine(first) + "\n" + CUpdateHistory::FormatLine(second) + "\n");
    EXPECT_EQ(Mode(m_dir.File("new/state")), 0700u);
    EXPECT_EQ(Mode(m_dir.File("new/state/kelnor-firmware-update")), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(CUpdateHistoryFileTest, AHistoryThatCannotBeWrittenSaysSo) {
    m_dir.Write("state", "a file where the folder should be");
    const CScopedVariable state("XDG_STATE_HOME", m_dir.File("state"));

    EXPECT_FALSE(CUpdateHistory::Append(SentEntry()));
}

} // namespace
