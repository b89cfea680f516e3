/*
 * Pins down how settings are read from and written to an INI file. Most tests put exact bytes into
 * a temporary folder, write an entry through CProfile, and then compare both the value read back
 * and the whole file. Tables of cases cover hand-edited files, entries that cannot be stored, odd
 * line forms and number texts. The remaining tests deal with links, permissions and paths that
 * cannot be written, some of them through a child process acting as another user.
 */
#include "platform/CProfile.h"
#include "CChildAsUser.h"
#include "CTempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using WriteResult = CProfile::WriteResult;

class CProfileTest : public testing::Test {
protected:
    std::string Ini() const { return m_dir.File("update.ini"); }
    std::string Content() const { return CTempDir::Read(Ini()); }
    // Counts the entries of the folder, so a leftover temporary file would make it two. Folders
    // that a test adds itself count as well.
    bool OnlyTheFileIsThere() const {
        return std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                             std::filesystem::directory_iterator()) == 1;
    }

    CTempDir m_dir;
};

TEST_F(CProfileTest, MissingFileSectionOrKeyReadsTheDefault) {
    EXPECT_EQ(CProfile::GetInt("S", "K", -1, Ini()), -1);
    EXPECT_EQ(CProfile::GetString("S", "K", "dflt", Ini()), "dflt");
    m_dir.Write("update.ini", "[S]\nOther=1\n");
    EXPECT_EQ(CProfile::GetInt("S", "K", 4, Ini()), 4);
    // The key exists, but in section S, so a lookup in T still has to give the default.
    EXPECT_EQ(CProfile::GetInt("T", "Other", 4, Ini()), 4);
}

TEST_F(CProfileTest, WriteCreatesTheFileAndReplacesValuesKeepingTheRest) {
    ASSERT_EQ(WriteResult::Saved,
              CProfile::WriteString("Printer's interface Setting", "Interface", "0", Ini()));
    ASSERT_EQ(WriteResult::Saved, CProfile::WriteString("Recent files", "1", "/a b/c.mot", Ini()));
    ASSERT_EQ(WriteResult::Saved,
              CProfile::WriteString("Printer's interface Setting", "Interface", "1", Ini()));

    // Position 0 means the first section still opens the file, and its value was replaced where it
    // stood although another section had been added after it.
    EXPECT_EQ(Content().find("[Printer's interface Setting]\nInterface=1\n"), 0u) << Content();
    EXPECT_NE(Content().find("\n[Recent files]\n1=/a b/c.mot\n"), std::string::npos);
    EXPECT_EQ(CProfile::GetString("Recent files", "1", "", Ini()), "/a b/c.mot");
    EXPECT_TRUE(OnlyTheFileIsThere()) << "no temporary file is left behind";
}

TEST_F(CProfileTest, EmptyValueKeepsItsKey) {
    ASSERT_EQ(WriteResult::Saved, CProfile::WriteString("Recent files", "2", "", Ini()));
    // The default differs from the empty string, so a key stored without a value can be told from
    // a missing key.
    EXPECT_EQ(CProfile::GetString("Recent files", "2", "missing", Ini()), "");
}

// The before and after texts are whole files, compared byte for byte, line endings included.
struct EditCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileEditTest : public CProfileTest, public testing::WithParamInterface<EditCase> {};

// A file a person edited keeps everything but the entry written.
TEST_P(ProfileEditTest, OnlyTheEntryWrittenChanges) {
    const EditCase& c = GetParam();
    m_dir.Write("update.ini", c.before);

    ASSERT_EQ(WriteResult::Saved, CProfile::WriteString(c.section, c.key, c.value, Ini()));

    EXPECT_EQ(Content(), c.after);
    // With several copies of an entry, this holds whichever copy the reader takes, because all of
    // them are changed.
    EXPECT_EQ(CProfile::GetString(c.section, c.key, "missing", Ini()), c.value);
}

// The entry's line is replaced whole, so "K = old ; kept?" becomes "K=new" and the text after the
// semicolon goes with the old value. Added lines take the file's own line ending, and a last line
// without one is ended first. A missing key goes after the section's last line with text, before
// the blank line that separates it from the next section.
INSTANTIATE_TEST_SUITE_P(
    HandEditedFiles, ProfileEditTest,
    testing::Values(
        EditCase{
            "ReplacesTheLineKeepingCrLfCommentsAndSpacing",
            "; mine\r\n[S]\r\nA = 1\r\n\r\n# note\r\nK = old ; kept?\r\n[T]\r\nK=x\r\n; end\r\n",
            "S", "K", "new",
            "; mine\r\n[S]\r\nA = 1\r\n\r\n# note\r\nK=new\r\n[T]\r\nK=x\r\n; end\r\n"},
        EditCase{"AddsAMissingKeyAfterTheSectionsLastLine", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S",
                 "K", "v", "[S]\r\nA=1\r\nK=v\r\n\r\n[T]\r\nB=2\r\n"},
        EditCase{"AddsAMissingSectionAtTheEnd", "[S]\r\nA=1\r\n; last words", "New", "K", "v",
                 "[S]\r\nA=1\r\n; last words\r\n[New]\r\nK=v\r\n"},
        EditCase{"NamesIgnoreLetterCase", "[recent FILES]\n1=a\n", "Recent files", "1", "b",
                 "[recent FILES]\n1=b\n"},
        EditCase{"EveryCopyOfTheEntryChanges", "[S]\nK=1\n[T]\n[S]\nK=2\n", "S", "K", "3",
                 "[S]\nK=3\n[T]\n[S]\nK=3\n"},
        EditCase{"AKeyOfAnotherSectionOrACommentIsNotTheEntry", "[T]\nK=1\n[S]\n;K=2\n", "S", "K",
                 "3", "[T]\nK=1\n[S]\n;K=2\nK=3\n"},
        EditCase{"AFileStartingWithAByteOrderMark", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2",
                 "\xEF\xBB\xBF[S]\nK=2\n"}));

TEST_F(CProfileTest, SeveralEntriesGoInOneSaveAndNoneTouchNothing) {
    m_dir.Write("update.ini", "[S]\r\nB = old\r\n");

    // B is rewritten in its place and A is added after it, so the result follows the file's order
    // and not the list's.
    ASSERT_EQ(WriteResult::Saved, CProfile::WriteStrings("S", {{"A", "1"}, {"B", "2"}}, Ini()));
    EXPECT_EQ(Content(), "[S]\r\nB=2\r\nA=1\r\n");

    // An empty list counts as saved, but must not create the file.
    ASSERT_EQ(WriteResult::Saved, CProfile::WriteStrings("T", {}, m_dir.File("absent.ini")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("absent.ini")));
}

// The fields are std::string because a const char* would end at the NUL byte that one of the cases
// carries.
struct UnstorableCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const UnstorableCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileUnstorableTest : public CProfileTest,
                              public testing::WithParamInterface<UnstorableCase> {};

// What would read back as something else is refused, and the file stays as it was.
TEST_P(ProfileUnstorableTest, IsRefusedAndChangesNothing) {
    const UnstorableCase& c = GetParam();
    m_dir.Write("update.ini", "[S]\nK=1\n");

    EXPECT_EQ(CProfile::WriteString(c.section, c.key, c.value, Ini()), WriteResult::NotStorable);
    // The first entry could be stored on its own. It must not reach the file either, as a list is
    // written whole or not at all.
    EXPECT_EQ(CProfile::WriteStrings(c.section, {{"A", "1"}, {c.key, c.value}}, Ini()),
              WriteResult::NotStorable);
    EXPECT_EQ(Content(), "[S]\nK=1\n");
}

// Written as they are, these would change meaning: the value "a\nB=2" would read back as K=a plus
// an entry B=2, and the key "K=B" with value 1 as key K with value "B=1". The NUL case needs the s
// suffix to keep all three of its characters.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileUnstorableTest,
                         testing::Values(UnstorableCase{"LineBreakInTheValue", "S", "K", "a\nB=2"},
                                         UnstorableCase{"CarriageReturnInTheValue", "S", "K",
                                                        "a\rB=2"},
                                         UnstorableCase{"NulInTheValue", "S", "K", "a\0b"s},
                                         UnstorableCase{"LineBreakInTheKey", "S", "K\nB", "1"},
                                         UnstorableCase{"EqualsInTheKey", "S", "K=B", "1"},
                                         UnstorableCase{"KeyLikeASection", "S", "[K", "1"},
                                         UnstorableCase{"KeyLikeAComment", "S", ";K", "1"},
                                         UnstorableCase{"KeyWithSpacesAtItsEnds", "S", " K", "1"},
                                         UnstorableCase{"EmptyKey", "S", "", "1"},
                                         UnstorableCase{"BracketInTheSection", "S]", "K", "1"},
                                         UnstorableCase{"EmptySection", "", "K", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts with NUL bytes need std::string here, and the s suffix on their literals.
struct AgreeCase {
    const char* name;
    std::string before;
    const char* value;
    std::string after;
};

void PrintTo(const AgreeCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileAgreeTest : public CProfileTest, public testing::WithParamInterface<AgreeCase> {};

// Reading and writing follow the same rules, in files that a reader and a writer with rules
// of their own would see differently: the value written is the value read, and only its
// entry changes.
TEST_P(ProfileAgreeTest, WhatIsWrittenIsRead) {
    m_dir.Write("update.ini", GetParam().before);

    ASSERT_EQ(CProfile::WriteString("S", "K", GetParam().value, Ini()), WriteResult::Saved);

    EXPECT_EQ(CProfile::GetString("S", "K", "<missing>", Ini()), GetParam().value);
    // Every case has A=1 in section S, so this shows that the neighbouring entry survived the
    // write.
    EXPECT_EQ(CProfile::GetString("S", "A", "<missing>", Ini()), "1");
    EXPECT_EQ(Content(), GetParam().after);
}

// A lone CR ends a line, and "[T" opens a section even without its bracket, so the K=0 below it is
// not the entry of S. A NUL byte before a key does not hide the key. A value with spaces at its
// ends is stored in quotes, which the reader takes off, so a value that has quotes of its own gets
// a second pair.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileAgreeTest,
    testing::Values(
        AgreeCase{"LinesEndingInALoneCr", "[S]\rA=1\rK=0\r", "2", "[S]\rA=1\rK=2\r"},
        AgreeCase{"AHeaderWithoutItsBracket", "[S]\nA=1\n[T\nK=0\n", "2",
                  "[S]\nA=1\nK=2\n[T\nK=0\n"},
        AgreeCase{"NulBytesInTheFile", "[S]\nA=1\0\n\0K=0\n"s, "2", "[S]\nA=1\0\nK=2\n"s},
        AgreeCase{"AValueWithSpacesAtItsEnds", "[S]\nA=1\n", "  two words ",
                  "[S]\nA=1\nK=\"  two words \"\n"},
        AgreeCase{"AValueInQuotes", "[S]\nA=1\n", "\"quoted\"", "[S]\nA=1\nK=\"\"quoted\"\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link that another user made is not written through; the settings stay for the session.
TEST_F(CProfileTest, SettingsThatMayNotBeSavedAreKeptForTheSession) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the link to another user";
    }
    const std::string target = m_dir.Write("target", "[S]\nK=1\n");
    std::filesystem::create_symlink(target, Ini());
    // Changes the owner of the link itself. The target stays root's, so the link is the only cause
    // for refusal.
    lchown(Ini().c_str(), CChildAsUser::kNobody, CChildAsUser::kNobody);

    ASSERT_EQ(CProfile::WriteString("S", "K", "2", Ini()), WriteResult::KeptForSession);
    ASSERT_EQ(CProfile::WriteStrings("T", {{"A", "3"}}, Ini()), WriteResult::KeptForSession);

    // The values come from the session, since the file behind the link still says K=1. Both
    // refused writes are kept, the later one not displacing the earlier.
    EXPECT_EQ(CProfile::GetInt("S", "K", 0, Ini()), 2);
    EXPECT_EQ(CProfile::GetInt("T", "A", 0, Ini()), 3);
    EXPECT_EQ(CTempDir::Read(target), "[S]\nK=1\n");
    const auto refusal = CProfile::RefusalOf(Ini());
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->place, Ini());
    EXPECT_EQ(refusal->reason, CProfile::Refusal::Reason::AnotherOwner);
    // The refusal is recorded under the path that was saved to, not under the file its link leads
    // to.
    EXPECT_FALSE(CProfile::RefusalOf(target).has_value());
}

struct IntCase {
    const char* text;
    int value;
};

class ProfileIntTest : public CProfileTest, public testing::WithParamInterface<IntCase> {};

// The default of 99 is expected in no case: once the key exists, text without a leading number
// reads as 0. Digits are read up to the first other character, so "12abc" gives 12, and 4294967295
// wraps to -1 in 32 bits.
TEST_P(ProfileIntTest, ReadsDecimalNumbers) {
    m_dir.Write("update.ini", std::string("[S]\nK=") + GetParam().text + "\n");
    EXPECT_EQ(CProfile::GetInt("S", "K", 99, Ini()), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProfileIntTest,
                         testing::Values(IntCase{"1", 1}, IntCase{"-2", -2}, IntCase{"300", 300},
                                         IntCase{"12abc", 12}, IntCase{"abc", 0}, IntCase{"", 0},
                                         IntCase{"4294967295", -1}));

TEST_F(CProfileTest, SaveKeepsPermissionsAndWritesThroughASymbolicLink) {
    std::filesystem::create_directory(m_dir.File("real"));
    const std::string target = m_dir.Write("real/update.ini", "[S]\nK=1\n");
    // Set explicitly, so that the mode checked at the end is the file's own and not one that the
    // umask happens to leave.
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, Ini());

    ASSERT_EQ(WriteResult::Saved, CProfile::WriteString("S", "K", "2", Ini()));

    // Renaming a new file over the path itself would have turned the link into a regular file and
    // left the target with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
    EXPECT_EQ(CTempDir::Read(target), "[S]\nK=2\n");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(CProfileTest, ADanglingSymbolicLinkIsWrittenThroughToItsTarget) {
    std::filesystem::create_directory(m_dir.File("real"));
    const std::string target = m_dir.File("real/update.ini");
    // The target is relative, so it has to be resolved from the link's folder and not from the
    // working directory. The folder real exists while the file does not, so the save has to create
    // it there.
    std::filesystem::create_symlink("real/update.ini", Ini());

    ASSERT_EQ(WriteResult::Saved, CProfile::WriteString("S", "K", "1", Ini()));

    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
    EXPECT_EQ(CTempDir::Read(target), "[S]\nK=1\n");
    EXPECT_EQ(CProfile::GetInt("S", "K", 0, Ini()), 1);
}

// Permission bits do not stop root, so these writes run as an ordinary user in a child.
class CProfileAsUserTest : public CProfileTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        // Lets the other user reach files in the folder but not create any, which rules out saving
        // by a new file and a rename.
        chmod(m_dir.Path().c_str(), 0755);
    }

    // Whether the user "nobody" saved the write.
    static bool WriteAsNobody(const std::string& value, const std::string& path) {
        // The outcome crosses from the child as text, so it is turned into a word and compared
        // here. A setting merely kept for the session counts as not saved.
        return CChildAsUser::Run(CChildAsUser::kNobody, [&value, &path] {
                   return CProfile::WriteString("S", "K", value, path) == WriteResult::Saved
                              ? "saved"
                              : "not saved";
               }) == "saved";
    }
};

TEST_F(CProfileAsUserTest, AWritableFileInAFolderTheUserCannotWriteIsUpdatedInPlace) {
    m_dir.Write("update.ini", "; kept\n[S]\nK=1\n");
    chmod(Ini().c_str(), 0666);

    ASSERT_TRUE(WriteAsNobody("2", Ini()));

    // Read in the parent, which shares no memory with the child after the save, so the value must
    // have come from the file.
    EXPECT_EQ(CProfile::GetInt("S", "K", 0, Ini()), 2);
    EXPECT_TRUE(OnlyTheFileIsThere());
}

TEST_F(CProfileAsUserTest, AReadOnlyFileOrAMissingOneInSuchAFolderTakesNoWrite) {
    // With no file to rewrite and no right to create one, nothing can be saved. The second half
    // has a file, but mode 0644 gives the user no right to write it.
    EXPECT_FALSE(WriteAsNobody("1", Ini()));
    EXPECT_FALSE(std::filesystem::exists(Ini()));

    m_dir.Write("update.ini", "[S]\nK=1\n");
    chmod(Ini().c_str(), 0644);
    EXPECT_FALSE(WriteAsNobody("2", Ini()));
    EXPECT_EQ(Content(), "[S]\nK=1\n");
}

TEST_F(CProfileTest, FolderOfThatNameReadsDefaultsAndTakesNoWrite) {
    std::filesystem::create_directory(Ini());

    EXPECT_EQ(CProfile::WriteString("S", "K", "1", Ini()), WriteResult::Failed);
    // The write failed outright and was not kept for the session, so the default 7 comes back and
    // not the 1.
    EXPECT_EQ(CProfile::GetInt("S", "K", 7, Ini()), 7);
    EXPECT_TRUE(std::filesystem::is_empty(Ini()));
}

TEST_F(CProfileTest, OverLongOrEmptyPathReadsDefaultsAndTakesNoWrite) {
    // The long name has 5000 characters, beyond the 255 bytes that common Linux file systems allow
    // for one name. Both paths must fail as ordinary results, and the check after the loop shows
    // that nothing was created on the way.
    for (const std::string& path : {std::string(), m_dir.File(std::string(5000, 'x'))}) {
        EXPECT_EQ(CProfile::WriteString("S", "K", "1", path), WriteResult::Failed);
        EXPECT_EQ(CProfile::GetString("S", "K", "d", path), "d");
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

} // namespace
