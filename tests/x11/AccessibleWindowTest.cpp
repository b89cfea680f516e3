/*
 * Checks what the window tells a screen reader and how its lamps look without colour, against a
 * simulated printer whose status byte the tests choose. The tests on the shared fixture run the
 * dialog in their own process: they set the printer, start the dialog, wait until the lamps have
 * caught up, then read the accessible objects, listen for changes or take a screenshot. Because
 * reader and window share a thread there, the event loop must keep turning while the reader asks.
 * The last test instead starts the built program and reads it from outside by its process id.
 */
#include "CDialogFixture.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CScreenReader.h"
#include "CTestUpdateDlg.h"
#include "CWindowImage.h"
#include "LampPixels.h"
#include "PollUntil.h"
#include "app/COpenFileDialog.h"

#include <QAccessible>
#include <QTest>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// The order is part of the tests: index i here goes with names[i], descriptions[i], states[i] and
// the i-th image the screen reader finds, so index 2 is Paper End throughout.
constexpr std::array kLampIds = {IDC_LAMP_ONLINE, IDC_LAMP_BUSY, IDC_LAMP_PAPER_END,
                                 IDC_LAMP_ERROR};
// Generous for a sanitizer build; the window needs far less.
constexpr std::chrono::milliseconds kTimeout = 30s;

const char* const kNoStatus =
    "No status: no printer was found on the selected port, or it does not answer.";
const char* const kFieldDescription = "The file that Update sends. Down-arrow opens the recently "
                                      "flashed files, newest first; pick one to load it.";

// A path too long for the field shows as its end, from a folder on, behind a mark: whole or
// so, it names the file. How much fits depends on the letters of the test's random folder.
bool NamesTheFile(const std::string& shown, const std::string& path) {
    const std::string mark = "\u2026";
    return shown == path ||
           (shown.starts_with(mark + "/") && path.ends_with(shown.substr(mark.size())));
}

// The reader asks the test's own window, which answers from the test's event loop.
void KeepAnswering() {
    // Runs the event loop for a moment; a plain sleep would leave the reader's question
    // unanswered, since the window lives in this thread.
    QTest::qWait(2);
}

class AccessibleWindowTest : public CDialogFixture {
protected:
    // Skipping here keeps the test's body from running at all, so the tests may use the connection
    // without asking again.
    void SetUp() override {
        if (!m_display.Connected()) {
            GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
        }
    }

    // With no printer the start's box about the port is answered as it comes.
    void StartWithPrinter(bool switchedOn, uint8_t status) {
        // Both settings come before Start, so that the window never sees another state of the
        // printer first.
        m_printer.SetSwitchedOff(!switchedOn);
        m_printer.SetStatus(status);
        m_dlg.Start();
    }

    // Ticks until the lamps' names are the given ones: the window has shown the status.
    bool LampsNamed(const std::array<std::string, 4>& names) {
        // All four names must match in the same pass; a window that has renamed only some of its
        // lamps gets another tick. False means that the names never came together before TickUntil
        // gave up.
        return m_dlg.TickUntil([&] {
            for (size_t i = 0; i < kLampIds.size(); ++i) {
                if (m_dlg.Item(kLampIds[i])->accessibleName().toStdString() != names[i]) {
                    return false;
                }
            }
            return true;
        });
    }

    // The process reads itself, so the callback is needed here; the test of the built program does
    // without it, as that program has its own event loop.
    std::vector<CScreenReader::Object> Read() {
        return CScreenReader::Read(getpid(), &KeepAnswering);
    }

    // The window as the X server shows it, once `shown` holds for it.
    std::optional<CWindowImage> Screenshot(const std::function<bool(const CWindowImage&)>& shown) {
        // Lives outside the lambda, so that the very image which met the condition is returned,
        // not a later capture that may differ.
        std::optional<CWindowImage> image;
        const bool shownInTime = QTest::qWaitFor(
            [&] {
                // A capture may yield nothing, in which case the wait goes on and tries again.
                image = CWindowImage::Capture(m_display.Connection(), m_dlg.winId());
                return image && shown(*image);
            },
            kTimeout.count());
        // After a time-out `image` may still hold the last capture, which failed the condition; it
        // is dropped, so a returned image has always passed `shown`.
        return shownInTime ? image : std::nullopt;
    }

    // geometry() is relative to the lamp's parent, so the centre fits the image only while the
    // lamps are direct children of the captured window and one image pixel is one widget pixel.
    std::vector<double> FaceOf(const CWindowImage& image, int lampId) const {
        const QPoint centre = m_dlg.Item(lampId)->geometry().center();
        return LampPixels::GreyFace(image, centre.x(), centre.y());
    }

    // Declared before the dialog and therefore destroyed after it: the connection outlasts the
    // window it captures.
    CDisplayClient m_display;
    CTestUpdateDlg m_dlg;
};

// One printer state and what the four lamps must say in it; both arrays follow the order of
// kLampIds.
struct LampCase {
    const char* name;
    bool switchedOn;
    uint8_t status;
    std::array<std::string, 4> names;
    std::array<std::string, 4> descriptions;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const LampCase& lampCase, std::ostream* out) {
    *out << lampCase.name;
}

// Joins the window fixture to the parameter, so that the parameterised test can use the same
// helpers as the plain ones.
class AccessibleLampTest : public AccessibleWindowTest,
                           public testing::WithParamInterface<LampCase> {};

TEST_P(AccessibleLampTest, EachLampTellsAScreenReaderItsState) {
    StartWithPrinter(GetParam().switchedOn, GetParam().status);
    // Asks the widgets directly first. A failure here means that the window did not show the
    // status; a failure further down, that the reader was given something else.
    ASSERT_TRUE(LampsNamed(GetParam().names));

    const auto images = CScreenReader::WithRole(Read(), "image");

    // Has to stop the test on a mismatch: the loop uses the image's index on arrays of four.
    ASSERT_EQ(images.size(), 4u) << "not four lamps";
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(GetParam().names[i]);
        EXPECT_EQ(images[i].name, GetParam().names[i]);
        EXPECT_EQ(images[i].description, GetParam().descriptions[i]);
    }
}

// 0xB8 is 0x98 with bit 0x20 added, and only Paper End changes between those cases. 0x00 lacks the
// three bits set in 0x98, and the other three lamps change. NoPrinter repeats the 0x98 of Ready,
// so its different texts can come only from the printer being switched off. The names become parts
// of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Status, AccessibleLampTest,
    testing::Values(LampCase{"Ready",
                             true,
                             0x98,
                             {"Online: yes", "Busy: no", "Paper End: paper loaded", "Error: no"},
                             {"The printer is selected (online).", "The printer can take data.",
                              "The printer has paper.", "The printer reports no error."}},
                    LampCase{"OutOfPaper",
                             true,
                             0xB8,
                             {"Online: yes", "Busy: no", "Paper End: no paper", "Error: no"},
                             {"The printer is selected (online).", "The printer can take data.",
                              "The printer is out of paper.", "The printer reports no error."}},
                    LampCase{"OfflineBusyWithAnError",
                             true,
                             0x00,
                             {"Online: no", "Busy: yes", "Paper End: paper loaded", "Error: yes"},
                             {"The printer is offline.", "The printer is busy.",
                              "The printer has paper.", "The printer reports an error."}},
                    LampCase{"NoPrinter",
                             false,
                             0x98,
                             {"Online: no status", "Busy: no status", "Paper End: no status",
                              "Error: no status"},
                             {kNoStatus, kNoStatus, kNoStatus, kNoStatus}}),
    [](const auto& info) { return std::string(info.param.name); });

// The changes of name and description the window tells screen readers of while it lives, in
// place of the accessibility bus.
class CToldChanges {
public:
    // Installing returns the handler that was there, kept for the destructor. The list is static
    // and outlives the object, so it is emptied for the new one.
    CToldChanges() : m_previous(QAccessible::installUpdateHandler(&Note)) { Told().clear(); }
    ~CToldChanges() { QAccessible::installUpdateHandler(m_previous); }
    // A copy would put the previous handler back a second time, possibly over one installed since.
    CToldChanges(const CToldChanges&) = delete;
    CToldChanges& operator=(const CToldChanges&) = delete;

    // How many changes were told of `object` so far.
    int Count(const QObject* object) const {
        // Counts name and description together: a lamp that changes both once gives 2.
        return static_cast<int>(std::count(Told().begin(), Told().end(), object));
    }
    void Clear() { Told().clear(); }

private:
    // Static because Qt takes a plain function pointer, which cannot carry an object. Two
    // instances alive at once would therefore share one list.
    static std::vector<const QObject*>& Told() {
        static std::vector<const QObject*> told;
        return told;
    }
    static void Note(QAccessibleEvent* event) {
        if (event->type() == QAccessible::NameChanged ||
            event->type() == QAccessible::DescriptionChanged) {
            // The pointer is kept for comparison only and is never followed, so an object may go
            // away after its event.
            Told().push_back(event->object());
        }
    }

    QAccessible::UpdateHandler m_previous;
};

// The lamps are shown anew five times a second: a screen reader hears only of a change.
TEST_F(AccessibleWindowTest, TheLampsTellAScreenReaderOnlyOfChanges) {
    StartWithPrinter(true, 0x98);
    ASSERT_TRUE(LampsNamed({"Online: yes", "Busy: no", "Paper End: paper loaded", "Error: no"}));
    // Created after the lamps have settled, as the changes from the start would otherwise be
    // counted too.
    CToldChanges told;
    const auto toldPerLamp = [&] {
        std::array<int, 4> counts{};
        for (size_t i = 0; i < kLampIds.size(); ++i) {
            counts[i] = told.Count(m_dlg.Item(kLampIds[i]));
        }
        // Emptying the list makes each call report only what was told since the call before.
        told.Clear();
        return counts;
    };

    for (int tick = 0; tick < 5; ++tick) {
        m_dlg.Tick();
    }
    EXPECT_EQ(toldPerLamp(), (std::array<int, 4>{0, 0, 0, 0}));
    m_printer.SetStatus(0xB8);
    // The first and second tick together must give no more than one round of changes: a lamp that
    // told the same state again would bring the count above 2.
    m_dlg.Tick();
    m_dlg.Tick();
    EXPECT_EQ(toldPerLamp(), (std::array<int, 4>{0, 0, 2, 0}))
        << "Paper End's name and description";
}

TEST_F(AccessibleWindowTest, TheBarTellsHowMuchWasSentAndTheFieldTheFileThatIsSent) {
    const std::string path = m_dir.Write("firmware.bin", std::vector<uint8_t>(4096, 0x5A));
    StartWithPrinter(true, 0x98);

    // Read before the file is sent, for the bar's 0%; the second reading after the transfer gives
    // the 100%.
    const auto before = Read();
    // The answer must be waiting before the click on Load, which asks for the file.
    COpenFileDialog::AnswerNext(QString::fromStdString(path));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    const auto after = Read();

    const auto barBefore = CScreenReader::WithRole(before, "progress bar");
    const auto barAfter = CScreenReader::WithRole(after, "progress bar");
    ASSERT_EQ(barBefore.size(), 1u);
    ASSERT_EQ(barAfter.size(), 1u);
    for (const auto& [bar, percent] : {std::pair{barBefore[0], 0}, std::pair{barAfter[0], 100}}) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(bar.name, "Progress");
        EXPECT_EQ(bar.description, "Progress:" + std::to_string(percent) + "%");
        // An assertion that ends the test, since the next lines dereference the optional value.
        ASSERT_TRUE(bar.value) << "the bar has no value";
        EXPECT_EQ(bar.value->current, percent);
        EXPECT_EQ(bar.value->minimum, 0);
        EXPECT_EQ(bar.value->maximum, 100);
    }
    const auto combos = CScreenReader::WithRole(after, "combo box");
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0].description, kFieldDescription);
    // Other objects may have the role "text" as well, so the field is picked out by its name, and
    // exactly one must bear it.
    std::vector<CScreenReader::Object> fields;
    for (const auto& text : CScreenReader::WithRole(after, "text")) {
        if (text.name == "Recently flashed files") {
            fields.push_back(text);
        }
    }
    ASSERT_EQ(fields.size(), 1u) << "no field named for the recently flashed files";
    EXPECT_EQ(fields[0].description, kFieldDescription);
    ASSERT_TRUE(fields[0].text) << "the field has no text";
    EXPECT_TRUE(NamesTheFile(*fields[0].text, path)) << *fields[0].text;
}

// A screen reader follows an update by the bar's changes of value. The printer takes its time,
// so that the status ticks find the bar at several places.
TEST_F(AccessibleWindowTest, AScreenReaderIsToldOfEachMoveOfTheBarDuringAnUpdate) {
    const std::string path = m_dir.Write("firmware.bin", std::vector<uint8_t>(64 * 1024, 0x5A));
    m_printer.SetBusyPeriod(1024, 20ms);
    StartWithPrinter(true, 0x98);
    COpenFileDialog::AnswerNext(QString::fromStdString(path));
    QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    bool started = false;

    const auto changes = CScreenReader::ValueChanges(getpid(), 3, &KeepAnswering, [&] {
        // The callback may run many times, but Update must be clicked once: exchange returns false
        // on the first call and true from then on. Clicking from inside ValueChanges, not before
        // it, keeps the early moves from being missed.
        if (!std::exchange(started, true)) {
            QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
        }
        KeepAnswering();
    });
    // ValueChanges may return after three moves with the transfer still running; it has to end
    // before the window is torn down.
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    ASSERT_EQ(changes.size(), 3u) << "the reader was told of fewer moves";
    double previous = 0;
    for (const CScreenReader::Change& change : changes) {
        SCOPED_TRACE(change.value);
        EXPECT_EQ(change.role, "progress bar");
        EXPECT_EQ(change.name, "Progress");
        EXPECT_GT(change.value, 0);
        EXPECT_LE(change.value, 100);
        // Equal neighbours are allowed: 10, 10, 25 passes, while 10, 25, 10 fails at the last.
        EXPECT_GE(change.value, previous) << "the bar went back";
        previous = change.value;
    }
}

// In greyscale the colours are gone: each state must show by its mark, the same for each lamp
// in that state and a different one from the other states'.
TEST_F(AccessibleWindowTest, AGreyscaleScreenshotTellsTheLampsStatesApart) {
    enum class State { NoStatus, Good, Bad };
    struct ShownFace {
        std::string what;
        State state;
        std::vector<double> pixels;
    };
    // Collects the faces of both screenshots, so that lamps are compared across them as well as
    // within one.
    std::vector<ShownFace> faces;
    const auto addFaces = [&](const CWindowImage& image, const std::array<State, 4>& states,
                              const char* when) {
        for (size_t i = 0; i < kLampIds.size(); ++i) {
            faces.push_back(
                {"lamp " + std::to_string(i) + " " + when, states[i], FaceOf(image, kLampIds[i])});
        }
    };

    // 0xB8 is set while the printer is off, so switching it on later is enough to bring out the
    // paper state.
    StartWithPrinter(false, 0xB8);
    const auto noPrinter = Screenshot([](const CWindowImage& image) {
        return LampPixels::Find(image, LampPixels::IsGrey).size() == 4;
    });
    ASSERT_TRUE(noPrinter) << "no four grey lamps shown";
    addFaces(*noPrinter, {State::NoStatus, State::NoStatus, State::NoStatus, State::NoStatus},
             "without a printer");
    m_printer.SetSwitchedOff(false);
    // Waiting for the colours keeps a capture that still shows the grey lamps from being taken for
    // the new state.
    const auto outOfPaper = Screenshot([](const CWindowImage& image) {
        return LampPixels::Find(image, LampPixels::IsGreen).size() == 3 &&
               LampPixels::Find(image, LampPixels::IsRed).size() == 1;
    });
    ASSERT_TRUE(outOfPaper) << "no three green lamps and a red one shown";
    addFaces(*outOfPaper, {State::Good, State::Good, State::Bad, State::Good}, "out of paper");

    // Compares each pair once: eight faces make 28 pairs, 9 within one state (6 without status, 3
    // good) and 19 between different states.
    for (size_t i = 0; i < faces.size(); ++i) {
        for (size_t j = i + 1; j < faces.size(); ++j) {
            SCOPED_TRACE(faces[i].what + " and " + faces[j].what);
            // The limits leave a gap on purpose wide enough to matter: a likeness of 0.75 fails
            // for either kind of pair.
            const double likeness = LampPixels::Likeness(faces[i].pixels, faces[j].pixels);
            if (faces[i].state == faces[j].state) {
                EXPECT_GE(likeness, 0.9) << "one state, two looks";
            } else {
                EXPECT_LE(likeness, 0.6) << "two states look alike";
            }
        }
    }
}

// The built program, started as a person starts it, with the simulator's ready printer.
TEST(AccessibleProgramTest, TheProgramsLampsTellAScreenReaderTheirState) {
    CDisplayClient display;
    if (!display.Connected()) {
        GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
    }
    // An earlier test's window leaves the X server only once this process's connection has
    // passed the request on; until then the program would hand over to it and end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.MarkedWindows().empty(); }, kTimeout.count()))
        << "another window is marked as the running program";
    CProgramCopy program;
    // Declared after `program`, so the process is ended before the copy it runs from is destroyed.
    const auto process = program.Start(CProgramCopy::Display::X11);
    std::vector<CScreenReader::Object> images;
    // The result is not needed: `images` keeps the last reading, and the checks below report it
    // with the program's output.
    PollUntil(
        [&] {
            images = CScreenReader::WithRole(CScreenReader::Read(process->Pid()), "image");
            // Four lamps alone are not enough, as they can be there before the first status is
            // shown; the name of the first tells that it has arrived.
            return images.size() == 4 && images[0].name == "Online: yes";
        },
        kTimeout);

    ASSERT_EQ(images.size(), 4u) << process->Output();
    const std::array<std::string, 4> names = {"Online: yes", "Busy: no", "Paper End: paper loaded",
                                              "Error: no"};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].name, names[i]);
    }
    const auto marked = display.MarkedWindows();
    ASSERT_EQ(marked.size(), 1u);
    // Only a request to the program, which must then end by itself; the exit status shows whether
    // it did so normally.
    display.Close(marked[0]);
    const auto status = process->WaitForExit(kTimeout);
    ASSERT_TRUE(status) << "still running";
    // WEXITSTATUS means something only after WIFEXITED holds; a program ended by a signal fails at
    // the first half.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << process->Output();
}

} // namespace
