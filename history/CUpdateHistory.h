#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The record of each update: one line per update appended to
// $XDG_STATE_HOME/kelnor-firmware-update/history.log (default ~/.local/state/...). A line is
// "key=value" fields separated by spaces, in a fixed order; texts are in double quotes with
// \" \\ \n \r \t and \xNN (control characters and bytes that are not UTF-8) escaped, so an
// odd file name never breaks a line:
//   time=2026-12-16T17:05:09+01:00 result=sent file="/home/ana/k200.mot" size=1048576
//   sha256=... port="usb" target="Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)"
//   sent=1048576 duration=12.345
// A failed update adds error=<code> error_text="..." after its result.
class CUpdateHistory {
public:
    enum class Result { Sent, Failed, Stopped };

    struct Entry {
        std::chrono::system_clock::time_point started;
        Result eResult = Result::Sent;
        // For a failed update: the system error code and its text.
        int nErrorCode = 0;
        std::string szErrorText;
        std::string szFilePath;
        uint64_t nFileSize = 0;
        std::string szSha256;
        // "parallel", "usb" or "serial", and where it leads.
        std::string szPort;
        std::string szTarget;
        uint64_t nBytesSent = 0;
        std::chrono::milliseconds duration{0};
    };

    // Where the history lives; empty when the user has no home folder.
    static std::string FilePath();
    // The entry's line, without its line end.
    static std::string FormatLine(const Entry& entry);
    // Appends the line with one write, so lines of updates that end together never mix;
    // creates the folder (0700) and the file (0600). False when it cannot be written.
    static bool Append(const Entry& entry);
    // A text in double quotes, escaped as the lines are.
    static std::string Quoted(const std::string& text);
};
