/*
 * Checks where settings are kept: in update.ini beside the program or in a per-user file under the
 * configuration folder. The Resolve tests build a small tree in a temporary folder, set mode bits
 * on it, then compare the returned path with what is on disk afterwards. The shared fixture points
 * XDG_CONFIG_HOME into that tree and has write permission judged by mode bits, so root gets the
 * same answers. Another group gives the per-user folder to a different user and expects a fall
 * back to the file beside the program. The last group checks only how PerUserPath follows the
 * environment.
 */
#include "platform/CSettingsLocation.h"

#include "CChildAsUser.h"
#include "CScopedVariable.h"
#include "CTempDir.h"
#include "platform/CProfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class Beside { Writable, ReadOnly, Absent };
enum class Used { Beside, PerUser };

// One row of the decision table: the first three values after the name describe the disk before
// Resolve, the last two what must hold after it. `content` must not be null, because the test
// reads its first character to see whether a file is expected.
struct LocationCase {
    const char* name;
    bool folderWritable;
    Beside beside;
    bool perUserPresent;
    Used used;
    // What the file in use holds afterwards; empty: no file yet.
    const char* content;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LocationCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const LocationCase& locationCase, std::ostream* out) {
    *out << locationCase.name;
}

// Root writes whatever the bits say, so the decision follows the bits as for any other user.
bool WritableByBits(const std::string& path) {
    // A path that stat cannot reach counts as not writable. Only the owner's bit matters: 0644 &
    // 0200 is non-zero, while 0444 & 0200 and 0555 & 0200 are both zero.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0;
}

class CSettingsLocationFixture : public testing::Test {
protected:
    CSettingsLocationFixture() { CSettingsLocation::OverrideWritable(WritableByBits); }
    // The override is set through a static call and not tied to this object, so it has to be taken
    // out here or later tests in the process would still go through it.
    ~CSettingsLocationFixture() override { CSettingsLocation::OverrideWritable(nullptr); }

    // Ends in a slash, so callers append a file name directly.
    std::string ProgramDir() const { return m_root.File("program") + "/"; }
    std::string PerUserFolder() const { return m_root.File("config") + "/" UPDATE_PROGRAM_NAME; }
    std::string PerUserFile() const { return PerUserFolder() + "/update.ini"; }
    // An installed program: a folder the user cannot write, with the file beside it read-only.
    std::string Installed() const {
        // The file is written before the folder loses its write bit; in the other order an
        // ordinary user could not create it.
        fs::create_directories(ProgramDir());
        const std::string beside = m_root.Write("program/update.ini", "[s]\nk=beside\n");
        chmod(beside.c_str(), 0444);
        chmod(ProgramDir().c_str(), 0555);
        return beside;
    }

    // Has to stay above m_configHome: members are initialised in order of declaration, and
    // m_configHome builds its value from this one.
    CTempDir m_root;
    CScopedVariable m_configHome{"XDG_CONFIG_HOME", m_root.File("config")};
};

class CSettingsLocationTest : public CSettingsLocationFixture,
                              public testing::WithParamInterface<LocationCase> {};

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
        // Write takes a path below the root, as in "program/update.ini", so the absolute per-user
        // path is made relative to it first. The text differs from the one beside the program,
        // which shows whether an existing copy was kept or overwritten.
        m_root.Write(fs::relative(PerUserFile(), m_root.Path()), "[s]\nk=per-user\n");
    }
    // Comes after the files are in place, since a folder with mode 0555 takes no new entries from
    // an ordinary user.
    if (!param.folderWritable) {
        chmod(ProgramDir().c_str(), 0555);
    }

    const std::string path = CSettingsLocation::Resolve(ProgramDir());

    EXPECT_EQ(path, param.used == Used::Beside ? beside : PerUserFile());
    // With no file to start from, Resolve must not create an empty one, yet the folder has to be
    // there so that a later save can succeed. For ReadOnlyFolderNoFile that is the per-user
    // folder, which the test itself did not make.
    if (param.content[0] == '\0') {
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
    } else {
        EXPECT_EQ(CTempDir::Read(path), param.content);
    }
    // When the file beside the program is used, a per-user file may exist only if the test put it
    // there; Resolve must not leave a stray copy.
    if (param.used == Used::Beside) {
        EXPECT_EQ(fs::exists(PerUserFile()), param.perUserPresent) << "no per-user copy made";
    }
}

// Must match the texts the test writes above, as the file contents are compared with them whole.
constexpr const char* kBeside = "[s]\nk=beside\n";
constexpr const char* kPerUser = "[s]\nk=per-user\n";
constexpr const char* kNone = "";

// The full table: two folder states, three states of the file and two of the per-user copy give
// twelve rows. Only the four with a read-only folder and no writable file in it lead to the
// per-user path. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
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

TEST_F(CSettingsLocationFixture, ThePerUserFolderIsMadeForTheUserAlone) {
    Installed();

    ASSERT_EQ(CSettingsLocation::Resolve(ProgramDir()), PerUserFile());

    // Masking with perms::all leaves the nine permission bits, so the folder must be exactly 0700;
    // a folder made with the common 0755 would fail here.
    EXPECT_EQ(fs::status(PerUserFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CSettingsLocationFixture, AFileBesideThatIsNoRegularFileStartsNoCopy) {
    fs::create_directories(ProgramDir());
    // Opening a FIFO for reading normally blocks until a writer comes, so a copy that simply
    // opened this file would hang the test. The read-only modes are what lead Resolve to the
    // per-user branch.
    mkfifo((ProgramDir() + "update.ini").c_str(), 0444);
    chmod(ProgramDir().c_str(), 0555);

    EXPECT_EQ(CSettingsLocation::Resolve(ProgramDir()), PerUserFile());
    EXPECT_FALSE(fs::exists(PerUserFile()));
}

struct RefusedFolderCase {
    const char* name;
    // Puts something of another user's at `folder`.
    std::function<void(const CTempDir& root, const std::string& folder)> make;
};

void PrintTo(const RefusedFolderCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedPerUserFolderTest : public CSettingsLocationFixture,
                                 public testing::WithParamInterface<RefusedFolderCase> {};

// Another user could read and replace the settings there: the file beside the program is read
// instead, and its settings are kept for the session.
TEST_P(RefusedPerUserFolderTest, IsNotUsed) {
    // Only root may give a file to another user, so the chown calls in the cases would fail for
    // anyone else.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give things to another user";
    }
    const std::string beside = Installed();
    // The cases create just the last part of the path, so its parent has to exist first.
    fs::create_directories(m_root.File("config"));
    GetParam().make(m_root, PerUserFolder());

    EXPECT_EQ(CSettingsLocation::Resolve(ProgramDir()), beside);

    // The refusal is looked up by the path Resolve returned, and names the folder that was turned
    // down, with a trailing slash. ASSERT guards the dereference below.
    const auto refusal = CProfile::RefusalOf(beside);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->place, PerUserFolder() + "/");
    EXPECT_FALSE(fs::exists(PerUserFile()));
    EXPECT_EQ(CTempDir::Read(beside), "[s]\nk=beside\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPerUserFolderTest,
    testing::Values(RefusedFolderCase{"OwnedByAnotherUser",
                                      [](const CTempDir&, const std::string& folder) {
                                          fs::create_directory(folder);
                                          chown(folder.c_str(), CChildAsUser::kStranger,
                                                CChildAsUser::kStranger);
                                      }},
                    RefusedFolderCase{"ALinkAnotherUserMade",
                                      [](const CTempDir& root, const std::string& folder) {
                                          fs::create_directory(root.File("mine"));
                                          fs::create_directory_symlink(root.File("mine"), folder);
                                          // lchown changes the link itself; chown would follow it
                                          // and give away "mine" instead. Here the link is foreign
                                          // and its target is the user's own.
                                          lchown(folder.c_str(), CChildAsUser::kStranger,
                                                 CChildAsUser::kStranger);
                                      }},
                    RefusedFolderCase{"ALinkToAnotherUsersFolder",
                                      [](const CTempDir& root, const std::string& folder) {
                                          fs::create_directory(root.File("theirs"));
                                          // The reverse of the case before: the link belongs to
                                          // the user but leads to a foreign folder, so checking
                                          // the owner of the link alone would not be enough.
                                          chown(root.File("theirs").c_str(),
                                                CChildAsUser::kStranger, CChildAsUser::kStranger);
                                          fs::create_directory_symlink(root.File("theirs"), folder);
                                      }}),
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

// Only an absolute XDG_CONFIG_HOME counts. An empty value and the relative "cfg" both give way to
// .config under HOME, so "/home/u" becomes "/home/u/.config" plus the program's folder and
// update.ini.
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
