#pragma once

#include "CChildProcess.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Qt's keywords would break GLib's headers, which umockdev's tests include after this one.
class QJsonObject;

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
    // Each line of the output as a JSON object; a line that is none fails the test.
    static std::vector<QJsonObject> JsonObjects(const std::string& output);
    // The value of `key` in the last line of an update history, as written there, without
    // its quotes; empty when the line has no such field.
    static std::string LastHistoryField(const std::string& history, const std::string& key);
};
