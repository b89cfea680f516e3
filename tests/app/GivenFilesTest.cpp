#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>

namespace {

const QString kOneFileText = QStringLiteral("One file is taken at a time: a single firmware file, "
                                            "not several files or a folder. Nothing was loaded.");
const QString kDuringUpdateText = QStringLiteral(
    "Nothing was loaded: a firmware update is running, and Load stays off until it has ended.");

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class GivenFilesTest : public CDialogFixture {
protected:
    GivenFilesTest() { m_dlg.Start(); }

    // A given file waits for the window's event loop.
    void Give(const std::vector<std::string>& paths) {
        m_dlg.LoadDroppedOrGivenFiles(paths);
        QApplication::processEvents();
    }

    QString Shown() const { return m_dlg.m_bottomBar.m_combo.lineEdit()->text(); }

    CTestUpdateDlg m_dlg;
};

struct GivenCase {
    const char* name;
    std::vector<std::string> files; // a name ending in '/' is a folder
    bool loads;
};

void PrintTo(const GivenCase& given, std::ostream* out) {
    *out << given.name;
}

class GivenFilesCaseTest : public GivenFilesTest, public testing::WithParamInterface<GivenCase> {
protected:
    std::vector<std::string> Make() {
        std::vector<std::string> paths;
        for (const std::string& name : GetParam().files) {
            if (name.ends_with('/')) {
                std::filesystem::create_directory(m_dir.File(name));
                paths.push_back(m_dir.File(name));
            } else {
                paths.push_back(m_dir.Write(name, "image of " + name));
            }
        }
        return paths;
    }
};

// After a file loaded before, one given file takes its place as a file chosen with Load does;
// anything else leaves it loaded, shown and sent.
TEST_P(GivenFilesCaseTest, OneFileLoadsAsLoadWouldAndAnythingElseIsRefused) {
    const std::string before = m_dir.Write("before.mot", "before");
    COpenFileDialog::AnswerNext(QString::fromStdString(before));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    const QString shownBefore = Shown();
    const std::vector<std::string> paths = Make();

    Give(paths);

    if (GetParam().loads) {
        EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
        EXPECT_EQ(m_dlg.m_szImagePath, paths.front());
        EXPECT_EQ(Shown(), QString::fromStdString(paths.front()));
        EXPECT_EQ(m_dlg.Image(), Bytes("image of " + GetParam().files.front()));
        EXPECT_EQ(m_dlg.m_bottomBar.m_combo.count(), 2) << "the list holds both files";
        return;
    }
    EXPECT_EQ(m_boxes.Texts(), QStringList{kOneFileText});
    EXPECT_EQ(m_boxes.WarningCaptions().size(), 1);
    EXPECT_EQ(m_dlg.m_szImagePath, before);
    EXPECT_EQ(Shown(), shownBefore);
    EXPECT_EQ(m_dlg.Image(), Bytes("before"));
    EXPECT_EQ(m_dlg.m_bottomBar.m_combo.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Given, GivenFilesCaseTest,
                         testing::Values(GivenCase{"OneFile", {"given.mot"}, true},
                                         GivenCase{"TwoFiles", {"a.mot", "b.mot"}, false},
                                         GivenCase{"AFolder", {"folder/"}, false},
                                         GivenCase{"NoFile", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checks and texts are Load's own.
TEST_F(GivenFilesTest, AFileThatDoesNotLoadTellsWhyAsLoadDoesAndChangesNothing) {
    const std::string empty = m_dir.Write("empty.mot", "");

    Give({empty});

    EXPECT_EQ(m_boxes.Texts(),
              QStringList{QString::fromStdString(empty) +
                          QStringLiteral(": the file is empty. A firmware image holds at least "
                                         "one byte: check that the file was saved or copied "
                                         "completely. Nothing was loaded.")});
    EXPECT_FALSE(m_dlg.Item(IDC_UPDATE)->isEnabled());
    EXPECT_EQ(m_dlg.m_szImagePath, "");
}

// Load is off during an update; a file given meanwhile is refused in words, and the update
// sends the image it began with.
TEST_F(GivenFilesTest, DuringAnUpdateAGivenFileIsRefused) {
    const std::string sent = m_dir.Write("sent.mot", "sent image");
    const std::string other = m_dir.Write("other.mot", "other image");
    COpenFileDialog::AnswerNext(QString::fromStdString(sent));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    m_printer.SetNeverReady(true);
    m_dlg.OnUpdate();
    ASSERT_FALSE(m_dlg.Item(IDC_LOAD)->isEnabled());

    Give({other});

    EXPECT_EQ(m_boxes.Texts(), QStringList{kDuringUpdateText});
    m_printer.SetNeverReady(false);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    EXPECT_EQ(m_dlg.m_szImagePath, sent);
    EXPECT_EQ(m_dlg.Image(), Bytes("sent image"));
}

// A file given while another is read waits for the read to end, as a click on Load would.
TEST_F(GivenFilesTest, AFileGivenWhileAnotherIsReadLoadsAfterIt) {
    const std::string large = m_dir.Write("large.mot", std::string(16u << 20, 'L'));
    const std::string given = m_dir.Write("given.mot", "given image");
    COpenFileDialog::AnswerNext(QString::fromStdString(large));
    // The read shows the wait cursor; the file is given then, from a timer the read lets through.
    bool gaveDuringRead = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!gaveDuringRead && QApplication::overrideCursor()) {
            gaveDuringRead = true;
            m_dlg.LoadDroppedOrGivenFiles({given});
        }
    });
    watch.start(0);

    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    watch.stop();
    ASSERT_TRUE(gaveDuringRead) << "no timer ran during the read";
    EXPECT_EQ(m_dlg.m_szImagePath, large) << "the given file did not wait";

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg.m_szImagePath == given; }));
    EXPECT_EQ(m_dlg.Image(), Bytes("given image"));
    EXPECT_EQ(m_dlg.m_bottomBar.m_combo.count(), 2);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

// A drop through Qt's event path, as the window system delivers one.
class DroppedFilesTest : public GivenFilesTest {
protected:
    // Whether the window took the drag, and the drop, of the data.
    bool Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint point = m_dlg.rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_dlg, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_dlg, &drop);
        QApplication::processEvents();
        return drop.isAccepted();
    }
};

TEST_F(DroppedFilesTest, ALocalFileDroppedLoadsAndALinkElsewhereIsNotTaken) {
    const std::string path = m_dir.Write("dropped.mot", "dropped image");

    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.com/fw.mot"))}));
    EXPECT_FALSE(Drop({QUrl::fromLocalFile(QString::fromStdString(path)),
                       QUrl(QStringLiteral("https://example.com/fw.mot"))}));
    EXPECT_EQ(m_dlg.m_szImagePath, "");

    EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(path))}));
    EXPECT_EQ(m_dlg.m_szImagePath, path);
    EXPECT_EQ(m_dlg.Image(), Bytes("dropped image"));
    EXPECT_TRUE(m_dlg.Item(IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

} // namespace
