#pragma once

#include <filesystem>
#include <string>

// A command line run by the shell, its standard error merged into what it printed.
class CShellCommand {
public:
    struct Result {
        int exitCode; // -1 when it could not run or did not end by itself
        std::string output;
    };

    static Result Run(const std::string& command);
    // A path as one word of a command line.
    static std::string Quoted(const std::filesystem::path& path);
};
