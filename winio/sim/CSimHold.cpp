#include "CSimHold.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The same name however a program reaches the file's folder: through a link, a relative path
// or another way. The file's own name is kept as it is, so that the name does not change
// once the file has been made.
std::string CanonicalPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return path;
    }
    const std::string canonical = resolved;
    return canonical + (canonical.back() == '/' ? "" : "/") + name;
}

// A path may be longer than a socket's name can be: the name carries its FNV-1a hash.
std::string NameOf(const std::string& capturePath) {
    uint64_t hash = 0xcbf29ce484222325;
    for (const char c : CanonicalPath(capturePath)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    }
    char name[64];
    std::snprintf(name, sizeof name, "kelnor-winio-sim/%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

CSimHold::~CSimHold() {
    Release();
}

int CSimHold::Take(const std::string& capturePath) {
    const std::lock_guard lock(m_mutex);
    const std::string name = NameOf(capturePath);
    if (m_fd >= 0 && name == m_szName) {
        return 0;
    }
    ReleaseLocked();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: no file, gone with its socket.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return error == EADDRINUSE ? EBUSY : error;
    }
    m_fd = fd;
    m_szName = name;
    return 0;
}

void CSimHold::Release() {
    const std::lock_guard lock(m_mutex);
    ReleaseLocked();
}

void CSimHold::ReleaseLocked() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_szName.clear();
}
