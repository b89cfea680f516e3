/*
 * Checks the update history from three sides: the text of a line, where its file lies and with
 * which modes, and whose files an append may touch. The format tests take SentEntry, change single
 * fields and fix TZ wherever a time is compared. The file tests point XDG_STATE_HOME or HOME at a
 * temporary place first, because the path is worked out from them. The owner tests need root: the
 * test lays out folders, files and links for several users, AppendAs then appends as one of them,
 * and the files are read back.
 */
#include "history/CUpdateHistory.h"

#include "CChildAsUser.h"
#include "CScene.h"
#include "CScopedVariable.h"
#include "CTempDir.h"
#include "CTinyDisk.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = CChildAsUser::kNobody;
constexpr uid_t kStranger = CChildAsUser::kStranger;

// A complete entry that the tests alter field by field. The result is left at its default, which
// FormatLine must write as "sent".
CUpdateHistory::Entry SentEntry() {
    CUpdateHistory::Entry entry;
    // 2026-12-16 16:05:09 UTC.
    entry.started = std::chrono::system_clock::time_point(1797437109s);
    entry.szFilePath = "/home/ana/k200.mot";
    entry.nFileSize = 1048576;
    entry.szSha256 = std::string(64, 'a');
    entry.eCheck = CUpdateHistory::ImageCheck::Clean;
    entry.szPort = "usb";
    entry.szTarget = "Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)";
    entry.nBytesSent = 1048576;
    entry.duration = 12345ms;
    return entry;
}

// Permission bits with setuid, setgid and sticky, but without the file type. stat follows links,
// so a link yields the mode of what it leads to; a failed call is reported and gives 0.
mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(CUpdateHistoryTest, ALineHoldsEveryFieldInLocalTimeWithItsOffset) {
    // POSIX zones count westward, so "XYZ-1" lies one hour east of UTC: 16:05:09 UTC becomes
    // 17:05:09+01:00. A made-up zone has no daylight saving rules to shift the result.
    const CScopedVariable zone("TZ", "XYZ-1");
    EXPECT_EQ(
        CUpdateHistory::FormatLine(SentEntry()),
        "time=2026-12-16T17:05:09+01:00 result=sent file=\"/home/ana/k200.mot\" "
        "size=1048576 sha256=" +
            std::string(64, 'a') +
            " check=clean port=\"usb\" target=\"Kelnor K-200, USB 04b8:0202, lp0 (/dev/usb/lp0)\" "
            "sent=1048576 duration=12.345");
}

TEST(CUpdateHistoryTest, FailedAndStoppedUpdatesSayHowTheyEnded) {
    // Five and a half hours west this time: 16:05:09 UTC is 10:35:09-05:30, which also covers an
    // offset with minutes in it.
    const CScopedVariable zone("TZ", "XYZ+5:30");
    CUpdateHistory::Entry entry = SentEntry();
    entry.eResult = CUpdateHistory::Result::Failed;
    entry.nErrorCode = 5;
    entry.szErrorText = "输入/输出错误";
    entry.nBytesSent = 4096;
    entry.duration = 7ms;
    const std::string failed = CUpdateHistory::FormatLine(entry);
    // Cutting at " file=" pins the error fields to their place between the result and the file.
    EXPECT_EQ(failed.substr(0, failed.find(" file=")),
              "time=2026-12-16T10:35:09-05:30 result=failed error=5 error_text=\"输入/输出错误\"");
    EXPECT_NE(failed.find(" sent=4096 duration=0.007"), std::string::npos) << failed;

    // The error code and text of the failed entry are still set here, so the line must leave them
    // out because of the result, not because they are empty.
    entry.eResult = CUpdateHistory::Result::Stopped;
    const std::string stopped = CUpdateHistory::FormatLine(entry);
    EXPECT_EQ(stopped.substr(0, stopped.find(" file=")),
              "time=2026-12-16T10:35:09-05:30 result=stopped");
}

// The fields of a line as the README's grep splits them, by that grep itself.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& line) {
    const CTempDir dir;
    // A field is a name, an equals sign and either a quoted text, in which a backslash takes the
    // next character with it, or a run without blanks. With -o grep prints each match on its own
    // line.
    const std::string command =
        R"(grep -oE '[a-z_0-9]+=("([^"\\]|\\.)*"|[^ ]*)' )" + dir.Write("history.log", line + "\n");
    std::vector<std::pair<std::string, std::string>> fields;
    FILE* grep = popen(command.c_str(), "r");
    if (grep == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return fields;
    }
    std::string output;
    char buffer[4096];
    // fread returns 0 at the end of the output or on an error, and a short read before that is
    // simply appended.
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, grep)) > 0;) {
        output.append(buffer, count);
    }
    // grep exits with 0 only if something matched, so a line without a single field fails here as
    // well.
    EXPECT_EQ(pclose(grep), 0) << command;
    // Steps through the output line by line. If the last line has no newline, `end` is npos,
    // substr takes the rest and `start` moves to the end of the output.
    for (size_t start = 0; start < output.size();) {
        const size_t end = output.find('\n', start);
        const std::string field = output.substr(start, end - start);
        // Only the first equals sign separates name and value; later ones, as in a file name with
        // "c=d", stay in the value.
        const size_t equals = field.find('=');
        fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return fields;
}

// What the image check decided stands beside the image's other facts; its findings follow it
// where there are any, and the line still splits into its fields in their fixed order. A line
// whose update was never checked has no check field rather than a guessed one.
TEST(CUpdateHistoryTest, TheLineSaysWhatTheImageCheckDecided) {
    using Check = CUpdateHistory::ImageCheck;
    // The findings are joined with "; " into one quoted text, and quotes inside them are escaped.
    // An empty `text` stands for no check_text field, an empty `check` for neither of the two.
    const struct {
        std::optional<Check> check;
        std::vector<std::string> findings;
        std::string value;
        std::string text;
    } cases[] = {
        {std::nullopt, {}, "", ""},
        {Check::NotSRecords, {}, "not-s-records", ""},
        {Check::Clean, {}, "clean", ""},
        {Check::Notes,
         {"line 3: lower-case hexadecimal digits", "line 9: blanks after the record"},
         "notes",
         "\"line 3: lower-case hexadecimal digits; line 9: blanks after the record\""},
        {Check::DamagedSentAnyway,
         {"line 2: checksum is F2, the line's bytes need F1", "line 4: a \"quoted\" text"},
         "damaged-sent-anyway",
         "\"line 2: checksum is F2, the line's bytes need F1; line 4: a \\\"quoted\\\" text\""},
    };
    for (const auto& c : cases) {
        CUpdateHistory::Entry entry = SentEntry();
        entry.eCheck = c.check;
        entry.checkFindings = c.findings;
        // The quotes, blanks and "c=d" in this name would split off a false field if the quoting
        // did not hold.
        entry.szFilePath = "/home/ana/a \"b\" c=d.mot";
        // The fields of an unchecked update, in their fixed order; the check fields are put in
        // below.
        std::vector<std::pair<std::string, std::string>> expected = {
            {"time", "2026-12-16T17:05:09+01:00"},
            {"result", "sent"},
            {"file", CUpdateHistory::Quoted(entry.szFilePath)},
            {"size", "1048576"},
            {"sha256", entry.szSha256},
            {"port", "\"usb\""},
            {"target", CUpdateHistory::Quoted(entry.szTarget)},
            {"sent", "1048576"},
            {"duration", "12.345"}};
        if (c.check) {
            // Five fields, time to sha256, come first, so begin() + 5 puts the check just before
            // the port. insert returns the new element's position, and one further on is the place
            // for check_text.
            auto after = expected.insert(expected.begin() + 5, {"check", c.value});
            if (!c.text.empty()) {
                expected.insert(after + 1, {"check_text", c.text});
            }
        }
        const CScopedVariable zone("TZ", "XYZ-1");

        EXPECT_EQ(Fields(CUpdateHistory::FormatLine(entry)), expected) << c.value;
    }
}

// A clock that stepped back gives no negative duration.
TEST(CUpdateHistoryTest, ADurationIsNeverNegative) {
    CUpdateHistory::Entry entry = SentEntry();
    // One value is below a second and one above it, so neither the whole seconds nor the
    // milliseconds may let a minus sign through.
    for (const auto duration : {-1ms, -1500ms}) {
        entry.duration = duration;
        const std::string line = CUpdateHistory::FormatLine(entry);
        // The duration is the last field, so the text from the last blank on is all of it.
        EXPECT_EQ(line.substr(line.rfind(' ')), " duration=0.000");
    }
}

// Whatever a file name holds, the line stays one line that splits into the same fields.
TEST(CUpdateHistoryTest, OddFileNamesAreEscaped) {
    // Quotes and backslashes get a backslash, newline, return and tab their short forms, and other
    // control characters \xNN. Valid UTF-8 stays as it is, while bytes that form no valid
    // character are escaped one by one: C0 AF is an overlong slash, E4 B8 lacks its third byte, ED
    // A0 80 is a surrogate, and F4 90 80 80 lies just above U+10FFFF, the last code point, which
    // is kept. C2 85 is valid UTF-8 but encodes a control character.
    const struct {
        // A std::string, not a char pointer, so that the case with a NUL keeps all its 8 bytes.
        // One literal is split after \x07 because the compiler would read the "de" of "del" as
        // further hex digits.
        std::string text;
        // U+202F comes right after the last escaped code point, U+202E, and must stay unescaped,
        // which marks the end of that range.
        std::string quoted;
    } cases[] = {
        {"plain name.mot", "\"plain name.mot\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
        {"esc\x1b"
         "[2Jbell\x07"
         "del\x7f",
         "\"esc\\x1B[2Jbell\\x07del\\x7F\""},
        {"größe 固件.mot", "\"größe 固件.mot\""},
        {"latin1 \xe9t\xe9", "\"latin1 \\xE9t\\xE9\""},
        {"overlong \xc0\xaf cut \xe4\xb8", "\"overlong \\xC0\\xAF cut \\xE4\\xB8\""},
        {"surrogate \xed\xa0\x80 c1 \xc2\x85", "\"surrogate \\xED\\xA0\\x80 c1 \\xC2\\x85\""},
        {"beyond \xf4\x90\x80\x80 top \xf4\x8f\xbf\xbf",
         "\"beyond \\xF4\\x90\\x80\\x80 top \xf4\x8f\xbf\xbf\""},
        {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
        // Bidirectional embeddings, overrides and isolates would show the text reordered.
        {"invoice\u202Egpj.exe", "\"invoice\\xE2\\x80\\xAEgpj.exe\""},
        {"\u202A\u202B\u202C\u202D",
         "\"\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD\""},
        {"\u2066\u2067\u2068\u2069",
         "\"\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9\""},
        {"narrow\u202Fspace", "\"narrow\u202Fspace\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUpdateHistory::Quoted(c.text), c.quoted);
    }
}

class CUpdateHistoryFileTest : public testing::Test {
protected:
    CTempDir m_dir;
};

TEST_F(CUpdateHistoryFileTest, LivesInTheStateFolderOrBelowHome) {
    {
        // The folder name holds blanks, which must come through into the path unchanged.
        const CScopedVariable state("XDG_STATE_HOME", "/var/state of ana");
        EXPECT_EQ(CUpdateHistory::FilePath(),
                  "/var/state of ana/kelnor-firmware-update/history.log");
    }
    const CScopedVariable home("HOME", "/home/ana");
    // An empty or relative XDG_STATE_HOME counts as not set, so the path falls back to
    // .local/state below HOME.
    for (const char* state : {"", "relative/state"}) {
        const CScopedVariable unusable("XDG_STATE_HOME", state);
        EXPECT_EQ(CUpdateHistory::FilePath(),
                  "/home/ana/.local/state/kelnor-firmware-update/history.log");
    }
}

TEST_F(CUpdateHistoryFileTest, AppendsWholeLinesToAFolderAndFileOfTheUserAlone) {
    // Neither "new" nor "new/state" exists yet, so the first Append has to make the folders before
    // it can write.
    const CScopedVariable state("XDG_STATE_HOME", m_dir.File("new/state"));
    CUpdateHistory::Entry first = SentEntry();
    CUpdateHistory::Entry second = SentEntry();
    // The newline in the name is escaped, so the two entries still give exactly two lines.
    second.szFilePath = "/tmp/second\nline.mot";

    ASSERT_TRUE(CUpdateHistory::Append(first));
    ASSERT_TRUE(CUpdateHistory::Append(second));

    const std::string path = CUpdateHistory::FilePath();
    EXPECT_EQ(CTempDir::Read(path),
              CUpdateHistory::FormatLine(first) + "\n" + CUpdateHistory::FormatLine(second) + "\n");
    // The state folder was made by Append too, so it is closed to other users just like the
    // program's own folder.
    EXPECT_EQ(Mode(m_dir.File("new/state")), 0700u);
    EXPECT_EQ(Mode(m_dir.File("new/state/kelnor-firmware-update")), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(CUpdateHistoryFileTest, AHistoryThatCannotBeWrittenSaysSo) {
    // A file in the folder's place stops root as well, which missing permissions would not, so the
    // test holds for whoever runs it.
    m_dir.Write("state", "a file where the folder should be");
    const CScopedVariable state("XDG_STATE_HOME", m_dir.File("state"));

    EXPECT_FALSE(CUpdateHistory::Append(SentEntry()));
}

// "written" when the history took the entry, appended by `user`.
std::string AppendAs(uid_t user, const CUpdateHistory::Entry& entry) {
    // The outcome comes back as text. Should Run return anything else, it matches neither
    // "written" nor "not written" and cannot pass for a refusal.
    return CChildAsUser::Run(
        user, [&entry] { return CUpdateHistory::Append(entry) ? "written" : "not written"; });
}

class CUpdateHistoryOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies below can rely on being
        // root.
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as other users and to give files away";
        }
    }

    CScene m_scene;
};

// Where each case puts the history: a state folder whose program folder, file and links
// belong to whom the case says. What a planted link reaches never changes.
struct PlaceCase {
    const char* name;
    // The user the append runs as. The scene itself is built by the test as root, which can give
    // files and links to any owner.
    uid_t actor;
    // Makes the state folder and returns it.
    std::function<std::string(const CScene& scene)> build;
    bool written;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryPlaceTest : public CUpdateHistoryOwnerTest,
                         public testing::WithParamInterface<PlaceCase> {};

// Contents of the two files that the planted links lead to. Both are compared after the append, so
// a write that followed such a link shows up.
constexpr const char* kVictim = "echo hi\n";
constexpr const char* kSystem = "root:x:0:0\n";

// The user's state folder with the program's folder in it, both the user's.
std::string UsersState(const CScene& scene, mode_t programMode) {
    scene.Folder("home", kNobody, 0755);
    scene.Folder("home/state", kNobody, 0700);
    // With 0700 only the user can put things in here; 0777 gives the cases a folder in which a
    // stranger could have made entries.
    scene.Folder("home/state/kelnor-firmware-update", kNobody, programMode);
    return scene.Path("home/state");
}

TEST_P(HistoryPlaceTest, WritesOnlyWhereTheUserMay) {
    const PlaceCase& c = GetParam();
    // These files come before the build step, because the links made there point at them.
    m_scene.Folder("victim", kNobody, 0755);
    const std::string bashrc = m_scene.File("victim/.bashrc", kVictim, kNobody, 0644);
    const std::string system = m_scene.File("system", kSystem, kRoot, 0644);
    // Builds the case's folders and names the result as the state folder until the test ends, so
    // the append below works out its path from it.
    const CScopedVariable state("XDG_STATE_HOME", c.build(m_scene));

    EXPECT_EQ(AppendAs(c.actor, SentEntry()), c.written ? "written" : "not written");

    EXPECT_EQ(CTempDir::Read(bashrc), kVictim);
    EXPECT_EQ(CTempDir::Read(system), kSystem);
}

INSTANTIATE_TEST_SUITE_P(
    Places, HistoryPlaceTest,
    testing::Values(PlaceCase{"RootAndAUsersLinkToASystemFile", kRoot,
                              [](const CScene& scene) {
                                  // Root could write to the system file, so its permissions would
                                  // not stop the append; the refusal has to come from the history
                                  // itself.
                                  const std::string state = UsersState(scene, 0700);
                                  scene.Link("home/state/kelnor-firmware-update/history.log",
                                             scene.Path("system"), kNobody);
                                  return state;
                              },
                              false},
                    PlaceCase{"RootAndAUsersHistory", kRoot,
                              [](const CScene& scene) {
                                  // No link is involved here: root does not append to a history
                                  // that belongs to another user, even though it could.
                                  const std::string state = UsersState(scene, 0700);
                                  scene.File("home/state/kelnor-firmware-update/history.log", "",
                                             kNobody, 0600);
                                  return state;
                              },
                              false},
                    PlaceCase{"ALinkAStrangerPlantedInTheUsersOpenFolder", kNobody,
                              [](const CScene& scene) {
                                  // The link leads to a file the user may write, so ordinary
                                  // permissions would let the line through. What must count is
                                  // that someone else made the link.
                                  const std::string state = UsersState(scene, 0777);
                                  scene.Link("home/state/kelnor-firmware-update/history.log",
                                             scene.Path("victim/.bashrc"), kStranger);
                                  return state;
                              },
                              false},
                    PlaceCase{"AStrangersFileInTheUsersOpenFolder", kNobody,
                              [](const CScene& scene) {
                                  // Mode 0666 lets the user write, so the refusal has to rest on
                                  // the file's owner and not on its mode.
                                  const std::string state = UsersState(scene, 0777);
                                  scene.File("home/state/kelnor-firmware-update/history.log", "",
                                             kStranger, 0666);
                                  return state;
                              },
                              false},
                    PlaceCase{"AStrangersOpenProgramFolder", kNobody,
                              [](const CScene& scene) {
                                  // The program's folder itself is the stranger's and still empty.
                                  // Its mode would let the user create a history there, and that
                                  // must not happen either.
                                  scene.Folder("home", kNobody, 0755);
                                  scene.Folder("home/state", kNobody, 0700);
                                  scene.Folder("home/state/kelnor-firmware-update", kStranger,
                                               0777);
                                  return scene.Path("home/state");
                              },
                              false},
                    PlaceCase{"AStateFolderLinkAStrangerMade", kNobody,
                              [](const CScene& scene) {
                                  // Here the link stands one level higher, at the state folder,
                                  // and both it and the open folder it leads to are the
                                  // stranger's.
                                  scene.Folder("home", kNobody, 0755);
                                  scene.Folder("theirs", kStranger, 0777);
                                  scene.Link("home/state", scene.Path("theirs"), kStranger);
                                  return scene.Path("home/state");
                              },
                              false},
                    PlaceCase{"TheUsersOwnStateFolderLinkIsFollowed", kNobody,
                              [](const CScene& scene) {
                                  // The counterpart to the case before: link and target are the
                                  // user's own. The program's folder does not exist there yet, so
                                  // the append has to make it behind the link.
                                  scene.Folder("home", kNobody, 0755);
                                  scene.Folder("home/elsewhere", kNobody, 0700);
                                  scene.Link("home/state", scene.Path("home/elsewhere"), kNobody);
                                  return scene.Path("home/state");
                              },
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CUpdateHistoryOwnerTest, TheUsersOwnLinkLeadsToTheirHistory) {
    UsersState(m_scene, 0700);
    // The file lies outside the program's folder and belongs to the same user as the link, which
    // is why this link may be followed.
    const std::string kept = m_scene.File("home/kept.log", "", kNobody, 0600);
    m_scene.Link("home/state/kelnor-firmware-update/history.log", kept, kNobody);
    const CScopedVariable state("XDG_STATE_HOME", m_scene.Path("home/state"));

    ASSERT_EQ(AppendAs(kNobody, SentEntry()), "written");

    EXPECT_EQ(CTempDir::Read(kept), CUpdateHistory::FormatLine(SentEntry()) + "\n");
}

// Folders below a home are made by the user the home belongs to, never by root for them.
struct HomeCase {
    const char* name;
    uid_t actor;
    // Stands both for the folders being made and for the entry being written; one does not come
    // without the other.
    bool made;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryHomeTest : public CUpdateHistoryOwnerTest,
                        public testing::WithParamInterface<HomeCase> {};

TEST_P(HistoryHomeTest, FoldersBelowAHomeAreMadeOnlyByItsOwner) {
    const std::string home = m_scene.Folder("home", kNobody, 0755);
    const CScopedVariable homeVariable("HOME", home);
    // Empty, so that the path is taken from HOME and the folders .local and .local/state are
    // missing as well.
    const CScopedVariable state("XDG_STATE_HOME", "");

    EXPECT_EQ(AppendAs(GetParam().actor, SentEntry()), GetParam().made ? "written" : "not written");

    // Folder returns the path with a slash at its end, which is why names are appended to it
    // directly here and in the loop.
    EXPECT_EQ(fs::exists(home + ".local"), GetParam().made);
    for (const char* folder : {".local", ".local/state", ".local/state/kelnor-firmware-update"}) {
        struct stat info {};
        // lstat looks at the entry itself and not behind a link. If root was refused nothing
        // exists, and the loop checks nothing; the line above covers that case.
        if (lstat((home + folder).c_str(), &info) == 0) {
            EXPECT_EQ(info.st_uid, kNobody) << folder;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, HistoryHomeTest,
                         testing::Values(HomeCase{"TheHomesOwner", kNobody, true},
                                         HomeCase{"RootForTheUser", kRoot, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record is written whole or not at all, so the next one starts on a line of its own.
class HistoryFullDiskTest : public CUpdateHistoryOwnerTest,
                            public testing::WithParamInterface<uid_t> {
protected:
    void SetUp() override {
        // A skip in the base only returns from the base's SetUp, so this one goes on and has to
        // ask IsSkipped before it looks at the disk.
        CUpdateHistoryOwnerTest::SetUp();
        if (!IsSkipped() && !m_disk.IsMounted()) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
    }

    // Mounted inside the scene. m_scene belongs to the base class, so it exists before the disk
    // and is destroyed after it.
    CTinyDisk m_disk{m_scene.Path("disk")};
};

TEST_P(HistoryFullDiskTest, ARecordThatDoesNotFitLeavesNothingOfItself) {
    // Folders on the small disk belong to the user under test, so a refusal further down is due to
    // the lack of room and not to the owner.
    m_scene.Folder("disk/state", GetParam(), 0700);
    m_scene.Folder("disk/state/kelnor-firmware-update", GetParam(), 0700);
    const CScopedVariable state("XDG_STATE_HOME", m_scene.Path("disk/state"));
    const CUpdateHistory::Entry entry = SentEntry();
    // More than the room left in the file's last block.
    CUpdateHistory::Entry longer = SentEntry();
    longer.szFilePath = "/" + std::string(6000, 'x');
    // The first record goes in while there is room, so that the file exists and the failing append
    // has something to damage.
    ASSERT_EQ(AppendAs(GetParam(), entry), "written");
    m_disk.Fill();

    EXPECT_EQ(AppendAs(GetParam(), longer), "not written");
    // With room again, the next append shows whether the failed one left a fragment behind.
    m_disk.Free();
    EXPECT_EQ(AppendAs(GetParam(), entry), "written");

    const std::string line = CUpdateHistory::FormatLine(entry) + "\n";
    // Two equal lines and nothing else: any rest of the long record would stand between them or
    // run into the second.
    EXPECT_EQ(CTempDir::Read(CUpdateHistory::FilePath()), line + line);
}

INSTANTIATE_TEST_SUITE_P(Users, HistoryFullDiskTest, testing::Values(kRoot, kNobody),
                         [](const auto& info) {
                             // Names the runs by role, since the parameter is only a user number.
                             return info.param == kRoot ? std::string("Root") : std::string("User");
                         });

} // namespace
