// The built program with the ppdev "winio.dll" beside it, started inside a umockdev test
// bed that emulates a parallel port, used as a person uses it: real keys through XTEST.

#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CParportTestPrinter.h"
#include "CProgramCopy.h"
#include "CTempDir.h"
#include "CUmockdevTestbed.h"
#include "PollUntil.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous for a sanitizer build starting Qt over umockdev's preload.
constexpr std::chrono::milliseconds kTimeout = 60s;

// Real input: without a window, xdotool sends its keys through XTEST.
void Xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
}

class UpdateProgramPpdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_display.Connected())
            GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
        m_bed.WriteFile("/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
        m_printer = std::make_unique<CParportTestPrinter>(m_bed, "/dev/parport0");
        m_printer->SetBusyAfterByte(20us);
    }

    void TearDown() override {
        if (m_process)
            m_process->Stop();
    }

    // Starts the program and waits until its marked window is shown.
    void Start() {
        m_process = m_program.Start(CProgramCopy::Display::X11);
        PollUntil([this] { return ShownWindow() || m_process->WaitForExit(0ms); }, kTimeout);
        m_window = ShownWindow();
        ASSERT_NE(m_window, XCB_WINDOW_NONE) << "no window shown\n" << m_process->Output();
    }

    xcb_window_t ShownWindow() {
        const auto marked = m_display.MarkedWindows();
        if (marked.size() != 1 || m_display.MapState(marked[0]) != XCB_MAP_STATE_VIEWABLE)
            return XCB_WINDOW_NONE;
        return marked[0];
    }

    // Types the path into the open-file dialog's name field, which has the focus.
    void LoadThroughTheDialog(const std::string& path) {
        m_display.WatchRoot();
        Xdotool("key alt+f");
        xcb_window_t dialog = XCB_WINDOW_NONE;
        PollUntil(
            [&] {
                for (const xcb_window_t mapped : m_display.WindowsMapped())
                    dialog = mapped != m_window ? mapped : dialog;
                return dialog != XCB_WINDOW_NONE;
            },
            kTimeout);
        ASSERT_NE(dialog, XCB_WINDOW_NONE) << "no open-file dialog\n" << m_process->Output();
        Xdotool("windowfocus --sync " + std::to_string(dialog));
        Xdotool("type --delay 20 '" + path + "'");
        Xdotool("key Return");
        ASSERT_TRUE(PollUntil([&] { return m_display.MapState(dialog) != XCB_MAP_STATE_VIEWABLE; },
                              kTimeout))
            << "the open-file dialog stays open";
    }

    CTempDir m_files;
    CDisplayClient m_display;
    CUmockdevTestbed m_bed;
    std::unique_ptr<CParportTestPrinter> m_printer;
    CProgramCopy m_program{WINIO_PPDEV_PATH};
    std::unique_ptr<CChildProcess> m_process;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

TEST_F(UpdateProgramPpdevTest, LoadAndUpdateSendTheFileByteForByte) {
    std::vector<uint8_t> image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    const std::string path = m_files.Write("firmware.mot", image);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(PollUntil([&] { return m_printer->IsClaimed(); }, kTimeout))
        << "the program did not claim the port\n"
        << m_process->Output();

    ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog(path));
    // The file is read on a thread after the dialog has gone, and input to the window waits
    // meanwhile: Alt+U again while nothing has come. A second one while the first update
    // runs finds Update disabled.
    for (int attempt = 0; attempt < 3 && m_printer->Received().empty(); ++attempt) {
        Xdotool("windowfocus --sync " + std::to_string(m_window));
        Xdotool("key alt+u");
        PollUntil([&] { return !m_printer->Received().empty(); }, kTimeout / 3);
    }

    EXPECT_TRUE(PollUntil([&] { return m_printer->Received().size() >= image.size(); }, kTimeout))
        << m_printer->Received().size() << " bytes received\n"
        << m_process->Output();
    EXPECT_EQ(m_printer->Received(), image);
    m_display.Close(m_window);
    const auto status = m_process->WaitForExit(kTimeout);
    ASSERT_TRUE(status) << "still running\n" << m_process->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << m_process->Output();
    EXPECT_FALSE(m_printer->IsClaimed()) << "the port was not given back";
}

} // namespace
