#include "CChangeOnRead.h"
#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class ImageLoadingTest : public CDialogFixture {
protected:
    ImageLoadingTest() { m_dlg.Start(); }

    int Load(const std::string& path) {
        m_dlg.m_szImagePath = path;
        return m_dlg.LoadImageFile();
    }

    // Rewrites a file's content and puts its old last-write time back.
    void RewriteKeepingTime(const std::string& path, const std::string& content) {
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        m_dir.Write(std::filesystem::path(path).filename().string(), content);
        SetWriteTime(path, before.st_mtim);
    }

    static void SetWriteTime(const std::string& path, const timespec& time) {
        const timespec times[2] = {time, time};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The folder the real open-file dialog starts in when Load is pressed; cancels it.
    QString FolderTheLoadDialogOpensIn() {
        QString folder;
        QTimer::singleShot(0, [&folder] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                folder = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
        return folder;
    }

    CTestUpdateDlg m_dlg;
};

// A name that looks like markup is shown as it is: in the field's tooltip, and in a box.
TEST_F(ImageLoadingTest, ANameThatLooksLikeMarkupIsShownAsItIs) {
    const std::string marked = m_dir.Write("<b>bold &amp; <i>x.mot", "first");
    COpenFileDialog::AnswerNext(QString::fromStdString(marked));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    EXPECT_TRUE(CTestUpdateDlg::ToolTipText(m_dlg.m_bottomBar.m_combo)
                    .startsWith(QString::fromStdString(marked) + "\nSize: 5 bytes\n"));

    const std::string empty = m_dir.Write("<font color=red>empty.mot", "");
    Qt::TextFormat format = Qt::AutoText;
    m_boxes.BeforeAnswering([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                format = box->textFormat();
            }
        }
    });
    COpenFileDialog::AnswerNext(QString::fromStdString(empty));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_boxes.Texts().front().startsWith(QString::fromStdString(empty) + ": "));
    EXPECT_EQ(format, Qt::PlainText);
}

// What a failed Load leaves: the file loaded before, or nothing, is still what the list shows
// and what Update sends.
struct FailedLoadCase {
    const char* name;
    bool loadedBefore;
    const char* file; // the file chosen; it does not exist when null
};

void PrintTo(const FailedLoadCase& failed, std::ostream* out) {
    *out << failed.name;
}

class FailedLoadTest : public ImageLoadingTest, public testing::WithParamInterface<FailedLoadCase> {
protected:
    QString Shown() const { return m_dlg.m_bottomBar.m_combo.lineEdit()->text(); }
};

TEST_P(FailedLoadTest, KeepsWhatWasLoadedBeforeAndShownInTheList) {
    const std::string before = m_dir.Write("before.mot", "before");
    if (GetParam().loadedBefore) {
        COpenFileDialog::AnswerNext(QString::fromStdString(before));
        QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    }
    const QString shown = Shown();
    const std::string chosen =
        GetParam().file ? m_dir.Write("chosen.mot", GetParam().file) : m_dir.File("missing.mot");
    COpenFileDialog::AnswerNext(QString::fromStdString(chosen));

    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);

    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(m_dlg.m_szImagePath, GetParam().loadedBefore ? before : std::string());
    EXPECT_EQ(m_dlg.Item(IDC_UPDATE)->isEnabled(), GetParam().loadedBefore);
    if (GetParam().loadedBefore) {
        EXPECT_EQ(m_dlg.LoadImageFile(), 1) << "Update reads the file that is shown";
        EXPECT_EQ(m_dlg.Image(), Bytes("before"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FailedLoadTest,
                         testing::Values(FailedLoadCase{"EmptyFirst", false, ""},
                                         FailedLoadCase{"EmptyAfterALoad", true, ""},
                                         FailedLoadCase{"MissingFirst", false, nullptr},
                                         FailedLoadCase{"MissingAfterALoad", true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to send would end as an update that worked.
TEST_F(ImageLoadingTest, EmptyFileIsRefusedWithAMessageAndLeavesTheImageAlone) {
    ASSERT_EQ(Load(m_dir.Write("a.mot", "first")), 1);

    const std::string empty = m_dir.Write("empty.mot", "");
    EXPECT_EQ(Load(empty), 0);

    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QString::fromStdString(empty) +
                          QStringLiteral(": the file is empty. A firmware image holds at least "
                                         "one byte: check that the file was saved or copied "
                                         "completely. Nothing was loaded.")});
    EXPECT_TRUE(m_boxes.AllStyledAsErrors());
    EXPECT_EQ(m_dlg.m_bImageLoaded, 0);
    EXPECT_EQ(m_dlg.Image(), Bytes("first"));
}

// While an image is read the window's timers run, under a wait cursor that goes once the
// image is in; the bytes arrive whole.
TEST_F(ImageLoadingTest, ImageLoadsWholeWhileTimersRunUnderAWaitCursor) {
    std::string content(16u << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i + i / 4099);
    }
    COpenFileDialog::AnswerNext(QString::fromStdString(m_dir.Write("large.mot", content)));
    QList<Qt::CursorShape> cursors;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors << (cursor ? cursor->shape() : Qt::ArrowCursor);
    });
    tick.start(0);

    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    tick.stop();

    EXPECT_EQ(m_dlg.m_bImageLoaded, 1);
    EXPECT_TRUE(m_dlg.Image() == Bytes(content));
    ASSERT_FALSE(cursors.isEmpty()) << "no timer ran during the load";
    EXPECT_EQ(cursors.count(Qt::WaitCursor), cursors.size());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ImageLoadingTest, UnchangedFileIsNotReadAgain) {
    const std::string path = m_dir.Write("a.mot", "first");
    ASSERT_EQ(Load(path), 1);
    RewriteKeepingTime(path, "other");

    EXPECT_EQ(Load(path), 1);

    EXPECT_EQ(m_dlg.Image(), Bytes("first"));
}

struct RewriteCase {
    const char* name;
    const char* content;
    int result;
    const char* image; // what the buffer holds afterwards
    int boxes;
};

void PrintTo(const RewriteCase& rewrite, std::ostream* out) {
    *out << rewrite.name;
}

class RewrittenFileTest : public ImageLoadingTest,
                          public testing::WithParamInterface<RewriteCase> {};

// An Update reads a file saved again since its load; one emptied meanwhile is refused.
TEST_P(RewrittenFileTest, NewLastWriteTimeReadsTheNewContent) {
    const std::string path = m_dir.Write("a.mot", "first");
    ASSERT_EQ(Load(path), 1);
    m_dir.Write("a.mot", GetParam().content);
    SetWriteTime(path, timespec{1'000'000'000, 5});

    EXPECT_EQ(Load(path), GetParam().result);

    EXPECT_EQ(m_dlg.Image(), Bytes(GetParam().image));
    EXPECT_EQ(m_boxes.Texts().size(), GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(Contents, RewrittenFileTest,
                         testing::Values(RewriteCase{"Changed", "second version", 1,
                                                     "second version", 0},
                                         RewriteCase{"Emptied", "", 0, "first", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageLoadingTest, AnotherFileWithTheSameLastWriteTimeIsRead) {
    const std::string first = m_dir.Write("a.mot", "first");
    const std::string second = m_dir.Write("b.mot", "second");
    SetWriteTime(first, timespec{1'000'000'000, 0});
    SetWriteTime(second, timespec{1'000'000'000, 0});
    ASSERT_EQ(Load(first), 1);

    EXPECT_EQ(Load(second), 1);

    EXPECT_EQ(m_dlg.Image(), Bytes("second"));
}

TEST_F(ImageLoadingTest, AfterAFailedLoadTheNextLoadReadsInFull) {
    const std::string path = m_dir.Write("a.mot", "first");
    ASSERT_EQ(Load(path), 1);
    ASSERT_EQ(Load(m_dir.File("missing.mot")), 0);
    RewriteKeepingTime(path, "other");

    EXPECT_EQ(Load(path), 1);

    EXPECT_EQ(m_dlg.Image(), Bytes("other"));
}

TEST_F(ImageLoadingTest, MissingFileIsReportedAndLeavesTheImageAlone) {
    ASSERT_EQ(Load(m_dir.Write("a.mot", "first")), 1);

    EXPECT_EQ(Load(m_dir.File("missing.mot")), 0);

    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QStringLiteral("Failed with error 2: 没有那个文件或目录")});
    EXPECT_EQ(m_dlg.m_bImageLoaded, 0);
    EXPECT_EQ(m_dlg.Image(), Bytes("first"));
}

TEST_F(ImageLoadingTest, FileOfFourGibibytesIsRefusedWithAMessage) {
    const std::string path = m_dir.File("huge.mot");
    ASSERT_EQ(truncate(m_dir.Write("huge.mot", "").c_str(), 4LL << 30), 0);

    EXPECT_EQ(Load(path), 0);

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_boxes.Texts().front().contains("4 GiB"));
    EXPECT_FALSE(m_dlg.m_image.IsLoaded());
}

TEST_F(ImageLoadingTest, FolderIsRefusedWithTheSystemText) {
    std::filesystem::create_directory(m_dir.File("folder.mot"));

    EXPECT_EQ(Load(m_dir.File("folder.mot")), 0);

    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QStringLiteral("Failed with error %1: 是一个目录").arg(EISDIR)});
}

struct SpecialFileCase {
    const char* name;
    mode_t type;
};

void PrintTo(const SpecialFileCase& special, std::ostream* out) {
    *out << special.name;
}

class SpecialFileTest : public ImageLoadingTest,
                        public testing::WithParamInterface<SpecialFileCase> {};

// A pipe would block the window forever and a device would load as an empty image.
TEST_P(SpecialFileTest, IsRefusedWithAMessageAndLeavesTheImageAlone) {
    ASSERT_EQ(Load(m_dir.Write("a.mot", "first")), 1);
    const std::string path = m_dir.File("special.mot");
    // The null device's numbers; the node is only looked at, never opened.
    if (mknod(path.c_str(), GetParam().type | 0600, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make the node here";
    }

    EXPECT_EQ(Load(path), 0);

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QString::fromStdString(path) +
                  QStringLiteral(": not a regular file (a named pipe, a device or a socket), so "
                                 "it cannot be a firmware image. Nothing was loaded."));
    EXPECT_EQ(m_dlg.Image(), Bytes("first"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFileTest,
                         testing::Values(SpecialFileCase{"NamedPipe", S_IFIFO},
                                         SpecialFileCase{"CharacterDevice", S_IFCHR},
                                         SpecialFileCase{"BlockDevice", S_IFBLK}),
                         [](const auto& info) { return std::string(info.param.name); });

class PseudoFileTest : public ImageLoadingTest, public testing::WithParamInterface<const char*> {};

// A file of /proc or /sys is made as it is read: neither empty nor cut short, and no image.
TEST_P(PseudoFileTest, IsRefusedAsNotOfFixedSize) {
    if (!std::filesystem::exists(GetParam())) {
        GTEST_SKIP() << GetParam() << " is not there (no sysfs in this container)";
    }
    EXPECT_EQ(Load(GetParam()), 0);

    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QString::fromLatin1(GetParam()) +
                          QStringLiteral(": not a regular file of fixed size (its content is made "
                                         "as it is read, as in /proc or /sys), so it cannot be "
                                         "a firmware image. Nothing was loaded.")});
    EXPECT_EQ(m_dlg.m_bImageLoaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PseudoFileTest,
                         testing::Values("/proc/self/environ", "/sys/devices/system/cpu/online"));

// A file still being copied is read again until it holds still, and refused when it never
// does: the read behind Load, a pick from the list and Update alike.
TEST_F(ImageLoadingTest, FileChangedWhileItWasReadIsReadAgainOrRefused) {
    const std::string growing = m_dir.Write("growing.mot", "first part");
    const CChangeOnRead growsOnce(growing, [&](int read) {
        if (read == 1) {
            std::ofstream(growing, std::ios::app) << ", second part";
        }
    });
    if (!growsOnce.IsWatching()) {
        GTEST_SKIP() << "holding reads needs CAP_SYS_ADMIN";
    }
    EXPECT_EQ(Load(growing), 1);
    EXPECT_EQ(m_dlg.Image(), Bytes("first part, second part"));

    const std::string copying = m_dir.Write("copying.mot", "first part");
    const CChangeOnRead alwaysGrows(copying,
                                    [&](int) { std::ofstream(copying, std::ios::app) << "more"; });
    EXPECT_EQ(Load(copying), 0);
    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QString::fromStdString(copying) +
                          QStringLiteral(": the file changed while it was read (it may still be "
                                         "being copied or downloaded). Try again once it is "
                                         "complete. Nothing was loaded.")});
    EXPECT_EQ(m_dlg.m_bImageLoaded, 0);
}

TEST_F(ImageLoadingTest, FileOpenForWritingElsewhereLoads) {
    const std::string path = m_dir.Write("a.mot", "shared");
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);

    EXPECT_EQ(Load(path), 1);

    close(writer);
    EXPECT_EQ(m_dlg.Image(), Bytes("shared"));
}

TEST_F(ImageLoadingTest, CancelledDialogChangesNothing) {
    const std::string path = m_dir.Write("a.mot", "first");
    COpenFileDialog::AnswerNext(QString::fromStdString(path));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);

    COpenFileDialog::AnswerNext(std::nullopt);
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);

    EXPECT_EQ(m_dlg.m_szImagePath, path);
    EXPECT_EQ(m_dlg.Image(), Bytes("first"));
    EXPECT_TRUE(m_dlg.Item(IDC_UPDATE)->isEnabled());
}

TEST_F(ImageLoadingTest, CancelBeforeAnyLoadKeepsUpdateDisabled) {
    COpenFileDialog::AnswerNext(std::nullopt);

    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);

    EXPECT_FALSE(m_dlg.Item(IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(m_dlg.m_szImagePath.empty());
}

TEST_F(ImageLoadingTest, FirstLoadStartsInTheStoredInitialDirectory) {
    std::filesystem::create_directory(m_dir.File("firmware"));
    m_dir.Write("update.ini",
                "[Initial Directory]\nInitial Directory=" + m_dir.File("firmware") + "/\n");

    EXPECT_EQ(FolderTheLoadDialogOpensIn(), QString::fromStdString(m_dir.File("firmware")));
}

TEST_F(ImageLoadingTest, WithoutAStoredDirectoryTheFirstLoadStartsInTheCurrentOne) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());

    const QString folder = FolderTheLoadDialogOpensIn();

    std::filesystem::current_path(previous);
    EXPECT_EQ(folder, QString::fromStdString(m_dir.Path().string()));
}

} // namespace
