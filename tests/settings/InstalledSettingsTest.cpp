/*
 * Marks paths under the program's folder as unwritable and points XDG_CONFIG_HOME at a temporary
 * folder, so one dialog's stored setting must reach the next through the per-user file.
 */
#include "CDialogFixture.h"
#include "CScopedVariable.h"
#include "CTestUpdateDlg.h"
#include "platform/CProfile.h"
#include "platform/CSettingsLocation.h"

#include <QRadioButton>

namespace {

// The program's folder stands for an installed one: only root could write it.
class InstalledSettingsTest : public CDialogFixture {
protected:
    InstalledSettingsTest() {
        // The lambda keeps its own copy, since it is called after this constructor has returned.
        const std::string programDir = m_dir.File("");
        CSettingsLocation::OverrideWritable(
            [programDir](const std::string& path) { return !path.starts_with(programDir); });
    }
    ~InstalledSettingsTest() override { CSettingsLocation::OverrideWritable(nullptr); }

    std::string PerUserFile() const { return m_config.File("kelnor-firmware-update/update.ini"); }

    // Must stay declared before m_configHome, whose initialiser reads this folder's path.
    CTempDir m_config;
    CScopedVariable m_configHome{"XDG_CONFIG_HOME", m_config.Path().string()};
};

TEST_F(InstalledSettingsTest, SettingsSurviveARestartInThePerUserCopy) {
    {
        CTestUpdateDlg first;
        ASSERT_EQ(first.m_szIniPath, PerUserFile());
        EXPECT_EQ(CTempDir::Read(PerUserFile()), "[Printer's interface Setting]\nInterface=0\n");
        // Changes the 0 checked above to 1, so a second dialog that merely started from defaults
        // would fail the USB checks.
        CProfile::WriteString("Printer's interface Setting", "Interface", "1", first.m_szIniPath);
    }

    CTestUpdateDlg second;
    second.Start();

    EXPECT_EQ(second.m_nInterface, kInterfaceUsb);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(second.Item(IDC_USB))->isChecked());
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing is written beside the program";
}

} // namespace
