// The main of tests that use a umockdev test bed: a test started without umockdev's preload
// (by ctest, say) starts itself again through the launcher that adds it.

#include "CUmockdevTestbed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (!CUmockdevTestbed::IsPreloaded()) {
        std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::vector<char*> arguments{const_cast<char*>(PARPORT_TESTBED_LAUNCHER), self.data()};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        arguments.push_back(nullptr);
        execv(PARPORT_TESTBED_LAUNCHER, arguments.data());
        std::perror(PARPORT_TESTBED_LAUNCHER);
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
