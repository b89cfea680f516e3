#include "platform/CFileSystem.h"

#include "platform/CUniqueFd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool FitsPathLimit(const std::string& path) {
    return path.size() < PATH_MAX;
}

bool CopyContent(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        if (!CFileSystem::WriteAll(to, buffer, static_cast<size_t>(count))) {
            return false;
        }
    }
}

// Creates a file that must not exist yet and fills it; one that could not be filled goes again.
// The mode is the one a new file needs; the process's umask narrows it as for any new file.
bool CreateFilled(const std::string& path, mode_t mode, const std::function<bool(int)>& fill) {
    CUniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.IsOpen()) {
        return false;
    }
    if (fill(fd.Get()) && fd.Close()) {
        return true;
    }
    unlink(path.c_str());
    return false;
}

} // namespace

bool CFileSystem::Exists(const std::string& path) {
    struct stat info {};
    return FitsPathLimit(path) && stat(path.c_str(), &info) == 0;
}

bool CFileSystem::IsDirectory(const std::string& path) {
    struct stat info {};
    return FitsPathLimit(path) && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CFileSystem::CopyIfAbsent(const std::string& source, const std::string& destination) {
    if (!FitsPathLimit(source) || !FitsPathLimit(destination)) {
        return false;
    }
    CUniqueFd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    return from.IsOpen() &&
           CreateFilled(destination, 0644, [&from](int to) { return CopyContent(from.Get(), to); });
}

bool CFileSystem::CreateIfAbsent(const std::string& path, const std::string& content) {
    return FitsPathLimit(path) && CreateFilled(path, 0666, [&content](int fd) {
               return WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
           });
}

std::string CFileSystem::DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool CFileSystem::WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The system call itself: glibc's posix_fallocate would stand in for a file system without
// it by writing zeros, past the end of a file that is only appended to.
bool CFileSystem::ReserveRoom(int fd, size_t offset, size_t length) {
    if (length == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                                 static_cast<off_t>(length)) == 0) {
        return true;
    }
    return errno == EOPNOTSUPP;
}
