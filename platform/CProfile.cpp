#include "platform/CProfile.h"

#include "platform/CFileSystem.h"

#include <SimpleIni.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class LoadResult { Loaded, Missing, Failed };

LoadResult ReadText(const std::string& path, std::string& text) {
    if (path.empty() || path.size() >= PATH_MAX || CFileSystem::IsDirectory(path)) {
        return LoadResult::Failed;
    }
    if (!CFileSystem::Exists(path)) {
        return LoadResult::Missing;
    }
    std::ifstream file(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.bad() || !file.is_open() ? LoadResult::Failed : LoadResult::Loaded;
}

LoadResult Load(CSimpleIniA& ini, const std::string& path) {
    std::string text;
    const LoadResult result = ReadText(path, text);
    if (result != LoadResult::Loaded) {
        return result;
    }
    return ini.LoadData(text) == SI_OK ? LoadResult::Loaded : LoadResult::Failed;
}

// The file is edited as text, as a person wrote it: only the line of the entry changes
// (or one is added), and comments, blank lines, spacing and line ends stay as they are.
// Names compare as the reader compares them, ignoring the case of ASCII letters.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trimmed(line);
    const auto close = line.find(']');
    if (line.empty() || line.front() != '[' || close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trimmed(line.substr(1, close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view line) {
    line = Trimmed(line);
    const auto equals = line.find('=');
    if (line.empty() || line.front() == ';' || line.front() == '#' ||
        equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Trimmed(line.substr(0, equals));
}

// New lines end as the file's first line does.
std::string LineEndOf(const std::string& text) {
    const auto newline = text.find('\n');
    return newline != std::string::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

// At `endOfSection`, or in a new section at the end of the file.
std::string WithNewEntry(std::string text, std::optional<size_t> endOfSection,
                         const std::string& section, const std::string& entry) {
    const std::string lineEnd = LineEndOf(text);
    const size_t at = endOfSection.value_or(text.size());
    std::string added =
        endOfSection ? entry + lineEnd : "[" + section + "]" + lineEnd + entry + lineEnd;
    if (at > 0 && text[at - 1] != '\n') {
        added.insert(0, lineEnd);
    }
    return text.insert(at, added);
}

std::string WithEntry(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::string entry = key + "=" + value;
    std::string edited;
    // Every copy of the entry changes; a new one goes at the end of the section's first block.
    bool inSection = false;
    bool inFirstSection = false;
    bool seenSection = false;
    bool replaced = false;
    std::optional<size_t> endOfSection;
    for (size_t begin = 0; begin < text.size();) {
        const size_t newline = std::min(text.find('\n', begin), text.size());
        std::string_view line(text.data() + begin, newline - begin);
        if (begin == 0 && line.starts_with(kByteOrderMark)) {
            line.remove_prefix(kByteOrderMark.size());
        }
        if (const auto name = SectionOf(line)) {
            inSection = SameName(*name, section);
            inFirstSection = inSection && !seenSection;
            seenSection = seenSection || inSection;
        } else if (const auto name = KeyOf(line); inSection && name && SameName(*name, key)) {
            edited += entry + (line.ends_with('\r') ? "\r" : "");
            edited += text.substr(newline, 1);
            replaced = true;
            begin = newline + 1;
            continue;
        }
        edited.append(text, begin, newline + 1 - begin);
        if (inFirstSection && !Trimmed(line).empty()) {
            endOfSection = edited.size();
        }
        begin = newline + 1;
    }
    return replaced ? edited : WithNewEntry(edited, endOfSection, section, entry);
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::string& path) {
    CSimpleIniA ini;
    if (Load(ini, path) != LoadResult::Loaded) {
        return std::nullopt;
    }
    const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

int ParseDecimal(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') {
        ++begin;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    return end == begin ? 0 : static_cast<int>(static_cast<unsigned long long>(value));
}

// Writes go to the file a symbolic link points at, so the link survives the save; a link
// whose target does not exist yet creates it, as a plain write through the link would.
std::string ResolveTarget(const std::string& path) {
    constexpr int kMostLinks = 40; // the kernel's own limit on a chain of links
    std::string current = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link);
        if (length < 0 || length >= static_cast<ssize_t>(sizeof link)) {
            break;
        }
        const std::string next(link, static_cast<size_t>(length));
        current = next.front() == '/' ? next : CFileSystem::DirectoryOf(current) + next;
    }
    return current;
}

bool IsWritable(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

enum class SaveResult { Saved, FolderNotWritable, Failed };

bool WriteAndClose(int fd, const std::string& content) {
    const bool written =
        CFileSystem::WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    return close(fd) == 0 && written;
}

// A temporary file in the same folder, renamed over the target: a crash leaves
// either the old file or the new one, never half of one.
SaveResult SaveAtomically(const std::string& target, const std::string& content, mode_t mode) {
    std::string temporary = CFileSystem::DirectoryOf(target) + ".update.ini.XXXXXX";
    if (temporary.size() >= PATH_MAX) {
        return SaveResult::Failed;
    }
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? SaveResult::FolderNotWritable
                                                 : SaveResult::Failed;
    }
    if (fchmod(fd, mode) == 0 && WriteAndClose(fd, content) &&
        rename(temporary.c_str(), target.c_str()) == 0) {
        return SaveResult::Saved;
    }
    unlink(temporary.c_str());
    return SaveResult::Failed;
}

// Where the folder cannot be written but the file can, the file itself is rewritten.
bool SaveInPlace(const std::string& target, const std::string& content) {
    const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd >= 0 && WriteAndClose(fd, content);
}

} // namespace

int CProfile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                     const std::string& path) {
    const auto value = ReadValue(section, key, path);
    return value ? ParseDecimal(*value) : defaultValue;
}

std::string CProfile::GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue, const std::string& path) {
    return ReadValue(section, key, path).value_or(defaultValue);
}

bool CProfile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value, const std::string& path) {
    return WriteStrings(section, {{key, value}}, path);
}

bool CProfile::WriteStrings(const std::string& section, const Entries& entries,
                            const std::string& path) {
    // A line break would end an entry early and start another.
    for (const auto& [key, value] : entries) {
        if ((key + value).find_first_of("\r\n") != std::string::npos) {
            return false;
        }
    }
    std::string text;
    const LoadResult loaded = ReadText(path, text);
    if (loaded == LoadResult::Failed) {
        return false;
    }
    if (entries.empty()) {
        return true;
    }
    const std::string target = ResolveTarget(path);
    mode_t mode = NewFileMode();
    if (loaded == LoadResult::Loaded) {
        struct stat info {};
        if (!IsWritable(target) || stat(target.c_str(), &info) != 0) {
            return false;
        }
        mode = info.st_mode & 07777;
    }
    for (const auto& [key, value] : entries) {
        text = WithEntry(text, section, key, value);
    }
    switch (SaveAtomically(target, text, mode)) {
    case SaveResult::Saved:
        return true;
    case SaveResult::FolderNotWritable:
        return loaded == LoadResult::Loaded && SaveInPlace(target, text);
    case SaveResult::Failed:
        break;
    }
    return false;
}
