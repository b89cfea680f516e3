#pragma once

#include <string>

// Finds the ppdev device node that stands for the legacy port at an I/O base, by the
// base addresses the parport driver publishes under /proc/sys/dev/parport.
class CParportLocator {
public:
    // `root` prefixes "/proc/sys/dev/parport" and "/dev"; empty for the real ones.
    explicit CParportLocator(std::string root);

    // "/dev/parportN" of the lowest-numbered port whose first base address is `base`;
    // without one, of the lowest-numbered port at all, since PCIe cards and USB adapters
    // sit elsewhere. Empty when the driver publishes no port.
    std::string Choose(unsigned long base) const;

private:
    std::string m_root;
};
