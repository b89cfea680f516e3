#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The record of each update: one line per update appended to
// $XDG_STATE_HOME/kelnor-firmware-update/history.log (default ~/.local/state/...). A line is
// "key=value" fields separated by spaces, in a fixed order; texts are in double quotes with
// \" \\ \n \r \t escaped, and \xNN for each byte of other control characters (C0, DEL, C1),
// of the bidirectional controls U+202A-U+202E and U+2066-U+2069 (U+202E is \xE2\x80\xAE)
// and of what is not UTF-8, so an odd file name never breaks or reorders a line:
//   time=2026-12-16T17:05:09+01:00 result=sent file="/home/ana/k200.mot" size=1048576
//   sha256=... check=clean port="usb" target="Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)"
//   sent=1048576 duration=12.345
// A failed update adds error=<code> error_text="..." after its result; an image whose check
// found damage or notes adds check_text="..." after its check.
class CUpdateHistory {
public:
    enum class Result { Sent, Failed, Stopped };
    // What the image check decided about the file sent: "not-s-records" (sent as it is,
    // unchecked), "clean", "notes" (harmless departures only) or "damaged-sent-anyway" (the
    // user chose to send it despite its damage).
    enum class ImageCheck { NotSRecords, Clean, Notes, DamagedSentAnyway };

    struct Entry {
        std::chrono::system_clock::time_point started;
        Result eResult = Result::Sent;
        // For a failed update: the system error code and its text.
        int nErrorCode = 0;
        std::string szErrorText;
        std::string szFilePath;
        uint64_t nFileSize = 0;
        std::string szSha256;
        // Set for every update sent through the image check; a line without it has no check
        // field rather than a guess.
        std::optional<ImageCheck> eCheck;
        // What the check found, in plain words: the first damage, then each note.
        std::vector<std::string> checkFindings;
        // "parallel", "usb" or "serial", and where it leads.
        std::string szPort;
        std::string szTarget;
        uint64_t nBytesSent = 0;
        std::chrono::milliseconds duration{0};
    };

    // Where the history lives; empty when the user has no home folder.
    static std::string FilePath();
    // The entry's line, without its line end; a negative duration (a clock that stepped
    // back) reads 0.000.
    static std::string FormatLine(const Entry& entry);
    // Appends the line with one write, so lines of updates that end together never mix, and
    // whole or not at all (a full disk leaves no half line). Follows the settings' rules
    // (CTrustedPath): links only of the user (or root, for root), a file and folder of the user
    // alone, missing folders (0700) made only inside a folder of the user's, so root never
    // makes them in another user's home; a new file is 0600. False when it cannot be written:
    // the update goes on as if nothing were recorded.
    static bool Append(const Entry& entry);
    // A text in double quotes, escaped as the lines are.
    static std::string Quoted(const std::string& text);
};
