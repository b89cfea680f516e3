/*
 * Checks how the dialog reads, creates and repairs update.ini, and what it does when that file
 * cannot be used. The settings are read while CTestUpdateDlg is constructed, so a test must put
 * its file, or whatever else stands at that path, in place before that. Afterwards it compares the
 * dialog's fields, the content on disk and the boxes shown. Start() is called where opening the
 * window must neither fail nor raise an unexpected box.
 */
#include "CChildAsUser.h"
#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"
#include "platform/CPlatformPaths.h"
#include "platform/CProfile.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SettingsFileTest : public CDialogFixture {
protected:
    std::string Ini() const { return CTempDir::Read(IniPath()); }
};

TEST_F(SettingsFileTest, FirstStartCreatesTheFileWithTheParallelInterface) {
    // Start() is left out on purpose: construction alone must create the file and fill the fields.
    CTestUpdateDlg dlg;

    EXPECT_EQ(dlg.m_szIniPath, IniPath());
    EXPECT_EQ(Ini(), "[Printer's interface Setting]\nInterface=0\n");
    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_EQ(dlg.m_nMaxRecent, 4);
}

TEST_F(SettingsFileTest, StoredUsbIsSelectedAndTheFileIsNotWritten) {
    m_dir.Write("update.ini", "[Printer's interface Setting]\r\nInterface=1\r\n");
    // The time stamp shows up a rewrite with the very same bytes, which comparing the content
    // would miss.
    const auto written = std::filesystem::last_write_time(IniPath());

    CTestUpdateDlg dlg;
    dlg.Start();

    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Usb);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(dlg.Item(IDC_USB))->isChecked());
    EXPECT_EQ(std::filesystem::last_write_time(IniPath()), written);
    // The CRLF line ends must survive as well; a file that the dialog creates itself has plain LF.
    EXPECT_EQ(Ini(), "[Printer's interface Setting]\r\nInterface=1\r\n");
}

struct RepairCase {
    const char* name;
    const char* content;
};

// Runs one test over files whose Interface value is rejected or absent. Each of them also holds an
// [Other] section, which shows that the repair edits the file rather than replacing it.
class SettingsRepairTest : public SettingsFileTest,
                           public testing::WithParamInterface<RepairCase> {};

TEST_P(SettingsRepairTest, RejectedInterfaceIsRepairedToParallel) {
    m_dir.Write("update.ini", GetParam().content);

    CTestUpdateDlg dlg;

    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_NE(Ini().find("Interface=0"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("[Other]"), std::string::npos) << "unrelated entries survive";
}

// Even the value for Serial is rejected when it comes from the file. KeyMissing has neither the
// section nor the key, so there the repair has to add them.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRepairTest,
    testing::Values(
        RepairCase{"Serial", "[Other]\nk=v\n[Printer's interface Setting]\nInterface=2\n"},
        RepairCase{"Seven", "[Other]\nk=v\n[Printer's interface Setting]\nInterface=7\n"},
        RepairCase{"MinusOne", "[Other]\nk=v\n[Printer's interface Setting]\nInterface=-1\n"},
        RepairCase{"MinusTwo", "[Other]\nk=v\n[Printer's interface Setting]\nInterface=-2\n"},
        RepairCase{"KeyMissing", "[Other]\nk=v\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MaxCountCase {
    const char* value;
    int expected;
};

class MaxCountTest : public SettingsFileTest, public testing::WithParamInterface<MaxCountCase> {};

TEST_P(MaxCountTest, OnlyTheLowEightBitsCount) {
    m_dir.Write("update.ini", std::string("[Printer's interface Setting]\nInterface=0\n"
                                          "[Recent Flashed files]\nMax. Count=") +
                                  GetParam().value + "\n");
    CTestUpdateDlg dlg;
    EXPECT_EQ(dlg.m_nMaxRecent, GetParam().expected);
}

// 300 is 0x12C, whose low byte 0x2C is 44; 256 is 0x100, whose low byte is 0. Text that is no
// number also gives 0, not the 4 that an absent key gives.
INSTANTIATE_TEST_SUITE_P(Values, MaxCountTest,
                         testing::Values(MaxCountCase{"6", 6}, MaxCountCase{"300", 44},
                                         MaxCountCase{"256", 0}, MaxCountCase{"junk", 0}));

// Unlike a missing Interface, a missing count is not written back: the default lives in memory
// only.
TEST_F(SettingsFileTest, AbsentMaxCountReadsFourAndIsNotAdded) {
    CTestUpdateDlg dlg;
    EXPECT_EQ(dlg.m_nMaxRecent, 4);
    EXPECT_EQ(Ini().find("Max. Count"), std::string::npos);
}

TEST_F(SettingsFileTest, FolderNamedLikeTheFileLeavesDefaultsAndStopsNothing) {
    // A directory can be neither read nor written as a file, so the defaults have to hold without
    // one.
    std::filesystem::create_directory(IniPath());

    CTestUpdateDlg dlg;
    dlg.Start();

    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_EQ(dlg.m_nMaxRecent, 4);
    EXPECT_TRUE(std::filesystem::is_directory(IniPath()));
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

TEST_F(SettingsFileTest, GarbageOrBinaryFileIsReadAsDefaultsAndRepaired) {
    // Passed as bytes because a string literal would end at the leading zero.
    m_dir.Write("update.ini", std::vector<uint8_t>{0x00, 0xFF, '[', 0x01, '=', '\n', 0xFE, 0x80});

    CTestUpdateDlg dlg;
    dlg.Start();

    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    // With -1 as the default, a key that was not written shows up; a default of 0 would hide it.
    EXPECT_EQ(CProfile::GetInt("Printer's interface Setting", "Interface", -1, IniPath()), 0)
        << Ini();
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

// Something at the settings path that is not an ordinary file: make puts it there, and unchanged
// tells afterwards whether it is still the same thing.
struct HostileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> unchanged;
};

// GoogleTest finds this overload through the argument's type and prints the name; without it, it
// would dump the raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsHostileFileTest : public SettingsFileTest,
                                public testing::WithParamInterface<HostileCase> {};

// Such a file is not read (a pipe would hold up the start for ever, a device would fill the
// memory) and not written over.
TEST_P(SettingsHostileFileTest, TheWindowOpensOnDefaultsAndLeavesTheFileAlone) {
    GetParam().make(IniPath());

    CTestUpdateDlg dlg;
    dlg.Start();

    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_EQ(dlg.m_nMaxRecent, 4);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
    EXPECT_TRUE(GetParam().unchanged(IniPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsHostileFileTest,
    testing::Values(HostileCase{
                        "NamedPipe", [](const std::string& path) { mkfifo(path.c_str(), 0666); },
                        [](const std::string& path) {
                            // Asks for the type only. Opening the pipe to look at it would block
                            // until a writer came.
                            return std::filesystem::is_fifo(std::filesystem::symlink_status(path));
                        }},
                    HostileCase{"LinkToDevZero",
                                [](const std::string& path) {
                                    std::filesystem::create_symlink("/dev/zero", path);
                                },
                                [](const std::string& path) {
                                    // Compares where the link points without opening it, as
                                    // reading /dev/zero has no end.
                                    return std::filesystem::read_symlink(path) == "/dev/zero";
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings file is a link that another user made: the window does not write through it,
// keeps the settings while it runs and says so once.
TEST_F(SettingsFileTest, SettingsThatMayNotBeSavedAreKeptAndTheUserIsToldOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the link to another user";
    }
    const std::string content = "[Printer's interface Setting]\nInterface=0\n";
    const std::string target = m_dir.Write("elsewhere.ini", content);
    std::filesystem::create_symlink(target, IniPath());
    // lchown changes the owner of the link itself; chown would follow it and change the target
    // instead.
    lchown(IniPath().c_str(), CChildAsUser::kNobody, CChildAsUser::kNobody);
    const std::string firmware[] = {m_dir.Write("a.mot", "A"), m_dir.Write("b.mot", "B")};
    CTestUpdateDlg dlg;
    dlg.Start();

    for (const std::string& path : firmware) {
        COpenFileDialog::AnswerNext(QString::fromStdString(path));
        QTest::mouseClick(dlg.Item(IDC_LOAD), Qt::LeftButton);
        // Runs what the load posted: a box, answered before this returns.
        QCoreApplication::processEvents();
    }

    // Both loads try to save, so a single box shows that the second failure stays silent.
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().first(),
              QStringLiteral("The settings cannot be saved in \"%1\": it belongs to another user, "
                             "so this program does not write there. Your settings are kept until "
                             "the program is closed.")
                  .arg(QString::fromStdString(IniPath())));
    EXPECT_TRUE(m_boxes.AllStyledAsErrors());
    // The file loaded last comes first. The link's target still has its old content, as checked
    // below, so these entries can only come from what the program keeps in memory.
    EXPECT_EQ(CProfile::GetString("Recent files", "1", "", IniPath()), firmware[1]);
    EXPECT_EQ(CProfile::GetString("Recent files", "2", "", IniPath()), firmware[0]);
    EXPECT_EQ(CTempDir::Read(target), content);
    EXPECT_TRUE(std::filesystem::is_symlink(IniPath()));
}

TEST_F(SettingsFileTest, WithoutTheExecutablePathTheCurrentDirectoryIsUsed) {
    // An empty path stands for an executable whose place is not known.
    CPlatformPaths::OverrideExecutablePath(std::string());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());

    CTestUpdateDlg dlg;

    // The working directory belongs to the whole process, so it is put back before the checks,
    // where a failure can no longer leave it changed.
    std::filesystem::current_path(previous);
    EXPECT_EQ(dlg.m_szIniPath, IniPath());
    EXPECT_TRUE(std::filesystem::is_regular_file(IniPath()));
}

TEST_F(SettingsFileTest, OverLongFolderRunsOnDefaultsWithoutAFile) {
    // 5000 characters are more than Linux allows for one name (255) or a whole path (4096), so no
    // such folder can exist.
    CPlatformPaths::OverrideExecutablePath("/" + std::string(5000, 'd') + "/update");

    CTestUpdateDlg dlg;
    dlg.Start();

    EXPECT_TRUE(dlg.m_szIniPath.empty());
    EXPECT_EQ(dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

} // namespace
