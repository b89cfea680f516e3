/*
 * Mounts a 16 KiB tmpfs and detaches it again. Call Fill only when mounted: its loops end only
 * once a write fails or takes nothing.
 */
#include "CTinyDisk.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

CTinyDisk::CTinyDisk(std::string mountPoint) : m_mountPoint(std::move(mountPoint)) {
    std::filesystem::create_directory(m_mountPoint);
    m_mounted = mount("tmpfs", m_mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                      "size=16k,mode=0755") == 0;
}

CTinyDisk::~CTinyDisk() {
    if (m_mounted) {
        umount2(m_mountPoint.c_str(), MNT_DETACH);
    }
}

void CTinyDisk::Fill() const {
    const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    // Whole blocks first, then single bytes for any room too small for a block.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
}

void CTinyDisk::Free() const {
    unlink(Filler().c_str());
}
