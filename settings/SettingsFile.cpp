// CUpdateDlg: where the settings file is, and its repair at start.

#include "app/CUpdateDlg.h"
#include "platform/CFileSystem.h"
#include "platform/CPlatformPaths.h"
#include "platform/CProfile.h"
#include "platform/CSettingsLocation.h"

#include <climits>

namespace {

constexpr const char* kInterfaceSection = "Printer's interface Setting";
constexpr const char* kInterfaceKey = "Interface";
constexpr InterfaceKind kHighestStoredInterface = kInterfaceUsb;
constexpr InterfaceKind kDefaultInterface = kInterfaceParallel;
constexpr int kMissing = -1;

std::string SettingsDirectory() {
    const std::string exeDir = CFileSystem::DirectoryOf(CPlatformPaths::ExecutablePath());
    if (!exeDir.empty()) {
        return exeDir;
    }
    const std::string current = CPlatformPaths::CurrentDirectory();
    return current.empty() ? std::string() : current + "/";
}

void WriteInterface(InterfaceKind kind, const std::string& path) {
    CProfile::WriteString(kInterfaceSection, kInterfaceKey, std::to_string(kind), path);
}

} // namespace

void CUpdateDlg::InitSettings() {
    const std::string directory = SettingsDirectory();
    // No usable folder, or a path too long to open: run on defaults, store nothing.
    const bool usable =
        !directory.empty() && (directory + CSettingsLocation::kFileName).size() < PATH_MAX;
    m_szIniPath = usable ? CSettingsLocation::Resolve(directory) : std::string();

    if (!CFileSystem::Exists(m_szIniPath) || CFileSystem::IsDirectory(m_szIniPath)) {
        WriteInterface(kDefaultInterface, m_szIniPath);
    }
    const int stored = CProfile::GetInt(kInterfaceSection, kInterfaceKey, kMissing, m_szIniPath);
    if (stored < 0 || stored > kHighestStoredInterface) {
        WriteInterface(kDefaultInterface, m_szIniPath);
        m_nInterface = kDefaultInterface;
    } else {
        m_nInterface = stored;
    }
}
