#pragma once

// What a command-line run ends with; scripts rely on these values.
enum CliExitCode : int {
    kExitSent = 0,
    kExitUsage = 2,
    kExitBadFile = 3,
    kExitNoPort = 4,
    kExitTransferFailed = 5,
    kExitStopped = 6,
    kExitOutputFailed = 7,
};
