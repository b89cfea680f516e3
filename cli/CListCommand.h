#pragma once

#include "engine/CInterfaceKind.h"
#include "platform/CPrinterTargets.h"

#include <string>
#include <utility>
#include <vector>

// `--list`: the parallel ports and USB printers of this machine, each with whether this
// program could open it now, and where a send with the same --port and --device would go.
// As lines of text, or with --json as one JSON object on one line.
class CListCommand {
public:
    // Always kExitSent: finding nothing is an answer too.
    static int Run(bool json, InterfaceKind port, const std::string& device);

private:
    struct Access {
        bool bCanOpen = false;
        std::string szText;
        // Why it cannot be opened, when a system error says; else 0.
        int nError = 0;
    };
    struct SendTarget {
        InterfaceKind port = InterfaceKind::Parallel;
        std::string szDevice;
        // As the send names it in its report and in the history.
        std::string szTarget;
        Access access;
        // Several printers and none preferred: a send must be told which one is meant.
        bool bMustNameOne = false;
    };
    struct Found {
        std::vector<std::pair<CPrinterTargets::ParallelPort, Access>> parallelPorts;
        std::vector<std::pair<CPrinterTargets::UsbPrinter, Access>> usbPrinters;
        SendTarget send;
    };

    static Found Look(InterfaceKind port, const std::string& device);
    static SendTarget TargetOfSend(InterfaceKind port, const std::string& device);
    static Access ParallelAccess(const CPrinterTargets::ParallelPort& port);
    static Access UsbAccess(const std::string& devicePath);
    static Access Refused(int error);
    static void PrintText(const Found& found);
    static void PrintJson(const Found& found);
};
