#pragma once

// The program run from a shell or a script: a core application without widgets or a
// display, which never shows a box and reports through its output and exit code.
class CCommandLineMode {
public:
    // With no argument but the program's name, the window starts instead.
    static bool IsAsked(int argc) { return argc > 1; }
    // The exit code (see CliExitCode).
    static int Run(int argc, char* argv[]);
};
