#include "CPpdevPort.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

CPpdevPort::~CPpdevPort() {
    Close();
}

bool CPpdevPort::Open(const std::vector<std::string>& devices) {
    const std::unique_lock lock(m_mutex);
    for (auto it = devices.begin(); m_fd < 0 && it != devices.end(); ++it) {
        m_fd = Claim(*it);
    }
    return m_fd >= 0;
}

void CPpdevPort::Close() {
    const std::unique_lock lock(m_mutex);
    CloseLocked();
}

bool CPpdevPort::Read(Register reg, uint8_t& value) {
    const std::shared_lock lock(m_mutex);
    unsigned char byte = 0;
    const unsigned long request = reg == Register::Data     ? PPRDATA
                                  : reg == Register::Status ? PPRSTATUS
                                                            : PPRCONTROL;
    const bool ok = m_fd >= 0 && ioctl(m_fd, request, &byte) == 0;
    value = ok ? byte : 0;
    return ok;
}

bool CPpdevPort::Write(Register reg, uint8_t value) {
    const std::shared_lock lock(m_mutex);
    if (m_fd < 0) {
        return false;
    }
    if (reg == Register::Status) {
        // Read-only on real hardware: the write is accepted and has no effect.
        return true;
    }
    unsigned char byte = value;
    const unsigned long request = reg == Register::Data ? PPWDATA : PPWCONTROL;
    return ioctl(m_fd, request, &byte) == 0;
}

int CPpdevPort::Claim(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void CPpdevPort::CloseLocked() {
    if (m_fd < 0) {
        return;
    }
    ioctl(m_fd, PPRELEASE);
    close(m_fd);
    m_fd = -1;
}
