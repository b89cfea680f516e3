/*
 * Reads a file whole into room the caller supplies, and accepts the bytes only if the file held
 * still meanwhile. Open lets only regular files through and leaves the descriptor that the other
 * methods work on. ReadWhole repeats ReadAttempt while the outcome is Changed; each attempt stamps
 * the file, asks for room, and has ReadInto read, probe for one more byte and stamp again. Reads
 * name their offset, so no attempt depends on where an earlier one stopped.
 */
#include "platform/CImageFile.h"

#include "platform/CFileStamp.h"
#include "platform/CLastError.h"

#include <algorithm>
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

// Lets the overloads without a follower share the same read loop, with no null check at each call.
class CNoFollower final : public CImageFile::Follower {
public:
    void Begin(const uint8_t*, uint64_t) override {}
    void Arrived(uint64_t) override {}
    void End(bool) override {}
};

} // namespace

CImageFile::OpenResult CImageFile::Open(const std::string& path) {
    Close();
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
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
    // The name may lead to another file than the one stat saw, so the kind is checked again on the
    // descriptor, which stays with one file.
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
    // Widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give
    // 2'000'000'005.
    lastWriteNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CImageFile::Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead) {
    CNoFollower nobody;
    return Read(buffer, size, bytesRead, nobody);
}

bool CImageFile::Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead, Follower& follower) {
    bytesRead = 0;
    while (bytesRead < size) {
        const uint64_t piece = std::min(size - bytesRead, kPieceSize);
        // May bring less than asked; the next round goes on from bytesRead. A file of 2.5 MiB
        // takes at least three rounds: 1 MiB, 1 MiB, 512 KiB.
        const ssize_t count = pread(m_fd, buffer + bytesRead, piece, static_cast<off_t>(bytesRead));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            CLastError::SetFromErrno();
            return false;
        }
        // An early end of file is no error here: the result is true with bytesRead below size, and
        // the caller has to compare the two.
        if (count == 0) {
            break;
        }
        bytesRead += static_cast<uint64_t>(count);
        follower.Arrived(bytesRead);
    }
    return true;
}

CImageFile::ReadResult CImageFile::ReadWhole(const Allocate& allocate, uint64_t& size,
                                             int64_t& lastWriteNs) {
    CNoFollower nobody;
    return ReadWhole(allocate, size, lastWriteNs, nobody);
}

CImageFile::ReadResult CImageFile::ReadWhole(const Allocate& allocate, uint64_t& size,
                                             int64_t& lastWriteNs, Follower& follower) {
    ReadResult result = ReadResult::Changed;
    // Starting as Changed gets the loop going; any other result ends it, and a Changed from the
    // last attempt goes to the caller.
    for (int attempt = 0; attempt < kReadAttempts && result == ReadResult::Changed; ++attempt) {
        result = ReadAttempt(allocate, size, lastWriteNs, follower);
    }
    return result;
}

CImageFile::ReadResult CImageFile::ReadAttempt(const Allocate& allocate, uint64_t& size,
                                               int64_t& lastWriteNs, Follower& follower) {
    CFileStamp before;
    if (!CFileStamp::Of(m_fd, before)) {
        return ReadResult::Failed;
    }
    // Tested before asking for room, so an oversized file costs no memory. 4'294'967'295 bytes
    // still pass, one more does not.
    if (before.nSize > kLargestImage) {
        return ReadResult::TooLarge;
    }
    uint8_t* buffer = nullptr;
    // A reported size of 0 asks for no room, yet the attempt goes on with a null buffer: only the
    // probe tells an empty file from one made as it is read.
    if (before.nSize > 0 && (buffer = allocate(before.nSize)) == nullptr) {
        CLastError::Set(ENOMEM);
        return ReadResult::Failed;
    }
    follower.Begin(buffer, before.nSize);
    const ReadResult result = ReadInto(buffer, before, size, lastWriteNs, follower);
    // Reached after failed reads too, so each Begin gets its End before the next attempt asks for
    // room.
    follower.End(result == ReadResult::Read);
    return result;
}

// The stamps before and after tell a file that changed meanwhile; with equal stamps, a read
// that disagrees with the size tells a file whose content is made as it is read.
CImageFile::ReadResult CImageFile::ReadInto(uint8_t* buffer, const CFileStamp& before,
                                            uint64_t& size, int64_t& lastWriteNs,
                                            Follower& follower) {
    uint64_t read = 0;
    bool more = false;
    CFileStamp after;
    // The stamp comes last, so that it also covers the probe: a file that grew just before the
    // probe then counts as Changed and is read again, not as NotFixedSize.
    if (!Read(buffer, before.nSize, read, follower) || !HasByteAt(read, more) ||
        !CFileStamp::Of(m_fd, after)) {
        return ReadResult::Failed;
    }
    if (after != before) {
        return ReadResult::Changed;
    }
    if (read != before.nSize || more) {
        return ReadResult::NotFixedSize;
    }
    if (read == 0) {
        return ReadResult::Empty;
    }
    // The outputs are set only on success; after any other result they hold what the caller put
    // there.
    size = read;
    lastWriteNs = after.nLastWriteNs;
    return ReadResult::Read;
}

bool CImageFile::HasByteAt(uint64_t offset, bool& hasByte) {
    uint8_t byte = 0;
    ssize_t count = 0;
    do {
        count = pread(m_fd, &byte, 1, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        CLastError::SetFromErrno();
        return false;
    }
    hasByte = count > 0;
    return true;
}

void CImageFile::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        // Makes a second Close, such as the destructor's, do nothing; the number may by then
        // belong to another open file.
        m_fd = -1;
    }
}
