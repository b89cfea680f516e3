// CUpdateDlg: where the settings file is, its repair at start, and the writes of settings.

#include "app/CUpdateDlg.h"
#include "engine/CMessageBox.h"
#include "platform/CFileSystem.h"
#include "platform/CPlatformPaths.h"
#include "platform/CSettingsLocation.h"

#include <QFile>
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

QString FileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString KeptForSessionText(const std::string& path, const CProfile::Refusal& refusal) {
    QString why;
    if (refusal.reason == CProfile::Refusal::Reason::HardLinked) {
        why = QStringLiteral("the file has other names (hard links), so a change to it would also "
                             "change other files.");
    } else if (refusal.place == path) {
        why = QStringLiteral("it belongs to another user, so this program does not write there.");
    } else {
        why = QStringLiteral("\"%1\" belongs to another user, so this program does not write "
                             "there.")
                  .arg(FileName(refusal.place));
    }
    return QStringLiteral("The settings cannot be saved in \"%1\": ").arg(FileName(path)) + why +
           QStringLiteral(" Your settings are kept until the program is closed.");
}

} // namespace

void CUpdateDlg::InitSettings() {
    const std::string directory = SettingsDirectory();
    // No usable folder, or a path too long to open: run on defaults, store nothing.
    const bool usable =
        !directory.empty() && (directory + CSettingsLocation::kFileName).size() < PATH_MAX;
    m_szIniPath = usable ? CSettingsLocation::Resolve(directory) : std::string();

    if (!CFileSystem::Exists(m_szIniPath) || CFileSystem::IsDirectory(m_szIniPath)) {
        WriteInterface(kDefaultInterface);
    }
    const int stored = CProfile::GetInt(kInterfaceSection, kInterfaceKey, kMissing, m_szIniPath);
    if (stored < 0 || stored > kHighestStoredInterface) {
        WriteInterface(kDefaultInterface);
        m_nInterface = kDefaultInterface;
    } else {
        m_nInterface = stored;
    }
}

void CUpdateDlg::WriteInterface(InterfaceKind nKind) {
    WriteSettings(kInterfaceSection, {{kInterfaceKey, std::to_string(nKind)}});
}

// Settings that may not be saved where they live are kept for the session; the user learns
// it once, in a box that waits for the window's event loop so that it opens above the window.
void CUpdateDlg::WriteSettings(const std::string& section, const CProfile::Entries& entries) {
    if (CProfile::WriteStrings(section, entries, m_szIniPath) !=
            CProfile::WriteResult::KeptForSession ||
        m_bToldSettingsKept) {
        return;
    }
    m_bToldSettingsKept = true;
    QMetaObject::invokeMethod(
        this, [this] { TellSettingsKeptForSession(); }, Qt::QueuedConnection);
}

void CUpdateDlg::TellSettingsKeptForSession() {
    if (const auto refusal = CProfile::RefusalOf(m_szIniPath)) {
        CMessageBox::Show(KeptForSessionText(m_szIniPath, *refusal));
    }
}
