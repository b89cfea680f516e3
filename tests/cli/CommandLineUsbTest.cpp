// The built program's command line with USB printers emulated as usblp shows them
// (umockdev), run from a shell without a display.

#include "CChildProcess.h"
#include "CCommandLineTools.h"
#include "CProgramCopy.h"
#include "CPseudoTerminal.h"
#include "CTempDir.h"
#include "CUsbPrinterTestbed.h"
#include "cli/CArgumentText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/lp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr auto kTimeout = CCommandLineTools::kTimeout;
// These three stand for static functions of CCommandLineTools, so the tests call them like free
// functions. The tests count on Image giving the same bytes for the same arguments:
// NeverGuessesAmongSeveralPrinters builds Image(1000, 5) a second time to compare it with what the
// printer received from the file.
constexpr auto Image = &CCommandLineTools::Image;
constexpr auto ExitCode = &CCommandLineTools::ExitCode;
constexpr auto JsonObjects = &CCommandLineTools::JsonObjects;

// GoogleTest makes a new fixture object for each test, so printers, written files, settings and
// history do not carry over from one test to the next. The child processes are locals of the test
// bodies and are therefore destroyed before the bed, the files and the program copy they work
// with.
class CommandLineUsbTest : public ::testing::Test {
protected:
    // Returns the child as soon as it is started, without asking for its exit code.
    // TwoPrintersAtOnce and the status test need that, since they act while a program is still
    // running.
    std::unique_ptr<CChildProcess> Start(const std::vector<std::string>& arguments) {
        return m_program.Start(CProgramCopy::Display::Shell, arguments);
    }

    // The returned string is what the tests pass on after --send.
    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
        return m_files.Write(name, image);
    }

    // The bed's held node refuses only openers without CAP_SYS_ADMIN, which the programs the
    // test starts as root would otherwise get back when they start.
    void HoldElsewhere(unsigned number) {
        // Has to come before the program is started, because a child inherits the bounding set and
        // an exec as root cannot gain a capability that is missing from it. A dropped capability
        // cannot be put back, so this lasts for the rest of the test process. The drop itself
        // needs CAP_SETPCAP. A failed ASSERT only leaves this helper, which is why callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0), 0);
        m_testbed.HoldElsewhere(number);
    }

    // Looks for the text anywhere in the output, so a test can leave out parts that vary, such as
    // the system's wording after an error number. The tests ask for the exit code first and search
    // the output afterwards. A miss prints the whole output and lets the test go on.
    void ExpectSaid(const CChildProcess& process, const std::string& text) {
        EXPECT_NE(process.Output().find(text), std::string::npos) << "not said: " << text << "\n"
                                                                  << process.Output();
    }

    // Reads the log afresh at each call, from the state directory inside the program's copy, so
    // the answer is about the latest recorded send at that moment.
    std::string LastHistoryField(const std::string& key) const {
        return CCommandLineTools::LastHistoryField(
            CTempDir::Read(m_program.File("state/kelnor-firmware-update/history.log")), key);
    }

    // Members are destroyed in reverse order: the program copy first, then the bed, then the image
    // files.
    CTempDir m_files;
    CUsbPrinterTestbed m_testbed;
    CProgramCopy m_program;
};

// Without --port and --device: the settings file's interface, the printer the window takes.
TEST_F(CommandLineUsbTest, SettingsChooseUsbAndThePrinterTakesTheImage) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // The stream is a temporary that is closed at the end of this statement, so the settings are
    // on disk before the program starts. Interface=1 is what makes the send go to USB here, as the
    // command line names no port.
    std::ofstream(m_program.File("update.ini")) << "[Printer's interface Setting]\nInterface=1\n";
    const std::vector<uint8_t> image = Image(100'000, 7);
    const auto process = Start({"--send", WriteImage("a.mot", image)});
    EXPECT_EQ(ExitCode(*process), 0);
    EXPECT_EQ(m_testbed.Received(0), image);
    ExpectSaid(*process, "lp0 (/dev/usb/lp0)");
    // After the program has ended, no opener of the node may be left.
    EXPECT_EQ(m_testbed.OpenClients(0), 0u);
}

// Both programs are started before either exit code is asked for, so the sends can overlap. The
// images differ in length (60,000 and 90,000 bytes) and in content, so data that reached the wrong
// printer or got mixed would show in the comparison.
TEST_F(CommandLineUsbTest, TwoPrintersAtOnce) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.AddPrinter(1, "04b8", "0005");
    const std::vector<uint8_t> first = Image(60'000, 3);
    const std::vector<uint8_t> second = Image(90'000, 11);
    const auto one = Start({"--send", WriteImage("1.mot", first), "--device", "/dev/usb/lp0"});
    const auto two = Start({"--send", WriteImage("2.mot", second), "--device", "/dev/usb/lp1"});
    EXPECT_EQ(ExitCode(*one), 0) << one->Output();
    EXPECT_EQ(ExitCode(*two), 0) << two->Output();
    EXPECT_EQ(m_testbed.Received(0), first);
    EXPECT_EQ(m_testbed.Received(1), second);
}

TEST_F(CommandLineUsbTest, PrinterHeldByAnotherProgramFailsAtOnce) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // The node must be held before the program starts, or the send could open it first.
    ASSERT_NO_FATAL_FAILURE(HoldElsewhere(0));
    const auto process =
        Start({"--send", WriteImage("a.mot", Image(10, 3)), "--device", "/dev/usb/lp0"});
    EXPECT_EQ(ExitCode(*process), 4);
    // Error 16 is EBUSY on Linux. The text after the colon is left out of the comparison, and the
    // explanation that follows it is checked separately.
    ExpectSaid(*process, "lp0 (/dev/usb/lp0): Failed with error 16: ");
    ExpectSaid(*process, "(another program holds it).");
    EXPECT_TRUE(m_testbed.Received(0).empty());
}

// As the window does: a failed status request is asked once more after a second, and a
// printer that fails that too is not asked again while the send goes on. The printer takes one
// chunk every 20 ms, so that the send lasts seconds (the bed answers a node's requests one at a
// time: a status request waits while a write does).
TEST_F(CommandLineUsbTest, FailedStatusIsAskedOnceMoreAfterASecondAndThenNoMore) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // EIO is the error that status requests on this printer end with, while writes can still
    // succeed: the whole image is expected to arrive all the same.
    m_testbed.SetStatusError(0, EIO);
    // Data is stopped before the program starts, so the loop below sets the pace from the first
    // chunk on.
    m_testbed.TakeData(0, false);
    const std::vector<uint8_t> image = Image(200'000, 5);
    const auto process = Start({"--send", WriteImage("a.mot", image), "--port", "usb"});
    // Three seconds cover the first status request, the repeat one second later and about two more
    // seconds in which an unwanted third request would show. With a pause of 20 ms a round, the
    // loop lets data through at most 150 times.
    for (auto until = std::chrono::steady_clock::now() + 3s;
         std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        m_testbed.TakeData(0, true);
        m_testbed.TakeData(0, false);
    }
    // Opens the printer for good, so the rest of the image can go out. Left as the loop leaves it,
    // the printer would take no more data and the send could not finish.
    m_testbed.TakeData(0, true);
    EXPECT_EQ(ExitCode(*process), 0) << process->Output();
    EXPECT_EQ(m_testbed.Received(0), image);
    const auto requests = m_testbed.Requests(0);
    // The two are the first request and its one repeat. Other requests to the node are not
    // counted.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), LPGETSTATUS), 2);
}

// No printer is added to the bed. The two cases differ in what the program can name: with only a
// port it reports the search and error 19 (ENODEV), with a device it reports that path. Both end
// with the same code as a printer that is busy.
TEST_F(CommandLineUsbTest, NoPrinterEndsWithCodeFour) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--port", "usb"}, "USB: no printer found. Failed with error 19: "},
        {{"--device", "/dev/usb/lp5"}, "/dev/usb/lp5: no printer was found there."},
    };
    for (const auto& [arguments, said] : cases) {
        std::vector<std::string> command{"--send", WriteImage("a.mot", Image(10, 3))};
        // The case's own arguments go behind the image's path, so --send keeps its value.
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto process = Start(command);
        EXPECT_EQ(ExitCode(*process), 4);
        ExpectSaid(*process, said);
    }
}

TEST_F(CommandLineUsbTest, ListShowsEachPrinterAndWhetherItOpensNow) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // The listing joins the MFG and MDL values into "Brevix KELNOR Sarvik 200"; the CMD value does
    // not appear. The second printer gets no device ID, so its maker and model are listed as
    // unknown.
    m_testbed.SetDeviceId(0, "MFG:Brevix;CMD:PCL;MDL:KELNOR Sarvik 200;");
    m_testbed.AddPrinter(1, "1a86", "7584");
    ASSERT_NO_FATAL_FAILURE(HoldElsewhere(1));
    const auto process = Start({"--list"});
    // A printer that cannot be opened is a result of the listing and not a failure, so the exit
    // code stays 0.
    EXPECT_EQ(ExitCode(*process), 0);
    ExpectSaid(*process, "lp0 (/dev/usb/lp0), 04b8:0005, Brevix KELNOR Sarvik 200: can be "
                         "opened now\n");
    ExpectSaid(*process, "lp1 (/dev/usb/lp1), 1a86:7584, unknown maker unknown model: cannot "
                         "be opened (Failed with error 16: ");
    // Finding out whether lp0 opens must not leave it open. Only lp0 is checked, because the bed
    // holds lp1.
    EXPECT_EQ(m_testbed.OpenClients(0), 0u);
}

// Each printer with its kind, device, ids, maker and model; and the target a send would use
// is the one the send then records, whether the port or the device chooses the printer.
TEST_F(CommandLineUsbTest, ListAsJsonNamesEachPrinterAndTheTargetTheSendRecords) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.SetDeviceId(0, "MFG:Brevix;CMD:PCL;MDL:KELNOR Sarvik 200;");
    m_testbed.AddPrinter(1, "1a86", "7584");
    const std::string image = WriteImage("a.mot", Image(1000, 5));
    const struct {
        std::vector<std::string> choice;
        std::string device;
    } cases[] = {
        {{"--device", "/dev/usb/lp1"}, "/dev/usb/lp1"},
        {{"--port", "usb", "--device", "/dev/usb/lp0"}, "/dev/usb/lp0"},
    };
    // Each round lists first and then sends with the same choice of printer. The last history
    // entry read at the end of the round is therefore the one this round's send has written.
    for (const auto& [choice, device] : cases) {
        std::vector<std::string> list{"--list", "--json"};
        list.insert(list.end(), choice.begin(), choice.end());
        const auto listed = Start(list);
        EXPECT_EQ(ExitCode(*listed), 0);
        const std::vector<QJsonObject> objects = JsonObjects(listed->Output());
        // Stops the test here if there is not exactly one object, since the lines below index
        // objects[0] without a check.
        ASSERT_EQ(objects.size(), 1u) << listed->Output();
        const QJsonArray printers = objects[0]["printers"].toArray();
        ASSERT_EQ(printers.size(), 2) << listed->Output();
        const QJsonObject first = printers[0].toObject();
        EXPECT_EQ(first["kind"].toString(), "usb");
        EXPECT_EQ(first["device"].toString(), "/dev/usb/lp0");
        EXPECT_EQ(first["name"].toString(), "lp0");
        EXPECT_EQ(first["vendorId"].toString(), "04b8");
        EXPECT_EQ(first["productId"].toString(), "0005");
        EXPECT_EQ(first["maker"].toString(), "Brevix");
        EXPECT_EQ(first["model"].toString(), "KELNOR Sarvik 200");
        EXPECT_TRUE(first["canOpen"].toBool()) << listed->Output();
        const QJsonObject second = printers[1].toObject();
        EXPECT_EQ(second["vendorId"].toString(), "1a86");
        // isNull() is true only for a JSON null. A missing key gives an undefined value, for which
        // it is false, so this also requires the key to be present.
        EXPECT_TRUE(second["maker"].isNull()) << listed->Output();
        EXPECT_TRUE(second["model"].isNull()) << listed->Output();
        const QJsonObject send = objects[0]["send"].toObject();
        EXPECT_EQ(send["port"].toString(), "usb");
        EXPECT_EQ(send["device"].toString().toStdString(), device) << listed->Output();
        EXPECT_TRUE(send["canOpen"].toBool()) << listed->Output();

        std::vector<std::string> sendArguments{"--send", image};
        sendArguments.insert(sendArguments.end(), choice.begin(), choice.end());
        const auto sent = Start(sendArguments);
        EXPECT_EQ(ExitCode(*sent), 0) << sent->Output();
        // The target announced by the listing before the send must equal, character for character,
        // the one in the history after it.
        EXPECT_EQ(send["target"].toString().toStdString(), LastHistoryField("target"));
    }
    EXPECT_EQ(m_testbed.OpenClients(0), 0u);
    EXPECT_EQ(m_testbed.OpenClients(1), 0u);
}

// Which of several printers is meant cannot be known: a send without --device sends nothing and
// lists them, as --list does, for the person to name one; --list says so too.
TEST_F(CommandLineUsbTest, NeverGuessesAmongSeveralPrinters) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.SetDeviceId(0, "MFG:Brevix;CMD:PCL;MDL:KELNOR Sarvik 200;");
    m_testbed.AddPrinter(1, "1a86", "7584", "OFFICE-7");
    m_testbed.AddPrinter(2, "04b8", "0202");
    const std::string image = WriteImage("a.mot", Image(1000, 5));
    // Each text starts with a line break and two spaces, so every printer must begin an indented
    // line of its own. Only lp1 was given a serial number, and only its text expects one.
    const char* lines[] = {"\n  lp0 (/dev/usb/lp0), 04b8:0005, Brevix KELNOR Sarvik 200",
                           "\n  lp1 (/dev/usb/lp1), 1a86:7584, unknown maker unknown model, "
                           "serial OFFICE-7",
                           "\n  lp2 (/dev/usb/lp2), 04b8:0202, unknown maker unknown model"};

    const auto sent = Start({"--send", image, "--port", "usb"});
    EXPECT_EQ(ExitCode(*sent), 4);
    ExpectSaid(*sent, "Several USB printers are connected and none is preferred, so nothing "
                      "was sent: choose the one that is to get the firmware with --device:");
    for (const char* line : lines) {
        ExpectSaid(*sent, line);
    }
    // The same refusal as JSON: a single object carries the error, the exit code and the printers
    // to choose from.
    const auto json = Start({"--send", image, "--port", "usb", "--json"});
    EXPECT_EQ(ExitCode(*json), 4);
    const std::vector<QJsonObject> objects = JsonObjects(json->Output());
    ASSERT_EQ(objects.size(), 1u) << json->Output();
    EXPECT_EQ(objects[0]["event"].toString(), "error");
    EXPECT_EQ(objects[0]["code"].toInt(), 4);
    const QJsonArray printers = objects[0]["printers"].toArray();
    ASSERT_EQ(printers.size(), 3) << json->Output();
    EXPECT_EQ(printers[1].toObject()["device"].toString(), "/dev/usb/lp1");
    EXPECT_EQ(printers[1].toObject()["serialNumber"].toString(), "OFFICE-7");
    // Covers both refused sends: no printer may have received a byte or still be open.
    for (unsigned printer = 0; printer < 3; ++printer) {
        EXPECT_TRUE(m_testbed.Received(printer).empty()) << printer;
        EXPECT_EQ(m_testbed.OpenClients(printer), 0u) << printer;
    }
    // Must stay ahead of the send with --device below. A refused send leaves no history file,
    // whereas a send that goes through is recorded.
    EXPECT_FALSE(
        std::filesystem::exists(m_program.File("state/kelnor-firmware-update/history.log")));

    const auto listed = Start({"--list", "--port", "usb"});
    EXPECT_EQ(ExitCode(*listed), 0);
    ExpectSaid(*listed, "A send must name its printer with --device: several USB printers are "
                        "connected and none is preferred.\n");
    // Naming the device is enough to get the same image through, and the other two printers must
    // still have received nothing.
    const auto named = Start({"--send", image, "--device", "/dev/usb/lp1"});
    EXPECT_EQ(ExitCode(*named), 0) << named->Output();
    EXPECT_EQ(m_testbed.Received(1), CCommandLineTools::Image(1000, 5));
    EXPECT_TRUE(m_testbed.Received(0).empty());
    EXPECT_TRUE(m_testbed.Received(2).empty());
}

// What a printer says about itself reaches a terminal escaped, as file names do, and JSON
// exact.
TEST_F(CommandLineUsbTest, WhatAPrinterSaysAboutItselfReachesATerminalAsText) {
    // The bytes are chosen to do harm if shown raw: ESC [31m changes a terminal's colour, 07 rings
    // its bell and ESC [2J clears the screen. FF is never valid in UTF-8, and E2 80 AE is the
    // UTF-8 form of U+202E, which reverses the direction of the text after it.
    const std::string maker = "Evil\x1B[31m\x07";
    const std::string model = "K\xFF 200\xE2\x80\xAE";
    const std::string serial = "S\x1B[2J1";
    m_testbed.AddPrinter(0, "04b8", "0005", serial);
    m_testbed.SetDeviceId(0, "MFG:" + maker + ";MDL:" + model + ";");

    CPseudoTerminal terminal;
    // The program gets the pseudo-terminal's path for its output, so it writes as it would to a
    // person's terminal. What it wrote is then read from the terminal and not from the process.
    const auto listed = m_program.Start(CProgramCopy::Display::Shell, {"--list", "--port", "usb"},
                                        {}, terminal.Path());
    EXPECT_EQ(ExitCode(*listed), 0) << listed->Output();
    const std::string seen = terminal.Shown();
    // Escaped values stand in quotes and each unprintable byte becomes four characters: the single
    // byte 1B turns into \x1B, while the printable "[31m" after it stays as it is.
    EXPECT_NE(seen.find("lp0 (/dev/usb/lp0), 04b8:0005, \"Evil\\x1B[31m\\x07\" "
                        "\"K\\xFF 200\\xE2\\x80\\xAE\", serial \"S\\x1B[2J1\": can be opened"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find_first_of("\x1B\x07\xFF"), std::string::npos) << seen;

    const auto json = Start({"--list", "--json", "--port", "usb"});
    EXPECT_EQ(ExitCode(*json), 0);
    // The JSON text must not hold these bytes raw either, although the values parsed from it below
    // must contain them again.
    EXPECT_EQ(json->Output().find_first_of("\x1B\x07\xFF"), std::string::npos) << json->Output();
    const std::vector<QJsonObject> objects = JsonObjects(json->Output());
    ASSERT_EQ(objects.size(), 1u) << json->Output();
    const QJsonObject printer = objects[0]["printers"].toArray()[0].toObject();
    // Encode turns the parsed string back into bytes. Comparing them with the original shows that
    // nothing was lost or replaced on the way, not even the FF that plain UTF-8 decoding could not
    // keep.
    EXPECT_EQ(CArgumentText::Encode(printer["maker"].toString()), maker);
    EXPECT_EQ(CArgumentText::Encode(printer["model"].toString()), model);
    EXPECT_EQ(CArgumentText::Encode(printer["serialNumber"].toString()), serial);
}

// No printer: the target is what the send names when it fails, and it cannot be opened.
TEST_F(CommandLineUsbTest, ListAsJsonWithoutPrinterSaysNoneWasFound) {
    const auto listed = Start({"--list", "--json", "--port", "usb"});
    // An empty list is a valid answer, so the exit code is 0 here, while a send in the same
    // situation ends with 4.
    EXPECT_EQ(ExitCode(*listed), 0);
    const std::vector<QJsonObject> objects = JsonObjects(listed->Output());
    ASSERT_EQ(objects.size(), 1u) << listed->Output();
    EXPECT_TRUE(objects[0]["printers"].toArray().isEmpty());
    const QJsonObject send = objects[0]["send"].toObject();
    EXPECT_EQ(send["target"].toString(), "USB: no printer found");
    // The key is there with a null value, as there is no device to name; a missing key would fail
    // this check.
    EXPECT_TRUE(send["device"].isNull());
    EXPECT_FALSE(send["canOpen"].toBool());
    EXPECT_EQ(send["access"].toString(), "no printer was found there");
}

} // namespace
