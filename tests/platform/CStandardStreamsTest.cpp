#include "platform/CStandardStreams.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Target(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// In a child whose standard streams are closed as `closed` says (a bit per stream): the
// closed ones lead to /dev/null afterwards, the open ones where they led, and a file opened
// next takes a number above them. The child's exit code counts what went wrong.
int ChildExit(unsigned closed) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string before = Target(STDOUT_FILENO);
        for (int stream = 0; stream < 3; ++stream) {
            if (closed & (1u << stream)) {
                close(stream);
            }
        }
        int faults = CStandardStreams::OpenClosedOnNull() ? 0 : 1;
        for (int stream = 0; stream < 3; ++stream) {
            const bool wasClosed = closed & (1u << stream);
            faults += wasClosed && Target(stream) != "/dev/null" ? 1 : 0;
        }
        faults += !(closed & 2u) && Target(STDOUT_FILENO) != before ? 1 : 0;
        faults += open("/proc/self/stat", O_RDONLY) <= STDERR_FILENO ? 1 : 0;
        _exit(faults);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CStandardStreams, ClosedStreamsLeadToDevNullAndLendNoNumber) {
    for (unsigned closed = 0; closed < 8; ++closed) {
        EXPECT_EQ(ChildExit(closed), 0) << "closed streams (bits): " << closed;
    }
}

} // namespace
