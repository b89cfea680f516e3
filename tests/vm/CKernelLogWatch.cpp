/*
 * Searches the kernel log for a text logged after the watch was made. The constructor skips to the
 * log's end, so create the watch before the action whose message is awaited. Await uses up the
 * records it reads, and without an open log it returns false at once.
 */
#include "CKernelLogWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

CKernelLogWatch::CKernelLogWatch() {
    m_log = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_log >= 0) {
        lseek(m_log, 0, SEEK_END);
    }
}

CKernelLogWatch::~CKernelLogWatch() {
    if (m_log >= 0) {
        close(m_log);
    }
}

// Each read of /dev/kmsg gives one record; EPIPE says records were overwritten unread.
bool CKernelLogWatch::Await(const std::string& text, std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    char record[1024];
    while (m_log >= 0) {
        const ssize_t length = read(m_log, record, sizeof record);
        if (length > 0 &&
            std::string(record, static_cast<size_t>(length)).find(text) != std::string::npos) {
            return true;
        }
        // No record is left unread: sleep until one comes, for no longer than what remains of the
        // timeout.
        if (length < 0 && errno == EAGAIN) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            pollfd entry{m_log, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
        }
    }
    return false;
}
