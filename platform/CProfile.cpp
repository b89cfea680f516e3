#include "platform/CProfile.h"

#include "platform/CFileSystem.h"

#include <SimpleIni.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class LoadResult { Loaded, Missing, Failed };

LoadResult Load(CSimpleIniA& ini, const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX || CFileSystem::IsDirectory(path)) {
        return LoadResult::Failed;
    }
    if (!CFileSystem::Exists(path)) {
        return LoadResult::Missing;
    }
    return ini.LoadFile(path.c_str()) == SI_OK ? LoadResult::Loaded : LoadResult::Failed;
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
    CSimpleIniA ini;
    ini.SetSpaces(false);
    const LoadResult loaded = Load(ini, path);
    if (loaded == LoadResult::Failed) {
        return false;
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
    if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) {
        return false;
    }
    std::string content;
    if (ini.Save(content) != SI_OK) {
        return false;
    }
    switch (SaveAtomically(target, content, mode)) {
    case SaveResult::Saved:
        return true;
    case SaveResult::FolderNotWritable:
        return loaded == LoadResult::Loaded && SaveInPlace(target, content);
    case SaveResult::Failed:
        break;
    }
    return false;
}
