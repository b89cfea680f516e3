#pragma once

#include <functional>
#include <string>

// Where the settings file lives: beside the executable. Where neither the executable's
// folder nor the file there can be written (an installed program), a per-user copy under
// $XDG_CONFIG_HOME takes its place, as Windows' file virtualisation moves such a file.
class CSettingsLocation {
public:
    static constexpr const char* kFileName = "update.ini";

    // The settings file for a program in `directory` (ending in '/'), to read and to write.
    // A per-user copy is started from the file beside the program, when there is one. The
    // per-user folder is created private to the user; where it belongs to anyone else, the
    // file beside the program is read and its settings are kept for the session only.
    static std::string Resolve(const std::string& directory);
    // The running program's settings file: Resolve of the executable's folder, else of the
    // current directory; empty when neither gives a usable path (the program then runs on
    // its defaults and stores nothing).
    static std::string OfRunningProgram();
    // $XDG_CONFIG_HOME (else ~/.config) / the program's name / the file; empty without a home.
    static std::string PerUserPath();

    // Test seam: decides whether a path can be written, in place of the system's answer
    // (tests run as root, whom permission bits do not stop). Nothing restores the default.
    static void OverrideWritable(std::function<bool(const std::string&)> canWrite);
};
