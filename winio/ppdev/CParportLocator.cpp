/*
 * Builds a device node path from an I/O base: the ports listed under the root are searched on each
 * call, and the chosen number is appended to "/dev/parport" under that same root.
 */
#include "CParportLocator.h"

#include "platform/CParportFolder.h"

#include <utility>

CParportLocator::CParportLocator(std::string root) : m_root(std::move(root)) {}

std::string CParportLocator::Choose(unsigned long base) const {
    const auto chosen =
        CParportFolder::Choose(CParportFolder::List(m_root + "/proc/sys/dev/parport"), base);
    return chosen ? m_root + "/dev/parport" + std::to_string(*chosen) : std::string();
}
