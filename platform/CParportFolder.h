#pragma once

#include <optional>
#include <string>
#include <vector>

// The ports that the parport driver publishes as "parportN" folders (normally below
// /proc/sys/dev/parport), each with the I/O base that its "base-addr" file gives first, in
// decimal. Plain C++: the ppdev port-I/O library builds it in as well.
class CParportFolder {
public:
    struct Port {
        unsigned long nNumber = 0;
        // Nothing when the file is missing or holds no number.
        std::optional<unsigned long> nBase;
    };

    // In the order of their numbers; the driver's other entries (such as "default") are no
    // ports.
    static std::vector<Port> List(const std::string& folder);
    // The number of the port that serves the I/O base: the lowest-numbered one at that base,
    // else the lowest-numbered one (PCIe cards and USB adapters sit at other bases); nothing
    // without a port.
    static std::optional<unsigned long> Choose(const std::vector<Port>& ports, unsigned long base);
};
