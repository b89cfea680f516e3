/*
 * Gives each descriptor a single owner: a move leaves -1 behind, so the source closes nothing.
 */
#include "platform/CUniqueFd.h"

#include <unistd.h>
#include <utility>

CUniqueFd::~CUniqueFd() {
    Close();
}

CUniqueFd::CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool CUniqueFd::Close() {
    if (m_fd < 0) {
        return true;
    }
    const int fd = m_fd;
    // Cleared first, so that even after a failed close the number, perhaps reused by then, is not
    // closed again.
    m_fd = -1;
    return close(fd) == 0;
}
