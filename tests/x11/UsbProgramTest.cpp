// The real program inside a umockdev test bed with emulated USB printers, used with real X
// input: clicks on "    USB" and Update, files chosen in the open-file dialog by typing their
// paths, boxes answered with keys.

#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CUsbPrinterTestbed.h"
#include "CWindowManagerTest.h"
#include "LampPixels.h"
#include "PollUntil.h"

#include <QRect>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Brevix KELNOR Sarvik Series Firmware Update";

// The controls' places in the window's template, in dialog units.
constexpr QRect kUsbRadio(102, 21, 49, 8);
constexpr QRect kLoadButton(6, 105, 53, 15);
constexpr QRect kUpdateButton(74, 105, 53, 15);

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{3});
    return bytes;
}

// Under a window manager (openbox), with clicks and keys sent through the X server
// (xdotool), as a person's are.
class UsbProgramTest : public CWindowManagerTest {
protected:
    bool WaitForActive(const std::function<bool(xcb_window_t)>& wanted) {
        return PollUntil([&] { return wanted(m_display.ActiveWindow()); }, kTimeout);
    }

    std::string Settings() const {
        std::ifstream file(m_program.File("update.ini"));
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::string WriteImage(const std::vector<uint8_t>& image) {
        const std::string path = m_program.File("firmware.mot");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
        return path;
    }

    // The four lamps, once the window shows four of the kind.
    std::vector<CWindowImage::Blob> WaitForLamps(bool (*isKind)(CWindowImage::Rgb)) {
        std::vector<CWindowImage::Blob> lamps;
        PollUntil(
            [&] {
                const auto image = Shot();
                lamps = image ? LampPixels::Find(*image, isKind) : lamps;
                return lamps.size() == 4;
            },
            kTimeout);
        return lamps;
    }

    // The printer of the number receives the image, byte for byte.
    void ExpectReceived(const std::vector<uint8_t>& image, unsigned printer = 0) {
        ASSERT_TRUE(
            PollUntil([&] { return m_testbed.Received(printer).size() >= image.size(); }, kTimeout))
            << m_testbed.Received(printer).size() << " bytes sent; " << DescribeActiveWindow()
            << "\n"
            << m_process->Output();
        EXPECT_TRUE(m_testbed.Received(printer) == image);
    }

    // Starts on USB with the image loaded.
    void StartOnUsbWith(const std::vector<uint8_t>& image) {
        const std::string imagePath = WriteImage(image);
        std::ofstream(m_program.File("update.ini"))
            << "[Printer's interface Setting]\nInterface=1\n";
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(LoadThroughTheFileDialog(imagePath));
        ASSERT_TRUE(WaitForShot([](const CWindowImage& shot) {
            return IsEnabled(shot, kUpdateButton);
        })) << "the file was not loaded: "
            << DescribeActiveWindow();
    }

    // Update, and the box that asks which printer: answered with `keys`.
    void UpdateAndAnswerTheChoice(const std::vector<std::string>& keys) {
        Press("alt+u");
        const xcb_window_t box = WaitForOtherActiveWindow();
        ASSERT_NE(box, XCB_WINDOW_NONE) << "no box asks which printer\n" << m_process->Output();
        EXPECT_EQ(m_display.Title(box), kCaption);
        EXPECT_TRUE(IsAboveMainWindow(box));
        for (const std::string& key : keys) {
            Press(key);
        }
        ASSERT_TRUE(WaitForMainWindowActive()) << "the box did not close";
    }

    bool NothingReceived(unsigned printers) const {
        for (unsigned printer = 0; printer < printers; ++printer) {
            if (!m_testbed.Received(printer).empty()) {
                return false;
            }
        }
        return true;
    }

    CUsbPrinterTestbed m_testbed;
};

TEST_F(UsbProgramTest, AfterASwitchToUsbWithTheMouseTheFileReachesThePrinterByteForByte) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    const auto image = Counting(130'000);
    const std::string imagePath = WriteImage(image);
    ASSERT_NO_FATAL_FAILURE(StartProgram());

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
    ASSERT_TRUE(WaitForMainWindowActive()) << "the open-file dialog stays open";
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
    ASSERT_NO_FATAL_FAILURE(ExpectReceived(image));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

// Two printers and none preferred: Update asks which one; Escape and Cancel send nothing, and
// Send delivers to the printer chosen alone. The choice holds for the next Update, also after
// the printer came back under another lpN (it is known by its serial number); a printer that
// was not there makes Update ask again.
TEST_F(UsbProgramTest, WithSeveralPrintersUpdateAsksWhichOneAndSendsToItAlone) {
    m_testbed.AddPrinter(0, "04b8", "0005", "KELNOR-1");
    m_testbed.SetDeviceId(0, "MFG:Brevix;MDL:KELNOR Sarvik 200;");
    m_testbed.AddPrinter(1, "03f0", "2b17", "OFFICE-7");
    m_testbed.SetDeviceId(1, "MFG:Office;MDL:Laser 4000;");
    const auto image = Counting(10'000);
    ASSERT_NO_FATAL_FAILURE(StartOnUsbWith(image));
    EXPECT_EQ(WaitForLamps(LampPixels::IsGrey).size(), 4u) << "no printer is chosen yet";

    for (const auto& cancel : std::vector<std::vector<std::string>>{
             {"Escape"}, {"Down", "Tab", "Tab", "Return"}, {"Return", "Escape"}}) {
        ASSERT_NO_FATAL_FAILURE(UpdateAndAnswerTheChoice(cancel));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(NothingReceived(2)) << "sent after a cancel";
    }

    // Down selects the first printer, a second Down the next; Return sends.
    ASSERT_NO_FATAL_FAILURE(UpdateAndAnswerTheChoice({"Down", "Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(ExpectReceived(image, 1));
    EXPECT_TRUE(m_testbed.Received(0).empty());

    m_testbed.Unplug(1);
    m_testbed.AddPrinter(2, "03f0", "2b17", "OFFICE-7");
    ASSERT_TRUE(
        WaitForShot([](const CWindowImage& shot) { return IsEnabled(shot, kUpdateButton); }));
    Press("alt+u");
    ASSERT_NO_FATAL_FAILURE(ExpectReceived(image, 2));
    EXPECT_TRUE(m_testbed.Received(0).empty());

    m_testbed.AddPrinter(3, "04b8", "0202");
    ASSERT_TRUE(
        WaitForShot([](const CWindowImage& shot) { return IsEnabled(shot, kUpdateButton); }));
    ASSERT_NO_FATAL_FAILURE(UpdateAndAnswerTheChoice({"Escape"}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_testbed.Received(0).empty());
    EXPECT_TRUE(m_testbed.Received(3).empty());
    EXPECT_EQ(m_testbed.Received(2).size(), image.size());
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

// No printer plugged in: the lamps show no status rather than a printer, and Update says
// that nothing was sent instead of ending as if it had worked. A printer plugged in later
// lights the lamps and takes the file.
TEST_F(UsbProgramTest, WithoutAPrinterTheLampsAreGreyAndUpdateSaysNothingWasSent) {
    const auto image = Counting(20'000);
    const std::string imagePath = WriteImage(image);
    std::ofstream(m_program.File("update.ini")) << "[Printer's interface Setting]\nInterface=1\n";
    m_process = m_program.Start(CProgramCopy::Display::X11);
    ASSERT_TRUE(WaitForActive([&](xcb_window_t active) {
        return active != XCB_WINDOW_NONE && m_display.Title(active) == "Error";
    })) << "no box about the missing printer\n"
        << m_process->Output();
    Press("Return");
    ASSERT_NO_FATAL_FAILURE(WaitUntilShown());

    EXPECT_EQ(WaitForLamps(LampPixels::IsGrey).size(), 4u) << "four grey lamps";
    const auto shown = Shot();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(LampPixels::Find(*shown, LampPixels::IsLit).empty()) << "a lamp is lit";

    ASSERT_NO_FATAL_FAILURE(LoadThroughTheFileDialog(imagePath));
    ASSERT_TRUE(WaitForShot([](const CWindowImage& image) {
        return IsEnabled(image, kUpdateButton);
    })) << "the file was not loaded: "
        << DescribeActiveWindow();
    // After the first box Update has the focus: Return runs it again.
    const std::pair<const char*, const char*> updatesAndAnswers[] = {{"alt+u", "Escape"},
                                                                     {"Return", "Return"}};
    for (const auto& [update, answer] : updatesAndAnswers) {
        SCOPED_TRACE(update);
        Press(update);
        const xcb_window_t box = WaitForOtherActiveWindow();
        ASSERT_NE(box, XCB_WINDOW_NONE) << "no box\n" << m_process->Output();
        EXPECT_EQ(m_display.Title(box), kCaption);
        EXPECT_TRUE(IsAboveMainWindow(box));
        Press(answer);
        ASSERT_TRUE(WaitForMainWindowActive()) << "the box did not close";
        EXPECT_FALSE(m_process->WaitForExit(0ms)) << "the program ended";
    }

    m_testbed.AddPrinter(0, "04b8", "0005");
    EXPECT_EQ(WaitForLamps(LampPixels::IsGreen).size(), 4u) << "the lamps do not light up";
    Press("Return");
    ASSERT_NO_FATAL_FAILURE(ExpectReceived(image));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWhenClosed());
}

} // namespace
