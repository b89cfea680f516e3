#include "cli/CProgressReport.h"

#include "cli/CJsonText.h"
#include "engine/CPrinterStatus.h"

#include <QJsonObject>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kShortestBar = 8;
constexpr size_t kDefaultColumns = 80;
constexpr double kMiB = 1024.0 * 1024.0;

// Formats with one or two numbers work too, since snprintf ignores surplus arguments.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

size_t TerminalColumns(FILE* out) {
    winsize size{};
    // The call fails when `out` is not a terminal, and a terminal may report 0 columns; both give
    // the default.
    return ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                         : kDefaultColumns;
}

// "1:05" or "1:02:05".
std::string Duration(double seconds) {
    // Rounding once, before the split, keeps the parts consistent: 3599.6 seconds becomes 3600 and
    // shows as 1:00:00, not 59:60.
    const auto whole = static_cast<long long>(std::llround(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

// "12.3 s" within a minute, where whole seconds would say too little, then "1:05".
std::string Elapsed(double seconds) {
    return seconds < 59.95 ? Format("%.1f s", seconds) : Duration(seconds);
}

std::string Rate(double bytesPerSecond) {
    if (bytesPerSecond >= kMiB) {
        return Format("%.1f MiB/s", bytesPerSecond / kMiB);
    }
    return bytesPerSecond >= 1024 ? Format("%.0f KiB/s", bytesPerSecond / 1024)
                                  : Format("%.0f bytes/s", bytesPerSecond);
}

std::string StatusWords(std::optional<uint8_t> status) {
    return status ? CPrinterStatus(*status).Words() : std::string("no status yet");
}

QJsonObject StatusObject(uint8_t byte) {
    const CPrinterStatus status(byte);
    return {{"event", "status"},
            {"byte", byte},
            {"online", status.IsOnline()},
            {"busy", status.IsBusy()},
            {"paperEnd", status.IsPaperEnd()},
            {"error", status.HasError()}};
}

} // namespace

CProgressReport::CProgressReport(Style style, FILE* out, FILE* err, Now now)
    : m_style(style), m_now(std::move(now)), m_out(out), m_err(style == Style::Json ? out : err) {}

CProgressReport::Style CProgressReport::StyleFor(bool json, FILE* out) {
    if (json) {
        return Style::Json;
    }
    // A pipe or a file gets plain lines, as redrawing would fill it with carriage returns and
    // escape sequences.
    return isatty(fileno(out)) ? Style::Terminal : Style::Lines;
}

CShownText CProgressReport::Shown() const {
    return m_style == Style::Json ? CShownText::Exact() : CShownText::For(m_err);
}

void CProgressReport::Start(const Job& job) {
    m_total = job.nTotal;
    m_started = m_now();
    if (m_style == Style::Json) {
        Json(CJsonText::Line({{"event", "start"},
                              {"file", CJsonText::Text(job.szFile)},
                              {"port", CJsonText::Text(job.szPort)},
                              {"device", CJsonText::TextOrNull(job.szDevice)},
                              {"target", CJsonText::Text(job.szTarget)},
                              {"total", static_cast<qint64>(job.nTotal)},
                              {"sha256", CJsonText::Text(job.szSha256)}}));
        return;
    }
    const CShownText shown = CShownText::For(m_out);
    std::fprintf(m_out, "Sending %s (%" PRIu32 " bytes, SHA-256 %s) to %s\n",
                 shown.Of(job.szFile).c_str(), job.nTotal, job.szSha256.c_str(),
                 shown.Of(job.szTarget).c_str());
    std::fflush(m_out);
}

void CProgressReport::Update(uint32_t sent, std::optional<uint8_t> status) {
    switch (m_style) {
    case Style::Terminal:
        Redraw(sent, status);
        break;
    case Style::Lines:
        PrintTenth(sent, status);
        break;
    case Style::Json:
        PrintJsonProgress(sent, status);
        break;
    }
}

unsigned CProgressReport::Percent(uint32_t sent) const {
    // A total of 0 counts as complete, which also avoids dividing by zero. The product needs 64
    // bits: 50,000,000 bytes times 100 no longer fits in 32. Division rounds down, so 100 appears
    // only once everything is sent.
    return m_total == 0 ? 100 : static_cast<unsigned>(uint64_t{sent} * 100 / m_total);
}

double CProgressReport::SecondsSinceStart() const {
    return std::chrono::duration<double>(m_now() - m_started).count();
}

double CProgressReport::BytesPerSecond(uint32_t sent) const {
    const double seconds = SecondsSinceStart();
    return seconds > 0 ? sent / seconds : 0;
}

// The line must never wrap, or the carriage return would redraw only its last part: the
// bar gives way first, then the end of the line.
void CProgressReport::Redraw(uint32_t sent, std::optional<uint8_t> status) {
    const unsigned percent = Percent(sent);
    const double rate = BytesPerSecond(sent);
    std::string text = Format("%3.0f%%  %.1f of %.1f MiB  ", percent, sent / kMiB, m_total / kMiB);
    text += Rate(rate) + "  ";
    text += rate > 0 ? Duration((m_total - sent) / rate) + " left" : std::string("-:-- left");
    text += "  " + StatusWords(status);
    const size_t columns = TerminalColumns(m_out) - 1;
    const size_t room = columns > text.size() + 3 ? columns - text.size() - 3 : 0;
    const size_t barWidth = std::min(kBarWidth, room);
    std::string line = text;
    if (barWidth >= kShortestBar) {
        const size_t filled = percent * barWidth / 100;
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] " + text;
    }
    line.resize(std::min(line.size(), columns));
    if (line == m_lastLine) {
        return;
    }
    m_lastLine = line;
    // Carriage return, then clear to the end of the line: a shorter line leaves nothing.
    std::fprintf(m_out, "\r%s\033[K", line.c_str());
    std::fflush(m_out);
    m_bLineOpen = true;
}

// Each tenth gets its line, also those passed between two calls: the line of a tenth passed
// tells the bytes at its mark.
void CProgressReport::PrintTenth(uint32_t sent, std::optional<uint8_t> status) {
    const int tenth = static_cast<int>(Percent(sent) / 10);
    const std::string words = StatusWords(status);
    for (int passed = m_lastTenth + 1; passed <= tenth; ++passed) {
        const uint64_t mark = passed == tenth ? sent : uint64_t{m_total} * passed / 10;
        std::fprintf(m_out, "%3d%%  %" PRIu64 " of %" PRIu32 " bytes  %s\n", passed * 10, mark,
                     m_total, words.c_str());
    }
    if (tenth > m_lastTenth) {
        m_lastTenth = tenth;
        std::fflush(m_out);
    }
}

void CProgressReport::PrintJsonProgress(uint32_t sent, std::optional<uint8_t> status) {
    if (status && status != m_lastStatus) {
        m_lastStatus = status;
        Json(CJsonText::Line(StatusObject(*status)));
    }
    if (sent == m_lastSent) {
        return;
    }
    m_lastSent = sent;
    const double rate = BytesPerSecond(sent);
    QJsonObject progress{{"event", "progress"},
                         {"sent", static_cast<qint64>(sent)},
                         {"total", static_cast<qint64>(m_total)},
                         {"percent", static_cast<int>(Percent(sent))},
                         {"bytesPerSecond", std::round(rate)}};
    if (rate > 0) {
        progress.insert("secondsLeft", std::round((m_total - sent) / rate));
    }
    Json(CJsonText::Line(progress));
}

void CProgressReport::Warn(const std::string& text) {
    if (m_style == Style::Json) {
        Json(CJsonText::Line({{"event", "warning"}, {"text", CJsonText::Text(text)}}));
        return;
    }
    EndLine();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

// No rate when no time has passed: it would be infinite.
void CProgressReport::Done(uint32_t sent) {
    const double seconds = std::max(SecondsSinceStart(), 0.0);
    const double rate = BytesPerSecond(sent);
    if (m_style == Style::Json) {
        QJsonObject done{{"event", "done"},
                         {"sent", static_cast<qint64>(sent)},
                         {"duration", std::round(seconds * 1000) / 1000}};
        if (rate > 0) {
            done.insert("bytesPerSecond", std::round(rate));
        }
        done.insert("code", 0);
        Json(CJsonText::Line(done));
        return;
    }
    std::string line = "Sent " + std::to_string(sent) + " bytes in " + Elapsed(seconds);
    if (rate > 0) {
        line += ", " + Rate(rate) + " on average";
    }
    EndLine();
    std::fprintf(m_out, "%s.\n", line.c_str());
    std::fflush(m_out);
}

void CProgressReport::Fail(int exitCode, const std::string& text, int systemError,
                           const QJsonObject& more) {
    if (m_style == Style::Json) {
        QJsonObject error{{"event", "error"},
                          {"code", exitCode},
                          {"text", CJsonText::Text(text)},
                          {"errno", CJsonText::ErrorName(systemError)}};
        for (auto field = more.begin(); field != more.end(); ++field) {
            error.insert(field.key(), field.value());
        }
        Json(CJsonText::Line(error));
        return;
    }
    EndLine();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

// The next redraw starts a new line, even when it shows what the last one did.
void CProgressReport::EndLine() {
    if (m_bLineOpen) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_bLineOpen = false;
        m_lastLine.clear();
    }
}

// Compact objects contain no line breaks, so a reader can parse line by line, and the flush
// delivers each event at once even through a pipe.
void CProgressReport::Json(const std::string& object) {
    std::fprintf(m_out, "%s\n", object.c_str());
    std::fflush(m_out);
}
