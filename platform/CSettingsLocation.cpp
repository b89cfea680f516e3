#include "platform/CSettingsLocation.h"

#include "platform/CFileSystem.h"
#include "platform/CPlatformPaths.h"
#include "platform/CProfile.h"
#include "platform/CTrustedPath.h"

#include <climits>
#include <unistd.h>

namespace {

std::function<bool(const std::string&)> s_canWrite;

bool CanWrite(const std::string& path) {
    return s_canWrite ? s_canWrite(path) : access(path.c_str(), W_OK) == 0;
}

// The copy starts as the file beside the program, when that reads as a settings file.
void StartCopy(const std::string& beside, const std::string& perUser) {
    std::string text;
    if (CProfileFile::Read(beside, text) == CProfileFile::ReadResult::Read) {
        CFileSystem::CreateIfAbsent(perUser, text);
    }
}

std::string SettingsDirectory() {
    const std::string exeDir = CFileSystem::DirectoryOf(CPlatformPaths::ExecutablePath());
    if (!exeDir.empty()) {
        return exeDir;
    }
    const std::string current = CPlatformPaths::CurrentDirectory();
    return current.empty() ? std::string() : current + "/";
}

} // namespace

std::string CSettingsLocation::OfRunningProgram() {
    const std::string directory = SettingsDirectory();
    // No usable folder, or a path too long to open.
    const bool usable =
        !directory.empty() && (directory + CSettingsLocation::kFileName).size() < PATH_MAX;
    return usable ? Resolve(directory) : std::string();
}

std::string CSettingsLocation::Resolve(const std::string& directory) {
    const std::string beside = directory + kFileName;
    // A folder that is not there is no protected place: nothing is moved for it.
    if (!CFileSystem::IsDirectory(directory) || CanWrite(directory) ||
        (CFileSystem::Exists(beside) && CanWrite(beside))) {
        return beside;
    }
    const std::string perUser = PerUserPath();
    const std::string perUserFolder = CFileSystem::DirectoryOf(perUser);
    CUniqueFd folder;
    const auto made = perUser.empty() || perUser.size() >= PATH_MAX
                          ? CTrustedPath::Folder::Failed
                          : CTrustedPath::OpenPrivateFolder(perUserFolder, folder);
    if (made == CTrustedPath::Folder::Failed) {
        return beside;
    }
    // In anyone else's folder, the settings could be read or replaced by them. Neither place
    // can take the settings: they are read beside the program and kept there for the session.
    if (made == CTrustedPath::Folder::AnotherOwner) {
        CProfile::KeepForSession(beside, {perUserFolder, CProfile::Refusal::Reason::AnotherOwner});
        return beside;
    }
    // Reading the copy reads what is beside the program, and a write keeps its other entries.
    if (!CFileSystem::Exists(perUser)) {
        StartCopy(beside, perUser);
    }
    return perUser;
}

std::string CSettingsLocation::PerUserPath() {
    const std::string config = CPlatformPaths::UserFolder("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? std::string()
                          : config + "/" + UPDATE_PROGRAM_NAME + "/" + std::string(kFileName);
}

void CSettingsLocation::OverrideWritable(std::function<bool(const std::string&)> canWrite) {
    s_canWrite = std::move(canWrite);
}
