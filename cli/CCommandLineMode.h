#pragma once

#include <string>
#include <vector>

// The program run from a shell or a script: a core application without widgets or a
// display, which never shows a box and reports through its output and exit code.
class CCommandLineMode {
public:
    // Only options start it: the program's own, and any that neither it nor Qt knows, which it
    // refuses as bad usage. File names and Qt's own options (-platform, -style, -display...)
    // start the window.
    static bool IsAsked(int argc, char* argv[]);
    // The arguments that are neither Qt's options nor their values: for the window, the files
    // to open.
    static std::vector<std::string> NonToolkitArguments(int argc, char* argv[]);
    // The exit code (see CliExitCode).
    static int Run(int argc, char* argv[]);
};
