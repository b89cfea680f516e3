// The real program inside a umockdev test bed with one emulated USB printer, used with
// real X input: a click on "    USB", the file chosen in the open-file dialog by typing its
// path, a click on Update.

#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CTempDir.h"
#include "CUsbPrinterTestbed.h"
#include "CWindowManagerTest.h"
#include "PollUntil.h"
#include "app/CDialogTemplate.h"
#include "platform/CSingleInstance.h"

#include <QGuiApplication>
#include <QRect>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// The controls' places in the window's template, in dialog units.
constexpr QRect kUsbRadio(102, 21, 49, 8);
constexpr QRect kLoadButton(6, 105, 53, 15);
constexpr QRect kUpdateButton(74, 105, 53, 15);

// Under a window manager (openbox), with clicks and keys sent through the X server
// (xdotool), as a person's are.
class UsbProgramTest : public CWindowManagerTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 3;
        static char name[] = "test", option[] = "-platform", platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        s_gui = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete s_gui; }

    void SetUp() override {
        m_testbed.AddPrinter(0, "04b8", "0005");
        CWindowManagerTest::SetUp();
    }

    bool WaitForActive(const std::function<bool(xcb_window_t)>& wanted) {
        return PollUntil([&] { return wanted(m_display.ActiveWindow()); }, kTimeout);
    }

    // A point of a control in screen pixels, from the same units and font as the program's
    // layout, a little way in from its right edge (where a right-aligned radio mark lies).
    QPoint OnScreen(const QRect& units, int fromRight) {
        const CDialogTemplate layout({}, {}, CDialogTemplate::TemplateFont());
        const QRect pixels(layout.ToPixelsX(units.x()), layout.ToPixelsY(units.y()),
                           layout.ToPixelsX(units.width()), layout.ToPixelsY(units.height()));
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(
                m_display.Connection(),
                xcb_translate_coordinates(m_display.Connection(), m_window, m_display.Root(), 0, 0),
                nullptr),
            &std::free);
        return {origin->dst_x + pixels.right() - fromRight, origin->dst_y + pixels.center().y()};
    }

    void Click(const QRect& units, int fromRight) {
        const QPoint point = OnScreen(units, fromRight);
        Xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()),
                 "click", "1"});
    }

    std::string Settings() const {
        std::ifstream file(m_program.File("update.ini"));
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static QGuiApplication* s_gui;
    CUsbPrinterTestbed m_testbed;
};

QGuiApplication* UsbProgramTest::s_gui = nullptr;

TEST_F(UsbProgramTest, AfterASwitchToUsbWithTheMouseTheFileReachesThePrinterByteForByte) {
    std::vector<uint8_t> image(130'000);
    std::iota(image.begin(), image.end(), uint8_t{3});
    const std::string imagePath = m_program.File("firmware.mot");
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    m_process = m_program.Start(CProgramCopy::Display::X11);
    ASSERT_TRUE(WaitForActive([&](xcb_window_t active) {
        m_window = CSingleInstance().FindMarkedWindow();
        return m_window != XCB_WINDOW_NONE && active == m_window;
    })) << "the window was not shown with the focus\n"
        << m_process->Output();

    ASSERT_NO_FATAL_FAILURE(Click(kUsbRadio, 6));
    ASSERT_TRUE(
        PollUntil([&] { return Settings().find("Interface=1") != std::string::npos; }, kTimeout))
        << "the click did not switch to USB\n"
        << m_process->Output();

    ASSERT_NO_FATAL_FAILURE(Click(kLoadButton, 20));
    ASSERT_TRUE(WaitForActive([&](xcb_window_t active) {
        return active != XCB_WINDOW_NONE && active != m_window;
    })) << "no open-file dialog";
    ASSERT_NO_FATAL_FAILURE(Xdotool({"type", "--delay", "20", imagePath}));
    ASSERT_NO_FATAL_FAILURE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(WaitForActive([&](xcb_window_t active) { return active == m_window; }))
        << "the open-file dialog stays open";
    // Update becomes usable once the file is read, which cannot be seen from outside: a
    // click on it while it is still disabled does nothing, so the click is repeated until
    // the printer receives a first byte, and never after.
    ASSERT_TRUE(PollUntil(
        [&] {
            Click(kUpdateButton, 20);
            return PollUntil([&] { return !m_testbed.Received(0).empty(); }, 2s);
        },
        kTimeout))
        << "nothing sent\n"
        << m_process->Output();
    ASSERT_TRUE(PollUntil([&] { return m_testbed.Received(0).size() >= image.size(); }, kTimeout))
        << m_testbed.Received(0).size() << " bytes sent\n"
        << m_process->Output();

    EXPECT_TRUE(m_testbed.Received(0) == image);
    m_display.Close(m_window);
    const auto status = m_process->WaitForExit(kTimeout);
    ASSERT_TRUE(status) << m_process->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << m_process->Output();
}

} // namespace
