/*
 * Finds the folders and paths the program depends on, from the system or from overrides. Three
 * optional values, shared by the whole process, stand in for the executable, the system directory
 * and the parport folder; the current directory and the per-user folder are looked up on each
 * call. No look-up result is kept.
 */
#include "platform/CPlatformPaths.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
// No value means the real look-up; a value that is an empty string still counts as set and is
// returned.
std::optional<std::string> s_executablePath;
std::optional<std::string> s_systemDirectory;
std::optional<std::string> s_parportFolder;
} // namespace

std::string CPlatformPaths::ExecutablePath() {
    if (s_executablePath) {
        return *s_executablePath;
    }
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink neither terminates the text nor reports cutting it, so a length that fills the
    // buffer counts as a failure.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) {
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

std::string CPlatformPaths::SystemDirectory() {
    return s_systemDirectory ? *s_systemDirectory : std::string(UPDATE_SYSTEM_DIR);
}

std::string CPlatformPaths::CurrentDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

std::string CPlatformPaths::AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) {
        return path;
    }
    const std::string current = CurrentDirectory();
    return current.empty() ? path : current + "/" + path;
}

std::string CPlatformPaths::ParportFolder() {
    return s_parportFolder ? *s_parportFolder : std::string("/proc/sys/dev/parport");
}

// Relative values are to be ignored, as the base-directory rules say. The user database is
// read with the reentrant call: an update's history is written from its worker.
std::string CPlatformPaths::UserFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    // Declared outside the branch because pw_dir points into this buffer and is still read by the
    // return statement.
    std::vector<char> buffer(16384);
    passwd entry{};
    if (!home || home[0] != '/') {
        passwd* found = nullptr;
        // A user without an entry also gives 0, with `found` left null, so both are checked.
        home = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
                   ? found->pw_dir
                   : nullptr;
    }
    return home && home[0] == '/' ? std::string(home) + underHome : std::string();
}

void CPlatformPaths::OverrideExecutablePath(std::optional<std::string> path) {
    s_executablePath = std::move(path);
}

void CPlatformPaths::OverrideSystemDirectory(std::optional<std::string> directory) {
    s_systemDirectory = std::move(directory);
}

void CPlatformPaths::OverrideParportFolder(std::optional<std::string> folder) {
    s_parportFolder = std::move(folder);
}
