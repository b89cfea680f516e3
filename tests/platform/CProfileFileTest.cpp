/*
 * Checks which files a settings save may touch, and what state it leaves them in. Scenes of
 * folders, files and links with chosen owners are built as root, then the save runs either in the
 * test process or in a child acting as another user. The outcome comes back as a short string, and
 * the parent inspects owner, mode and content on disk afterwards. A replacement for umask counts
 * calls across the whole process, so that a save which changes it is noticed. Tests on the scene
 * fixture are skipped without root.
 */
#include "platform/CProfileFile.h"
#include "CChildAsUser.h"
#include "CScene.h"
#include "CTempDir.h"
#include "CTinyDisk.h"
#include "platform/CProfile.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::atomic<int> s_umaskCalls{0};
} // namespace

// Counts every change of the process's umask, which would race with any thread that
// creates a file meanwhile.
extern "C" mode_t umask(mode_t mask) noexcept {
    // Defined in the program itself, this function is the one its calls to umask reach. It has to
    // ask the kernel directly, since calling umask by name here would recurse without end.
    ++s_umaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

using SaveResult = CProfileFile::SaveResult;
constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = CChildAsUser::kNobody;
constexpr uid_t kStranger = CChildAsUser::kStranger;

// Uses lstat, so a link is described itself and not what it points to. If the path is missing the
// result stays all zero, which matches no file type and fails the checks on it.
struct stat StatusOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Appends one line to whatever the file holds and turns the outcome into text, the form in which
// CChildAsUser::Run hands a result back. With value "x", "echo hi\n" becomes "echo hi\nK=x\n". A
// refusal carries its kind and the place, separated by one space that TrustTest later searches
// for.
std::string Save(const std::string& path, const std::string& value) {
    CProfileFile::Refusal refusal;
    const auto edit = [&value](const std::string& text) { return text + "K=" + value + "\n"; };
    switch (CProfileFile::Update(path, edit, refusal)) {
    case SaveResult::Saved:
        return "saved";
    case SaveResult::Failed:
        return "failed";
    case SaveResult::Refused:
        break;
    }
    return (refusal.reason == CProfileFile::Refusal::Reason::HardLinked ? "hard-linked "
                                                                        : "refused ") +
           refusal.place;
}

class CProfileFileTest : public testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies can rely on being
    // root.
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as other users and to give files away";
        }
    }

    CScene m_scene;
};

// Anything but a regular file of sensible size is not read, so nothing hangs or fills the
// memory, and nothing is written over it.
struct HostileCase {
    // The function make puts the obstacle at the path, and unchanged judges the lstat result after
    // the read and save attempts.
    const char* name;
    std::function<void(const CScene& scene, const std::string& path)> make;
    std::function<bool(const struct stat& after)> unchanged;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFileTest : public CProfileFileTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFileTest, IsNeitherReadNorWrittenOver) {
    const std::string ini = m_scene.Path("update.ini");
    GetParam().make(m_scene, ini);
    std::string text = "untouched";

    // Unreadable must stay distinct from an empty or missing file: a save that took it for empty
    // would go on to write.
    EXPECT_EQ(CProfileFile::Read(ini, text), CProfileFile::ReadResult::Unreadable);
    EXPECT_EQ(Save(ini, "1"), "failed");
    EXPECT_EQ(CProfile::GetString("S", "K", "default", ini), "default");

    EXPECT_TRUE(GetParam().unchanged(StatusOf(ini)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    testing::Values(
        HostileCase{"NamedPipe",
                    [](const CScene&, const std::string& path) { mkfifo(path.c_str(), 0666); },
                    [](const struct stat& after) { return S_ISFIFO(after.st_mode); }},
        HostileCase{
            "LinkToDevZero",
            [](const CScene&, const std::string& path) { fs::create_symlink("/dev/zero", path); },
            [](const struct stat& after) {
                // Checks the device too, because root could otherwise have replaced /dev/zero with
                // a regular file by renaming over it.
                return S_ISLNK(after.st_mode) && fs::is_character_file("/dev/zero");
            }},
        HostileCase{"LargerThanAnySettingsFile",
                    [](const CScene& scene, const std::string& path) {
                        // The name must be the one the test builds its path from, since truncate
                        // below works on that path.
                        scene.File("update.ini", "[S]\nK=0\n", 0, 0644);
                        // One byte over the limit is the smallest size that has to be turned away.
                        truncate(path.c_str(), CProfileFile::kLargestFile + 1);
                    },
                    [](const struct stat& after) {
                        return S_ISREG(after.st_mode) &&
                               static_cast<size_t>(after.st_size) == CProfileFile::kLargestFile + 1;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Who may be written for, and what is refused for whom. The victim's file is what a planted
// link would reach; it never changes unless the save is meant for it.
struct TrustCase {
    // The actor is the user the save runs as. The scene itself is always built by root, before the
    // child starts.
    const char* name;
    uid_t actor;
    std::function<std::string(const CScene& scene)> build; // the path saved to
    const char* expected; // "saved", or the refusal and its place within the test's folder
    const char* victimAfter;
};

void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

class TrustTest : public CProfileFileTest, public testing::WithParamInterface<TrustCase> {};

constexpr const char* kVictim = "echo hi\n";

TEST_P(TrustTest, WritesOnlyWhereTheUserMay) {
    const TrustCase& c = GetParam();
    // The victim's file belongs to nobody, who is also the actor in most cases. The kernel alone
    // would therefore let the write through a planted link succeed, and only the ownership rules
    // of the save prevent it.
    m_scene.Folder("victim", kNobody, 0755);
    m_scene.File("victim/.bashrc", kVictim, kNobody, 0644);
    const std::string path = c.build(m_scene);

    const std::string result = CChildAsUser::Run(c.actor, [&path] { return Save(path, "x"); });

    // Puts the scene's root after the space, so "refused evil/" becomes "refused ", the root and
    // "evil/". No separator is added, so Root() has to end in a slash. "saved" has no space and
    // stays as it is.
    std::string expected = c.expected;
    if (const auto space = expected.find(' '); space != std::string::npos) {
        expected.insert(space + 1, m_scene.Root());
    }
    EXPECT_EQ(result, expected);
    EXPECT_EQ(CTempDir::Read(m_scene.Path("victim/.bashrc")), c.victimAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, TrustTest,
    testing::Values(
        TrustCase{"ALinkPlantedInASharedFolder", kNobody,
                  [](const CScene& scene) {
                      // Mode 01777 is that of a shared temporary folder: anyone may create
                      // entries, but the sticky bit keeps users from removing each other's.
                      scene.Folder("shared", kRoot, 01777);
                      return scene.Link("shared/update.ini", scene.Path("victim/.bashrc"),
                                        kStranger);
                  },
                  "refused shared/update.ini", kVictim},
        TrustCase{"AFolderLinkToAStrangersFolderHoldingALink", kNobody,
                  [](const CScene& scene) {
                      // The user's own folder link is followed, and the refusal falls on the
                      // second link, which the stranger made. The place reported keeps the path as
                      // it was given, not the resolved one under evil.
                      scene.Folder("home", kNobody, 0755);
                      scene.Folder("evil", kStranger, 0777);
                      scene.Link("evil/update.ini", scene.Path("victim/.bashrc"), kStranger);
                      scene.Link("home/config", scene.Path("evil"), kNobody);
                      return scene.Path("home/config/update.ini");
                  },
                  "refused home/config/update.ini", kVictim},
        TrustCase{"AFolderLinkAStrangerMade", kNobody,
                  [](const CScene& scene) {
                      // Here the folder link itself is the stranger's, so the refusal names that
                      // folder, although the file behind it belongs to the actor.
                      scene.Folder("home", kNobody, 0755);
                      scene.Link("home/config", scene.Path("victim"), kStranger);
                      return scene.Path("home/config/.bashrc");
                  },
                  "refused home/config/", kVictim},
        TrustCase{"ANewFileInAStrangersFolder", kNobody,
                  [](const CScene& scene) {
                      // Mode 0777 would let the actor create the file, so the folder's owner is
                      // what decides. With no file there yet, the folder is the place reported.
                      return scene.Folder("evil", kStranger, 0777) + "update.ini";
                  },
                  "refused evil/", kVictim},
        TrustCase{"AStrangersFile", kNobody,
                  [](const CScene& scene) {
                      // The file is writable for everyone, yet it is refused because its owner is
                      // neither the actor nor root.
                      scene.Folder("shared", kRoot, 01777);
                      return scene.File("shared/update.ini", "", kStranger, 0666);
                  },
                  "refused shared/update.ini", kVictim},
        TrustCase{"RootAndAUsersLink", kRoot,
                  [](const CScene& scene) {
                      // Root does not follow a user's link, or that user could steer the save into
                      // a file only root may write.
                      scene.File("system", "root:x:0:0\n", kRoot, 0644);
                      scene.Folder("home", kNobody, 0755);
                      return scene.Link("home/update.ini", scene.Path("system"), kNobody);
                  },
                  "refused home/update.ini", kVictim},
        TrustCase{"RootAndANewFileInAUsersFolder", kRoot,
                  [](const CScene& scene) { return scene.Folder("home", kNobody, 0755) + "new"; },
                  "refused home/", kVictim},
        TrustCase{"AHardLinkedFileThatOnlyInPlaceCouldChange", kNobody,
                  [](const CScene& scene) {
                      // The actor cannot create files in locked, which rules out a new file
                      // renamed over the old. Writing in place would also change victim/.bashrc,
                      // the other name of the same file.
                      scene.Folder("locked", kRoot, 0755);
                      fs::create_hard_link(scene.Path("victim/.bashrc"),
                                           scene.Path("locked/update.ini"));
                      return scene.Path("locked/update.ini");
                  },
                  "hard-linked locked/update.ini", kVictim},
        TrustCase{"AFileOfRootsInTheUsersFolderThatTheUserMayNotWrite", kNobody,
                  [](const CScene& scene) {
                      // The actor owns the folder and could rename a new file over this one, but
                      // mode 0644 denies writing to root's file, and the save respects that.
                      scene.Folder("home", kNobody, 0755);
                      return scene.File("home/update.ini", "", kRoot, 0644);
                  },
                  "refused home/update.ini", kVictim},
        TrustCase{"TheUsersOwnLinkIsWrittenThrough", kNobody,
                  [](const CScene& scene) {
                      scene.Folder("home", kNobody, 0755);
                      return scene.Link("home/update.ini", scene.Path("victim/.bashrc"), kNobody);
                  },
                  "saved", "echo hi\nK=x\n"},
        TrustCase{"ALinkOfRootIsFollowed", kNobody,
                  [](const CScene& scene) {
                      scene.Folder("shared", kRoot, 01777);
                      return scene.Link("shared/update.ini", scene.Path("victim/.bashrc"), kRoot);
                  },
                  "saved", "echo hi\nK=x\n"},
        TrustCase{"TheUsersFileInAStrangersFolderIsRewrittenInPlace", kNobody,
                  [](const CScene& scene) {
                      // Compare the new file in the same kind of folder, which is refused: an
                      // existing file of the user's own can be rewritten without creating anything
                      // in the stranger's folder.
                      scene.Folder("evil", kStranger, 0777);
                      return scene.File("evil/update.ini", "", kNobody, 0644);
                  },
                  "saved", kVictim}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CProfileFileTest, AFileOfRootsThatTheUserMayWriteIsRewrittenInPlaceAndStaysRoots) {
    // Nobody may write the file but not the folder. A replacement made by nobody would belong to
    // nobody, so the owner checked at the end shows that the file was kept.
    m_scene.Folder("locked", kRoot, 0755);
    const std::string ini = m_scene.File("locked/update.ini", "[S]\n", kRoot, 0666);

    EXPECT_EQ(CChildAsUser::Run(kNobody, [&ini] { return Save(ini, "x"); }), "saved");

    EXPECT_EQ(CTempDir::Read(ini), "[S]\nK=x\n");
    EXPECT_EQ(StatusOf(ini).st_uid, kRoot);
}

// A save by root on a user's file leaves it the user's, with its mode, whether root may write
// into the folder (a new file renamed over it) or not (the file rewritten in place).
class OwnerTest : public CProfileFileTest, public testing::WithParamInterface<uid_t> {};

TEST_P(OwnerTest, ASaveByRootKeepsTheUsersFileTheUsers) {
    // The parameter is the folder's owner. The file belongs to nobody in both runs, and the save
    // runs as root in the test process itself.
    const std::string folder = m_scene.Folder("folder", GetParam(), 0755);
    const std::string ini = m_scene.File("folder/update.ini", "[S]\n", kNobody, 0640);

    ASSERT_EQ(Save(ini, "x"), "saved");

    EXPECT_EQ(CTempDir::Read(ini), "[S]\nK=x\n");
    const struct stat after = StatusOf(ini);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Exactly one entry means that no temporary file was left beside the settings file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(FolderOwners, OwnerTest, testing::Values(kRoot, kNobody),
                         [](const auto& info) {
                             return info.param == kRoot ? std::string("RootsFolder")
                                                        : std::string("UsersFolder");
                         });

// A tiny file system, filled up: the save cannot get the room it needs.
class FullDiskTest : public CProfileFileTest, public testing::WithParamInterface<uid_t> {
protected:
    void SetUp() override {
        // A skip in the base does not return from this function, hence the IsSkipped check before
        // the disk is looked at.
        CProfileFileTest::SetUp();
        if (!IsSkipped() && !m_disk.IsMounted()) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
    }

    std::string Mount() const { return m_scene.Path("disk"); }

    // Mount() reads m_scene, which is safe to use here because base class members are built first.
    // Destruction runs the other way, so the disk goes before the scene that holds its mount
    // point.
    CTinyDisk m_disk{Mount()};
};

TEST_P(FullDiskTest, AFailedSaveLeavesTheOldContentWhole) {
    std::string text = "; mine\n[Other]\n";
    // The text comes to 4105 bytes: 15 for the first two lines and 50, 540 and 3500 for the
    // entries with one, two and three digits. The value of 5000 characters saved below more than
    // doubles that, so the new content cannot fit in the room the old one takes.
    for (int n = 0; n < 600; ++n) {
        text += "k" + std::to_string(n) + "=v\n";
    }
    const std::string ini = m_scene.File("disk/update.ini", text, kNobody, 0644);
    // Must follow the writing of the settings file, which needs room itself.
    m_disk.Fill();

    const std::string result = CChildAsUser::Run(GetParam(), [&ini] {
        return CProfile::WriteString("Recent files", "1", std::string(5000, 'p'), ini) ==
                       CProfile::WriteResult::Failed
                   ? "failed"
                   : "not failed";
    });

    EXPECT_EQ(result, "failed");
    EXPECT_EQ(CTempDir::Read(ini), text);
    // The filling has to go before the count, which expects the settings file alone.
    m_disk.Free();
    EXPECT_EQ(std::distance(fs::directory_iterator(Mount()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

// Root writes into the folder (a new file renamed over the old); the user may not, and the
// file is rewritten in place.
INSTANTIATE_TEST_SUITE_P(Saves, FullDiskTest, testing::Values(kRoot, kNobody),
                         [](const auto& info) {
                             return info.param == kRoot ? std::string("Replacing")
                                                        : std::string("InPlace");
                         });

TEST_F(CProfileFileTest, NoSaveChangesTheProcesssUmask) {
    // The counter covers the whole process, so only the difference across the saves means
    // anything. The first save creates the file and the second changes an existing one, which
    // covers both paths.
    const int before = s_umaskCalls;
    ASSERT_EQ(CProfile::WriteString("S", "K", "1", m_scene.Path("new.ini")),
              CProfile::WriteResult::Saved);
    ASSERT_EQ(CProfile::WriteString("S", "K", "2", m_scene.Path("new.ini")),
              CProfile::WriteResult::Saved);
    EXPECT_EQ(s_umaskCalls, before);
}

TEST_F(CProfileFileTest, ANewFileGetsTheModeTheUmaskLeaves) {
    // The raw call leaves s_umaskCalls alone. The mask belongs to the process, so it is put back
    // before the first assertion that could end the test early.
    const mode_t previous = static_cast<mode_t>(syscall(SYS_umask, 027));
    const auto result = CProfile::WriteString("S", "K", "1", m_scene.Path("new.ini"));
    syscall(SYS_umask, previous);

    ASSERT_EQ(result, CProfile::WriteResult::Saved);
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640.
    EXPECT_EQ(StatusOf(m_scene.Path("new.ini")).st_mode & 07777, 0640u);
}

} // namespace
