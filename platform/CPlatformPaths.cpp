#include "platform/CPlatformPaths.h"

#include <climits>
#include <unistd.h>

namespace {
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

std::string CPlatformPaths::ParportFolder() {
    return s_parportFolder ? *s_parportFolder : std::string("/proc/sys/dev/parport");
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
