#include "CCaptureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Only a regular file is moved away to begin a capture: one sent to a device or a pipe
// ("/dev/null") stays where it is.
bool IsRegularOrMissing(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT;
}

} // namespace

// The file is there once the library is loaded, for whoever waits for it.
CCaptureFile::CCaptureFile() {
    OpenLocked(ConfiguredPath(), 0);
}

CCaptureFile::~CCaptureFile() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_stop.notify_all();
    if (m_flusher.joinable()) {
        m_flusher.join();
    }
    const std::lock_guard lock(m_mutex);
    CloseLocked();
}

std::string CCaptureFile::ConfiguredPath() {
    const char* path = std::getenv("WINIO_SIM_CAPTURE");
    if (path != nullptr && *path != '\0') {
        return path;
    }
    return LibraryDirectory() + "/" + kDefaultName;
}

std::string CCaptureFile::Path() {
    const std::lock_guard lock(m_mutex);
    return m_fd >= 0 ? m_szPath : ConfiguredPath();
}

void CCaptureFile::Append(uint8_t byte) {
    const std::lock_guard lock(m_mutex);
    if (!m_bBegun) {
        BeginLocked();
    }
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
    CloseLocked();
    OpenLocked(ConfiguredPath(), O_TRUNC);
    m_bBegun = true;
    StartFlusherLocked();
}

// A capture that another run has moved away to ".1", or one at a path configured before, is
// no longer this run's.
void CCaptureFile::Claimed() {
    const std::lock_guard lock(m_mutex);
    const std::string path = ConfiguredPath();
    if (m_fd >= 0 && !IsOpenAtLocked(path)) {
        CloseLocked();
        m_bBegun = false;
    }
    if (m_fd < 0) {
        OpenLocked(path, 0);
    }
    m_bHeld = true;
}

void CCaptureFile::Released() {
    const std::lock_guard lock(m_mutex);
    FlushLocked();
    m_bHeld = false;
}

void CCaptureFile::OpenLocked(const std::string& path, int extraFlags) {
    m_szPath = path;
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0644);
}

void CCaptureFile::CloseLocked() {
    FlushLocked();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool CCaptureFile::IsOpenAtLocked(const std::string& path) const {
    struct stat opened {};
    struct stat named {};
    return m_szPath == path && fstat(m_fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Only a holder moves the file before to ".1": a program that writes without holding the
// printer (a test steering it) appends to what is there.
void CCaptureFile::BeginLocked() {
    const std::string path = m_fd >= 0 ? m_szPath : ConfiguredPath();
    if (m_bHeld && IsRegularOrMissing(path)) {
        CloseLocked();
        std::rename(path.c_str(), (path + ".1").c_str());
        OpenLocked(path, O_TRUNC);
    } else if (m_fd < 0) {
        OpenLocked(path, 0);
    }
    m_bBegun = true;
    StartFlusherLocked();
}

void CCaptureFile::StartFlusherLocked() {
    if (!m_flusher.joinable()) {
        m_flusher = std::thread([this] { FlushPeriodically(); });
    }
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
