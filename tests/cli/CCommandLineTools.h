#pragma once

#include "CChildProcess.h"

#include <chrono>
#include <cstdint>
#include <vector>

// What the tests of the command line share.
class CCommandLineTools {
public:
    // Generous for a sanitizer build starting over umockdev's preload.
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(60);

    // An image whose bytes differ with their place and with the seed.
    static std::vector<uint8_t> Image(size_t size, unsigned seed);
    // The exit code of a program that ended by itself; -1, with the reason reported as a
    // test failure, otherwise.
    static int ExitCode(CChildProcess& process);
};
