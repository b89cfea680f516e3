/*
 * Drives the update window against a simulated parallel printer and checks what arrives, what the
 * message boxes say, and what the window, the focus and the history look like afterwards. Tests
 * load a file through the Load button, set how the printer and the boxes will behave, start an
 * update and then compare the printer's capture with the file's bytes. Sending runs on a worker
 * thread, so a test waits with WaitForTransferEnd() before judging a transfer's result. Boxes are
 * answered by m_boxes, so the answer and the BeforeAnswering() callback must be set before the
 * action that opens the box.
 */
#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"
#include "history/CUpdateHistory.h"
#include "image/CSha256.h"
#include "platform/CSystemErrorText.h"

#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <random>

namespace {

// The fixed seed makes failures repeatable. It also means that two calls with the same size return
// the same bytes, and that a shorter result is the beginning of a longer one.
std::vector<uint8_t> RandomBytes(size_t size) {
    std::mt19937 generator(12345);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) {
        // The generator yields 32 bits at a time; the cast keeps the lowest eight.
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

// Yields 261 bytes: the values 0 to 255 in order, then five more. The extra ones repeat 0x00 and
// 0xFF and end in 0x00, so code that stops at a NUL or drops a trailing one gives a different
// result.
std::vector<uint8_t> EveryByteValue() {
    std::vector<uint8_t> bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    bytes.insert(bytes.end(), {0x00, 0x00, 0xFF, 0xFF, 0x00});
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// The bytes are made by the case that uses them, not when every test process starts.
struct ImageCase {
    // Becomes part of the generated test name, so it has to be unique in its suite and hold
    // characters that GoogleTest accepts there.
    const char* name;
    // A plain function pointer: a lambda given here must not capture anything.
    std::vector<uint8_t> (*make)();
};

class UpdateTransferTest : public CDialogFixture {
protected:
    // Load through the window's own button, with the file dialog answered here.
    void LoadThroughWindow(const std::string& path) {
        // The answer has to be waiting before the click, because the click is what asks for a
        // file.
        COpenFileDialog::AnswerNext(QString::fromStdString(path));
        QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    }

    // Both ends of the bar in the filled colour: the bar shows 100%; both in the colour of
    // the rest: 0%.
    bool ShowsAFullBar() { return BarEnds() == std::pair{true, true}; }
    bool ShowsAnEmptyBar() { return BarEnds() == std::pair{false, false}; }
    // Samples one pixel near each end at half height, one pixel in from the edge. A half-filled
    // bar gives {true, false}, so it counts neither as full nor as empty.
    std::pair<bool, bool> BarEnds() {
        const QImage bar = m_dlg.m_bottomBar.m_progress.grab().toImage();
        const QColor rest = m_dlg.palette().color(QPalette::Button);
        return {bar.pixelColor(1, bar.height() / 2) != rest,
                bar.pixelColor(bar.width() - 2, bar.height() / 2) != rest};
    }

    // For updates that are expected to start a transfer and run to its end. A failed ASSERT leaves
    // this helper but not the calling test, which is marked as failed and goes on. Tests that look
    // at the window in the middle of a transfer press Update themselves instead.
    void UpdateThroughWindow() {
        ASSERT_TRUE(m_dlg.Item(IDC_UPDATE)->isEnabled());
        QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
        ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    }

    // The history's lines so far.
    static QStringList HistoryLines() {
        // A missing file counts as no lines, so a test can ask for the history before any update
        // has been recorded.
        if (!std::filesystem::exists(CUpdateHistory::FilePath())) {
            return {};
        }
        // SkipEmptyParts drops the empty piece after the last newline, which would otherwise count
        // as one more line.
        return QString::fromStdString(CTempDir::Read(CUpdateHistory::FilePath()))
            .split('\n', Qt::SkipEmptyParts);
    }

    // As a member of the derived fixture, the window is built after the members of CDialogFixture
    // and destroyed before them, so the simulated printer and the box answerer outlive it.
    CTestUpdateDlg m_dlg;
};

class UpdateTransferImageTest : public UpdateTransferTest,
                                public testing::WithParamInterface<ImageCase> {};

TEST_P(UpdateTransferImageTest, PrinterReceivesTheFileByteForByte) {
    m_dlg.Start();
    const auto image = GetParam().make();
    LoadThroughWindow(m_dir.Write("image.mot", image));

    UpdateThroughWindow();

    EXPECT_EQ(m_printer.Capture(), image);
    EXPECT_EQ(m_dlg.GetTransferPercent(), 100);
    // Streaming the box texts into the assertion shows which box appeared when one was not
    // expected.
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Images, UpdateTransferImageTest,
    testing::Values(
        ImageCase{"OneByte", [] { return std::vector<uint8_t>{0x53}; }},
        ImageCase{"BinaryWithNulAndFF", EveryByteValue},
        ImageCase{"CrLfText",
                  [] { return Text("S00600004844521B\r\nS1050010ABCD72\r\nS9030000FC\r\n"); }},
        ImageCase{"FiftyMegabytes", [] { return RandomBytes(50u * 1000 * 1000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTransferTest, LocksTheTransferControlsWhileSendingAndHandsThemBack) {
    m_dlg.Start();
    LoadThroughWindow(m_dir.Write("image.mot", RandomBytes(64)));
    // A printer that is not ready holds the transfer at its first byte, which gives the checks
    // below a steady state to look at.
    m_printer.SetNeverReady(true);

    // Called directly, because UpdateThroughWindow() would wait for the end and the locked state
    // would be gone.
    m_dlg.OnUpdate();

    EXPECT_FALSE(m_dlg.Item(IDC_UPDATE)->isEnabled());
    EXPECT_FALSE(m_dlg.Item(IDC_LOAD)->isEnabled());
    EXPECT_FALSE(m_dlg.m_bottomBar.m_combo.isEnabled());
    EXPECT_FALSE(m_dlg.Item(IDC_USB)->isEnabled());
    // Parallel is the interface in use here and stays enabled, while the other one is locked. Exit
    // and About stay usable too.
    EXPECT_TRUE(m_dlg.Item(IDC_PARALLEL)->isEnabled());
    EXPECT_TRUE(m_dlg.Item(IDC_EXIT)->isEnabled());
    EXPECT_TRUE(m_dlg.Item(IDC_ABOUT)->isEnabled());

    // The same transfer now goes on: all 64 bytes arrive without a second press of Update.
    m_printer.SetNeverReady(false);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    EXPECT_TRUE(m_dlg.Item(IDC_USB)->isEnabled());
    EXPECT_EQ(m_printer.ReceivedCount(), 64u);
}

TEST_F(UpdateTransferTest, SecondUpdateOfAnUnchangedFileSendsTheSameBytesAgain) {
    m_dlg.Start();
    const auto image = RandomBytes(300);
    LoadThroughWindow(m_dir.Write("image.mot", image));

    UpdateThroughWindow();
    UpdateThroughWindow();

    // The capture grows from update to update instead of starting afresh, so two updates of 300
    // bytes are expected as 600 bytes in a row.
    auto twice = image;
    twice.insert(twice.end(), image.begin(), image.end());
    EXPECT_EQ(m_printer.Capture(), twice);
}

TEST_F(UpdateTransferTest, PrinterThatNeverBecomesReadyTimesOutWithTheSystemText) {
    // A short limit makes the failure arrive while UpdateThroughWindow() is still waiting for the
    // end.
    m_dlg.Parallel().SetReadyTimeout(std::chrono::milliseconds(100));
    m_dlg.Start();
    LoadThroughWindow(m_dir.Write("image.mot", RandomBytes(10)));
    m_printer.SetNeverReady(true);

    UpdateThroughWindow();

    // ASSERT rather than EXPECT, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    // The frame of the message is English but the system's own text is expected in Chinese, so the
    // test depends on the language in which the system reports errors.
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 连接超时").arg(ETIMEDOUT));
    EXPECT_TRUE(m_boxes.AllStyledAsErrors());
    EXPECT_EQ(m_printer.ReceivedCount(), 0u);
}

// The printer took 999 of the 1,000 bytes: the send failed, whatever the bar was about to show.
TEST_F(UpdateTransferTest, AFailedPortWriteFailsTheUpdateWithTheSystemText) {
    m_dlg.Start();
    // At three port writes a byte, the first 999 bytes take 2,997 writes, so write 2,998 is the
    // first one for byte 1,000.
    LoadThroughWindow(m_dir.Write("image.mot", RandomBytes(1000)));
    // The data write of the last byte, after three writes for each byte before it.
    m_printer.FailSetPortVal(3 * 999 + 1, 0);

    UpdateThroughWindow();

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 输入/输出错误").arg(EIO));
    EXPECT_TRUE(m_boxes.AllStyledAsErrors());
    EXPECT_EQ(m_printer.ReceivedCount(), 999u);
    // 999 of 1,000 is 99.9%, which is cut down to 99 and not rounded up: 100 has to mean that
    // everything was sent.
    EXPECT_EQ(m_dlg.GetTransferPercent(), 99);
    const QStringList history = HistoryLines();
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(history.front().contains(QStringLiteral(" result=failed error=%1 ").arg(EIO)))
        << history.front().toStdString();
    // The spaces on both sides make the match exact, so a longer number that begins with 999 does
    // not pass.
    EXPECT_TRUE(history.front().contains(" sent=999 ")) << history.front().toStdString();
}

TEST_F(UpdateTransferTest, ControlsStayLockedUntilTheWorkersErrorBoxIsClosed) {
    m_dlg.Parallel().SetReadyTimeout(std::chrono::milliseconds(10));
    m_dlg.Start();
    LoadThroughWindow(m_dir.Write("image.mot", RandomBytes(10)));
    m_printer.SetNeverReady(true);
    // Both flags start as false and are set while the box is open. If the callback never ran, the
    // expectations at the end would fail.
    bool lockedWhileOpen = false;
    bool windowUsableWhileOpen = false;
    m_boxes.BeforeAnswering([&] {
        lockedWhileOpen =
            !m_dlg.Item(IDC_UPDATE)->isEnabled() && !m_dlg.Item(IDC_LOAD)->isEnabled();
        // The worker's error box must not be modal: the window stays enabled, and Exit can still
        // be pressed while the box is open.
        windowUsableWhileOpen = m_dlg.isEnabled() && m_dlg.Item(IDC_EXIT)->isEnabled() &&
                                QApplication::activeModalWidget() == nullptr;
    });

    m_dlg.OnUpdate();

    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    EXPECT_TRUE(lockedWhileOpen);
    EXPECT_TRUE(windowUsableWhileOpen);
    EXPECT_EQ(m_boxes.Texts().size(), 1);
}

using Answer = CMessageBoxAnswerer::Answer;

// Runs once for each way of closing the box, since none of them may leave the controls locked or
// the box open.
class NoPrinterUpdateTest : public UpdateTransferTest,
                            public testing::WithParamInterface<Answer> {};

// Without an open port an Update cannot send: it says so, instead of ending as if it had
// worked, and leaves everything as it was.
TEST_P(NoPrinterUpdateTest, SaysThatNothingWasSentAndHandsTheControlsBack) {
    m_dlg.Start();
    const auto image = RandomBytes(10);
    const std::string path = m_dir.Write("image.mot", image);
    LoadThroughWindow(path);
    // Switched off before the port is closed, so that nothing can find a printer between the two
    // steps.
    m_printer.SetSwitchedOff(true);
    m_dlg.ClosePort();
    m_boxes.AnswerWith(GetParam());
    bool lockedWhileOpen = false;
    m_boxes.BeforeAnswering([&] { lockedWhileOpen = !m_dlg.TransferControlsEnabled(); });

    // No wait follows: without a port no worker is started, and the box has been answered by the
    // time the click returns.
    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_boxes.Texts().front().startsWith(
        "No printer was found on the selected port, so nothing was sent."));
    EXPECT_TRUE(m_boxes.Texts().front().contains("Device access"));
    EXPECT_EQ(m_boxes.WarningCaptions(),
              QStringList{QStringLiteral("Brevix KELNOR Sarvik Series Firmware Update")});
    EXPECT_TRUE(lockedWhileOpen);
    EXPECT_TRUE(m_dlg.TransferControlsEnabled());
    EXPECT_TRUE(m_dlg.Item(IDC_USB)->isEnabled());
    // A thread that is not joinable is either never started or already joined, so no worker is
    // left behind.
    EXPECT_FALSE(m_dlg.m_worker.joinable());
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_EQ(m_dlg.m_szImagePath, path);
    EXPECT_EQ(m_dlg.Image(), image);
    // The cast gives null for widgets that are not message boxes, so just a visible box fails the
    // check.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible()) << "still open";
    }

    m_printer.SetSwitchedOff(false);
    // Calls the status timer's handler by hand instead of waiting for it to fire, so that the
    // window notices the returned printer before the next update.
    m_dlg.OnTimer(m_dlg.m_nStatusTimer);
    UpdateThroughWindow();
    // The capture holds the image exactly once, which also proves that the refused update sent
    // nothing.
    EXPECT_EQ(m_printer.Capture(), image);
}

INSTANTIATE_TEST_SUITE_P(Answers, NoPrinterUpdateTest,
                         testing::Values(Answer::Return, Answer::Escape, Answer::ClickOk,
                                         Answer::CloseBox),
                         [](const auto& info) { return CMessageBoxAnswerer::Name(info.param); });

// How an update ends; each hands the controls back.
enum class Ending { Sent, SendFailed, FileGone, NoPrinter };

struct EndingCase {
    const char* name;
    Ending ending;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it the struct would be shown as raw bytes, including a pointer that can
// differ between runs.
void PrintTo(const EndingCase& endingCase, std::ostream* out) {
    *out << endingCase.name;
}

class FocusAfterUpdateTest : public UpdateTransferTest,
                             public testing::WithParamInterface<EndingCase> {
protected:
    // To be called after the file is loaded and before Update is pressed: FileGone needs a file
    // that could still be read at loading time, and NoPrinter a port that was open until then.
    void PrepareEnding(const std::string& path) {
        switch (GetParam().ending) {
        case Ending::Sent:
            break;
        case Ending::SendFailed:
            m_printer.SetNeverReady(true);
            break;
        case Ending::FileGone:
            std::filesystem::remove(path);
            break;
        case Ending::NoPrinter:
            m_printer.SetSwitchedOff(true);
            m_dlg.ClosePort();
            break;
        }
    }
};

// Disabling the focused Update hands the focus to Exit; were it left there, the next Return
// would end the program.
TEST_P(FocusAfterUpdateTest, TheFocusReturnsToUpdateAndReturnDoesNotEndTheProgram) {
    m_dlg.Parallel().SetReadyTimeout(std::chrono::milliseconds(10));
    m_dlg.Start();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    const std::string path = m_dir.Write("image.mot", RandomBytes(10));
    LoadThroughWindow(path);
    PrepareEnding(path);

    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    // A message box may have taken the activation, so wait until the window has it back before
    // asking for the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));

    // Counted before the key press below, which starts another update and, with the file gone for
    // example, can bring up another box.
    EXPECT_EQ(m_boxes.Texts().size(), GetParam().ending == Ending::Sent ? 0 : 1);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_UPDATE));
    EXPECT_TRUE(qobject_cast<QPushButton*>(m_dlg.Item(IDC_UPDATE))->isDefault());
    // Return presses the focused button, so this is a second update. Had the focus stayed on Exit,
    // the window would close here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_EQ(m_boxes.Questions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, FocusAfterUpdateTest,
                         testing::Values(EndingCase{"Sent", Ending::Sent},
                                         EndingCase{"SendFailed", Ending::SendFailed},
                                         EndingCase{"FileGone", Ending::FileGone},
                                         EndingCase{"NoPrinter", Ending::NoPrinter}),
                         [](const auto& info) { return std::string(info.param.name); });

// Focus that the person moved during the transfer stays where they put it.
TEST_F(UpdateTransferTest, FocusMovedDuringTheTransferStaysThere) {
    m_dlg.Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    LoadThroughWindow(m_dir.Write("image.mot", RandomBytes(10)));
    m_printer.SetNeverReady(true);
    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    // A precondition: disabling Update has moved the focus to Exit. The test below needs that
    // starting point, because a focus still on Exit at the end goes back to Update.
    ASSERT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_EXIT));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* const moved = QApplication::focusWidget();
    // Makes sure that Tab really moved the focus; otherwise the last check would compare the wrong
    // case.
    ASSERT_NE(moved, m_dlg.Item(IDC_EXIT));
    m_printer.SetNeverReady(false);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(QApplication::focusWidget(), moved);
}

TEST_F(UpdateTransferTest, DeletedFileIsReportedAndUpdateCanBePressedAgain) {
    m_dlg.Start();
    const std::string path = m_dir.Write("image.mot", RandomBytes(10));
    LoadThroughWindow(path);
    // The file was loaded before it was removed, so the error shows that Update goes back to the
    // file and does not rely on the earlier read alone.
    std::filesystem::remove(path);

    // The failure is reported within this call, before a worker exists, so there is nothing to
    // wait for.
    m_dlg.OnUpdate();

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 没有那个文件或目录").arg(ENOENT));
    EXPECT_TRUE(m_dlg.TransferControlsEnabled());
    EXPECT_FALSE(m_dlg.m_worker.joinable());
    EXPECT_EQ(m_printer.ReceivedCount(), 0u);
}

enum class EndWay { Exit, Escape, CloseBox };

struct EndCase {
    const char* name;
    EndWay way;
};

// Gives the parameter a readable name in GoogleTest's output, as the overload for EndingCase does.
void PrintTo(const EndCase& endCase, std::ostream* out) {
    *out << endCase.name;
}

class EndDuringUpdateTest : public UpdateTransferTest, public testing::WithParamInterface<EndCase> {
protected:
    // Leaves an update running that has sent nothing yet. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, because a failed ASSERT inside would end the helper and not the
    // test.
    void StartStalledUpdate() {
        m_dlg.Start();
        LoadThroughWindow(m_dir.Write("image.mot", m_image));
        StallNextUpdate();
    }

    void StallNextUpdate() {
        m_printer.SetNeverReady(true);
        QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
        // Locked controls show that the update has started, so that the attempt to end comes in
        // the middle of a transfer.
        ASSERT_FALSE(m_dlg.TransferControlsEnabled());
    }

    void AskToEnd() {
        switch (GetParam().way) {
        case EndWay::Exit:
            QTest::mouseClick(m_dlg.Item(IDC_EXIT), Qt::LeftButton);
            break;
        case EndWay::Escape:
            QTest::keyClick(&m_dlg, Qt::Key_Escape);
            break;
        case EndWay::CloseBox:
            // Closes through the native window, as the title bar's button does. The handle exists
            // once the window has been shown, so Start() has to come first.
            m_dlg.windowHandle()->close();
            break;
        }
    }

    const std::vector<uint8_t> m_image = RandomBytes(1000);
};

// Yes: the worker is stopped and joined before the image goes, so it never reads freed
// memory or touches a dead window.
TEST_P(EndDuringUpdateTest, YesStopsTheTransferAndEnds) {
    ASSERT_NO_FATAL_FAILURE(StartStalledUpdate());
    // Set before AskToEnd(), because the question is opened and answered inside that call.
    m_boxes.AnswerWith(CMessageBoxAnswerer::Answer::ClickYes);

    AskToEnd();

    EXPECT_EQ(m_boxes.Questions(), 1);
    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_FALSE(m_dlg.m_worker.joinable());
    EXPECT_FALSE(m_dlg.m_image.IsLoaded());
    EXPECT_EQ(m_boxes.Texts().size(), 1) << "only the question";
    const QStringList history = HistoryLines();
    ASSERT_EQ(history.size(), 1);
    // A stopped update has no error fields: file= follows the result directly, unlike in the line
    // for a failed one.
    EXPECT_TRUE(history.front().contains(" result=stopped file=")) << history.front().toStdString();
    EXPECT_TRUE(history.front().contains(" sent=0 ")) << history.front().toStdString();
}

// The question defaults to going on: Return and Escape both keep the transfer.
TEST_P(EndDuringUpdateTest, NoLeavesTheTransferUntouched) {
    ASSERT_NO_FATAL_FAILURE(StartStalledUpdate());
    std::vector<uint8_t> sent;
    for (const auto answer :
         {CMessageBoxAnswerer::Answer::Return, CMessageBoxAnswerer::Answer::Escape,
          CMessageBoxAnswerer::Answer::ClickNo}) {
        // The first round uses the update that StartStalledUpdate() left running. Later rounds
        // find it finished and need a new one.
        if (!sent.empty()) {
            ASSERT_NO_FATAL_FAILURE(StallNextUpdate());
        }
        m_boxes.AnswerWith(answer);

        AskToEnd();

        EXPECT_TRUE(m_dlg.isVisible());
        EXPECT_FALSE(m_dlg.TransferControlsEnabled());
        m_printer.SetNeverReady(false);
        ASSERT_TRUE(m_dlg.WaitForTransferEnd());
        // One more image per round, so the capture is expected to hold 1,000, then 2,000, then
        // 3,000 bytes. A transfer that was cut short or restarted by the question would break the
        // sequence.
        sent.insert(sent.end(), m_image.begin(), m_image.end());
        EXPECT_EQ(m_printer.Capture(), sent);
    }
    EXPECT_EQ(m_boxes.Questions(), 3);
}

// The person sees that the update finished: the question goes, the window stays with the
// full bar, and they close it when they choose.
TEST_P(EndDuringUpdateTest, ATransferThatEndsWithdrawsTheQuestionAndTheWindowStays) {
    ASSERT_NO_FATAL_FAILURE(StartStalledUpdate());
    bool ended = false;
    // Lets the transfer finish while the question is still open, before any answer is given.
    m_boxes.BeforeAnswering([&] {
        m_printer.SetNeverReady(false);
        ended = m_dlg.WaitForTransferEnd();
    });

    AskToEnd();

    EXPECT_TRUE(ended);
    EXPECT_EQ(m_boxes.Questions(), 1);
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_TRUE(m_dlg.m_image.IsLoaded());
    EXPECT_EQ(m_printer.Capture(), m_image);
    // Runs the status timer's handler by hand so that the bar is up to date before its pixels are
    // read.
    m_dlg.OnTimer(m_dlg.m_nStatusTimer);
    EXPECT_TRUE(ShowsAFullBar());
    QTest::keyClick(&m_dlg, Qt::Key_Escape);
    EXPECT_FALSE(m_dlg.isVisible()) << "nothing runs any more: Escape ends without a question";
    // Still one: the second Escape closed the window without asking again.
    EXPECT_EQ(m_boxes.Questions(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndDuringUpdateTest,
                         testing::Values(EndCase{"Exit", EndWay::Exit},
                                         EndCase{"Escape", EndWay::Escape},
                                         EndCase{"CloseBox", EndWay::CloseBox}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTransferTest, EscapeWithNoTransferEndsAtOnce) {
    m_dlg.Start();

    QTest::keyClick(&m_dlg, Qt::Key_Escape);

    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_EQ(m_boxes.Questions(), 0);
}

TEST_F(UpdateTransferTest, DestroyingTheDialogDuringAnUpdateStopsTheWorker) {
    // A separate window on the heap, so that the test can destroy it in the middle of a transfer;
    // m_dlg is never started here.
    auto dlg = std::make_unique<CTestUpdateDlg>();
    dlg->Start();
    COpenFileDialog::AnswerNext(QString::fromStdString(m_dir.Write("a.mot", RandomBytes(100))));
    QTest::mouseClick(dlg->Item(IDC_LOAD), Qt::LeftButton);
    m_printer.SetNeverReady(true);
    dlg->OnUpdate();

    // The window goes while the printer is still not ready. Were the printer released first, the
    // worker could send bytes before it was stopped.
    dlg.reset();
    m_printer.SetNeverReady(false);
    QTest::qWait(50);

    // A worker left running would send as soon as the printer became ready.
    EXPECT_EQ(m_printer.ReceivedCount(), 0u);
}

// An S2 file whose third line has the checksum E6 where its bytes need E5.
std::vector<uint8_t> SRecords(bool damaged) {
    // The checksum is the complement of the low byte of the sum: 07+01+00+03+04+05+06 is 1A, which
    // gives E5. Both variants have the same length and differ in one character.
    return Text(std::string("S00600004844521B\r\nS207010000010203F1\r\nS207010003040506") +
                (damaged ? "E6" : "E5") + "\r\nS804000000FB\r\n");
}

class DamagedImageTest : public UpdateTransferTest,
                         public testing::WithParamInterface<CMessageBoxAnswerer::Answer> {};

// The question's default and Escape keep the image from the printer; the window stays usable.
TEST_P(DamagedImageTest, DontSendSendsNothing) {
    m_dlg.Start();
    LoadThroughWindow(m_dir.Write("damaged.mot", SRecords(true)));
    bool askedWhileLocked = false;
    m_boxes.BeforeAnswering([&] { askedWhileLocked = !m_dlg.Item(IDC_LOAD)->isEnabled(); });
    m_boxes.AnswerWith(GetParam());

    // Pressed directly, since an update that is declined starts no transfer for
    // UpdateThroughWindow() to wait for.
    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);

    EXPECT_EQ(m_boxes.Questions(), 1);
    EXPECT_TRUE(askedWhileLocked);
    EXPECT_FALSE(m_dlg.m_worker.joinable());
    EXPECT_TRUE(m_printer.Capture().empty());
    EXPECT_TRUE(m_dlg.TransferControlsEnabled());
    EXPECT_TRUE(m_dlg.isVisible());
    // Declining the question is not recorded as an update.
    EXPECT_TRUE(HistoryLines().isEmpty());

    // The same file is asked about again and sent this time. The capture then holds it once, so
    // the declined attempt left nothing in the printer.
    m_boxes.AnswerWith(CMessageBoxAnswerer::Answer::ClickYes);
    UpdateThroughWindow();
    EXPECT_EQ(m_printer.Capture(), SRecords(true));
}

INSTANTIATE_TEST_SUITE_P(Answers, DamagedImageTest,
                         testing::Values(CMessageBoxAnswerer::Answer::Escape,
                                         CMessageBoxAnswerer::Answer::Return,
                                         CMessageBoxAnswerer::Answer::ClickNo,
                                         CMessageBoxAnswerer::Answer::CloseBox),
                         [](const auto& info) { return CMessageBoxAnswerer::Name(info.param); });

TEST_F(UpdateTransferTest, DamagedImageSentAnywayArrivesByteForByte) {
    m_dlg.Start();
    LoadThroughWindow(m_dir.Write("damaged.mot", SRecords(true)));
    QString caption;
    QStringList buttons;
    bool dontSendIsDefaultAndEscape = false;
    bool buttonsWithoutIcons = false;
    // The box exists just while it is open, so its caption, buttons and defaults are copied out
    // here and checked after the update.
    m_boxes.BeforeAnswering([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                caption = box->windowTitle();
                buttons = {box->button(QMessageBox::Yes)->text(),
                           box->button(QMessageBox::No)->text()};
                // Neither the risky answer nor the safe one is praised by a tick or marked red.
                buttonsWithoutIcons = box->button(QMessageBox::Yes)->icon().isNull() &&
                                      box->button(QMessageBox::No)->icon().isNull();
                dontSendIsDefaultAndEscape = box->icon() == QMessageBox::Warning &&
                                             box->defaultButton() == box->button(QMessageBox::No) &&
                                             box->escapeButton() == box->button(QMessageBox::No);
            }
        }
    });
    m_boxes.AnswerWith(CMessageBoxAnswerer::Answer::ClickYes);

    UpdateThroughWindow();

    EXPECT_EQ(m_printer.Capture(), SRecords(true));
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    const QString text = m_boxes.Texts().front();
    EXPECT_TRUE(text.contains("line 3: checksum is E6, the line's bytes need E5"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("A damaged image can leave the printer without working firmware"));
    EXPECT_EQ(caption, m_dlg.windowTitle());
    EXPECT_EQ(buttons, (QStringList{"Send anyway", "Don't send"}));
    EXPECT_TRUE(dontSendIsDefaultAndEscape);
    EXPECT_TRUE(buttonsWithoutIcons);
}

// The bar's percentage belongs to the update that made it: another file loaded, or the
// interface changed and changed back, reads 0% until the next update.
TEST_F(UpdateTransferTest, TheBarShowsThePercentageOnlyBesideTheUpdateThatMadeIt) {
    m_dlg.Start();
    const std::string first = m_dir.Write("first.bin", RandomBytes(64));
    LoadThroughWindow(first);
    UpdateThroughWindow();
    // Brings the bar up to date before its pixels are sampled; the same is done before the later
    // checks.
    m_dlg.Tick();
    ASSERT_TRUE(ShowsAFullBar());

    // RandomBytes(64) returns the same bytes as for the first file, so the bar has to fall back to
    // 0% because another file was loaded, not because the content changed.
    LoadThroughWindow(m_dir.Write("second.bin", RandomBytes(64)));
    m_dlg.Tick();
    EXPECT_TRUE(ShowsAnEmptyBar());

    UpdateThroughWindow();
    m_dlg.Tick();
    EXPECT_TRUE(ShowsAFullBar());
    m_usbBus.AddDevice("usb#vid_04b8&pid_0005#lp0");
    QTest::mouseClick(m_dlg.Item(IDC_USB), Qt::LeftButton);
    QTest::mouseClick(m_dlg.Item(IDC_PARALLEL), Qt::LeftButton);
    // The parallel port is open again, so the empty bar below comes from the change of interface
    // and not from a closed port.
    ASSERT_TRUE(m_dlg.m_bPortOpen);
    m_dlg.Tick();
    EXPECT_TRUE(ShowsAnEmptyBar());
}

TEST_F(UpdateTransferTest, CleanSRecordsAreSentWithoutAQuestion) {
    m_dlg.Start();
    const auto image = SRecords(false);
    const std::string path = m_dir.Write("clean.mot", image);
    LoadThroughWindow(path);

    UpdateThroughWindow();

    EXPECT_EQ(m_printer.Capture(), image);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
    // The lines are 18, 20, 20 and 14 bytes long with their CR LF, 72 in all. The two S2 records
    // carry three bytes each, at 0x010000 and 0x010003, so the last address is 0x010005.
    EXPECT_EQ(CTestUpdateDlg::ToolTipText(m_dlg.m_bottomBar.m_combo),
              QStringLiteral("%1\nSize: 72 bytes\nSHA-256: %2\nS-records: S2 data, 6 data "
                             "bytes, addresses 0x010000 to 0x010005")
                  .arg(QString::fromStdString(path),
                       QString::fromStdString(CSha256::Hex(image.data(), image.size()))));
}

TEST_F(UpdateTransferTest, TheHistoryHoldsALineForASentAndForAFailedUpdate) {
    m_dlg.Parallel().SetReadyTimeout(std::chrono::milliseconds(10));
    m_dlg.Start();
    const auto image = RandomBytes(300);
    // The quotes in the name test the escaping: in the history they have to appear as \" inside
    // the quoted file field.
    const std::string path = m_dir.Write("with \"quote\".bin", image);
    LoadThroughWindow(path);

    UpdateThroughWindow();
    m_printer.SetNeverReady(true);
    UpdateThroughWindow();

    const QStringList history = HistoryLines();
    ASSERT_EQ(history.size(), 2);
    // The part that both lines share, up to the number of bytes sent. The three values go into one
    // arg() call, which replaces them in a single pass, so a percent sign in a path is not taken
    // for a place marker.
    const QString common =
        QStringLiteral(" file=\"%1\" size=300 sha256=%2 check=not-s-records port=\"parallel\" "
                       "target=\"Printer simulator, capture file %3\" sent=")
            .arg(QString::fromStdString(path).replace("\"", "\\\""),
                 QString::fromStdString(CSha256::Hex(image.data(), image.size())),
                 QString::fromStdString(m_printer.CapturePath().string()));
    EXPECT_TRUE(history[0].contains(" result=sent" + common + "300 duration="))
        << history[0].toStdString();
    const QString failed = QStringLiteral(" result=failed error=%1 error_text=\"%2\"")
                               .arg(ETIMEDOUT)
                               .arg(QString::fromStdString(*CSystemErrorText::Lookup(ETIMEDOUT)));
    // The printer was never ready for the second update, so the line ends with 0 bytes sent
    // although the size is still 300.
    EXPECT_TRUE(history[1].contains(failed + common + "0 duration=")) << history[1].toStdString();
    EXPECT_TRUE(history[1].startsWith("time=20"));
}

TEST_F(UpdateTransferTest, ThePortGroupNamesTheTarget) {
    const size_t printer = m_usbBus.AddDevice("usb#vid_04b8&pid_0202#lp3");
    // The expected tooltip is put together from several sources: MFG and MDL give the name, vid
    // and pid give 04b8:0202, and the end of the device path gives lp3.
    m_usbBus.SetDeviceId(printer, "MFG:Kelnor;MDL:K-200;");
    m_dlg.Start();
    QWidget* group = nullptr;
    for (QGroupBox* box : m_dlg.findChildren<QGroupBox*>()) {
        // Keeps the earlier find when a box has another title; group stays null if none matches,
        // which the ASSERT below catches.
        group = box->title() == "Port" ? box : group;
    }
    ASSERT_NE(group, nullptr);
    // Sends the tooltip event straight to the widget, so there is no hover delay, and reads the
    // text after the event has been handled.
    const auto toolTipOf = [](QWidget* widget) {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        return CTestUpdateDlg::ToolTipText(*widget);
    };

    EXPECT_EQ(toolTipOf(group),
              QString::fromStdString("Sends to: Printer simulator, capture file " +
                                     m_printer.CapturePath().string()));
    QTest::mouseClick(m_dlg.Item(IDC_USB), Qt::LeftButton);
    ASSERT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_EQ(toolTipOf(m_dlg.Item(IDC_USB)),
              "Sends to: Kelnor K-200, USB 04b8:0202, lp3 (/dev/usb/lp3)");
    // After the switch to USB, the group and the Parallel button still have to give the same text.
    EXPECT_EQ(toolTipOf(group), toolTipOf(m_dlg.Item(IDC_PARALLEL)));
}

} // namespace
