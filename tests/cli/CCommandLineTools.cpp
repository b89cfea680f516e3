/*
 * Builds repeatable test images and turns a finished child process into a plain exit code,
 * reporting a test failure when it hangs or dies by a signal.
 */
#include "CCommandLineTools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

std::vector<uint8_t> CCommandLineTools::Image(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The division keeps the pattern from repeating every 256 bytes. With seed 7, byte 251 is
        // 1757 + 1 = 1758, stored as 222.
        bytes[i] = static_cast<uint8_t>(i * seed + i / 251);
    }
    return bytes;
}

int CCommandLineTools::ExitCode(CChildProcess& process) {
    const auto status = process.WaitForExit(kTimeout);
    if (!status || !WIFEXITED(*status)) {
        ADD_FAILURE() << (status ? CChildProcess::Describe(*status) : "still running") << "\n"
                      << process.Output();
        return -1;
    }
    return WEXITSTATUS(*status);
}
