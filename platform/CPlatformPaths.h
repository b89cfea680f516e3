#pragma once

#include <optional>
#include <string>

// Where the program runs: its executable, the system directory its libraries are
// installed into, the current directory, and where the parallel-port driver publishes its
// ports. Tests point these at temporary folders.
class CPlatformPaths {
public:
    // Full path of the running executable; empty when it cannot be obtained.
    static std::string ExecutablePath();
    // Directory of the installed port-I/O library, without a trailing separator.
    static std::string SystemDirectory();
    // The process's current directory; empty when it cannot be obtained.
    static std::string CurrentDirectory();
    // A relative path put after the current directory, as the open-file dialog gives a path;
    // not resolved further. An absolute path, or one with no current directory, stays as it is.
    static std::string AbsolutePath(const std::string& path);
    // The parport driver's folder of "parportN" entries ("/proc/sys/dev/parport").
    static std::string ParportFolder();
    // A per-user base folder: the absolute value of the environment variable (such as
    // "XDG_STATE_HOME"), else the home folder followed by `underHome` (such as
    // "/.local/state"); empty without an absolute home. Any thread.
    static std::string UserFolder(const char* variable, const char* underHome);

    // Test seam: a value replaces the real look-up; an empty path makes it fail.
    static void OverrideExecutablePath(std::optional<std::string> path);
    static void OverrideSystemDirectory(std::optional<std::string> directory);
    static void OverrideParportFolder(std::optional<std::string> folder);
};
