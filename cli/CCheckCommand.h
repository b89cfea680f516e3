#pragma once

#include <string>

// `--check`: reads the image as a send would and tells what it found: its size, SHA-256 and,
// for S-records, what their check found.
class CCheckCommand {
public:
    // The exit code: kExitSent when the image can be sent, kExitBadFile when it cannot be
    // read or is damaged S-records.
    static int Run(const std::string& file);
};
