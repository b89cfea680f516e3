#include "CCaptureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Any object of this library: dladdr on it names the library's own file.
const int s_anchor = 0;

const char* const kDefaultName = "printer-capture.bin";

std::string LibraryDirectory() {
    Dl_info info{};
    if (dladdr(&s_anchor, &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

} // namespace

// Each run of the program starts a capture of its own, so that what one run sent can be
// compared with the image directly; the previous run's stays beside it as ".1".
CCaptureFile::CCaptureFile() {
    const std::string path = ConfiguredPath();
    std::rename(path.c_str(), (path + ".1").c_str());
    Open(O_APPEND | O_TRUNC);
    m_flusher = std::thread([this] { FlushPeriodically(); });
}

CCaptureFile::~CCaptureFile() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_stop.notify_all();
    m_flusher.join();
    const std::lock_guard lock(m_mutex);
    FlushLocked();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void CCaptureFile::Append(uint8_t byte) {
    const std::lock_guard lock(m_mutex);
    m_buffer[m_used++] = byte;
    if (m_used == m_buffer.size()) {
        FlushLocked();
    }
}

void CCaptureFile::Flush() {
    const std::lock_guard lock(m_mutex);
    FlushLocked();
}

void CCaptureFile::Restart() {
    const std::lock_guard lock(m_mutex);
    FlushLocked();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    Open(O_APPEND | O_TRUNC);
}

std::string CCaptureFile::ConfiguredPath() {
    const char* path = std::getenv("WINIO_SIM_CAPTURE");
    if (path != nullptr && *path != '\0') {
        return path;
    }
    return LibraryDirectory() + "/" + kDefaultName;
}

void CCaptureFile::Open(int extraFlags) {
    m_fd = open(ConfiguredPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, 0644);
}

void CCaptureFile::FlushLocked() {
    std::size_t done = 0;
    while (m_fd >= 0 && done < m_used) {
        const ssize_t n = write(m_fd, m_buffer.data() + done, m_used - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Bytes that cannot be written are dropped: a full disk must not stall the port.
    m_used = 0;
}

void CCaptureFile::FlushPeriodically() {
    std::unique_lock lock(m_mutex);
    while (!m_stop.wait_for(lock, kFlushInterval, [this] { return m_bStopping; })) {
        FlushLocked();
    }
}
