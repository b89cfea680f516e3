#include "CChildAsUser.h"
#include "CDialogFixture.h"
#include "CScopedVariable.h"
#include "CTestUpdateDlg.h"
#include "platform/CProfile.h"
#include "platform/CSettingsLocation.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <unistd.h>

namespace {

// The program's folder stands for an installed one: only root could write it.
class InstalledSettingsTest : public CDialogFixture {
protected:
    InstalledSettingsTest() {
        const std::string programDir = m_dir.File("");
        CSettingsLocation::OverrideWritable(
            [programDir](const std::string& path) { return !path.starts_with(programDir); });
    }
    ~InstalledSettingsTest() override { CSettingsLocation::OverrideWritable(nullptr); }

    std::string PerUserFile() const { return m_config.File("kelnor-firmware-update/update.ini"); }

    CTempDir m_config;
    CScopedVariable m_configHome{"XDG_CONFIG_HOME", m_config.Path().string()};
};

TEST_F(InstalledSettingsTest, SettingsSurviveARestartInThePerUserCopy) {
    {
        CTestUpdateDlg first;
        ASSERT_EQ(first.m_szIniPath, PerUserFile());
        EXPECT_EQ(CTempDir::Read(PerUserFile()), "[Printer's interface Setting]\nInterface=0\n");
        CProfile::WriteString("Printer's interface Setting", "Interface", "1", first.m_szIniPath);
    }

    CTestUpdateDlg second;
    second.Start();

    EXPECT_EQ(second.m_nInterface, InterfaceKind::Usb);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(second.Item(IDC_USB))->isChecked());
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing is written beside the program";
}

// A per-user folder that another user owns (or made, with a link to their own) is not used:
// the settings are read beside the program, kept while it runs, and the user is told where.
TEST_F(InstalledSettingsTest, APerUserFolderOfAnotherUserIsRefusedAndTheUserIsTold) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    const std::string folder = m_config.File("kelnor-firmware-update");
    std::filesystem::create_directory(folder);
    chown(folder.c_str(), CChildAsUser::kStranger, CChildAsUser::kStranger);

    CTestUpdateDlg dlg;
    dlg.Start();
    // Runs what the start posted: a box, answered before this returns.
    QCoreApplication::processEvents();

    EXPECT_EQ(dlg.m_szIniPath, IniPath());
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_boxes.Texts().first().contains(
        QStringLiteral("\"%1/\" belongs to another user").arg(QString::fromStdString(folder))))
        << m_boxes.Texts().first().toStdString();
    EXPECT_EQ(CProfile::GetInt("Printer's interface Setting", "Interface", -1, IniPath()), 0);
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing is written beside the program";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace
