#pragma once

#include <string>

// `--check`: reads the image as a send would and tells what it found.
class CCheckCommand {
public:
    // The exit code: kExitSent when the image can be sent, kExitBadFile when not.
    static int Run(const std::string& file);
};
