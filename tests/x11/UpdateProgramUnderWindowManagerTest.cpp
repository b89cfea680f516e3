#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CTempDir.h"
#include "CWindowManagerTest.h"
#include "PollUntil.h"
#include "platform/CSingleInstance.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSendTimeout = 180s;
constexpr const char* kCaption = "Brevix KELNOR Sarvik Series Firmware Update";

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

class UpdateProgramUnderWindowManagerTest : public CWindowManagerTest {
protected:
    void StartProgram() {
        m_process = m_program.Start(CProgramCopy::Display::X11);
        const bool shown = PollUntil(
            [this] {
                m_window = CSingleInstance().FindMarkedWindow();
                const auto clients = m_display.ClientsBottomFirst();
                return m_window != XCB_WINDOW_NONE && m_display.ActiveWindow() == m_window &&
                       std::find(clients.begin(), clients.end(), m_window) != clients.end();
            },
            kTimeout);
        ASSERT_TRUE(shown) << "the window was not shown with the focus\n" << m_process->Output();
    }

    void Press(const std::string& keys) { Xdotool({"key", "--clearmodifiers", keys}); }

    // The window that holds the focus once it is no longer the main one.
    xcb_window_t WaitForOtherActiveWindow() {
        xcb_window_t active = XCB_WINDOW_NONE;
        PollUntil(
            [&] {
                active = m_display.ActiveWindow();
                return active != XCB_WINDOW_NONE && active != m_window;
            },
            kTimeout);
        return active == m_window ? xcb_window_t{XCB_WINDOW_NONE} : active;
    }

    bool WaitForMainWindowActive() {
        return PollUntil([this] { return m_display.ActiveWindow() == m_window; }, kTimeout);
    }

    bool IsAboveMainWindow(xcb_window_t window) {
        const auto clients = m_display.ClientsBottomFirst();
        const auto main = std::find(clients.begin(), clients.end(), m_window);
        const auto other = std::find(clients.begin(), clients.end(), window);
        return main != clients.end() && other != clients.end() && other > main;
    }

    // Load has the focus when the window opens: Return opens the file dialog, whose name field
    // takes the path. Return once more only while the dialog is still there (a completion list
    // may take the first one).
    void LoadThroughTheFileDialog(const std::string& path) {
        Press("Return");
        ASSERT_NE(WaitForOtherActiveWindow(), XCB_WINDOW_NONE) << "no file dialog";
        Xdotool({"type", "--delay", "10", path});
        for (int attempt = 0; attempt < 3 && m_display.ActiveWindow() != m_window; ++attempt) {
            Press("Return");
            PollUntil([this] { return m_display.ActiveWindow() == m_window; }, 2s);
        }
        ASSERT_TRUE(WaitForMainWindowActive()) << "the file dialog did not close";
    }

    uintmax_t CaptureSize() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_program.File("capture.bin"), error);
        return error ? 0 : size;
    }
};

TEST_F(UpdateProgramUnderWindowManagerTest, AnErrorBoxIsOnTopAnsweredByKeyAndTheControlsComeBack) {
    const std::string path = m_program.File("image.mot");
    const auto image = RandomBytes(4u << 20);
    WriteFile(path, image);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(LoadThroughTheFileDialog(path));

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
    m_display.Close(m_window);
    const auto status = m_process->WaitForExit(kTimeout);
    ASSERT_TRUE(status) << "the program did not end when its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << CChildProcess::Describe(*status) << "\n"
        << m_process->Output();
    const std::string capture = CTempDir::Read(m_program.File("capture.bin"));
    EXPECT_TRUE(std::vector<uint8_t>(capture.begin(), capture.end()) == image)
        << "the printer did not receive the file byte for byte";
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

} // namespace
