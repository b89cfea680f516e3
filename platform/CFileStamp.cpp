/*
 * Takes an open descriptor's size, last-write time and change time in a single call, with each
 * time folded into one nanosecond count so that stamps compare as plain integers.
 */
#include "platform/CFileStamp.h"

#include "platform/CLastError.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int64_t kNanoseconds = 1'000'000'000;

int64_t Nanoseconds(const statx_timestamp& time) {
    return time.tv_sec * kNanoseconds + time.tv_nsec;
}

int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

} // namespace

// statx first; fstat where the kernel or a sandbox lacks it, with the same three values.
bool CFileStamp::Of(int fd, CFileStamp& stamp) {
    struct statx extended {};
    // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself instead of
    // looking up a name.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME | STATX_CTIME, &extended) == 0) {
        stamp = {extended.stx_size, Nanoseconds(extended.stx_mtime),
                 Nanoseconds(extended.stx_ctime)};
        return true;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        CLastError::SetFromErrno();
        return false;
    }
    stamp = {static_cast<uint64_t>(info.st_size), Nanoseconds(info.st_mtim),
             Nanoseconds(info.st_ctim)};
    return true;
}
