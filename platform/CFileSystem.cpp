#include "platform/CFileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool FitsPathLimit(const std::string& path) {
    return path.size() < PATH_MAX;
}

class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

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
    CFd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.Get() < 0) {
        return false;
    }
    CFd to(open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (to.Get() < 0) {
        return false;
    }
    if (!CopyContent(from.Get(), to.Get())) {
        unlink(destination.c_str());
        return false;
    }
    return true;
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
