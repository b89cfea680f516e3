#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"
#include "platform/CProfile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <optional>

namespace {

const QString kPlaceholder = QStringLiteral("Recently Flashed File......");
constexpr const char* kMissing = "<missing>";

enum class Step { Load, Pick, Delete };

struct Action {
    Step step;
    char file; // Load, Delete
    int index; // Pick
};

Action Load(char file) {
    return {Step::Load, file, 0};
}

Action Pick(int index) {
    return {Step::Pick, 0, index};
}

Action Delete(char file) {
    return {Step::Delete, file, 0};
}

// Letters stand for firmware files in the test's folder, '-' for the placeholder. Stored and
// expected entries list the keys "1", "2"... of "Recent files" in order, comma-separated;
// the key after the last one listed must be absent.
struct RecentCase {
    const char* name;
    int maxCount; // -1: none stored, so the default 4
    const char* stored;
    std::vector<Action> actions;
    const char* items;
    const char* entries;
    char current; // the current path afterwards; 0: none
    char shown;   // what the field shows: a file, '-' the placeholder, ' ' nothing
    bool updatable;
    int errorBoxes;
};

void PrintTo(const RecentCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        fields.push_back(text.substr(start, comma - start));
    }
    fields.push_back(text.substr(start));
    return text.empty() ? std::vector<std::string>() : fields;
}

class RecentFilesTest : public CDialogFixture {
protected:
    std::string PathOf(char file) const { return m_dir.File(std::string(1, file) + ".mot"); }

    // A letter, or a comma-separated list of letters, as the paths they stand for.
    std::string Paths(const std::string& letters) const {
        std::string paths;
        for (const char c : letters) {
            paths += c == ',' ? std::string(",") : PathOf(c);
        }
        return paths;
    }

    void WriteSettings(int nMaxCount, const std::string& stored) const {
        std::string text = "[Printer's interface Setting]\nInterface=0\n";
        if (nMaxCount >= 0) {
            text += "[Recent Flashed files]\nMax. Count=" + std::to_string(nMaxCount) + "\n";
        }
        if (!stored.empty()) {
            text += "[Recent files]\n";
            int key = 1;
            for (const std::string& value : Fields(stored)) {
                text += std::to_string(key++) + "=" + Paths(value) + "\n";
            }
        }
        m_dir.Write("update.ini", text);
    }

    void Start() {
        m_dlg.emplace();
        m_dlg->Start();
    }

    CFlatComboBox& Combo() { return m_dlg->m_bottomBar.m_combo; }

    void LoadThroughDialog(const std::string& path) {
        COpenFileDialog::AnswerNext(QString::fromStdString(path));
        QTest::mouseClick(m_dlg->Item(IDC_LOAD), Qt::LeftButton);
    }

    // Opens the list with Down-arrow, walks to the item and takes it with Return.
    void PickWithKeys(int nIndex) {
        Combo().lineEdit()->setFocus();
        QTest::keyClick(Combo().lineEdit(), Qt::Key_Down);
        QAbstractItemView* list = Combo().view();
        ASSERT_TRUE(list->isVisible());
        for (int row = list->currentIndex().row(); row != nIndex;) {
            const bool down = row < nIndex;
            QTest::keyClick(list, down ? Qt::Key_Down : Qt::Key_Up);
            row += down ? 1 : -1;
        }
        QTest::keyClick(list, Qt::Key_Return);
    }

    void Run(const Action& action) {
        switch (action.step) {
        case Step::Load:
            LoadThroughDialog(PathOf(action.file));
            break;
        case Step::Pick:
            PickWithKeys(action.index);
            break;
        case Step::Delete:
            std::filesystem::remove(PathOf(action.file));
            break;
        }
    }

    QStringList Items() {
        QStringList items;
        for (int i = 0; i < Combo().count(); ++i) {
            items << Combo().itemText(i);
        }
        return items;
    }

    QStringList ItemsOf(const std::string& letters) const {
        QStringList items;
        for (const char c : letters) {
            items << (c == '-' ? kPlaceholder : QString::fromStdString(PathOf(c)));
        }
        return items;
    }

    std::string Entry(int nKey) const {
        return CProfile::GetString("Recent files", std::to_string(nKey), kMissing, IniPath());
    }

    std::string InitialDirectory() const {
        return CProfile::GetString("Initial Directory", "Initial Directory", kMissing, IniPath());
    }

    std::optional<CTestUpdateDlg> m_dlg;
};

class RecentFilesCaseTest : public RecentFilesTest,
                            public testing::WithParamInterface<RecentCase> {};

TEST_P(RecentFilesCaseTest, ListAndSettingsFileFollowLoadsAndPicks) {
    const RecentCase& c = GetParam();
    for (const char file : std::string("ABCDEa")) {
        m_dir.Write(std::string(1, file) + ".mot", std::string(10, file));
    }
    WriteSettings(c.maxCount, c.stored);
    Start();
    for (const Action& action : c.actions) {
        Run(action);
    }

    EXPECT_EQ(Items(), ItemsOf(c.items));
    const std::vector<std::string> entries = Fields(c.entries);
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(Entry(static_cast<int>(k) + 1), Paths(entries[k])) << "key " << k + 1;
    }
    EXPECT_EQ(Entry(static_cast<int>(entries.size()) + 1), kMissing);
    EXPECT_EQ(m_dlg->m_szImagePath, c.current ? PathOf(c.current) : std::string());
    EXPECT_EQ(Combo().lineEdit()->text(), c.shown == ' ' ? QString()
                                          : c.shown == '-'
                                              ? kPlaceholder
                                              : QString::fromStdString(PathOf(c.shown)));
    EXPECT_EQ(m_dlg->Item(IDC_UPDATE)->isEnabled(), c.updatable);
    // A load or a pick of a path, a failed pick too, saves the list and the folder.
    EXPECT_EQ(InitialDirectory(),
              c.current || c.errorBoxes ? m_dir.Path().string() + "/" : kMissing);
    EXPECT_EQ(m_boxes.Texts().size(), static_cast<size_t>(c.errorBoxes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFilesCaseTest,
    testing::Values(
        RecentCase{"FirstStartShowsOnlyThePlaceholder", -1, "", {}, "-", "", 0, '-', false, 0},
        RecentCase{"LoadA", -1, "", {Load('A')}, "A", "A,,,", 'A', 'A', true, 0},
        RecentCase{"LoadAB", -1, "", {Load('A'), Load('B')}, "BA", "B,A,,", 'B', 'B', true, 0},
        RecentCase{"LoadABC",
                   -1,
                   "",
                   {Load('A'), Load('B'), Load('C')},
                   "CBA",
                   "C,B,A,",
                   'C',
                   'C',
                   true,
                   0},
        RecentCase{"StoredListIsShownNewestFirst",
                   -1,
                   "D,C,B,A",
                   {},
                   "DCBA-",
                   "D,C,B,A",
                   0,
                   '-',
                   false,
                   0},
        RecentCase{"FullListDropsTheOldest",
                   -1,
                   "D,C,B,A",
                   {Load('E')},
                   "EDCB",
                   "E,D,C,B",
                   'E',
                   'E',
                   true,
                   0},
        RecentCase{"ReloadingAListedFileMovesItUp",
                   -1,
                   "D,C,B,A",
                   {Load('B')},
                   "BDCA",
                   "B,D,C,A",
                   'B',
                   'B',
                   true,
                   0},
        RecentCase{"PickingTheOldestMovesItUp",
                   -1,
                   "C,B,A",
                   {Load('D'), Pick(3)},
                   "ADCB",
                   "A,D,C,B",
                   'A',
                   'A',
                   true,
                   0},
        RecentCase{"PickingAStoredEntryLoadsItAndDropsThePlaceholder",
                   -1,
                   "C,B,A",
                   {Pick(2)},
                   "ACB",
                   "A,C,B,",
                   'A',
                   'A',
                   true,
                   0},
        RecentCase{"PickingThePlaceholderDoesNothing",
                   -1,
                   "B,A",
                   {Pick(2)},
                   "BA-",
                   "B,A",
                   0,
                   '-',
                   false,
                   0},
        RecentCase{"PickingTheTopEntryAgainKeepsTheList",
                   -1,
                   "",
                   {Load('A'), Pick(0)},
                   "A",
                   "A,,,",
                   'A',
                   'A',
                   true,
                   0},
        RecentCase{"ADeletedFilePickedLeavesTheList",
                   -1,
                   "C,B,A",
                   {Delete('B'), Pick(1)},
                   "CA-",
                   "C,A,,",
                   0,
                   '-',
                   false,
                   1},
        RecentCase{"ADeletedFilePickedAfterALoadKeepsTheLoadedFile",
                   -1,
                   "C,B,A",
                   {Load('D'), Delete('B'), Pick(2)},
                   "DCA",
                   "D,C,A,",
                   'D',
                   'D',
                   true,
                   1},
        RecentCase{"TheLoadedFileDeletedAndPickedLeavesNothingToSend",
                   -1,
                   "C,B,A",
                   {Load('D'), Delete('D'), Pick(0)},
                   "CBA-",
                   "C,B,A,",
                   'D',
                   '-',
                   false,
                   1},
        RecentCase{"AFailedLoadKeepsTheLoadedFile",
                   -1,
                   "",
                   {Load('A'), Delete('B'), Load('B')},
                   "A",
                   "A,,,",
                   'A',
                   'A',
                   true,
                   1},
        RecentCase{"GapsInTheStoredKeysCloseUp", -1, "A,,B", {}, "AB-", "A,,B", 0, '-', false, 0},
        RecentCase{"AfterGapsTheNextLoadWritesTheListClosedUp",
                   -1,
                   "A,,B",
                   {Load('C')},
                   "CAB",
                   "C,A,B,",
                   'C',
                   'C',
                   true,
                   0},
        RecentCase{"StoredDuplicatesBothShow", -1, "A,A", {}, "AA-", "A,A", 0, '-', false, 0},
        RecentCase{"LoadingADuplicateLeavesOneOnTop",
                   -1,
                   "A,A",
                   {Load('A')},
                   "A",
                   "A,,,",
                   'A',
                   'A',
                   true,
                   0},
        RecentCase{"LoadingAnotherFileKeepsBothDuplicates",
                   -1,
                   "A,A",
                   {Load('B')},
                   "BAA",
                   "B,A,A,",
                   'B',
                   'B',
                   true,
                   0},
        RecentCase{"PathsDifferingInCaseAreTwoEntries",
                   -1,
                   "A",
                   {Load('a')},
                   "aA",
                   "a,A,,",
                   'a',
                   'a',
                   true,
                   0},
        RecentCase{"MaxCountZeroReadsNothing", 0, "A", {}, "-", "A", 0, '-', false, 0},
        RecentCase{
            "MaxCountZeroSavesAnEmptyListAndNoKey", 0, "", {Load('B')}, "", "", 'B', ' ', true, 0},
        RecentCase{"MaxCountTwoReadsTwoKeys", 2, "A,B,C,D", {}, "AB-", "A,B,C,D", 0, '-', false, 0},
        RecentCase{"MaxCountTwoWritesTwoKeysAndLeavesTheRest",
                   2,
                   "A,B,C,D",
                   {Load('E')},
                   "EA",
                   "E,A,C,D",
                   'E',
                   'E',
                   true,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecentFilesTest, TheComboIsReachedOpenedAndPickedFromTheKeyboard) {
    m_dir.Write("A.mot", "A");
    m_dir.Write("B.mot", "B");
    WriteSettings(-1, "B,A");
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*m_dlg));
    m_dlg->Item(IDC_ABOUT)->setFocus();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &Combo());
    QTest::keyClick(&Combo(), Qt::Key_Down);
    QAbstractItemView* list = Combo().view();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->currentIndex().row(), 2) << "the list opens on the placeholder";
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);

    EXPECT_EQ(m_dlg->m_szImagePath, PathOf('A'));
    EXPECT_EQ(m_dlg->Image(), std::vector<uint8_t>{'A'});
    EXPECT_TRUE(m_dlg->Item(IDC_UPDATE)->isEnabled());
    EXPECT_EQ(Items(), ItemsOf("AB"));
    EXPECT_EQ(Combo().lineEdit()->text(), QString::fromStdString(PathOf('A')));
}

TEST_F(RecentFilesTest, AnEntryIsPickedWithTheMouse) {
    m_dir.Write("A.mot", "A");
    m_dir.Write("B.mot", "B");
    WriteSettings(-1, "B,A");
    Start();
    const QRect field = Combo().rect();

    QTest::mouseClick(&Combo(), Qt::LeftButton, {}, QPoint(field.right() - 8, field.center().y()));
    QAbstractItemView* list = Combo().view();
    ASSERT_TRUE(list->isVisible());
    const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mouseMove(list->viewport(), second);
    // Qt takes a click within the double-click interval (its timer runs a little late)
    // for the end of the one that opened the list.
    QTest::qWait(2 * QApplication::doubleClickInterval());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);

    EXPECT_EQ(m_dlg->m_szImagePath, PathOf('A'));
    EXPECT_EQ(Items(), ItemsOf("AB"));
}

// While the box about a picked file that is gone is open, the field shows the file that stays
// loaded, not another one of the list.
TEST_F(RecentFilesTest, ThePickOfAFileThatIsGoneShowsTheFileThatStaysLoaded) {
    for (const char* file : {"a.mot", "b.mot", "c.mot"}) {
        m_dir.Write(file, file);
    }
    WriteSettings(-1, "");
    Start();
    for (const char file : {'a', 'b', 'c'}) {
        LoadThroughDialog(PathOf(file));
    }
    ASSERT_EQ(Items(), ItemsOf("cba"));
    std::filesystem::remove(PathOf('b'));
    QString shownBesideTheBox;
    m_boxes.BeforeAnswering([&] { shownBesideTheBox = Combo().lineEdit()->text(); });

    PickWithKeys(1);

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(shownBesideTheBox, QString::fromStdString(PathOf('c')));
    EXPECT_EQ(Combo().lineEdit()->text(), QString::fromStdString(PathOf('c')));
    EXPECT_EQ(Items(), ItemsOf("ca"));
    EXPECT_EQ(m_dlg->m_szImagePath, PathOf('c'));
}

// The tooltip tells of the file the field shows, its full path first; once the pick of a file
// that is gone leaves nothing loaded, it tells of nothing.
TEST_F(RecentFilesTest, TheToolTipTellsOnlyOfTheFileThatIsLoaded) {
    m_dir.Write("a.mot", "a");
    WriteSettings(-1, "");
    Start();
    LoadThroughDialog(PathOf('a'));
    EXPECT_TRUE(CTestUpdateDlg::ToolTipText(Combo()).startsWith(
        QString::fromStdString(PathOf('a')) + "\nSize: 1 "));
    std::filesystem::remove(PathOf('a'));

    PickWithKeys(0);

    EXPECT_EQ(Combo().lineEdit()->text(), kPlaceholder);
    EXPECT_FALSE(m_dlg->Item(IDC_UPDATE)->isEnabled());
    EXPECT_EQ(CTestUpdateDlg::ToolTipText(Combo()), QString());
}

// A path too long for the field is cut at its start, at a folder, behind a mark: its end tells
// the files apart. The tooltip gives it whole.
TEST_F(RecentFilesTest, ALongPathShowsItsEndBehindAMark) {
    const std::string folder = m_dir.File("firmware for the sarvik series printers of the shop");
    std::filesystem::create_directories(folder + "/release 2026-12");
    const std::string path = folder + "/release 2026-12/k200 main board v3.mot";
    std::ofstream(path) << "x";
    WriteSettings(-1, "");
    Start();

    LoadThroughDialog(path);

    const QString shown = Combo().lineEdit()->text();
    const QString whole = QString::fromStdString(path);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\u2026/"))) << shown.toStdString();
    EXPECT_TRUE(whole.endsWith(shown.mid(1))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/k200 main board v3.mot")) << shown.toStdString();
    EXPECT_LE(Combo().lineEdit()->fontMetrics().horizontalAdvance(shown),
              Combo().lineEdit()->width());
    EXPECT_TRUE(CTestUpdateDlg::ToolTipText(Combo()).startsWith(whole + "\n"));
    EXPECT_EQ(Combo().currentData().toByteArray().toStdString(), path);
}

// Return in the edit field runs the window's default button, Load, as it did in the
// original; its dialog is cancelled here.
TEST_F(RecentFilesTest, TextTypedIntoTheEditFieldIsNeitherReadNorStored) {
    m_dir.Write("A.mot", "A");
    m_dir.Write("B.mot", "B");
    WriteSettings(-1, "A");
    const std::string before = CTempDir::Read(IniPath());
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*m_dlg));
    int loadDialogs = 0;

    for (const Qt::Key end : {Qt::Key_Tab, Qt::Key_Return}) {
        Combo().setFocus();
        Combo().lineEdit()->selectAll();
        QTest::keyClicks(&Combo(), QString::fromStdString(PathOf('B')));
        QTimer::singleShot(0, [&loadDialogs] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++loadDialogs;
                dialog->reject();
            }
        });
        QTest::keyClick(&Combo(), end);
        QCoreApplication::processEvents();
    }

    EXPECT_EQ(loadDialogs, 1);
    EXPECT_EQ(Combo().lineEdit()->text(), kPlaceholder);
    EXPECT_EQ(Items(), ItemsOf("A-"));
    EXPECT_EQ(Combo().currentIndex(), 1);
    EXPECT_EQ(m_dlg->m_szImagePath, "");
    EXPECT_FALSE(m_dlg->m_bImageLoaded);
    EXPECT_EQ(CTempDir::Read(IniPath()), before);
}

// The field shows the file that Update sends, whatever is typed, deleted or pasted into it.
TEST_F(RecentFilesTest, EditingTheFieldChangesNeitherItNorWhatUpdateSends) {
    m_dir.Write("A.mot", "A");
    WriteSettings(-1, "");
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*m_dlg));
    LoadThroughDialog(PathOf('A'));
    QLineEdit* field = Combo().lineEdit();
    QApplication::clipboard()->setText(QString::fromStdString(PathOf('B')));
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"typed", [&] { QTest::keyClicks(field, "/tmp/fw.s19"); }},
        {"deleted", [&] { QTest::keyClick(field, Qt::Key_Backspace); }},
        {"selected and deleted",
         [&] {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_Delete);
         }},
        {"cut",
         [&] {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
         }},
        {"pasted", [&] { QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); }},
    };

    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_End);
        edit();
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_EQ(field->text(), QString::fromStdString(PathOf('A')));
    }
    QTest::mouseClick(m_dlg->Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg->WaitForTransferEnd());

    EXPECT_EQ(m_printer.Capture(), std::vector<uint8_t>{'A'});
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(PathOf('B')));
}

// A path of `nBytes` bytes in the test's folder, in folders of names as long as allowed.
std::string LongPath(const std::filesystem::path& dir, size_t nBytes) {
    constexpr size_t kLongestName = 255;
    const std::string suffix = ".mot";
    std::string path = dir.string();
    while (nBytes - path.size() > kLongestName + 1) {
        const size_t folderLength =
            std::min(kLongestName, nBytes - path.size() - 2 - suffix.size());
        path.append("/").append(folderLength, 'd');
        std::filesystem::create_directory(path);
    }
    const size_t fileLength = nBytes - path.size() - 1 - suffix.size();
    return path.append("/").append(fileLength, 'f').append(suffix);
}

TEST_F(RecentFilesTest, PathsRoundTripThroughTheSettingsFileUnchanged) {
    std::filesystem::create_directory(m_dir.File("with spaces"));
    std::filesystem::create_directory(m_dir.File("固件 Überprüfung"));
    const std::string paths[] = {
        m_dir.File("with spaces/new firmware.mot"),
        m_dir.File("固件 Überprüfung/版本 2 ü.mot"),
        LongPath(m_dir.Path(), PATH_MAX - 1),
    };
    WriteSettings(-1, "");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        ASSERT_EQ(path.size() < PATH_MAX, true);
        std::ofstream(path) << "S0";
        Start();
        LoadThroughDialog(path);
        ASSERT_TRUE(m_dlg->m_bImageLoaded);

        Start();

        EXPECT_EQ(Combo().itemText(0).toStdString(), path);
        EXPECT_NE(CTempDir::Read(IniPath()).find("\n1=" + path + "\n"), std::string::npos);
        EXPECT_EQ(InitialDirectory(), std::filesystem::path(path).parent_path().string() + "/");
    }
}

class UnstorablePathTest : public RecentFilesTest,
                           public testing::WithParamInterface<const char*> {};

// A file name with a line break cannot be stored: it stays in the list while the window is
// open, and the other entries are saved without it.
TEST_P(UnstorablePathTest, IsLeftOutAndTheOthersAreSaved) {
    const std::string odd = m_dir.Write(std::string("odd") + GetParam() + "name.mot", "odd");
    m_dir.Write("A.mot", "A");
    m_dir.Write("B.mot", "B");
    m_dir.Write("C.mot", "C");
    WriteSettings(-1, "B,A");
    Start();

    LoadThroughDialog(odd);
    ASSERT_TRUE(m_dlg->m_bImageLoaded);
    EXPECT_EQ(Entry(1), PathOf('B'));
    EXPECT_EQ(Entry(2), PathOf('A'));
    EXPECT_EQ(Entry(3), "");

    LoadThroughDialog(PathOf('C'));

    EXPECT_EQ(
        Items(),
        QStringList({QString::fromStdString(PathOf('C')), QString::fromStdString(odd),
                     QString::fromStdString(PathOf('B')), QString::fromStdString(PathOf('A'))}));
    EXPECT_EQ(Entry(1), PathOf('C'));
    EXPECT_EQ(Entry(2), PathOf('B'));
    EXPECT_EQ(Entry(3), PathOf('A'));
    EXPECT_EQ(Entry(4), "");
}

INSTANTIATE_TEST_SUITE_P(LineBreaks, UnstorablePathTest, testing::Values("\n", "\r", "\r\n"));

// The file system's bytes are the name: one that is not UTF-8 is shown as well as it can be,
// and loads, sends and is stored as it is.
TEST_F(RecentFilesTest, ANameThatIsNotUtf8LoadsSendsAndIsStoredUnchanged) {
    // Content that does not read as S-records: sent without a question.
    const std::string odd = m_dir.Write("fw-\xFF\xFE-\xE9.mot", "odd name");
    m_dir.Write("A.mot", "A");
    m_dir.Write("update.ini", "[Recent files]\n1=" + odd + "\n");
    Start();
    ASSERT_EQ(Combo().itemText(0), QFile::decodeName(QByteArray::fromStdString(odd)));

    PickWithKeys(0);
    ASSERT_TRUE(m_dlg->m_bImageLoaded) << m_boxes.Texts().join("\n").toStdString();
    EXPECT_EQ(m_dlg->m_szImagePath, odd);
    QTest::mouseClick(m_dlg->Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg->WaitForTransferEnd());
    const std::string sent = "odd name";
    EXPECT_EQ(m_printer.Capture(), std::vector<uint8_t>(sent.begin(), sent.end()));

    LoadThroughDialog(PathOf('A'));

    EXPECT_EQ(Entry(1), PathOf('A'));
    EXPECT_EQ(Entry(2), odd);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

// Spaces at the ends of a name are kept through the settings file.
TEST_F(RecentFilesTest, ANameEndingInSpacesRoundTrips) {
    const std::string spaced = m_dir.Write("firmware.mot  ", "S2");
    WriteSettings(-1, "");
    Start();
    LoadThroughDialog(spaced);

    Start();
    PickWithKeys(0);

    EXPECT_EQ(Entry(1), spaced);
    EXPECT_EQ(m_dlg->m_szImagePath, spaced);
    EXPECT_TRUE(m_dlg->m_bImageLoaded);
}

TEST_F(RecentFilesTest, AHandEditedSettingsFileKeepsAllButTheEntriesWritten) {
    m_dir.Write("A.mot", "A");
    const std::string mine = "; my printer, flashed by hand\r\n"
                             "[Printer's interface Setting]\r\n"
                             "Interface = 0\r\n"
                             "\r\n"
                             "# last one was fine\r\n"
                             "[Recent files]\r\n"
                             "1 = /old/one.mot\r\n"
                             "[Notes]\r\n"
                             "Owner=Lab 2\r\n"
                             "; the end\r\n";
    m_dir.Write("update.ini", mine);
    Start();

    LoadThroughDialog(PathOf('A'));

    EXPECT_EQ(CTempDir::Read(IniPath()), "; my printer, flashed by hand\r\n"
                                         "[Printer's interface Setting]\r\n"
                                         "Interface = 0\r\n"
                                         "\r\n"
                                         "# last one was fine\r\n"
                                         "[Recent files]\r\n"
                                         "1=" +
                                             PathOf('A') +
                                             "\r\n"
                                             "2=/old/one.mot\r\n"
                                             "3=\r\n"
                                             "4=\r\n"
                                             "[Notes]\r\n"
                                             "Owner=Lab 2\r\n"
                                             "; the end\r\n"
                                             "[Initial Directory]\r\n"
                                             "Initial Directory=" +
                                             m_dir.Path().string() + "/\r\n");
}

} // namespace
