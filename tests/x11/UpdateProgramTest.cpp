#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CWindowImage.h"
#include "LampPixels.h"
#include "PollUntil.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous for a sanitizer build starting Qt; the program itself needs far less.
constexpr std::chrono::milliseconds kTimeout = 15s;
constexpr std::chrono::milliseconds kStatusPeriod = 200ms;

// Exit code 0 is also how a sanitizer build says it found nothing.
void ExpectExitedWithZero(const std::optional<int>& status, const CChildProcess& process) {
    ASSERT_TRUE(status) << "still running after " << kTimeout.count() << " ms\n"
                        << process.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << process.Output();
}

class UpdateProgramOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_display.Connected())
            GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
        ASSERT_TRUE(m_display.MarkedWindows().empty())
            << "the display already holds a marked window";
    }

    // Starts the program and waits until its marked window is shown.
    void StartFirst() {
        m_first = m_program.Start(CProgramCopy::Display::X11);
        PollUntil([this] { return ShownMarkedWindow() || m_first->WaitForExit(0ms); }, kTimeout);
        m_window = ShownMarkedWindow();
        ASSERT_NE(m_window, XCB_WINDOW_NONE)
            << "no marked window shown; the program "
            << (m_first->WaitForExit(0ms) ? "ended" : "still runs") << "\n"
            << m_first->Output();
    }

    xcb_window_t ShownMarkedWindow() {
        const auto marked = m_display.MarkedWindows();
        if (marked.size() != 1 || m_display.MapState(marked[0]) != XCB_MAP_STATE_VIEWABLE)
            return XCB_WINDOW_NONE;
        return marked[0];
    }

    // A start that finds a marked window hands over to it and ends without a window of its own.
    void ExpectStartHandsOverTo(xcb_window_t target) {
        m_display.WatchRoot();
        const auto second = m_program.Start(CProgramCopy::Display::X11);
        ASSERT_NO_FATAL_FAILURE(ExpectExitedWithZero(second->WaitForExit(kTimeout), *second));
        for (const xcb_window_t mapped : m_display.WindowsMapped())
            EXPECT_EQ(mapped, target) << "the start mapped a window of its own";
        EXPECT_EQ(m_display.MapState(target), XCB_MAP_STATE_VIEWABLE) << "the window is not shown";
    }

    // Closing the window ends the program; a clean exit also means no sanitizer report.
    void ExpectEndsWhenClosed() {
        m_display.Close(m_window);
        ExpectExitedWithZero(m_first->WaitForExit(kTimeout), *m_first);
    }

    CDisplayClient m_display;
    CProgramCopy m_program;
    std::unique_ptr<CChildProcess> m_first;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

struct FirstWindowCase {
    const char* name;
    bool minimised;
    bool covered;
};

void PrintTo(const FirstWindowCase& windowCase, std::ostream* out) {
    *out << windowCase.name;
}

class UpdateProgramSecondStartTest : public UpdateProgramOnX11Test,
                                     public ::testing::WithParamInterface<FirstWindowCase> {};

TEST_P(UpdateProgramSecondStartTest, ShowsAndRaisesTheFirstWindowAndEnds) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    // Without a window manager, minimising leaves a window unmapped, as a manager does too.
    if (GetParam().minimised) {
        m_display.Unmap(m_window);
        ASSERT_EQ(m_display.MapState(m_window), XCB_MAP_STATE_UNMAPPED);
    }
    xcb_window_t cover = XCB_WINDOW_NONE;
    if (GetParam().covered) {
        cover = m_display.CreateWindowOver(m_window);
        ASSERT_GT(m_display.StackIndex(cover), m_display.StackIndex(m_window));
    }

    ExpectStartHandsOverTo(m_window);

    if (GetParam().covered) {
        EXPECT_GT(m_display.StackIndex(m_window), m_display.StackIndex(cover))
            << "the window is still behind the other program's";
    }
    ExpectEndsWhenClosed();
}

INSTANTIATE_TEST_SUITE_P(FirstWindow, UpdateProgramSecondStartTest,
                         ::testing::Values(FirstWindowCase{"Open", false, false},
                                           FirstWindowCase{"Minimised", true, false},
                                           FirstWindowCase{"Covered", false, true},
                                           FirstWindowCase{"MinimisedAndCovered", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateProgramOnX11Test, AnyProgramsWindowMarkedOneStandsForARunningInstance) {
    const xcb_window_t foreign = m_display.CreateWindow(false);
    m_display.SetMark(foreign, 1);
    const xcb_window_t cover = m_display.CreateWindow(true);

    ExpectStartHandsOverTo(foreign);

    EXPECT_GT(m_display.StackIndex(foreign), m_display.StackIndex(cover))
        << "the marked window is still behind the other window";
}

TEST_F(UpdateProgramOnX11Test, AWindowWithAnotherMarkDoesNotCount) {
    const xcb_window_t foreign = m_display.CreateWindow(true);
    m_display.SetMark(foreign, 2);

    ASSERT_NO_FATAL_FAILURE(StartFirst());

    EXPECT_EQ(m_display.ReadMark(foreign), 2u);
    ExpectEndsWhenClosed();
}

// Docks and task bars match the window to its menu entry by the entry's StartupWMClass.
TEST_F(UpdateProgramOnX11Test, WindowClassIsTheOneItsMenuEntryNames) {
    std::ifstream entry(UPDATE_DESKTOP_ENTRY);
    std::string line;
    std::string named;
    while (std::getline(entry, line)) {
        if (line.rfind("StartupWMClass=", 0) == 0) {
            named = line.substr(std::string("StartupWMClass=").size());
        }
    }
    ASSERT_FALSE(named.empty()) << "the menu entry names no window class";
    ASSERT_NO_FATAL_FAILURE(StartFirst());

    EXPECT_EQ(m_display.WindowClass(m_window), named);
    ExpectEndsWhenClosed();
}

// The lamps sit at equal distances in dialog units; each is rounded to whole pixels.
constexpr int kRoundingSlack = 2;

TEST_F(UpdateProgramOnX11Test, ShowsFourGreenLampsForAReadyPrinter) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    // The status tick cannot be seen from outside: a window painted for two periods has had one.
    const auto ticked = std::chrono::steady_clock::now() + 2 * kStatusPeriod;
    std::optional<CWindowImage> image;
    const bool painted = PollUntil(
        [&] {
            image = CWindowImage::Capture(m_display.Connection(), m_window);
            return image && std::chrono::steady_clock::now() >= ticked &&
                   LampPixels::Find(*image, LampPixels::IsLit).size() >= 4;
        },
        kTimeout);
    ASSERT_TRUE(image) << "cannot read the window's pixels as 8 bits per colour";
    ASSERT_TRUE(painted) << "no four lamps shown";

    EXPECT_TRUE(LampPixels::Find(*image, LampPixels::IsRed).empty()) << "a lamp shows red";
    const auto lamps = LampPixels::Find(*image, LampPixels::IsGreen);
    ASSERT_EQ(lamps.size(), 4u);
    const int spacing = lamps[1].CentreX() - lamps[0].CentreX();
    for (size_t i = 0; i < lamps.size(); ++i) {
        SCOPED_TRACE("lamp " + std::to_string(i));
        EXPECT_NEAR(lamps[i].CentreY(), lamps[0].CentreY(), kRoundingSlack);
        if (i > 0) {
            EXPECT_NEAR(lamps[i].CentreX() - lamps[i - 1].CentreX(), spacing, kRoundingSlack);
        }
        EXPECT_TRUE(LampPixels::IsGreen(image->Pixel(lamps[i].CentreX(), lamps[i].CentreY())))
            << "the lamp's centre is not green";
    }
    ExpectEndsWhenClosed();
}

TEST(UpdateProgramWithoutX11Test, StartsSilentlyAndRunsUntilEnded) {
    CProgramCopy program;
    const auto process = program.Start(CProgramCopy::Display::None);
    // The settings file is written as the window is built; the capture file once the program
    // has loaded the simulator to open the port.
    const auto started = [&] {
        return std::filesystem::exists(program.File("update.ini")) &&
               std::filesystem::exists(program.File("capture.bin"));
    };
    PollUntil([&] { return started() || process->WaitForExit(0ms); }, kTimeout);
    ASSERT_TRUE(started()) << "no settings file or no capture file written\n" << process->Output();

    const int status = process->Stop();

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "did not run until ended: " << CChildProcess::Describe(status);
    EXPECT_EQ(process->Output(), "");
}

// A start from a shell without a display (over ssh, or from a text console) ends as a usage
// error does, with one line that points to what works there, whether or not a file was named.
TEST(UpdateProgramWithoutX11Test, WithoutADisplaySaysSoInOneLine) {
    CProgramCopy program;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        CChildProcess::Environment environment;
    } cases[] = {
        {"no display", {}, {}},
        {"no display and a file", {program.File("fw.mot")}, {}},
        {"a display that cannot be opened", {}, {{"DISPLAY", "nowhere"}}},
    };
    for (const auto& [name, arguments, environment] : cases) {
        SCOPED_TRACE(name);
        const auto process = program.Start(CProgramCopy::Display::Shell, arguments, environment);
        const auto status = process->WaitForExit(kTimeout);
        ASSERT_TRUE(status) << "still running\n" << process->Output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2)
            << CChildProcess::Describe(*status);
        EXPECT_EQ(process->Output(), "kelnor-firmware-update: the window needs a display, and none "
                                     "could be opened; --help lists what works without one.\n");
    }
}

} // namespace
