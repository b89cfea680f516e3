#include "cli/CProgressReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// What a report writes, read back once it is closed.
class CapturedReport {
public:
    // The report's clock stands still until the test moves it on.
    explicit CapturedReport(CProgressReport::Style style)
        : m_out(open_memstream(&m_text, &m_size)),
          m_report(style, m_out, m_out, [this] { return m_time; }) {}
    ~CapturedReport() {
        std::fclose(m_out);
        std::free(m_text);
    }
    CapturedReport(const CapturedReport&) = delete;
    CapturedReport& operator=(const CapturedReport&) = delete;

    CProgressReport& operator*() { return m_report; }
    CProgressReport* operator->() { return &m_report; }
    void SecondsLater(int seconds) { m_time += std::chrono::seconds(seconds); }
    std::string Text() {
        std::fflush(m_out);
        return std::string(m_text, m_size);
    }

private:
    char* m_text = nullptr;
    size_t m_size = 0;
    FILE* m_out;
    CProgressReport::Clock::time_point m_time;
    CProgressReport m_report;
};

// Tenths passed between two updates get their lines too, at their marks.
TEST(CProgressReportTest, NotOnATerminalALinePerTenth) {
    CapturedReport report(CProgressReport::Style::Lines);
    report->Start("fw.mot", "lp0", 1000, "ab");
    report->Update(50, std::nullopt);
    report->Update(350, 0x98);
    report->Update(350, 0x98);
    report->Update(1000, 0x18);
    report->Done(1000);
    EXPECT_EQ(report.Text(), "Sending fw.mot (1000 bytes, SHA-256 ab) to lp0\n"
                             " 10%  100 of 1000 bytes  online\n"
                             " 20%  200 of 1000 bytes  online\n"
                             " 30%  350 of 1000 bytes  online\n"
                             " 40%  400 of 1000 bytes  online, busy\n"
                             " 50%  500 of 1000 bytes  online, busy\n"
                             " 60%  600 of 1000 bytes  online, busy\n"
                             " 70%  700 of 1000 bytes  online, busy\n"
                             " 80%  800 of 1000 bytes  online, busy\n"
                             " 90%  900 of 1000 bytes  online, busy\n"
                             "100%  1000 of 1000 bytes  online, busy\n"
                             "Sent 1000 bytes.\n");
}

// Redrawn in place, never wider than the terminal (80 columns where it tells none), and
// only when what it shows changed; a warning gets a line of its own, and the progress goes
// on below it.
TEST(CProgressReportTest, OnATerminalOneLineRedrawn) {
    CapturedReport report(CProgressReport::Style::Terminal);
    report->Start("fw.mot", "lp0", 16 << 20, "ab");
    const size_t started = report.Text().size();
    report.SecondsLater(1);
    report->Update(1 << 20, 0x00);
    const std::string drawn = report.Text().substr(started);
    EXPECT_EQ(drawn, "\r[-----------]   6%  1.0 of 16.0 MiB  1.0 MiB/s  0:15 left  offline, busy, "
                     "error\033[K");
    EXPECT_LE(drawn.size() - 4, 79u);
    report.SecondsLater(1);
    report->Update(2 << 20, 0x98);
    report->Update(2 << 20, 0x98);
    report->Warn("Careful.");
    report->Update(2 << 20, 0x98);
    const std::string again =
        "\r[###----------------------]  12%  2.0 of 16.0 MiB  1.0 MiB/s  0:14 left  online\033[K";
    EXPECT_EQ(report.Text().substr(started + drawn.size()), again + "\nCareful.\n" + again);
}

TEST(CProgressReportTest, JsonObjectsOnePerLine) {
    CapturedReport report(CProgressReport::Style::Json);
    report->Start("fw.mot", "lp0", 100, "ab");
    report->Update(40, 0xB8);
    report->Warn("Careful.");
    report->Fail(5, "lp0: Failed");
    std::istringstream lines(report.Text());
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    ASSERT_EQ(objects.size(), 5u) << report.Text();
    EXPECT_EQ(objects[0]["event"].toString(), "start");
    EXPECT_EQ(objects[0]["sha256"].toString(), "ab");
    EXPECT_EQ(objects[1]["event"].toString(), "status");
    EXPECT_TRUE(objects[1]["paperEnd"].toBool());
    EXPECT_EQ(objects[2]["event"].toString(), "progress");
    EXPECT_EQ(objects[2]["percent"].toInt(), 40);
    EXPECT_EQ(objects[3]["event"].toString(), "warning");
    EXPECT_EQ(objects[4]["event"].toString(), "error");
    EXPECT_EQ(objects[4]["code"].toInt(), 5);
    EXPECT_EQ(objects[4]["text"].toString(), "lp0: Failed");
}

} // namespace
