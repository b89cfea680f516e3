/*
 * Feeds CProgressReport the calls of a send and compares what it writes as plain lines, as a
 * redrawn terminal line and as JSON. Most tests go through CapturedReport, which collects the
 * output in memory and supplies a clock that they move by hand, so rates and times come out exact.
 * A report is given Start first where progress or a closing line is tested, then Update with the
 * bytes sent so far and the printer's status byte, if known. The escaping test also uses a
 * pseudo-terminal.
 */
#include "cli/CProgressReport.h"

#include "CPseudoTerminal.h"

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
    // The stream must be closed before the buffer is freed: fclose still flushes into it and may
    // move it, and the buffer belongs to the caller afterwards.
    ~CapturedReport() {
        std::fclose(m_out);
        std::free(m_text);
    }
    // A copy would close the same stream twice, and its clock would still read the first object's
    // time.
    CapturedReport(const CapturedReport&) = delete;
    CapturedReport& operator=(const CapturedReport&) = delete;

    CProgressReport& operator*() { return m_report; }
    CProgressReport* operator->() { return &m_report; }
    void SecondsLater(int seconds) { m_time += std::chrono::seconds(seconds); }
    // Can be called at any point of a report: the flush brings m_text and m_size up to date. It
    // returns a copy because later writes may move the buffer.
    std::string Text() {
        std::fflush(m_out);
        return std::string(m_text, m_size);
    }

private:
    // The order of the members matters: these two are initialized before open_memstream gets their
    // addresses, and the stream and the time before the report that uses them.
    char* m_text = nullptr;
    size_t m_size = 0;
    FILE* m_out;
    CProgressReport::Clock::time_point m_time;
    CProgressReport m_report;
};

// A send of `total` bytes to a parallel port that the machine names no device for.
CProgressReport::Job JobOf(uint32_t total) {
    // The empty device is the case that JSON shows as null.
    return {"/home/ana/fw.mot", "parallel", "", "lp0", total, "ab"};
}

// Tenths passed between two updates get their lines too, at their marks.
TEST(CProgressReportTest, NotOnATerminalALinePerTenth) {
    CapturedReport report(CProgressReport::Style::Lines);
    report->Start(JobOf(1000));
    // 5% reaches no mark, so this writes nothing, and no status is known yet.
    report->Update(50, std::nullopt);
    // Passes three marks at once: 10% and 20% are written with the bytes at the mark, 30% with the
    // 350 really sent. The same call again adds no line.
    report->Update(350, 0x98);
    report->Update(350, 0x98);
    // Without bit 0x80 the status reads busy, and the seven lines this call adds all carry that
    // newest status.
    report->Update(1000, 0x18);
    report->Done(1000);
    EXPECT_EQ(report.Text(), "Sending /home/ana/fw.mot (1000 bytes, SHA-256 ab) to lp0\n"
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
                             "Sent 1000 bytes in 0.0 s.\n");
}

// Redrawn in place, never wider than the terminal (80 columns where it tells none), and
// only when what it shows changed; a warning gets a line of its own, and the progress goes
// on below it.
TEST(CProgressReportTest, OnATerminalOneLineRedrawn) {
    CapturedReport report(CProgressReport::Style::Terminal);
    report->Start(JobOf(16 << 20));
    // Skips the heading that Start wrote, so that only the redrawn line is compared.
    const size_t started = report.Text().size();
    report.SecondsLater(1);
    // 1 of 16 MiB is 6.25%, shown as 6; at 1 MiB in one second the other 15 MiB need 0:15. The
    // long status leaves the bar only 11 cells, none of them filled yet.
    report->Update(1 << 20, 0x00);
    const std::string drawn = report.Text().substr(started);
    EXPECT_EQ(drawn, "\r[-----------]   6%  1.0 of 16.0 MiB  1.0 MiB/s  0:15 left  offline, busy, "
                     "error\033[K");
    // The carriage return and the three characters of the closing escape sequence take no column,
    // hence the 4. The line fills exactly 79 columns, one less than the terminal's 80.
    EXPECT_LE(drawn.size() - 4, 79u);
    report.SecondsLater(1);
    // The shorter status leaves 25 cells for the bar, 3 of them filled at 12%. The second, equal
    // call must write nothing.
    report->Update(2 << 20, 0x98);
    report->Update(2 << 20, 0x98);
    report->Warn("Careful.");
    // Nothing changed since the last update, yet the line is drawn again, because the warning
    // ended the one before it.
    report->Update(2 << 20, 0x98);
    const std::string again =
        "\r[###----------------------]  12%  2.0 of 16.0 MiB  1.0 MiB/s  0:14 left  online\033[K";
    EXPECT_EQ(report.Text().substr(started + drawn.size()), again + "\nCareful.\n" + again);
}

// The four calls give five objects, since one Update writes the status and the progress
// separately, in that order.
TEST(CProgressReportTest, JsonObjectsOnePerLine) {
    CapturedReport report(CProgressReport::Style::Json);
    report->Start({"/home/ana/fw.mot", "usb", "/dev/usb/lp0", "lp0", 100, "ab"});
    // 0xB8 is the 0x98 of the other tests with bit 0x20 added, which reads as paper end.
    report->Update(40, 0xB8);
    report->Warn("Careful.");
    report->Fail(5, "lp0: Failed");
    std::istringstream lines(report.Text());
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    // Must stop the test on a wrong count, as the checks below index up to 4.
    ASSERT_EQ(objects.size(), 5u) << report.Text();
    EXPECT_EQ(objects[0]["event"].toString(), "start");
    EXPECT_EQ(objects[0]["sha256"].toString(), "ab");
    EXPECT_EQ(objects[0]["file"].toString(), "/home/ana/fw.mot");
    EXPECT_EQ(objects[0]["port"].toString(), "usb");
    EXPECT_EQ(objects[0]["device"].toString(), "/dev/usb/lp0");
    EXPECT_EQ(objects[0]["target"].toString(), "lp0");
    EXPECT_EQ(objects[1]["event"].toString(), "status");
    EXPECT_TRUE(objects[1]["paperEnd"].toBool());
    EXPECT_EQ(objects[2]["event"].toString(), "progress");
    EXPECT_EQ(objects[2]["percent"].toInt(), 40);
    EXPECT_EQ(objects[3]["event"].toString(), "warning");
    EXPECT_EQ(objects[4]["event"].toString(), "error");
    EXPECT_EQ(objects[4]["code"].toInt(), 5);
    EXPECT_EQ(objects[4]["text"].toString(), "lp0: Failed");
}

// A script can tell a failure of the system by its name, whatever the language of the text.
TEST(CProgressReportTest, JsonErrorsNameTheSystemError) {
    CapturedReport report(CProgressReport::Style::Json);
    // The first number is the report's own code; the errno name comes from the last argument. The
    // second call leaves that out and gets null.
    report->Fail(5, "lp0: Failed with error 5: Input/output error", EIO);
    report->Fail(6, "lp0: the update was stopped");
    std::istringstream lines(report.Text());
    std::string failed;
    std::string stopped;
    std::getline(lines, failed);
    std::getline(lines, stopped);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(failed))["errno"].toString(), "EIO")
        << failed;
    // isNull is false for a missing key, so the field has to be there and hold null.
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(stopped))["errno"].isNull())
        << stopped;
}

// A person reads a terminal: there what comes from outside is escaped, in the report's own
// lines and in the texts it is given. A script reads a file or JSON, and gets it exact.
TEST(CProgressReportTest, OutsideTextIsEscapedOnATerminalOnly) {
    const std::string name = "/fw/ansi\x1B]0;pwned\x07.bin";
    const std::string escaped = "\"/fw/ansi\\x1B]0;pwned\\x07.bin\"";
    CPseudoTerminal terminal;
    CProgressReport onTerminal(CProgressReport::Style::Terminal, terminal.Stream(),
                               terminal.Stream());
    EXPECT_EQ(onTerminal.Shown().Of(name), escaped);
    // The target has the name inside a longer text: the whole text gets one pair of quotes, not
    // the name alone.
    onTerminal.Start({name, "parallel", "", "Printer simulator, capture file " + name, 10, "ab"});
    EXPECT_TRUE(terminal.WaitFor("Sending " + escaped +
                                     " (10 bytes, SHA-256 ab) to \"Printer "
                                     "simulator, capture file /fw/ansi\\x1B]0;pwned\\x07.bin\"\n",
                                 std::chrono::seconds(10)))
        << terminal.Shown();

    CapturedReport inFile(CProgressReport::Style::Lines);
    EXPECT_EQ(inFile->Shown().Of(name), name);
    inFile->Start({name, "parallel", "", "lp0", 10, "ab"});
    EXPECT_EQ(inFile.Text(), "Sending " + name + " (10 bytes, SHA-256 ab) to lp0\n");

    // Writes to the same terminal, so it is the style that decides here: JSON stays exact even
    // there.
    const CProgressReport json(CProgressReport::Style::Json, terminal.Stream(), terminal.Stream());
    EXPECT_EQ(json.Shown().Of(name), name);
}

// The time taken and the average rate close a send; without time passed there is no rate.
TEST(CProgressReportTest, ClosingLineTellsTimeTakenAndAverageRate) {
    // 8192 bytes in 4 s are 2048 a second, shown as 2 KiB/s; 65 MiB in 65 s give 1.0 MiB/s, with
    // the time as 1:05 instead of seconds.
    const struct {
        int seconds;
        uint32_t sent;
        const char* line;
    } cases[] = {
        {2, 1000, "Sent 1000 bytes in 2.0 s, 500 bytes/s on average.\n"},
        {4, 8192, "Sent 8192 bytes in 4.0 s, 2 KiB/s on average.\n"},
        {65, 65 << 20, "Sent 68157440 bytes in 1:05, 1.0 MiB/s on average.\n"},
        {0, 10, "Sent 10 bytes in 0.0 s.\n"},
    };
    for (const auto& [seconds, sent, line] : cases) {
        CapturedReport report(CProgressReport::Style::Lines);
        // The total is far above what any case sends, so the closing line must take its count from
        // Done.
        report->Start(JobOf(UINT32_MAX));
        const size_t started = report.Text().size();
        report.SecondsLater(seconds);
        report->Done(sent);
        EXPECT_EQ(report.Text().substr(started), line);
    }
}

// The line redrawn in place is ended first, so the closing line stands on its own.
TEST(CProgressReportTest, OnATerminalTheClosingLineFollowsTheBar) {
    CapturedReport report(CProgressReport::Style::Terminal);
    report->Start(JobOf(2048));
    report.SecondsLater(1);
    report->Update(2048, 0x98);
    report->Done(2048);
    const std::string text = report.Text();
    // Erasing to the end of the line leaves the cursor behind the bar, so the line break has to
    // come before the closing text.
    EXPECT_TRUE(text.ends_with("online\033[K\nSent 2048 bytes in 1.0 s, 2 KiB/s on average.\n"))
        << text;
}

TEST(CProgressReportTest, JsonStartAndDoneCarryWhatScriptsCompare) {
    const struct {
        int seconds;
        double duration;
        // 1000 bytes in 4 s are 250 a second. Without time passed the key is left out altogether,
        // unlike the unknown device, which is written as null.
        std::optional<double> bytesPerSecond;
    } cases[] = {{4, 4.0, 250.0}, {0, 0.0, std::nullopt}};
    for (const auto& [seconds, duration, bytesPerSecond] : cases) {
        CapturedReport report(CProgressReport::Style::Json);
        report->Start(JobOf(1000));
        report.SecondsLater(seconds);
        report->Done(1000);
        std::istringstream lines(report.Text());
        std::string start;
        std::string done;
        std::getline(lines, start);
        std::getline(lines, done);
        const QJsonObject startObject =
            QJsonDocument::fromJson(QByteArray::fromStdString(start)).object();
        EXPECT_EQ(startObject["port"].toString(), "parallel");
        EXPECT_TRUE(startObject["device"].isNull()) << start;
        const QJsonObject doneObject =
            QJsonDocument::fromJson(QByteArray::fromStdString(done)).object();
        EXPECT_EQ(doneObject["event"].toString(), "done") << done;
        EXPECT_EQ(doneObject["sent"].toInteger(), 1000);
        EXPECT_EQ(doneObject["code"].toInt(), 0);
        // The default of -1 makes a missing duration fail, which would otherwise read as 0 and
        // pass the second case.
        EXPECT_DOUBLE_EQ(doneObject["duration"].toDouble(-1), duration) << done;
        EXPECT_EQ(doneObject.contains("bytesPerSecond"), bytesPerSecond.has_value()) << done;
        if (bytesPerSecond) {
            EXPECT_DOUBLE_EQ(doneObject["bytesPerSecond"].toDouble(), *bytesPerSecond) << done;
        }
    }
}

} // namespace
