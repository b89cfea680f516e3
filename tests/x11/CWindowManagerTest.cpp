/*
 * Drives the program through a real X server: SetUp starts the window manager, StartProgram
 * launches the program and waits for its window, and the other helpers press keys, click and look
 * at captured pixels. WaitUntilShown fills m_window, which clicks, shots and focus checks refer
 * to, so StartProgram has to come before them. Waiting is done by polling the X state up to a
 * time-out. Control positions are converted from template units, for which the suite keeps a Qt
 * application alive.
 */
#include "CWindowManagerTest.h"

#include "CTempDir.h"
#include "PollUntil.h"
#include "app/CDialogTemplate.h"
#include "platform/CSingleInstance.h"

#include <QGuiApplication>
#include <algorithm>
#include <sys/wait.h>

using namespace std::chrono_literals;

QGuiApplication* CWindowManagerTest::s_gui = nullptr;

void CWindowManagerTest::SetUpTestSuite() {
    // QGuiApplication keeps referring to argc and argv after its constructor returns, so they are
    // static. The count of 3 leaves out the closing null.
    static int argc = 3;
    static char name[] = "test", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    s_gui = new QGuiApplication(argc, argv);
}

void CWindowManagerTest::TearDownTestSuite() {
    delete s_gui;
    s_gui = nullptr;
}

void CWindowManagerTest::SetUp() {
    // The skip returns from SetUp at once, but TearDown still runs, with both pointers null.
    if (!m_display.Connected())
        GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
    m_manager = std::make_unique<CWindowManager>(m_program.File("openbox.txt"));
    ASSERT_TRUE(m_manager->WaitUntilRunning(m_display, kTimeout)) << "openbox did not start\n"
                                                                  << m_manager->Output();
}

void CWindowManagerTest::TearDown() {
    // The program is released first, so that it does not outlive its window manager.
    m_process.reset();
    m_manager.reset();
}

void CWindowManagerTest::Xdotool(std::vector<std::string> arguments) {
    const std::string output = m_program.File("xdotool.txt");
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for fatal failures itself.
    ASSERT_TRUE(CWindowManager::SendInput(std::move(arguments), output, kTimeout))
        << CTempDir::Read(output);
}

void CWindowManagerTest::Press(const std::string& keys) {
    Xdotool({"key", "--clearmodifiers", keys});
}

std::string CWindowManagerTest::DescribeActiveWindow() {
    const xcb_window_t active = m_display.ActiveWindow();
    // The zero time-out asks for the state without waiting. m_process is used unchecked here, so
    // the program must have been started.
    return "active window " + std::to_string(active) + " \"" + m_display.Title(active) +
           "\", main window " + std::to_string(m_window) + ", the program " +
           (m_process->WaitForExit(0ms) ? "ended" : "runs") + "\n" + m_process->Output();
}

void CWindowManagerTest::StartProgram(CProgramCopy::Streams streams) {
    m_process = m_program.Start(CProgramCopy::Display::X11, {}, {}, {}, streams);
    WaitUntilShown();
}

void CWindowManagerTest::ExpectEndsWhenClosed() {
    m_display.Close(m_window);
    const auto status = m_process->WaitForExit(kTimeout);
    ASSERT_TRUE(status) << "the program did not end when its window was closed\n"
                        << m_process->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << m_process->Output();
}

void CWindowManagerTest::WaitUntilShown() {
    const bool shown = PollUntil(
        [this] {
            m_window = CSingleInstance().FindMarkedWindow();
            const auto clients = m_display.ClientsBottomFirst();
            // The test against none is needed because, with no window found and none active, the
            // comparison alone would hold. The client list counts too, since IsAboveMainWindow
            // looks the window up there.
            return m_window != XCB_WINDOW_NONE && m_display.ActiveWindow() == m_window &&
                   std::find(clients.begin(), clients.end(), m_window) != clients.end();
        },
        kTimeout);
    ASSERT_TRUE(shown) << "the window was not shown with the focus: " << DescribeActiveWindow();
}

xcb_window_t CWindowManagerTest::WaitForOtherActiveWindow(std::chrono::milliseconds timeout) {
    xcb_window_t active = XCB_WINDOW_NONE;
    PollUntil(
        [&] {
            active = m_display.ActiveWindow();
            return active != XCB_WINDOW_NONE && active != m_window;
        },
        timeout);
    // After a time-out the last value read may still be the main window. It becomes none, so
    // callers have one value to test for failure.
    return active == m_window ? xcb_window_t{XCB_WINDOW_NONE} : active;
}

bool CWindowManagerTest::WaitForMainWindowActive() {
    return PollUntil([this] { return m_display.ActiveWindow() == m_window; }, kTimeout);
}

bool CWindowManagerTest::IsAboveMainWindow(xcb_window_t window) {
    const auto clients = m_display.ClientsBottomFirst();
    const auto main = std::find(clients.begin(), clients.end(), m_window);
    const auto other = std::find(clients.begin(), clients.end(), window);
    // The list runs from bottom to top, so a later place means higher up. A window that is not
    // listed gives false.
    return main != clients.end() && other != clients.end() && other > main;
}

// A key pressed in the moment the window takes the focus can go to the window it leaves:
// Return again while no dialog has come. Return once more at the end only while the dialog
// is still there (a completion list may take the first one).
void CWindowManagerTest::LoadThroughTheFileDialog(const std::string& path) {
    xcb_window_t dialog = XCB_WINDOW_NONE;
    // Three tries of a third each, 10 seconds, share the usual 30.
    for (int attempt = 0; attempt < 3 && dialog == XCB_WINDOW_NONE; ++attempt) {
        Press("Return");
        dialog = WaitForOtherActiveWindow(kTimeout / 3);
    }
    ASSERT_NE(dialog, XCB_WINDOW_NONE) << "no file dialog";
    Xdotool({"type", "--delay", "10", path});
    // The focus is checked before each press because Load has it in the main window, where a
    // needless Return would open the dialog again.
    for (int attempt = 0; attempt < 3 && m_display.ActiveWindow() != m_window; ++attempt) {
        Press("Return");
        PollUntil([this] { return m_display.ActiveWindow() == m_window; }, 2s);
    }
    ASSERT_TRUE(WaitForMainWindowActive())
        << "the file dialog did not close: " << DescribeActiveWindow();
}

QRect CWindowManagerTest::InWindow(const QRect& units) {
    const CDialogTemplate layout({}, {}, CDialogTemplate::TemplateFont());
    return {layout.ToPixelsX(units.x()), layout.ToPixelsY(units.y()),
            layout.ToPixelsX(units.width()), layout.ToPixelsY(units.height())};
}

void CWindowManagerTest::Click(const QRect& units, int fromRight) {
    const QRect pixels = InWindow(units);
    // QRect's right() is the last column inside: x 10 and width 50 give 59, so a fromRight of 5
    // clicks at 54.
    ClickInWindow({pixels.right() - fromRight, pixels.center().y()});
}

void CWindowManagerTest::ClickInWindow(QPoint point) {
    // The coordinates count from the window's corner, and --sync holds the click back until the
    // pointer has moved.
    Xdotool({"mousemove", "--window", std::to_string(m_window), "--sync", std::to_string(point.x()),
             std::to_string(point.y()), "click", "1"});
}

std::optional<CWindowImage> CWindowManagerTest::Shot() {
    return CWindowImage::Capture(m_display.Connection(), m_window);
}

std::optional<CWindowImage>
CWindowManagerTest::WaitForShot(const std::function<bool(const CWindowImage&)>& shows) {
    std::optional<CWindowImage> image;
    PollUntil(
        [&] {
            image = Shot();
            return image && shows(*image);
        },
        kTimeout);
    // After a time-out the last image may be one that failed the condition, so it is tested again.
    // The condition must therefore give the same answer twice for one image.
    return image && shows(*image) ? image : std::nullopt;
}

bool CWindowManagerTest::IsEnabled(const CWindowImage& image, const QRect& button) {
    const QRect pixels = InWindow(button);
    const auto region = image.Region(pixels.x(), pixels.y(), pixels.width(), pixels.height());
    // A single dark pixel is enough. The brightest channel has to be below 64, so strong colours
    // do not pass for black.
    return std::any_of(region.begin(), region.end(), [](CWindowImage::Rgb pixel) {
        return std::max({pixel.red, pixel.green, pixel.blue}) < 64;
    });
}
