// CUpdateDlg: where the settings file is, its repair at start, and the writes of settings.

#include "app/CMessageBox.h"
#include "app/CUpdateDlg.h"
#include "platform/CFileSystem.h"
#include "platform/CSettingsLocation.h"

#include <QFile>

namespace {

constexpr InterfaceKind kDefaultInterface = InterfaceKind::Parallel;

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
    m_szIniPath = CSettingsLocation::OfRunningProgram();

    if (!CFileSystem::Exists(m_szIniPath) || CFileSystem::IsDirectory(m_szIniPath)) {
        WriteInterface(kDefaultInterface);
    }
    const auto stored = CInterfaceKind::ReadStored(m_szIniPath);
    if (!stored) {
        WriteInterface(kDefaultInterface);
    }
    m_nInterface = stored.value_or(kDefaultInterface);
}

void CUpdateDlg::WriteInterface(InterfaceKind nKind) {
    WriteSettings(CInterfaceKind::kSection,
                  {{CInterfaceKind::kKey, CInterfaceKind::StoredText(nKind)}});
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
