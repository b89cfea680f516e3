#pragma once

#include "cli/CShownText.h"

#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// What a command-line send tells while it runs: on a terminal one line redrawn in place,
// elsewhere a line per tenth sent, or with --json one JSON object per line. The caller
// calls Update at most ten times a second.
class CProgressReport {
public:
    enum class Style { Terminal, Lines, Json };

    // What a send is about, as its history line has it.
    struct Job {
        // Absolute.
        std::string szFile;
        // "parallel" or "usb".
        std::string szPort;
        // "/dev/parportN" or "/dev/usb/lpN"; empty when the port names none.
        std::string szDevice;
        std::string szTarget;
        uint32_t nTotal = 0;
        std::string szSha256;
    };
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Errors and warnings go to `err` except in Json style, where everything goes to `out`.
    // `now` tells the time for the rate (test seam).
    CProgressReport(Style style, FILE* out, FILE* err, Now now = &Clock::now);

    // The style for the standard output as it is: a terminal or not, JSON when asked for.
    static Style StyleFor(bool json, FILE* out);

    // How the texts given to Warn and Fail must show what they quote from outside the program.
    CShownText Shown() const;

    void Start(const Job& job);
    // `status` is the printer's last status byte, when it has answered.
    void Update(uint32_t sent, std::optional<uint8_t> status);
    void Warn(const std::string& text);
    // With the time since Start and the average rate.
    void Done(uint32_t sent);
    // The run ends with `exitCode` for the reason in `text`, a system error when
    // `systemError` is not 0. `more` adds fields to the JSON object, such as the printers to
    // choose from.
    void Fail(int exitCode, const std::string& text, int systemError = 0,
              const QJsonObject& more = {});

private:
    void Redraw(uint32_t sent, std::optional<uint8_t> status);
    void PrintTenth(uint32_t sent, std::optional<uint8_t> status);
    void PrintJsonProgress(uint32_t sent, std::optional<uint8_t> status);
    // Ends a line redrawn in place, so that what follows starts on a line of its own.
    void EndLine();
    double SecondsSinceStart() const;
    double BytesPerSecond(uint32_t sent) const;
    unsigned Percent(uint32_t sent) const;
    void Json(const std::string& object);

    Style m_style;
    Now m_now;
    FILE* m_out;
    FILE* m_err;
    uint32_t m_total = 0;
    Clock::time_point m_started;
    bool m_bLineOpen = false;
    std::string m_lastLine;
    int m_lastTenth = 0;
    std::optional<uint8_t> m_lastStatus;
    uint32_t m_lastSent = UINT32_MAX;
};
