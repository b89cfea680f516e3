#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CTempDir.h"
#include "CWindowImage.h"
#include "CWindowManagerTest.h"
#include "PollUntil.h"
#include "controls/CControlToolbarCtrl.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSendTimeout = 180s;
constexpr const char* kCaption = "Brevix KELNOR Sarvik Series Firmware Update";

// The push buttons' places in the window's template, in dialog units.
constexpr QRect kLoadButton(6, 105, 53, 15);
constexpr QRect kUpdateButton(74, 105, 53, 15);
constexpr QRect kExitButton(142, 105, 53, 15);
constexpr QRect kAboutButton(210, 105, 53, 15);
constexpr QRect kButtons[] = {kLoadButton, kUpdateButton, kExitButton, kAboutButton};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> RandomBytes(size_t size) {
    std::mt19937 generator(7);
    std::vector<uint8_t> bytes(size);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<uint8_t>(generator()); });
    return bytes;
}

// The bottom bar along the window's lower edge: the recent-files field on the left half, the
// progress bar on the right.
QRect BottomBar(const CWindowImage& image) {
    const int top = image.Height() - CControlToolbarCtrl::kDefaultHeight + 6;
    return {0, top, image.Width(), image.Height() - top};
}

// The text of the recent-files field, without its frame and its drop button.
std::vector<CWindowImage::Rgb> FieldText(const CWindowImage& image) {
    const QRect bar = BottomBar(image);
    constexpr int kFrame = 4;
    constexpr int kDropButton = 24;
    return image.Region(kFrame, bar.top() + kFrame, bar.width() / 2 - kFrame - kDropButton,
                        bar.height() - 2 * kFrame);
}

// A window whose recent-files field shows what it showed in another picture of it. The field
// is repainted a moment after the focus leaves it.
std::function<bool(const CWindowImage&)> ShowingTheFieldOf(const CWindowImage& other) {
    return
        [field = FieldText(other)](const CWindowImage& image) { return FieldText(image) == field; };
}

bool IsHighlight(CWindowImage::Rgb pixel) {
    return pixel.blue > pixel.red + 60;
}

// Both ends of the progress bar in the fill colour: it reads 100%.
bool ShowsAFullBar(const CWindowImage& image) {
    const QRect bar = BottomBar(image);
    const int y = bar.center().y();
    return IsHighlight(image.Pixel(bar.width() / 2 + 4, y)) &&
           IsHighlight(image.Pixel(bar.width() - 4, y));
}

class UpdateProgramUnderWindowManagerTest : public CWindowManagerTest {
protected:
    // The push button with the focus: the style frames it in the highlight colour, and the
    // window's default button, which Return runs, follows it.
    static std::optional<QRect> FocusedButton(const CWindowImage& image) {
        std::optional<QRect> focused;
        int most = 0;
        for (const QRect& button : kButtons) {
            const QRect pixels = InWindow(button);
            const auto region =
                image.Region(pixels.x(), pixels.y(), pixels.width(), pixels.height());
            const int highlighted =
                static_cast<int>(std::count_if(region.begin(), region.end(), IsHighlight));
            if (highlighted > most) {
                most = highlighted;
                focused = button;
            }
        }
        return focused;
    }

    // Once a file is loaded, the window shows Update enabled and the field in one paint.
    static bool ShowingUpdateEnabled(const CWindowImage& image) {
        return IsEnabled(image, kUpdateButton);
    }

    // Starts the program and loads the image from a file of that name.
    std::string StartAndLoad(const std::string& name, const std::vector<uint8_t>& image) {
        const std::string path = m_program.File(name);
        WriteFile(path, image);
        StartProgram();
        if (!HasFatalFailure())
            Load(path);
        return path;
    }

    // The file is read after the dialog has gone; only then may the test touch it.
    void Load(const std::string& path) {
        ASSERT_NO_FATAL_FAILURE(LoadThroughTheFileDialog(path));
        ASSERT_TRUE(WaitForShot(ShowingUpdateEnabled))
            << "the file was not loaded: " << DescribeActiveWindow();
    }

    // The window painted: its background is not the server's black.
    static bool ShowingLoadEnabled(const CWindowImage& image) {
        return image.Pixel(0, 0) != CWindowImage::Rgb{0, 0, 0} && IsEnabled(image, kLoadButton);
    }

    uintmax_t CaptureSize() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_program.File("capture.bin"), error);
        return error ? 0 : size;
    }

    std::vector<uint8_t> Capture() const {
        const std::string capture = CTempDir::Read(m_program.File("capture.bin"));
        return {capture.begin(), capture.end()};
    }

    // Update is enabled again once the transfer has ended.
    void UpdateAndWaitForTheEnd(const std::string& keys, uintmax_t expectedCapture) {
        Press(keys);
        ASSERT_TRUE(PollUntil([&] { return CaptureSize() == expectedCapture; }, kSendTimeout))
            << "the printer received " << CaptureSize() << " of " << expectedCapture << " bytes";
        ASSERT_TRUE(WaitForShot(ShowingUpdateEnabled)) << "Update does not come back";
    }
};

TEST_F(UpdateProgramUnderWindowManagerTest, AnErrorBoxIsOnTopAnsweredByKeyAndTheControlsComeBack) {
    const auto image = RandomBytes(4u << 20);
    const std::string path = StartAndLoad("image.mot", image);
    ASSERT_FALSE(HasFatalFailure());

    std::filesystem::remove(path);
    Press("alt+u");
    const xcb_window_t box = WaitForOtherActiveWindow();
    ASSERT_NE(box, XCB_WINDOW_NONE) << "no error box has the focus\n" << m_process->Output();
    EXPECT_EQ(m_display.Title(box), "Error");
    EXPECT_TRUE(IsAboveMainWindow(box)) << "the box is not stacked above the window";

    Press("Return");
    ASSERT_TRUE(WaitForMainWindowActive()) << "the box did not close on Return";

    // Update is usable again: the restored file goes out, and Escape during the send only asks.
    WriteFile(path, image);
    Press("alt+u");
    ASSERT_TRUE(PollUntil([this] { return CaptureSize() > 0; }, kTimeout)) << "nothing was sent";
    Press("Escape");
    const xcb_window_t question = WaitForOtherActiveWindow();
    ASSERT_NE(question, XCB_WINDOW_NONE)
        << "Escape during the send did not ask; the program "
        << (m_process->WaitForExit(0ms) ? "ended" : "runs") << ", active window "
        << m_display.ActiveWindow() << " main " << m_window << ", capture " << CaptureSize() << "\n"
        << m_process->Output();
    EXPECT_EQ(m_display.Title(question), kCaption);
    Press("Return");
    ASSERT_TRUE(WaitForMainWindowActive()) << "the question did not close on Return";
    EXPECT_FALSE(m_process->WaitForExit(0ms)) << "the program ended though the answer was No";

    ASSERT_TRUE(PollUntil([&] { return CaptureSize() == image.size(); }, kSendTimeout))
        << "the printer received " << CaptureSize() << " of " << image.size() << " bytes";
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
    EXPECT_TRUE(Capture() == image) << "the printer did not receive the file byte for byte";
}

// A question nobody answered goes when the update ends: the person sees the finished bar and
// closes the window when they choose.
TEST_F(UpdateProgramUnderWindowManagerTest,
       AQuestionLeftOpenGoesWhenTheUpdateEndsAndTheWindowStays) {
    const auto image = RandomBytes(16u << 20);
    StartAndLoad("image.mot", image);
    ASSERT_FALSE(HasFatalFailure());

    Press("alt+u");
    ASSERT_TRUE(PollUntil([this] { return CaptureSize() > 0; }, kTimeout)) << "nothing was sent";
    Press("Escape");
    const xcb_window_t question = WaitForOtherActiveWindow();
    ASSERT_NE(question, XCB_WINDOW_NONE) << "Escape during the send did not ask";
    ASSERT_LT(CaptureSize(), image.size()) << "the update ended before the question came";
    EXPECT_EQ(m_display.Title(question), kCaption);

    ASSERT_TRUE(PollUntil([&] { return CaptureSize() == image.size(); }, kSendTimeout))
        << "the printer received " << CaptureSize() << " of " << image.size() << " bytes";
    ASSERT_TRUE(WaitForMainWindowActive()) << "the question stays";
    EXPECT_NE(m_display.MapState(question), XCB_MAP_STATE_VIEWABLE);
    EXPECT_FALSE(m_process->WaitForExit(0ms)) << "the program ended by itself";
    const auto shown = WaitForShot(ShowsAFullBar);
    ASSERT_TRUE(shown) << "the bar does not show the finished update";
    EXPECT_EQ(FocusedButton(*shown), kUpdateButton);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
    EXPECT_TRUE(Capture() == image);
}

// Update is disabled under the focus while it runs; Exit takes the focus meanwhile, but once
// the update has ended the focus is back on Update, and Return updates again.
TEST_F(UpdateProgramUnderWindowManagerTest, AfterAnUpdateReturnRunsUpdateAgainAndTheProgramStays) {
    const auto image = RandomBytes(64u << 10);
    StartAndLoad("image.mot", image);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    const auto shown = Shot();
    ASSERT_TRUE(shown);
    EXPECT_EQ(FocusedButton(*shown), kUpdateButton);

    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("Return", 2 * image.size()));
    EXPECT_FALSE(m_process->WaitForExit(0ms)) << "Return ended the program";
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
    auto twice = image;
    twice.insert(twice.end(), image.begin(), image.end());
    EXPECT_TRUE(Capture() == twice);
}

// Started with its standard streams closed (from a menu or a supervisor that closes them),
// the window sends the image and nothing else: the capture, the printer, never takes the
// numbers of the streams, which the toolkit's own messages would go to.
TEST_F(UpdateProgramUnderWindowManagerTest, WithItsStreamsClosedOnlyTheImageIsSent) {
    const auto image = RandomBytes(64u << 10);
    const std::string path = m_program.File("image.bin");
    WriteFile(path, image);
    StartProgram(CProgramCopy::Streams::Closed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(Load(path));

    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
    EXPECT_TRUE(Capture() == image);
}

// Whatever is typed into the recent-files field, it goes on showing the file that was loaded,
// and that file is what Update sends.
TEST_F(UpdateProgramUnderWindowManagerTest, TypingIntoTheFieldChangesNeitherItNorWhatIsSent) {
    const auto image = RandomBytes(1000);
    StartAndLoad("a.mot", image);
    ASSERT_FALSE(HasFatalFailure());
    const auto before = WaitForShot(ShowingUpdateEnabled);
    ASSERT_TRUE(before);

    const QRect bar = BottomBar(*before);
    ASSERT_NO_FATAL_FAILURE(ClickInWindow({bar.width() / 4, bar.center().y()}));
    Press("End");
    Xdotool({"type", "--delay", "10", "XYZ /tmp/fw.s19"});
    Press("BackSpace");
    Press("ctrl+a");
    Press("Delete");
    // Leaving the field for Load, which had the focus before.
    Press("Tab");

    EXPECT_TRUE(WaitForShot(ShowingTheFieldOf(*before))) << "the field shows other text";
    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    EXPECT_TRUE(Capture() == image);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

// A recent file that is gone cannot be loaded: the field goes on showing the file loaded
// before, and Update sends that one.
TEST_F(UpdateProgramUnderWindowManagerTest, AFailedPickKeepsTheLoadedFileShownAndSent) {
    const std::string path = m_program.File("a.mot");
    const std::string gone = m_program.File("gone.mot");
    const auto image = RandomBytes(1000);
    WriteFile(path, image);
    WriteFile(gone, {0x53});
    std::ofstream(m_program.File("update.ini")) << "[Printer's interface Setting]\nInterface=0\n"
                                                << "[Recent files]\n1=" << gone << "\n";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Load(path));
    const auto before = WaitForShot(ShowingUpdateEnabled);
    ASSERT_TRUE(before);
    std::filesystem::remove(gone);

    // From Load past Update, Exit, the port choice and About to the list; its second entry is
    // the one gone.
    for (int step = 0; step < 5; ++step)
        Press("Tab");
    m_display.WatchRoot();
    Press("Down");
    ASSERT_TRUE(PollUntil([&] { return !m_display.WindowsMapped().empty(); }, kTimeout))
        << "the list did not open";
    Press("Down");
    Press("Return");
    const xcb_window_t box = WaitForOtherActiveWindow();
    ASSERT_NE(box, XCB_WINDOW_NONE) << "no error box\n" << m_process->Output();
    EXPECT_EQ(m_display.Title(box), "Error");
    Press("Return");
    ASSERT_TRUE(WaitForMainWindowActive());
    Press("Tab");

    const auto after = WaitForShot(ShowingTheFieldOf(*before));
    ASSERT_TRUE(after) << "the field shows another file";
    EXPECT_TRUE(IsEnabled(*after, kUpdateButton));
    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    EXPECT_TRUE(Capture() == image);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

TEST_F(UpdateProgramUnderWindowManagerTest, AnEmptyFileIsRefusedAndUpdateStaysOff) {
    const std::string path = m_program.File("empty.mot");
    WriteFile(path, {});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const auto before = WaitForShot(ShowingLoadEnabled);
    ASSERT_TRUE(before);
    ASSERT_FALSE(IsEnabled(*before, kUpdateButton));

    Press("Return");
    ASSERT_NE(WaitForOtherActiveWindow(), XCB_WINDOW_NONE) << "no file dialog";
    Xdotool({"type", "--delay", "10", path});
    Press("Return");
    const xcb_window_t box =
        PollUntil(
            [&] {
                const xcb_window_t active = m_display.ActiveWindow();
                return active != XCB_WINDOW_NONE && m_display.Title(active) == "Error";
            },
            kTimeout)
            ? m_display.ActiveWindow()
            : xcb_window_t{XCB_WINDOW_NONE};
    ASSERT_NE(box, XCB_WINDOW_NONE) << "no error box\n" << m_process->Output();
    Press("Return");
    ASSERT_TRUE(WaitForMainWindowActive());

    const auto after = WaitForShot(ShowingTheFieldOf(*before));
    ASSERT_TRUE(after) << "the field no longer reads as before";
    EXPECT_FALSE(IsEnabled(*after, kUpdateButton));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

TEST_F(UpdateProgramUnderWindowManagerTest, ASecondStartFindsTheFramedWindowAndHandsOver) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const auto clients = m_display.ClientsBottomFirst();

    const auto second = m_program.Start(CProgramCopy::Display::X11);
    const auto status = second->WaitForExit(kTimeout);

    ASSERT_TRUE(status) << "the second start did not end\n" << second->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->Output();
    EXPECT_EQ(m_display.ClientsBottomFirst().size(), clients.size()) << "it showed a window";
    EXPECT_TRUE(WaitForMainWindowActive());
}

// Files given to the window rather than chosen with Load: on its command line, by a second
// start, or dragged onto it from another program.
class GivenFilesProgramTest : public UpdateProgramUnderWindowManagerTest {
protected:
    // The list is saved right after Update is enabled, a moment after the window shows it:
    // key "1" once it is there.
    std::string WaitForNewestRecentFile() const {
        std::string newest;
        PollUntil([&] { return !(newest = NewestRecentFile()).empty(); }, kTimeout);
        return newest;
    }

    // Key "1" of the recently flashed files; empty when the settings name none.
    std::string NewestRecentFile() const {
        std::ifstream settings(m_program.File("update.ini"));
        bool inSection = false;
        for (std::string line; std::getline(settings, line);) {
            if (line.starts_with('[')) {
                inSection = line == "[Recent files]";
            } else if (inSection && line.starts_with("1=")) {
                return line.substr(2);
            }
        }
        return {};
    }

    // A second start that hands over to the running window ends by itself. (Whether it showed
    // a window is seen once the window's own box, if any, has gone.)
    void StartSecondWith(const std::string& path) {
        const auto second = m_program.Start(CProgramCopy::Display::X11, {path});
        const auto status = second->WaitForExit(kTimeout);
        ASSERT_TRUE(status) << "the second start did not end\n" << second->Output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << CChildProcess::Describe(*status) << "\n"
            << second->Output();
    }

    // The box that refuses what was given: above the window, with the window's caption, and
    // closed by Return. After a drop the focus may stay with the program dragged from, as the
    // window manager decides; the person then clicks the box first.
    void ExpectRefusedWithABox(bool takesTheFocus) {
        xcb_window_t box = XCB_WINDOW_NONE;
        PollUntil(
            [&] {
                for (const xcb_window_t client : m_display.ClientsBottomFirst()) {
                    if (client != m_window && m_display.Title(client) == kCaption &&
                        m_display.MapState(client) == XCB_MAP_STATE_VIEWABLE)
                        box = client;
                }
                return box != XCB_WINDOW_NONE;
            },
            kTimeout);
        ASSERT_NE(box, XCB_WINDOW_NONE) << "no box\n" << m_process->Output();
        EXPECT_TRUE(IsAboveMainWindow(box));
        if (takesTheFocus) {
            EXPECT_TRUE(PollUntil([&] { return m_display.ActiveWindow() == box; }, kTimeout))
                << "the box does not have the focus: " << DescribeActiveWindow();
        } else {
            Xdotool({"windowactivate", "--sync", std::to_string(box)});
        }
        Press("Return");
        ASSERT_TRUE(
            PollUntil([&] { return m_display.MapState(box) != XCB_MAP_STATE_VIEWABLE; }, kTimeout))
            << "the box did not close on Return";
    }
};

// A relative name is taken in the folder the program starts in, which is the test's own; Qt's
// options before it go to Qt.
TEST_F(GivenFilesProgramTest, StartedWithAFileTheWindowOpensWithItLoaded) {
    const auto image = RandomBytes(1000);
    const std::string path = m_program.File("given.mot");
    WriteFile(path, image);
    const std::string relative = std::filesystem::relative(path).string();

    m_process = m_program.Start(CProgramCopy::Display::X11,
                                {"-style", "fusion", "-name", "fwupdate", relative});
    ASSERT_NO_FATAL_FAILURE(WaitUntilShown());

    ASSERT_TRUE(WaitForShot(ShowingUpdateEnabled))
        << "the file was not loaded: " << DescribeActiveWindow();
    EXPECT_EQ(WaitForNewestRecentFile(), std::filesystem::current_path().string() + "/" + relative);
    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    EXPECT_TRUE(Capture() == image) << "the printer did not receive the given file";
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

TEST_F(GivenFilesProgramTest, ASecondStartWithAFileHandsItToTheWindowAndEnds) {
    const auto image = RandomBytes(1000);
    const std::string path = m_program.File("second.mot");
    WriteFile(path, image);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const auto clients = m_display.ClientsBottomFirst();

    ASSERT_NO_FATAL_FAILURE(StartSecondWith(path));

    ASSERT_TRUE(WaitForShot(ShowingUpdateEnabled))
        << "the window did not load the file: " << DescribeActiveWindow();
    EXPECT_EQ(m_display.ClientsBottomFirst().size(), clients.size()) << "it showed a window";
    EXPECT_EQ(WaitForNewestRecentFile(), path);
    ASSERT_TRUE(WaitForMainWindowActive());
    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    EXPECT_TRUE(Capture() == image);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

// Load is off while an update runs; a file handed over meanwhile is refused in words, and the
// update goes on with the file it began with.
TEST_F(GivenFilesProgramTest, AFileGivenDuringAnUpdateIsRefusedWithABox) {
    const auto image = RandomBytes(16u << 20);
    const std::string path = StartAndLoad("image.mot", image);
    ASSERT_FALSE(HasFatalFailure());
    const std::string other = m_program.File("other.mot");
    WriteFile(other, RandomBytes(10));

    const auto clients = m_display.ClientsBottomFirst();

    Press("alt+u");
    ASSERT_TRUE(PollUntil([this] { return CaptureSize() > 0; }, kTimeout)) << "nothing was sent";
    ASSERT_NO_FATAL_FAILURE(StartSecondWith(other));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedWithABox(true));
    EXPECT_LT(CaptureSize(), image.size()) << "the update ended before the box came";
    EXPECT_EQ(m_display.ClientsBottomFirst().size(), clients.size()) << "it showed a window";

    ASSERT_TRUE(PollUntil([&] { return CaptureSize() == image.size(); }, kSendTimeout))
        << "the printer received " << CaptureSize() << " of " << image.size() << " bytes";
    EXPECT_TRUE(Capture() == image);
    EXPECT_EQ(NewestRecentFile(), path);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

struct DropCase {
    const char* name;
    std::vector<std::string> files; // in the program's folder; a name ending in '/' is a folder
    bool loads;
};

void PrintTo(const DropCase& dropCase, std::ostream* out) {
    *out << dropCase.name;
}

class DroppedFilesProgramTest : public GivenFilesProgramTest,
                                public testing::WithParamInterface<DropCase> {
protected:
    // A real drag through the X server: the button goes down on the source, the pointer moves
    // over the recent-files field, and the button is let go once the window has accepted.
    void Drag(const std::vector<std::string>& paths, QPoint target) {
        std::vector<std::string> command{DRAG_SOURCE_PATH};
        command.insert(command.end(), paths.begin(), paths.end());
        const std::string output = m_program.File("drag-source.txt");
        m_source = std::make_unique<CChildProcess>(
            command,
            CChildProcess::Environment{{"QT_QPA_PLATFORM", "xcb"},
                                       {"XDG_RUNTIME_DIR", m_program.File("runtime")},
                                       {"LSAN_OPTIONS", "detect_leaks=0"},
                                       {"TSAN_OPTIONS", "ignore_noninstrumented_modules=1"}},
            output);
        CChildProcess& source = *m_source;
        const auto said = [&](const std::string& text) {
            return source.Output().find(text) != std::string::npos;
        };
        ASSERT_TRUE(PollUntil([&] { return said("window "); }, kTimeout)) << source.Output();
        const std::string window =
            source.Output().substr(std::string("window ").size(), source.Output().find('\n') - 7);
        Xdotool({"windowmove", "--sync", window, "900", "700"});
        Xdotool({"mousemove", "--window", window, "--sync", "100", "100", "mousedown", "1"});
        for (const int step : {0, 4}) {
            Xdotool({"mousemove", "--window", std::to_string(m_window), "--sync",
                     std::to_string(target.x() + step), std::to_string(target.y())});
        }
        ASSERT_TRUE(PollUntil([&] { return said("action 1\n"); }, kTimeout))
            << "the window did not accept the drag\n"
            << source.Output();
        Xdotool({"mouseup", "1"});
        ASSERT_TRUE(PollUntil([&] { return said("dropped "); }, kTimeout))
            << "the drag did not end\n"
            << source.Output();
        EXPECT_TRUE(said("dropped 1\n")) << source.Output();
    }

    // Until the test ends: the window reads what was dropped from it.
    std::unique_ptr<CChildProcess> m_source;
};

TEST_P(DroppedFilesProgramTest, OneFileLoadsAndAnythingElseIsRefusedWithABox) {
    const auto image = RandomBytes(1000);
    std::vector<std::string> paths;
    for (const std::string& name : GetParam().files) {
        paths.push_back(m_program.File(name));
        if (name.ends_with('/')) {
            std::filesystem::create_directory(paths.back());
        } else {
            WriteFile(paths.back(), image);
        }
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const auto before = WaitForShot(ShowingLoadEnabled);
    ASSERT_TRUE(before);
    const QRect bar = BottomBar(*before);

    // Onto the recent-files field, which takes dropped text for itself elsewhere.
    ASSERT_NO_FATAL_FAILURE(Drag(paths, {bar.width() / 4, bar.center().y()}));

    if (!GetParam().loads) {
        ASSERT_NO_FATAL_FAILURE(ExpectRefusedWithABox(false));
        const auto shown = Shot();
        ASSERT_TRUE(shown);
        EXPECT_FALSE(IsEnabled(*shown, kUpdateButton)) << "something was loaded";
        EXPECT_EQ(NewestRecentFile(), "");
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
        return;
    }
    ASSERT_TRUE(WaitForShot(ShowingUpdateEnabled))
        << "the dropped file was not loaded: " << DescribeActiveWindow();
    EXPECT_EQ(WaitForNewestRecentFile(), paths.front());
    // The person comes back to the window from the program they dragged from.
    Xdotool({"windowactivate", "--sync", std::to_string(m_window)});
    ASSERT_TRUE(WaitForMainWindowActive());
    ASSERT_NO_FATAL_FAILURE(UpdateAndWaitForTheEnd("alt+u", image.size()));
    EXPECT_TRUE(Capture() == image);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

INSTANTIATE_TEST_SUITE_P(Dropped, DroppedFilesProgramTest,
                         testing::Values(DropCase{"OneFile", {"dropped.mot"}, true},
                                         DropCase{"TwoFiles", {"a.mot", "b.mot"}, false},
                                         DropCase{"AFolder", {"folder/"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
