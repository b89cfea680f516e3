#include "platform/CImageFile.h"

#include "platform/CLastError.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CImageFile::~CImageFile() {
    Close();
}

namespace {

CImageFile::OpenResult Refuse(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        CLastError::Set(EISDIR);
        return CImageFile::OpenResult::Failed;
    }
    return CImageFile::OpenResult::NotRegularFile;
}

} // namespace

CImageFile::OpenResult CImageFile::Open(const std::string& path) {
    Close();
    if (path.size() >= PATH_MAX) {
        CLastError::Set(ENAMETOOLONG);
        return OpenResult::Failed;
    }
    // Looked at before opening, since opening some devices already acts on them.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        CLastError::SetFromErrno();
        return OpenResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(info);
    }
    // Non-blocking, in case the name has become a pipe since: opening one must not wait.
    m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        CLastError::SetFromErrno();
        return OpenResult::Failed;
    }
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return Refuse(info);
    }
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return OpenResult::Opened;
}

bool CImageFile::Query(int64_t& lastWriteNs, uint64_t& size) {
    struct stat info {};
    if (fstat(m_fd, &info) != 0) {
        CLastError::SetFromErrno();
        return false;
    }
    lastWriteNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CImageFile::Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead) {
    bytesRead = 0;
    while (bytesRead < size) {
        const ssize_t count =
            pread(m_fd, buffer + bytesRead, size - bytesRead, static_cast<off_t>(bytesRead));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            CLastError::SetFromErrno();
            return false;
        }
        if (count == 0) {
            break;
        }
        bytesRead += static_cast<uint64_t>(count);
    }
    return true;
}

void CImageFile::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}
