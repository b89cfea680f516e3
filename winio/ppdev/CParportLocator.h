#pragma once

#include <string>
#include <vector>

// Finds the ppdev device nodes of the parallel ports at an I/O base, by the base
// addresses the parport driver publishes under /proc/sys/dev/parport.
class CParportLocator {
public:
    // `root` prefixes "/proc/sys/dev/parport" and "/dev"; empty for the real ones.
    explicit CParportLocator(std::string root);

    // "/dev/parportN" of every port whose first base address is `base`, lowest N first.
    std::vector<std::string> DevicesAt(unsigned long base) const;

private:
    std::string m_root;
};
