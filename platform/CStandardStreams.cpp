#include "platform/CStandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool CStandardStreams::OpenClosedOnNull() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one: those below it are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != stream) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}
