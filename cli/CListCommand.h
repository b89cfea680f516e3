#pragma once

#include <string>

// `--list`: the parallel ports and USB printers of this machine, each with whether this
// program could open it now.
class CListCommand {
public:
    // Always kExitSent: finding nothing is an answer too.
    static int Run();

private:
    static std::string ParallelAccess(const std::string& device);
    static std::string UsbAccess(const std::string& devicePath);
};
