#include "platform/CSettingsLocation.h"

#include "CScopedVariable.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

enum class Beside { Writable, ReadOnly, Absent };
enum class Used { Beside, PerUser };

struct LocationCase {
    const char* name;
    bool folderWritable;
    Beside beside;
    bool perUserPresent;
    Used used;
    // What the file in use holds afterwards; empty: no file yet.
    const char* content;
};

void PrintTo(const LocationCase& locationCase, std::ostream* out) {
    *out << locationCase.name;
}

// Root writes whatever the bits say, so the decision follows the bits as for any other user.
bool WritableByBits(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0;
}

class CSettingsLocationTest : public testing::TestWithParam<LocationCase> {
protected:
    CSettingsLocationTest() { CSettingsLocation::OverrideWritable(WritableByBits); }
    ~CSettingsLocationTest() override { CSettingsLocation::OverrideWritable(nullptr); }

    std::string ProgramDir() const { return m_root.File("program") + "/"; }
    std::string PerUserFile() const {
        return m_root.File("config") + "/" UPDATE_PROGRAM_NAME "/update.ini";
    }

    CTempDir m_root;
    CScopedVariable m_configHome{"XDG_CONFIG_HOME", m_root.File("config")};
};

TEST_P(CSettingsLocationTest, ChoosesTheFileAndStartsThePerUserCopy) {
    const LocationCase& param = GetParam();
    fs::create_directories(ProgramDir());
    const std::string beside = ProgramDir() + "update.ini";
    if (param.beside != Beside::Absent) {
        m_root.Write("program/update.ini", "[s]\nk=beside\n");
        if (param.beside == Beside::ReadOnly) {
            chmod(beside.c_str(), 0444);
        }
    }
    if (param.perUserPresent) {
        fs::create_directories(fs::path(PerUserFile()).parent_path());
        m_root.Write(fs::relative(PerUserFile(), m_root.Path()), "[s]\nk=per-user\n");
    }
    if (!param.folderWritable) {
        chmod(ProgramDir().c_str(), 0555);
    }

    const std::string path = CSettingsLocation::Resolve(ProgramDir());

    EXPECT_EQ(path, param.used == Used::Beside ? beside : PerUserFile());
    if (param.content[0] == '\0') {
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
    } else {
        EXPECT_EQ(CTempDir::Read(path), param.content);
    }
    if (param.used == Used::Beside) {
        EXPECT_EQ(fs::exists(PerUserFile()), param.perUserPresent) << "no per-user copy made";
    }
}

constexpr const char* kBeside = "[s]\nk=beside\n";
constexpr const char* kPerUser = "[s]\nk=per-user\n";
constexpr const char* kNone = "";

INSTANTIATE_TEST_SUITE_P(
    Cases, CSettingsLocationTest,
    testing::Values(
        // A program run from a writable folder keeps its file beside itself.
        LocationCase{"WritableFolderWritableFile", true, Beside::Writable, false, Used::Beside,
                     kBeside},
        LocationCase{"WritableFolderWritableFileCopyPresent", true, Beside::Writable, true,
                     Used::Beside, kBeside},
        LocationCase{"WritableFolderReadOnlyFile", true, Beside::ReadOnly, false, Used::Beside,
                     kBeside},
        LocationCase{"WritableFolderReadOnlyFileCopyPresent", true, Beside::ReadOnly, true,
                     Used::Beside, kBeside},
        LocationCase{"WritableFolderNoFile", true, Beside::Absent, false, Used::Beside, kNone},
        LocationCase{"WritableFolderNoFileCopyPresent", true, Beside::Absent, true, Used::Beside,
                     kNone},
        // A file the user can write is written in place.
        LocationCase{"ReadOnlyFolderWritableFile", false, Beside::Writable, false, Used::Beside,
                     kBeside},
        LocationCase{"ReadOnlyFolderWritableFileCopyPresent", false, Beside::Writable, true,
                     Used::Beside, kBeside},
        // Installed: the per-user copy, started from the file beside the program.
        LocationCase{"ReadOnlyFolderReadOnlyFile", false, Beside::ReadOnly, false, Used::PerUser,
                     kBeside},
        LocationCase{"ReadOnlyFolderReadOnlyFileCopyPresent", false, Beside::ReadOnly, true,
                     Used::PerUser, kPerUser},
        LocationCase{"ReadOnlyFolderNoFile", false, Beside::Absent, false, Used::PerUser, kNone},
        LocationCase{"ReadOnlyFolderNoFileCopyPresent", false, Beside::Absent, true, Used::PerUser,
                     kPerUser}),
    [](const auto& info) { return std::string(info.param.name); });

struct ConfigHomeCase {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;
};

class PerUserPathTest : public testing::TestWithParam<ConfigHomeCase> {};

TEST_P(PerUserPathTest, FollowsTheBaseDirectoryRules) {
    const CScopedVariable config("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    const CScopedVariable home("HOME", GetParam().home);
    EXPECT_EQ(CSettingsLocation::PerUserPath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerUserPathTest,
    testing::Values(ConfigHomeCase{"XdgConfigHome", "/cfg", "/home/u",
                                   "/cfg/" UPDATE_PROGRAM_NAME "/update.ini"},
                    ConfigHomeCase{"EmptyFallsBackToHome", "", "/home/u",
                                   "/home/u/.config/" UPDATE_PROGRAM_NAME "/update.ini"},
                    ConfigHomeCase{"RelativeIsIgnored", "cfg", "/home/u",
                                   "/home/u/.config/" UPDATE_PROGRAM_NAME "/update.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
