#include "platform/CSettingsLocation.h"

#include "platform/CFileSystem.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<bool(const std::string&)> s_canWrite;

bool CanWrite(const std::string& path) {
    return s_canWrite ? s_canWrite(path) : access(path.c_str(), W_OK) == 0;
}

// Relative values are to be ignored, as the base-directory rules say.
std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return home && home[0] == '/' ? std::string(home) + "/.config" : std::string();
}

// Creates each missing folder of the path, private to the user as per-user settings are.
bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    mkdir(folder.c_str(), 0700);
    return CFileSystem::IsDirectory(folder);
}

} // namespace

std::string CSettingsLocation::Resolve(const std::string& directory) {
    const std::string beside = directory + kFileName;
    // A folder that is not there is no protected place: nothing is moved for it.
    if (!CFileSystem::IsDirectory(directory) || CanWrite(directory) ||
        (CFileSystem::Exists(beside) && CanWrite(beside))) {
        return beside;
    }
    const std::string perUser = PerUserPath();
    if (perUser.empty() || perUser.size() >= PATH_MAX ||
        !MakeFolders(CFileSystem::DirectoryOf(perUser))) {
        return beside;
    }
    // Reading the copy reads what is beside the program, and a write keeps its other entries.
    if (!CFileSystem::Exists(perUser) && !CFileSystem::IsDirectory(beside)) {
        CFileSystem::CopyIfAbsent(beside, perUser);
    }
    return perUser;
}

std::string CSettingsLocation::PerUserPath() {
    const std::string config = ConfigHome();
    return config.empty() ? std::string()
                          : config + "/" + UPDATE_PROGRAM_NAME + "/" + std::string(kFileName);
}

void CSettingsLocation::OverrideWritable(std::function<bool(const std::string&)> canWrite) {
    s_canWrite = std::move(canWrite);
}
