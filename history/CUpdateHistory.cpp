/*
 * Turns the entry of one update into a single text line and appends it to the user's log file.
 * Append drives the rest: it derives the path, opens the folder and then the file under ownership
 * checks, formats the line and hands it over for one write. Nothing is kept between calls, and a
 * failure to open, write or close comes back as false.
 */
#include "history/CUpdateHistory.h"

#include "platform/CEscapedText.h"
#include "platform/CFileSystem.h"
#include "platform/CPlatformPaths.h"
#include "platform/CTrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kProgramFolder[] = "kelnor-firmware-update";
constexpr char kFileName[] = "history.log";

// Local time with its offset from UTC: "2026-12-16T17:05:09+01:00".
std::string LocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // localtime_r, unlike localtime, need not load the time zone itself, so that is done first.
    tzset();
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string time(text, length);
    // %z gives the offset without a colon; one goes in before the last two digits, so +0100
    // becomes +01:00. The size test keeps the position in range when strftime reports 0
    // characters.
    if (time.size() >= 5) {
        time.insert(time.size() - 2, ":");
    }
    return time;
}

const char* ResultName(CUpdateHistory::Result result) {
    switch (result) {
    case CUpdateHistory::Result::Sent:
        return "sent";
    case CUpdateHistory::Result::Failed:
        return "failed";
    case CUpdateHistory::Result::Stopped:
        return "stopped";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new enumerator lacks its name here.
    return "";
}

const char* CheckName(CUpdateHistory::ImageCheck check) {
    switch (check) {
    case CUpdateHistory::ImageCheck::NotSRecords:
        return "not-s-records";
    case CUpdateHistory::ImageCheck::Clean:
        return "clean";
    case CUpdateHistory::ImageCheck::Notes:
        return "notes";
    case CUpdateHistory::ImageCheck::DamagedSentAnyway:
        return "damaged-sent-anyway";
    }
    return "";
}

// " check=notes check_text="line 3: ...; line 9: ..."".
std::string CheckFields(const CUpdateHistory::Entry& entry) {
    if (!entry.eCheck) {
        return {};
    }
    std::string fields = std::string(" check=") + CheckName(*entry.eCheck);
    // Without findings the text field is left out rather than written empty.
    if (entry.checkFindings.empty()) {
        return fields;
    }
    std::string text;
    for (const std::string& finding : entry.checkFindings) {
        text += (text.empty() ? "" : "; ") + finding;
    }
    return fields + " check_text=" + CUpdateHistory::Quoted(text);
}

// The history in the user's own folder, or where the user's own link leads: only a file of
// the user's, or one made new in a folder of theirs.
CUniqueFd OpenOwnFile(CUniqueFd folder, const std::string& folderPath, const std::string& name) {
    CTrustedPath::Place place;
    std::string refusedAt;
    switch (CTrustedPath::LocateIn(std::move(folder), folderPath, name, place, refusedAt)) {
    case CTrustedPath::Located::Missing:
        // A new file is made only where the folder belongs to the effective user; otherwise -1
        // stands for no file. O_EXCL makes the creation fail if anything, even a link, has taken
        // the name since the lookup.
        return CUniqueFd(
            place.folder.st_uid == geteuid()
                ? openat(place.dir.Get(), place.name.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                : -1);
    case CTrustedPath::Located::Found:
        // The type and owner found by the lookup are tested before the open, so a FIFO, a device
        // or another user's file is never opened on that finding.
        if (S_ISREG(place.found.st_mode) && place.found.st_uid == geteuid()) {
            struct stat opened {};
            // O_NONBLOCK keeps the open from waiting for a reader should the name have become a
            // FIFO meanwhile, and O_NOCTTY keeps a terminal from becoming the controlling one.
            return CTrustedPath::OpenFound(place, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY,
                                           opened);
        }
        break;
    case CTrustedPath::Located::Refused:
    case CTrustedPath::Located::Failed:
        break;
    }
    return CUniqueFd();
}

// One write, so that lines of updates that end together never mix; the room is reserved
// first, so that a full disk refuses the whole line. Where the file system cannot reserve,
// what a short write left is taken back: the next line never continues half of this one.
bool AppendWhole(int fd, const std::string& line) {
    struct stat before {};
    // The current size is where room is asked for; the write itself goes to whatever the end is by
    // then, since the file is opened with O_APPEND.
    if (fstat(fd, &before) != 0 ||
        !CFileSystem::ReserveRoom(fd, static_cast<size_t>(before.st_size), line.size())) {
        return false;
    }
    ssize_t written = -1;
    // A write that fails with EINTR has written nothing, so repeating it cannot double part of the
    // line.
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size())) {
        return true;
    }
    struct stat after {};
    // If 120 bytes of a 200-byte line went into a file of 1000, its size is now 1120 and is cut
    // back to 1000. A result of 0 or -1 left nothing to take back.
    if (written > 0 && fstat(fd, &after) == 0 && after.st_size >= written) {
        ftruncate(fd, after.st_size - written);
    }
    return false;
}

} // namespace

std::string CUpdateHistory::FilePath() {
    const std::string state = CPlatformPaths::UserFolder("XDG_STATE_HOME", "/.local/state");
    // No state folder gives an empty path, which Append takes as a reason to record nothing.
    return state.empty() ? std::string() : state + "/" + kProgramFolder + "/" + kFileName;
}

std::string CUpdateHistory::Quoted(const std::string& text) {
    return CEscapedText::Quoted(text);
}

std::string CUpdateHistory::FormatLine(const Entry& entry) {
    std::string line = "time=" + LocalTime(entry.started) + " result=" + ResultName(entry.eResult);
    if (entry.eResult == Result::Failed) {
        line += " error=" + std::to_string(entry.nErrorCode) +
                " error_text=" + Quoted(entry.szErrorText);
    }
    // A clock that stepped back counts as no time.
    const long long milliseconds = std::max<long long>(entry.duration.count(), 0);
    char duration[32];
    // 12345 ms reads 12.345 and 7 ms reads 0.007, as the remainder is padded to three digits. The
    // clamp above matters here: -1500 would give both parts a minus sign.
    std::snprintf(duration, sizeof duration, "%lld.%03lld", milliseconds / 1000,
                  milliseconds % 1000);
    line += " file=" + Quoted(entry.szFilePath) + " size=" + std::to_string(entry.nFileSize) +
            " sha256=" + entry.szSha256 + CheckFields(entry) + " port=" + Quoted(entry.szPort) +
            " target=" + Quoted(entry.szTarget) + " sent=" + std::to_string(entry.nBytesSent) +
            " duration=" + duration;
    return line;
}

bool CUpdateHistory::Append(const Entry& entry) {
    const std::string path = FilePath();
    const std::string folderPath = CFileSystem::DirectoryOf(path);
    CUniqueFd folder;
    if (path.empty() ||
        CTrustedPath::OpenPrivateFolder(folderPath, folder) != CTrustedPath::Folder::Own) {
        return false;
    }
    CUniqueFd file = OpenOwnFile(std::move(folder), folderPath, kFileName);
    // Evaluated left to right: only an open file is written, and only a whole line gets as far as
    // Close. Close counts towards success because some file systems report a failed write only
    // then. The line end is added here so that it is part of the same write.
    return file.IsOpen() && AppendWhole(file.Get(), FormatLine(entry) + "\n") && file.Close();
}
