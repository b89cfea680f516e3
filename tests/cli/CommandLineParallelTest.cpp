// The built program run as a technician runs it from a shell without a display: its
// commands, output and exit codes, with the printer simulator and with ports emulated as
// ppdev answers (umockdev), Ctrl+C and SIGTERM included.

#include "CChangeOnRead.h"
#include "CChildProcess.h"
#include "CCommandLineTools.h"
#include "CParportTestPrinter.h"
#include "CProgramCopy.h"
#include "CPseudoTerminal.h"
#include "CTempDir.h"
#include "CUmockdevTestbed.h"
#include "PollUntil.h"
#include "cli/CArgumentText.h"
#include "history/CUpdateHistory.h"
#include "platform/CSystemErrorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
// Short names for the static helpers of CCommandLineTools, so that the tests below call them like
// free functions.
constexpr auto kTimeout = CCommandLineTools::kTimeout;
constexpr auto Image = &CCommandLineTools::Image;
constexpr auto ExitCode = &CCommandLineTools::ExitCode;
constexpr auto JsonObjects = &CCommandLineTools::JsonObjects;
constexpr auto LastHistoryField = &CCommandLineTools::LastHistoryField;

// A file that is missing or cannot be opened gives an empty text, not a failure. The tests that
// expect no capture or no history rely on it: they pass whether the program made an empty file or
// none at all.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Turns each char into its byte value, so that a text with bytes above 0x7F can be compared with
// an image or written as one.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A header, two S2 data records and an end record. The checksum is the complement of the low byte
// of the sum of count, address and data: 07+01+00+00+01+02+03 is 0E, which gives F1. The two
// records hold three bytes each, at 0x010000 and 0x010003, hence the six data bytes up to 0x010005
// that a check reports.
const std::string kCleanRecords = "S00600004844521B\nS207010000010203F1\nS207010003040506E5\n"
                                  "S804000000FB\n";
const std::string kDamagedRecords = "S00600004844521B\nS207010000010203F2\nS804000000FB\n";

// Recolours a terminal that shows it raw and sets its title.
const std::string kSteeringName = "ansi\x1B[31mRED\x1B[0m\x1B]0;pwned\x07.bin";

// The messages' language as the environment names it, and nothing else of the caller's.
CChildProcess::Environment Language(const CChildProcess::Environment& asked) {
    // All four variables start without a value, so that a locale set where the tests run cannot
    // decide the outcome. With LANG alone asked for, for example, an LC_ALL left over from the
    // caller would win over it.
    CChildProcess::Environment language{{"LC_ALL", std::nullopt},
                                        {"LC_MESSAGES", std::nullopt},
                                        {"LANG", std::nullopt},
                                        {"LANGUAGE", std::nullopt}};
    // What the test asks for replaces the entries above. A name that is not among the four is
    // added as it is.
    for (const auto& [name, value] : asked) {
        language[name] = value;
    }
    return language;
}

// A terminal that shows what it is given as text: the only escape sequence in it is the
// progress line's own clear to its end.
void ExpectOnlyText(const std::string& shown) {
    // Works on a copy, so that a failure still prints the output with its clear sequences in
    // place.
    std::string rest = shown;
    // The search goes on from the place of the cut, not past it, as the text behind has moved up
    // by three bytes: two clears in a row are both found. An escape byte left in front of the cut
    // is not looked at again, so it cannot join with later text and slip through.
    for (size_t at = 0; (at = rest.find("\x1B[K", at)) != std::string::npos;) {
        rest.erase(at, 3);
    }
    // Escape starts a control sequence, BEL ends a title sequence, and 0xFF cannot occur in UTF-8.
    // Any of them left over means that a name reached the terminal unescaped.
    EXPECT_EQ(rest.find_first_of("\x1B\x07\xFF"), std::string::npos) << shown;
}

class CommandLineParallelTest : public ::testing::Test {
protected:
    // Two emulated ports for every test. The base addresses are written in decimal, as in /proc:
    // 888 is 0x378 and 48128 is 0xbc00, the values the list tests expect. m_printers[0] belongs to
    // /dev/parport0 and m_printers[1] to /dev/parport1, an order the tests index by.
    void SetUp() override {
        m_bed.WriteFile("/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
        m_bed.WriteFile("/proc/sys/dev/parport/parport1/base-addr", "48128\t48132\n");
        for (const char* device : {"/dev/parport0", "/dev/parport1"}) {
            m_printers.push_back(std::make_unique<CParportTestPrinter>(m_bed, device));
        }
    }

    // Runs the given copy with the environment of a shell without a display. When standardOutput
    // names a device, the program's answers go there, while Output() still holds its error
    // messages; the terminal and /dev/full tests depend on that split.
    std::unique_ptr<CChildProcess> Start(CProgramCopy& program,
                                         const std::vector<std::string>& arguments,
                                         const CChildProcess::Environment& changes = {},
                                         const std::string& standardOutput = {}) {
        return program.Start(CProgramCopy::Display::Shell, arguments, changes, standardOutput);
    }

    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
        return m_files.Write(name, image);
    }

    // Each copy of the program keeps its update history in its own folder.
    static std::string History(const CProgramCopy& program) {
        // The history grows with each run of the same copy, so a test that runs a copy more than
        // once looks at the last line or counts the lines. Before the first entry the result is
        // empty.
        return ReadFile(program.File("state/kelnor-firmware-update/history.log"));
    }

    // Waits until the program has said `text`.
    static bool WaitForOutput(const CChildProcess& process, const std::string& text) {
        return PollUntil([&] { return process.Output().find(text) != std::string::npos; },
                         kTimeout);
    }

    // Members are destroyed in reverse order: the program copies go first, then the printers, and
    // only then the test bed that the printers were made with. Keep m_bed declared before
    // m_printers.
    CTempDir m_files;
    CUmockdevTestbed m_bed;
    std::vector<std::unique_ptr<CParportTestPrinter>> m_printers;
    // Sends of this copy end in capture.bin in its own folder and do not touch m_printers.
    CProgramCopy m_simulated;
    // Sends of this copy go through the emulated ppdev devices, so m_printers receives the bytes.
    CProgramCopy m_ppdev{WINIO_PPDEV_PATH};
};

TEST_F(CommandLineParallelTest, BadUsageEndsWithCodeTwoAndSaysWhy) {
    // A file that exists and can be loaded, so that code 2 can only come from the arguments and
    // not from the file.
    const std::string image = WriteImage("a.mot", Image(10, 3));
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--bogus"}, "Unknown option \"bogus\"."},
        {{"--send"}, "Missing value after '--send'"},
        {{"--send", image, "--list"}, "give one of --send, --list and --check"},
        {{"--port", "usb"}, "give one of --send, --list and --check"},
        {{"--check", image, "--json"}, "--port, --device and --json go with --send or --list"},
        {{"--check", image, "--device", "/dev/parport0"}, "go with --send or --list"},
        {{"--check", image, "--send-damaged"}, "--send-damaged goes with --send"},
        {{"--list", "--send-damaged"}, "--send-damaged goes with --send"},
        {{"--list", "--port", "serial"}, "--port takes parallel or usb, not \"serial\""},
        {{"--list", "--json", "--device", "/dev/sda"}, "--device takes /dev/parportN or"},
        {{"--list", "--port", "usb", "--device", "/dev/parport0"},
         "/dev/parport0 is not a device of the port usb"},
        {{"--list", "extra"}, "unexpected argument \"extra\""},
        {{"--send", image, "--port", "serial"}, "--port takes parallel or usb, not \"serial\""},
        {{"--send", image, "--device", "/dev/sda"}, "--device takes /dev/parportN or /dev/usb/lpN"},
        {{"--send", image, "--port", "usb", "--device", "/dev/parport0"},
         "/dev/parport0 is not a device of the port usb"},
        {{"--send", image, "--device", "/dev/parport0\n"},
         "--device takes /dev/parportN or /dev/usb/lpN"},
        {{"--send", image, "--send", image}, "--send is given 2 times; give it once."},
        {{"--check", image, "--check", image}, "--check is given 2 times; give it once."},
        {{"--send", image, "--port", "usb", "--port", "parallel"},
         "--port is given 2 times; give it once."},
        {{"--send", image, "--device", "/dev/parport1", "--device", "/dev/parport0"},
         "--device is given 2 times; give it once."},
        {{"--send", ""}, "the file name given to --send is empty."},
        {{"--check", ""}, "the file name given to --check is empty."},
    };
    // The message is searched for as a part of the output, since usage errors may print more
    // around it. The exit code tells a wrong command line (2) from a file that cannot be used (3)
    // and from a missing printer (4).
    for (const auto& [arguments, said] : cases) {
        const auto process = Start(m_simulated, arguments);
        EXPECT_EQ(ExitCode(*process), 2) << arguments.front();
        EXPECT_NE(process->Output().find(said), std::string::npos) << process->Output();
    }
    // None of these command lines may get as far as a send, not even those that name a good image
    // along with a wrong port or device.
    EXPECT_TRUE(ReadFile(m_simulated.File("capture.bin")).empty());
}

TEST_F(CommandLineParallelTest, HelpAndVersionNeedNoDisplay) {
    const auto help = Start(m_simulated, {"--help"});
    EXPECT_EQ(ExitCode(*help), 0);
    // Samples of the usage text: the options and two lines of the exit code table. Scripts depend
    // on those codes, so a change to them has to be made here as well.
    for (const char* said :
         {"Usage: kelnor-firmware-update", "--send <FILE>", "--list", "--check <FILE>", "--json",
          "4  no printer, several USB printers and none named with --device, or the port",
          "6  stopped"}) {
        EXPECT_NE(help->Output().find(said), std::string::npos) << said << "\n" << help->Output();
    }
    const auto version = Start(m_simulated, {"--version"});
    EXPECT_EQ(ExitCode(*version), 0);
    // Compared as a whole, so any extra line, such as a warning about the missing display, fails
    // the test.
    EXPECT_EQ(version->Output(), "kelnor-firmware-update 3.0.0.5\n");
}

TEST_F(CommandLineParallelTest, CheckTellsWhatItFound) {
    const struct {
        std::string file;
        int exitCode;
        std::string said;
    } cases[] = {
        {WriteImage("binary.bin", Image(3000, 7)), 0, "Size: 3,000 bytes\nSHA-256: "},
        {WriteImage("records.mot", Bytes(kCleanRecords)), 0,
         "S-records: S2 data, 6 data bytes, addresses 0x010000 to 0x010005"},
        {WriteImage("damaged.mot", Bytes(kDamagedRecords)), 3,
         "S-records, damaged: line 2: checksum is F2"},
        {m_files.File("missing.mot"), 3, "missing.mot: Failed with error 2: "},
        {WriteImage("empty.mot", {}), 3, "the file is empty"},
        {m_files.File(""), 3, "Failed with error 21: "},
    };
    // Code 0 goes with a file that could be sent, 3 with one that could not: damaged, missing,
    // empty or, in the last case, the folder itself, whose reading fails with error 21 (EISDIR).
    // Error 2 is ENOENT. Sizes are grouped by thousands, so 3000 bytes show as 3,000.
    for (const auto& [file, exitCode, said] : cases) {
        const auto process = Start(m_simulated, {"--check", file});
        EXPECT_EQ(ExitCode(*process), exitCode) << file;
        EXPECT_NE(process->Output().find(said), std::string::npos) << process->Output();
    }
}

// A file name is the file system's bytes, whether they are UTF-8 or not.
TEST_F(CommandLineParallelTest, NameThatIsNotUtf8StillNamesItsFile) {
    const std::vector<uint8_t> image = Image(3000, 19);
    // The byte 0xFF occurs in no UTF-8 text, so a program that converts the name to Unicode and
    // back with loss would look for another file.
    const std::string path = WriteImage("inv\xff.bin", image);

    const auto check = Start(m_simulated, {"--check", path});
    EXPECT_EQ(ExitCode(*check), 0) << check->Output();
    // The output is not a terminal here, so the name is expected byte for byte, with no quotes and
    // no escapes.
    EXPECT_NE(check->Output().find(path + "\nSize: 3,000 bytes"), std::string::npos)
        << check->Output();

    const auto send = Start(m_simulated, {"--send", path});
    EXPECT_EQ(ExitCode(*send), 0) << send->Output();
    EXPECT_EQ(Bytes(ReadFile(m_simulated.File("capture.bin"))), image);
    // The history escapes the name even though the output does not: the one byte 0xFF is written
    // there as the four characters \xFF.
    EXPECT_NE(History(m_simulated).find("inv\\xFF.bin\" size=3000"), std::string::npos)
        << History(m_simulated);
}

// On a terminal a name that would steer it, or that is not UTF-8, is shown escaped, as ls and
// git show it; a file or a pipe gets it exact.
TEST_F(CommandLineParallelTest, FileNamesReachATerminalAsText) {
    const std::vector<uint8_t> image = Image(3000, 37);
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {kSteeringName,
         "\"" + m_files.File("ansi\\x1B[31mRED\\x1B[0m\\x1B]0;pwned\\x07.bin") + "\""},
        {"inv\xFF.bin", "\"" + m_files.File("inv\\xFF.bin") + "\""},
    };
    for (const auto& [name, shown] : cases) {
        const std::string path = WriteImage(name, image);
        for (const char* command : {"--check", "--send"}) {
            // A new terminal for each run, as Shown() returns all that was ever shown and would
            // otherwise find the name from the run before.
            CPseudoTerminal terminal;
            const auto process = Start(m_simulated, {command, path}, {}, terminal.Path());
            EXPECT_EQ(ExitCode(*process), 0) << process->Output();
            // Read after the program has ended. Nothing is lost by that, because the test itself
            // holds the device open.
            const std::string seen = terminal.Shown();
            EXPECT_NE(seen.find(shown), std::string::npos) << command << "\n" << seen;
            ExpectOnlyText(seen);
        }
        // The escaping concerns display only: the file was still found by its real name and its
        // bytes were sent unchanged.
        EXPECT_EQ(Bytes(ReadFile(m_simulated.File("capture.bin"))), image);
        // The expected terminal text carries quotes, the field value does not, so the first and
        // the last character are cut off before comparing.
        EXPECT_EQ(LastHistoryField(History(m_simulated), "file"), shown.substr(1, shown.size() - 2))
            << "the history escapes as the terminal does";

        CPseudoTerminal terminal;
        // Only standard output is on the terminal in this run. The error message goes to Output(),
        // which is no terminal, so the name has to appear there unescaped.
        const std::string missing = path + ".gone";
        const auto notFound = Start(m_simulated, {"--check", missing}, {}, terminal.Path());
        EXPECT_EQ(ExitCode(*notFound), 3);
        EXPECT_NE(notFound->Output().find(missing + ": Failed with error 2: "), std::string::npos)
            << "errors to a file, exact: " << notFound->Output();
    }
}

// In JSON, shown on a terminal or not, each name is exact: a control character as a JSON
// escape, a byte that is not UTF-8 as a lone surrogate.
TEST_F(CommandLineParallelTest, JsonKeepsFileNamesExact) {
    for (const std::string& name : {kSteeringName, std::string("inv\xFF.bin")}) {
        const std::string path = WriteImage(name, Image(2000, 43));
        CPseudoTerminal terminal;
        const auto sent = Start(m_simulated, {"--send", path, "--json"}, {}, terminal.Path());
        EXPECT_EQ(ExitCode(*sent), 0) << sent->Output();
        const std::string seen = terminal.Shown();
        // JSON is held to the same rule as plain output: no raw control character and no stray
        // 0xFF may get out, although the name can be recovered exactly.
        ExpectOnlyText(seen);
        const std::vector<QJsonObject> objects = JsonObjects(seen);
        ASSERT_FALSE(objects.empty()) << seen;
        // Encode() turns the decoded string back into file system bytes, a lone surrogate into the
        // byte it stands for. Comparing with the path shows that the round trip loses nothing.
        EXPECT_EQ(CArgumentText::Encode(objects.front()["file"].toString()), path) << seen;

        // The language is fixed because the error text is compared to its end, and it would differ
        // with the locale of the machine that runs the test.
        const auto missing = Start(m_simulated, {"--send", path + ".gone", "--json"},
                                   Language({{"LANG", "C.UTF-8"}}));
        EXPECT_EQ(ExitCode(*missing), 3);
        const std::vector<QJsonObject> error = JsonObjects(missing->Output());
        // Has to stop the test on failure, as error[0] is read next and an empty vector has no
        // such element.
        ASSERT_EQ(error.size(), 1u) << missing->Output();
        EXPECT_EQ(CArgumentText::Encode(error[0]["text"].toString()),
                  path + ".gone: Failed with error 2: No such file or directory");
    }
}

// The command line speaks the user's language: LC_ALL, else LC_MESSAGES, else LANG; English
// in the C locale. JSON names the error whatever the language.
TEST_F(CommandLineParallelTest, SystemTextsSpeakTheUsersLanguage) {
    const std::string missing = m_files.File("missing.mot");
    const struct {
        CChildProcess::Environment asked;
        std::string text;
    } cases[] = {
        {{}, "No such file or directory"},
        {{{"LANG", "C.UTF-8"}}, "No such file or directory"},
        {{{"LANG", "de_DE.UTF-8"}}, "Datei oder Verzeichnis nicht gefunden"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}},
         "Aucun fichier ou dossier de ce type"},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "No such file or directory"},
        {{{"LANG", "zh_CN.UTF-8"}}, "没有那个文件或目录"},
    };
    // The cases walk down the order of precedence: LC_MESSAGES in French wins over LANG in German,
    // and LC_ALL set to C wins over LC_MESSAGES in French. With nothing set, the C locale applies
    // and the text is English.
    for (const auto& [asked, text] : cases) {
        const auto check = Start(m_simulated, {"--check", missing}, Language(asked));
        EXPECT_EQ(ExitCode(*check), 3);
        // The line end is part of the search, so a text that goes on after the system's message
        // does not match.
        EXPECT_NE(check->Output().find(missing + ": Failed with error 2: " + text + "\n"),
                  std::string::npos)
            << check->Output();

        const auto send = Start(m_simulated, {"--send", missing, "--json"}, Language(asked));
        EXPECT_EQ(ExitCode(*send), 3);
        const std::vector<QJsonObject> objects = JsonObjects(send->Output());
        ASSERT_EQ(objects.size(), 1u) << send->Output();
        EXPECT_EQ(objects[0]["text"].toString().toStdString(),
                  missing + ": Failed with error 2: " + text);
        // The name of the error stays the same in each of the languages, so a script can test for
        // it and leave the text to people.
        EXPECT_EQ(objects[0]["errno"].toString(), "ENOENT");
    }
}

// A file of /proc or /sys is made as it is read: it is neither empty nor cut short, and it
// is no firmware image.
TEST_F(CommandLineParallelTest, PseudoFileIsRefusedAsNotOfFixedSize) {
    for (const std::string path : {"/proc/self/environ", "/sys/devices/system/cpu/online"}) {
        if (!std::filesystem::exists(path)) {
            continue; // no sysfs in this container
        }
        // Both commands load the file, and both have to refuse it with the same message. Neither
        // may take the size such a file claims as the length of an image.
        for (const char* command : {"--check", "--send"}) {
            // Without the test bed's folder its preload leaves the real /proc and /sys alone.
            const auto process = Start(m_simulated, {command, path}, {{"UMOCKDEV_DIR", {}}});
            EXPECT_EQ(ExitCode(*process), 3) << command << " " << path;
            EXPECT_NE(process->Output().find(path + ": not a regular file of fixed size (its "
                                                    "content is made as it is read, as in "
                                                    "/proc or /sys), so it cannot be a "
                                                    "firmware image."),
                      std::string::npos)
                << process->Output();
        }
    }
    EXPECT_TRUE(ReadFile(m_simulated.File("capture.bin")).empty());
}

// A file still being copied is read again until it holds still, and refused when it never
// does: never sent as its first part.
TEST_F(CommandLineParallelTest, FileChangedWhileItWasReadIsReadAgainOrRefused) {
    const std::string growing = WriteImage("growing.mot", Image(2000, 5));
    // The callback runs on each read of the file and gets its number. It appends only at the
    // first, so the program sees a change once and then a file that holds still: 2000 bytes and
    // the 4 of the tail make the 2,004 expected below.
    const CChangeOnRead growsOnce(growing, [&](int read) {
        if (read == 1) {
            std::ofstream(growing, std::ios::app) << "tail";
        }
    });
    // Without the privilege the file would not change at the right moment and the checks below
    // would test nothing, so the whole test is skipped rather than passed.
    if (!growsOnce.IsWatching()) {
        GTEST_SKIP() << "holding reads needs CAP_SYS_ADMIN";
    }
    const auto check = Start(m_simulated, {"--check", growing});
    EXPECT_EQ(ExitCode(*check), 0) << check->Output();
    EXPECT_NE(check->Output().find("Size: 2,004 bytes"), std::string::npos) << check->Output();

    // A file of its own, as the first watcher lives until the end of the test and still watches
    // the other one.
    const std::string copying = WriteImage("copying.mot", Image(2000, 7));
    // Each read adds four more bytes, so no two reads agree and the program has to give up instead
    // of trying for ever.
    const CChangeOnRead alwaysGrows(copying,
                                    [&](int) { std::ofstream(copying, std::ios::app) << "more"; });
    const auto send = Start(m_simulated, {"--send", copying});
    EXPECT_EQ(ExitCode(*send), 3) << send->Output();
    EXPECT_NE(send->Output().find(copying + ": the file changed while it was read (it may still "
                                            "be being copied or downloaded). Try again once it "
                                            "is complete."),
              std::string::npos)
        << send->Output();
    // A refusal that came after a part had been sent would leave that part here.
    EXPECT_TRUE(ReadFile(m_simulated.File("capture.bin")).empty());
}

// What --list, --check, --help and --version print is their answer: when it cannot be
// written, the run fails. A send still goes to its end.
TEST_F(CommandLineParallelTest, OutputThatCannotBeWrittenFailsTheRunButNotASend) {
    const std::vector<uint8_t> image = Image(5000, 23);
    const std::string path = WriteImage("full.mot", image);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--check", path}, {"--list"}, {"--help"}, {"--version"}}) {
        // Each write to /dev/full fails with error 28 (ENOSPC), while opening it succeeds. So the
        // failure shows only once the program writes or flushes its answer, and it has to notice
        // it then.
        const auto process = Start(m_simulated, arguments, {}, "/dev/full");
        EXPECT_EQ(ExitCode(*process), 7) << arguments.front();
        EXPECT_NE(process->Output().find("kelnor-firmware-update: the output could not be "
                                         "written. Failed with error 28: "),
                  std::string::npos)
            << process->Output();
    }
    const auto send = Start(m_simulated, {"--send", path}, {}, "/dev/full");
    // For a send the result is what reached the printer, not what was printed about it. Exit code
    // 7 here would make a script repeat an update that had gone well.
    EXPECT_EQ(ExitCode(*send), 0) << send->Output();
    EXPECT_EQ(Bytes(ReadFile(m_simulated.File("capture.bin"))), image);
}

// Not on a terminal: a line per tenth. The settings file gains the recent file, as a load
// in the window would add it, and nothing else.
TEST_F(CommandLineParallelTest, SendGoesOutByteForByteAndIsRemembered) {
    const std::vector<uint8_t> image = Image(200000, 13);
    const std::string path = WriteImage("firmware.mot", image);
    // The stream is a temporary and is closed at the end of this statement, so the settings are on
    // disk before the program starts and reads them.
    std::ofstream(m_simulated.File("update.ini")) << "[Printer's interface Setting]\n"
                                                     "Interface=0\n";
    const auto process = Start(m_simulated, {"--send", path});
    EXPECT_EQ(ExitCode(*process), 0) << process->Output();
    EXPECT_EQ(Bytes(ReadFile(m_simulated.File("capture.bin"))), image);
    const std::string output = process->Output();
    EXPECT_NE(output.find("100%  200000 of 200000 bytes"), std::string::npos) << output;
    EXPECT_NE(output.find("Sent 200000 bytes in "), std::string::npos) << output;
    EXPECT_NE(output.find("/s on average.\n"), std::string::npos) << output;
    // A carriage return redraws the progress line on a terminal. In a file or a pipe it would run
    // all steps together into one line.
    EXPECT_EQ(output.find('\r'), std::string::npos) << "redrawn, though not on a terminal";
    const std::string settings = ReadFile(m_simulated.File("update.ini"));
    // The setting that was there before must survive the rewriting of the file. The two checks
    // after it look for what the send adds: the file as the first recent entry, and its folder.
    EXPECT_NE(settings.find("Interface=0"), std::string::npos) << settings;
    EXPECT_NE(settings.find("1=" + path), std::string::npos) << settings;
    EXPECT_NE(settings.find("Initial Directory=" + m_files.File("")), std::string::npos)
        << settings;
    EXPECT_NE(History(m_simulated).find("result=sent file=\"" + path + "\" size=200000"),
              std::string::npos)
        << History(m_simulated);
}

// Runs the same send once per state of the standard streams, with the ports and program copies of
// the fixture above.
class StreamsTest : public CommandLineParallelTest,
                    public testing::WithParamInterface<CProgramCopy::Streams> {};

// Started with its standard streams closed, the program must not lend their numbers to the
// printer (here the simulator's capture), or its own texts would go into the firmware; and
// an output that takes nothing must never stop or cut a send.
TEST_P(StreamsTest, OnlyTheImageReachesThePrinter) {
    const std::vector<uint8_t> image = Image(200000, 7);
    const std::string path = WriteImage("firmware.bin", image);
    // Calls the copy directly because the fixture's Start() has no parameter for the streams. The
    // two empty arguments stand for no change to the environment and no device for standard
    // output.
    const auto process = m_simulated.Start(
        CProgramCopy::Display::Shell, {"--send", path, "--port", "parallel"}, {}, {}, GetParam());
    EXPECT_EQ(ExitCode(*process), 0);
    // The comparison is exact in both directions: a text mixed into the capture makes it longer or
    // different, a send cut short by a failed write makes it shorter. As the output cannot be
    // relied on here, the capture, the exit code and the history are the evidence.
    EXPECT_EQ(Bytes(ReadFile(m_simulated.File("capture.bin"))), image);
    EXPECT_NE(History(m_simulated).find("result=sent file=\"" + path + "\" size=200000"),
              std::string::npos)
        << History(m_simulated);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, StreamsTest,
                         testing::Values(CProgramCopy::Streams::Closed,
                                         CProgramCopy::Streams::Full),
                         [](const testing::TestParamInfo<CProgramCopy::Streams>& info) {
                             // Gives the runs readable names. GoogleTest wants these to be unique,
                             // so another value in the list above needs a name of its own here and
                             // not the fallback.
                             return info.param == CProgramCopy::Streams::Closed ? "Closed" : "Full";
                         });

// Damaged S-records are refused, and sent only when asked for.
TEST_F(CommandLineParallelTest, DamagedRecordsAreSentOnlyWhenAskedFor) {
    const std::string path = WriteImage("damaged.mot", Bytes(kDamagedRecords));
    const auto refused = Start(m_simulated, {"--send", path});
    EXPECT_EQ(ExitCode(*refused), 3);
    EXPECT_NE(refused->Output().find("damaged.mot: S-records, damaged: line 2: checksum is F2"),
              std::string::npos)
        << refused->Output();
    EXPECT_TRUE(ReadFile(m_simulated.File("capture.bin")).empty());
    // A send refused before it began is no update, so it leaves no line in the history.
    EXPECT_EQ(History(m_simulated), "");

    const auto sent = Start(m_simulated, {"--send", path, "--send-damaged"});
    EXPECT_EQ(ExitCode(*sent), 0) << sent->Output();
    // Sent exactly as they are in the file, the wrong checksum included: the option lifts the
    // refusal and repairs nothing.
    EXPECT_EQ(ReadFile(m_simulated.File("capture.bin")), kDamagedRecords);
    EXPECT_NE(History(m_simulated).find("result=sent"), std::string::npos) << History(m_simulated);
}

// A file named relative to the current folder is named absolute, as the history has it; the
// port and its device are fields of their own.
TEST_F(CommandLineParallelTest, JsonIsOneObjectPerLine) {
    const std::vector<uint8_t> image = Image(50000, 5);
    const std::string relative = std::filesystem::relative(WriteImage("j.mot", image)).string();
    // Guards the premise of the test: with an absolute path the comparisons below would hold
    // without the program doing anything.
    ASSERT_FALSE(relative.starts_with('/')) << relative;
    const auto process = Start(m_simulated, {"--send", relative, "--json"});
    EXPECT_EQ(ExitCode(*process), 0);
    const std::vector<QJsonObject> objects = JsonObjects(process->Output());
    // The first and the last object are looked at as start and end, so there have to be at least
    // two.
    ASSERT_GE(objects.size(), 2u) << process->Output();
    const QJsonObject& start = objects.front();
    EXPECT_EQ(start["event"].toString(), "start");
    EXPECT_EQ(start["total"].toInteger(), 50000);
    // The current folder is simply put in front. When the temporary folder lies elsewhere, the
    // relative path begins with "../", and these parts are expected to stay in the name, so
    // cleaning up the path in the program would break this comparison.
    const std::string absolute = std::filesystem::current_path().string() + "/" + relative;
    EXPECT_EQ(start["file"].toString().toStdString(), absolute);
    EXPECT_EQ(LastHistoryField(History(m_simulated), "file"), absolute);
    EXPECT_EQ(start["port"].toString(), "parallel");
    // The simulator takes the bytes, not the machine's port: no device is named.
    EXPECT_TRUE(start["device"].isNull()) << process->Output();
    EXPECT_TRUE(start["target"].toString().startsWith("Printer simulator, capture file "));
    EXPECT_EQ(start["target"].toString().toStdString(),
              LastHistoryField(History(m_simulated), "target"));
    const QJsonObject& done = objects.back();
    EXPECT_EQ(done["event"].toString(), "done");
    EXPECT_EQ(done["sent"].toInteger(), 50000);
    // The default of -1 makes a missing or non-numeric duration fail. With the usual default of 0
    // it would pass unnoticed.
    EXPECT_GE(done["duration"].toDouble(-1), 0);
    EXPECT_GT(done["bytesPerSecond"].toDouble(), 0) << process->Output();
    // Holds the highest count so far. Each progress object must report at least as much as the one
    // before, and the last one has to have reached the full 50000 bytes.
    qint64 sent = 0;
    for (const QJsonObject& object : objects) {
        if (object["event"].toString() == "progress") {
            EXPECT_GE(object["sent"].toInteger(), sent);
            sent = object["sent"].toInteger();
        }
    }
    EXPECT_EQ(sent, 50000);
}

// What a script compares with the history: the target --list names for a send is the one the
// send then writes there, whichever port and device choose it.
TEST_F(CommandLineParallelTest, ListAsJsonNamesTheTargetTheSendRecords) {
    const std::string path = WriteImage("t.mot", Image(3000, 31));
    const struct {
        std::vector<std::string> choice;
        std::string device;
    } cases[] = {
        {{}, "/dev/parport0"},
        {{"--device", "/dev/parport1"}, "/dev/parport1"},
        {{"--port", "parallel", "--device", "/dev/parport0"}, "/dev/parport0"},
    };
    // The same choice of port and device is given to the list and to the send, so the two targets
    // have to agree. Without a choice, both have to settle on the first port.
    for (const auto& [choice, device] : cases) {
        std::vector<std::string> list{"--list", "--json"};
        list.insert(list.end(), choice.begin(), choice.end());
        const auto listed = Start(m_ppdev, list);
        EXPECT_EQ(ExitCode(*listed), 0) << listed->Output();
        const std::vector<QJsonObject> objects = JsonObjects(listed->Output());
        ASSERT_EQ(objects.size(), 1u) << listed->Output();
        const QJsonObject send = objects[0]["send"].toObject();
        EXPECT_EQ(send["port"].toString(), "parallel");
        EXPECT_EQ(send["device"].toString().toStdString(), device);
        EXPECT_TRUE(send["canOpen"].toBool()) << listed->Output();

        std::vector<std::string> sendArguments{"--send", path};
        sendArguments.insert(sendArguments.end(), choice.begin(), choice.end());
        const auto sent = Start(m_ppdev, sendArguments);
        EXPECT_EQ(ExitCode(*sent), 0) << sent->Output();
        // The copy is used for all cases and its history gains a line with each, so only the last
        // line belongs to this send.
        EXPECT_EQ(send["target"].toString().toStdString(),
                  LastHistoryField(History(m_ppdev), "target"))
            << listed->Output();
    }
}

// Each port with its device, I/O base and whether it opens now, as objects.
TEST_F(CommandLineParallelTest, ListAsJsonGivesEachPortItsFields) {
    // Has to come before the start, as the list tries each port at the moment it runs. The port
    // then answers with error 16 (EBUSY).
    m_printers[1]->HoldElsewhere();
    const auto process = Start(m_ppdev, {"--list", "--json", "--device", "/dev/parport1"});
    EXPECT_EQ(ExitCode(*process), 0);
    const std::vector<QJsonObject> objects = JsonObjects(process->Output());
    ASSERT_EQ(objects.size(), 1u) << process->Output();
    const QJsonArray printers = objects[0]["printers"].toArray();
    // The loop below indexes the table of expected values by position, so a different number of
    // ports has to stop the test here. The order is part of the check.
    ASSERT_EQ(printers.size(), 2) << process->Output();
    const struct {
        const char* device;
        qint64 base;
        bool canOpen;
    } expected[] = {{"/dev/parport0", 0x378, true}, {"/dev/parport1", 0xbc00, false}};
    for (qsizetype i = 0; i < printers.size(); ++i) {
        const QJsonObject printer = printers[i].toObject();
        EXPECT_EQ(printer["kind"].toString(), "parallel");
        EXPECT_EQ(printer["device"].toString(), expected[i].device);
        EXPECT_EQ(printer["base"].toInteger(), expected[i].base);
        EXPECT_EQ(printer["canOpen"].toBool(), expected[i].canOpen) << process->Output();
    }
    EXPECT_TRUE(printers[1].toObject()["access"].toString().contains("Failed with error 16"));
    const QJsonObject send = objects[0]["send"].toObject();
    // A device named by the user stays the target even when it cannot be opened. The list reports
    // that and does not switch to the free port.
    EXPECT_EQ(send["target"].toString(), "Parallel port /dev/parport1, I/O base 0xbc00");
    EXPECT_FALSE(send["canOpen"].toBool());
    EXPECT_TRUE(send["access"].toString().contains("Failed with error 16")) << process->Output();
    // To learn whether a port opens, the program has to open it. It must have let go of it again,
    // or the list would block the next send.
    EXPECT_FALSE(m_printers[0]->IsClaimed());
}

TEST_F(CommandLineParallelTest, FileThatCannotBeLoadedIsNotSent) {
    const auto process = Start(m_simulated, {"--send", m_files.File("gone.mot"), "--json"});
    EXPECT_EQ(ExitCode(*process), 3);
    // The whole output is parsed as one document. A second object or a line of plain text next to
    // it makes the parsing fail, which gives an empty object and fails the checks below.
    const QJsonObject error =
        QJsonDocument::fromJson(QByteArray::fromStdString(process->Output())).object();
    EXPECT_EQ(error["event"].toString(), "error");
    EXPECT_EQ(error["code"].toInt(), 3);
    EXPECT_TRUE(error["text"].toString().startsWith(
        QString::fromStdString(m_files.File("gone.mot") + ": Failed with error 2: ")))
        << process->Output();
}

TEST_F(CommandLineParallelTest, ListShowsEachPortAndWhetherItOpens) {
    m_printers[1]->HoldElsewhere();
    const auto process = Start(m_ppdev, {"--list"});
    EXPECT_EQ(ExitCode(*process), 0);
    const std::string output = process->Output();
    EXPECT_NE(output.find("/dev/parport0, I/O base 0x378: can be opened"), std::string::npos)
        << output;
    EXPECT_NE(output.find("/dev/parport1, I/O base 0xbc00: cannot be opened (Failed with error 16"),
              std::string::npos)
        << output;
    // With no device named, the send goes to the first port. The line ends right after the state,
    // which the line end in the search makes sure of.
    EXPECT_NE(output.find("\nA send goes to Parallel port /dev/parport0, I/O base 0x378: can be "
                          "opened\n"),
              std::string::npos)
        << output;
    EXPECT_FALSE(m_printers[0]->IsClaimed());
}

// One process per printer, each with its own device and image.
TEST_F(CommandLineParallelTest, TwoPrintersAtOnce) {
    const std::vector<uint8_t> first = Image(4000, 3);
    const std::vector<uint8_t> second = Image(5000, 11);
    // Slows both printers down, so that the two sends have time to overlap: at 20 µs per byte,
    // 4000 bytes take some 80 ms and 5000 bytes some 100 ms.
    for (const auto& printer : m_printers) {
        printer->SetBusyAfterByte(20us);
    }
    const auto one =
        Start(m_ppdev, {"--send", WriteImage("1.mot", first), "--device", "/dev/parport0"});
    const auto two = Start(m_ppdev, {"--send", WriteImage("2.mot", second), "--device",
                                     "/dev/parport1", "--port", "parallel"});
    EXPECT_EQ(ExitCode(*one), 0) << one->Output();
    EXPECT_EQ(ExitCode(*two), 0) << two->Output();
    // The images differ in length and content, so bytes that went to the wrong port would show up
    // in one of these comparisons.
    EXPECT_EQ(m_printers[0]->Received(), first);
    EXPECT_EQ(m_printers[1]->Received(), second);
    EXPECT_FALSE(m_printers[0]->IsClaimed() || m_printers[1]->IsClaimed());
}

TEST_F(CommandLineParallelTest, DeviceTheMachineLacksIsNoPrinter) {
    // The name has the right form, so this is no usage error with code 2. The device is simply not
    // among those found, which is code 4.
    const auto process =
        Start(m_ppdev, {"--send", WriteImage("a.mot", Image(10, 3)), "--device", "/dev/parport7"});
    EXPECT_EQ(ExitCode(*process), 4);
    EXPECT_NE(process->Output().find("/dev/parport7: no printer was found there."),
              std::string::npos)
        << process->Output();
}

// Keys held down: the Ctrl+C that come after the stop was recorded, up to the program's very
// end, change nothing. The simulator takes seconds for this image, so the stop comes first;
// the last of them land in the program's last moments in some runs only, hence a few runs.
TEST_F(CommandLineParallelTest, CtrlCStormEndsAsAStop) {
    const std::string path = WriteImage("storm.mot", Image(2'000'000, 29));
    for (int run = 1; run <= 4; ++run) {
        const auto process = Start(m_simulated, {"--send", path});
        // The signals may start only once the send is under way; earlier ones would test the start
        // of the program instead.
        ASSERT_TRUE(WaitForOutput(*process, "Sending")) << process->Output();
        // A wait of 0 ms only asks whether the program has ended, so signals go out as fast as the
        // loop turns until the very end. The upper limit ends the loop if the program never does,
        // and ExitCode() then has to report it.
        for (int i = 0; i < 100'000 && !process->WaitForExit(0ms); ++i) {
            process->Signal(SIGINT);
        }
        // A program killed by the signal itself, because its handler was gone too early, would not
        // end with code 6.
        EXPECT_EQ(ExitCode(*process), 6) << "run " << run << "\n" << process->Output();
    }
    std::istringstream lines(History(m_simulated));
    int stopped = 0;
    for (std::string line; std::getline(lines, line);) {
        // Adds 1 for each line that records a stop. All four runs use the same copy and so the
        // same history, which has to hold exactly one such line per run: none lost and none
        // written twice.
        stopped += line.find("result=stopped") != std::string::npos;
    }
    EXPECT_EQ(stopped, 4) << History(m_simulated);
}

class CommandLineStopTest : public CommandLineParallelTest {
protected:
    // A send under way on parport0, whose printer then takes nothing more.
    std::unique_ptr<CChildProcess>
    StartStalledSend(const CChildProcess::Environment& changes = {}) {
        // Held busy before the start, so the printer is stalled from the beginning and the send
        // cannot finish before the test acts on it.
        m_printers[0]->HoldBusy(true);
        auto process = Start(m_ppdev, {"--send", WriteImage("s.mot", m_image)}, changes);
        // EXPECT_ and not ASSERT_, which GoogleTest allows only in functions that return void.
        // After a failure here the caller still gets its process and goes on.
        EXPECT_TRUE(PollUntil([&] { return m_printers[0]->IsClaimed(); }, kTimeout))
            << process->Output();
        // The claimed port shows that the device is open, this text that the send has been
        // announced. Tests that signal the process wait for both.
        EXPECT_TRUE(WaitForOutput(*process, "Sending")) << process->Output();
        return process;
    }

    const std::vector<uint8_t> m_image = Image(3000, 17);
};

TEST_F(CommandLineStopTest, SecondProcessOnTheSameDeviceFailsAtOnce) {
    const auto first = StartStalledSend();
    const auto second =
        Start(m_ppdev, {"--send", WriteImage("b.mot", Image(10, 3)), "--device", "/dev/parport0"});
    // Only one process can have the port. The second has to report error 16 and end with code 4,
    // not wait for the first to finish.
    EXPECT_EQ(ExitCode(*second), 4);
    EXPECT_NE(second->Output().find("Parallel port /dev/parport0, I/O base 0x378: Failed with "
                                    "error 16: "),
              std::string::npos)
        << second->Output();
    // The first send would wait on its busy printer without end, so it is stopped here. Its code 6
    // also shows that the second process did not disturb it.
    first->Signal(SIGTERM);
    EXPECT_EQ(ExitCode(*first), 6);
}

TEST_F(CommandLineStopTest, CtrlCOnceWarnsAndGoesOn) {
    const auto process = StartStalledSend();
    process->Signal(SIGINT);
    EXPECT_TRUE(WaitForOutput(*process, "Press Ctrl+C again within 3 seconds"))
        << process->Output();
    // No second signal follows, so once the printer takes data again the send runs to its end, and
    // each byte has to arrive in spite of the warning.
    m_printers[0]->HoldBusy(false);
    EXPECT_EQ(ExitCode(*process), 0) << process->Output();
    EXPECT_EQ(m_printers[0]->Received(), m_image);
}

TEST_F(CommandLineStopTest, CtrlCTwiceStopsAndLetsGoOfThePort) {
    const auto process = StartStalledSend();
    process->Signal(SIGINT);
    // The second signal must wait for the warning. Two SIGINT close together can merge into one
    // while the first is still pending, and the program would then count a single Ctrl+C.
    EXPECT_TRUE(WaitForOutput(*process, "Press Ctrl+C again")) << process->Output();
    process->Signal(SIGINT);
    EXPECT_EQ(ExitCode(*process), 6);
    EXPECT_NE(process->Output().find("the update was stopped"), std::string::npos)
        << process->Output();
    EXPECT_FALSE(m_printers[0]->IsClaimed());
    // Fewer bytes than the image show that the stop cut the send, and that the program did not
    // finish it first and report a stop afterwards.
    EXPECT_LT(m_printers[0]->Received().size(), m_image.size());
    EXPECT_NE(History(m_ppdev).find("result=stopped"), std::string::npos) << History(m_ppdev);
}

// As a script sees it: the printer's status, the warning and the end, each an object.
TEST_F(CommandLineStopTest, JsonTellsStatusWarningAndStop) {
    // Set up by hand because StartStalledSend() has no way to add --json.
    m_printers[0]->HoldBusy(true);
    const auto process = Start(m_ppdev, {"--send", WriteImage("j.mot", m_image), "--json"});
    // The signal waits until the busy state has been reported, so that a status object is sure to
    // be among the lines examined below.
    EXPECT_TRUE(WaitForOutput(*process, R"("busy":true)")) << process->Output();
    process->Signal(SIGINT);
    EXPECT_TRUE(WaitForOutput(*process, R"("event":"warning")")) << process->Output();
    // SIGTERM ends the send without a second Ctrl+C, so the stop does not depend on the time limit
    // of the warning.
    process->Signal(SIGTERM);
    EXPECT_EQ(ExitCode(*process), 6);
    std::istringstream lines(process->Output());
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        // A line that is not a complete JSON object parses to an empty one, so plain text between
        // the objects is caught here.
        EXPECT_FALSE(objects.back().isEmpty()) << line;
    }
    const auto status = std::find_if(objects.begin(), objects.end(), [](const QJsonObject& o) {
        return o["event"].toString() == "status";
    });
    // Stops the test when there is no status object, as the checks that follow read through the
    // iterator.
    ASSERT_NE(status, objects.end()) << process->Output();
    EXPECT_TRUE((*status)["online"].toBool());
    EXPECT_TRUE((*status)["busy"].toBool());
    EXPECT_FALSE((*status)["paperEnd"].toBool());
    EXPECT_FALSE((*status)["error"].toBool());
    // The error has to be the last thing said, and its code has to be the exit code of the
    // process, so a script can use either one.
    EXPECT_EQ(objects.back()["event"].toString(), "error");
    EXPECT_EQ(objects.back()["code"].toInt(), 6);
    EXPECT_TRUE(objects.back()["text"].toString().contains("the update was stopped"));
}

// The duration comes from a clock that no one sets; the start time stays the wall clock's.
TEST_F(CommandLineStopTest, WallClockSetBackDuringASendLeavesTheDurationAlone) {
    const std::string stepFile = m_files.File("clock-set-back");
    // The library that emulates the devices may already be preloaded here. Its entry is kept and
    // the clock library added after it, as replacing it would leave the program without its ports.
    const char* preloaded = std::getenv("LD_PRELOAD");
    m_printers[0]->HoldBusy(true);
    const auto process = Start(
        m_ppdev, {"--send", WriteImage("c.mot", m_image)},
        {{"LD_PRELOAD", std::string(preloaded ? preloaded : "") + ":" STEPPED_BACK_CLOCK_PATH},
         {"STEPPED_BACK_CLOCK_FILE", stepFile}});
    ASSERT_TRUE(WaitForOutput(*process, "Sending")) << process->Output();
    // Makes the file that the clock library was told about. This has to fall between the start of
    // the send, which the text above confirms, and its end, which the busy printer holds back;
    // only then does the step lie inside the measured time.
    std::ofstream(stepFile) << "";
    m_printers[0]->HoldBusy(false);

    EXPECT_EQ(ExitCode(*process), 0) << process->Output();
    const std::string history = History(m_ppdev);
    const size_t duration = history.find(" duration=");
    ASSERT_NE(duration, std::string::npos) << history;
    // The searched text " duration=" is 10 characters long, so this is the first character of the
    // value. A duration taken from the wall clock would be negative and begin with a minus sign.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(history[duration + 10]))) << history;
    EXPECT_EQ(history.find('-', duration), std::string::npos) << history;
}

// The history line of a failed send holds the system's text, as the window's does, in the
// language the command line speaks.
TEST_F(CommandLineStopTest, FailedSendRecordsTheSystemsText) {
    // LANGUAGE is taken out because gettext prefers it to LC_ALL for the choice of translation.
    const auto process = StartStalledSend({{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", std::nullopt}});
    m_printers[0]->Unplug();
    EXPECT_EQ(ExitCode(*process), 5) << process->Output();
    // The history keeps the window's language, so that one failure reads the same in it
    // whichever front end met it.
    const std::string expected = "result=failed error=19 error_text=" +
                                 CUpdateHistory::Quoted(*CSystemErrorText::Lookup(
                                     ENODEV, CSystemErrorText::Language::SimplifiedChinese)) +
                                 " file=";
    // The text is looked up with the same function and quoting that the history uses, so the test
    // does not depend on the wording of the translation. Error 19 is ENODEV.
    EXPECT_NE(History(m_ppdev).find(expected), std::string::npos) << History(m_ppdev);
    // The same failure in the user's language: \xC3\xA4 is the UTF-8 form of the umlaut in the
    // German text.
    EXPECT_NE(process->Output().find("Failed with error 19: Kein passendes Ger\xC3\xA4t gefunden"),
              std::string::npos)
        << process->Output();
}

// A terminal that goes away mid-send (SIGHUP, and every later write to it failing) stops
// nothing: every byte reaches the printer, and the exit code and the history line are those of
// any send that went well.
TEST_F(CommandLineStopTest, TerminalThatGoesAwayStopsNothing) {
    const std::vector<uint8_t> image = Image(20000, 41);
    // At 50 µs per byte the 20000 bytes take about a second, which leaves time to hold the printer
    // again before the image is through.
    m_printers[0]->SetBusyAfterByte(50us);
    m_printers[0]->HoldBusy(true);
    CPseudoTerminal terminal;
    const auto process =
        Start(m_ppdev, {"--send", WriteImage("h.mot", image)}, {}, terminal.Path());
    // The progress goes to the terminal and not to Output(), so the wait has to watch the
    // terminal.
    ASSERT_TRUE(terminal.WaitFor("Sending", kTimeout)) << terminal.Shown() << process->Output();
    // Lets the first bytes through and then stalls the printer again, so that the terminal goes
    // away in the middle of the data and not before or after it. The last of these lines checks
    // that this worked.
    m_printers[0]->HoldBusy(false);
    ASSERT_TRUE(PollUntil([&] { return !m_printers[0]->Received().empty(); }, kTimeout));
    m_printers[0]->HoldBusy(true);
    ASSERT_LT(m_printers[0]->Received().size(), image.size());

    // Closing the terminal makes later writes fail, and the signal is sent separately. Both happen
    // while the printer is stalled, so the rest of the image has to go out after them.
    terminal.HangUp();
    process->Signal(SIGHUP);
    m_printers[0]->HoldBusy(false);

    EXPECT_EQ(ExitCode(*process), 0) << process->Output();
    EXPECT_EQ(m_printers[0]->Received(), image);
    EXPECT_FALSE(m_printers[0]->IsClaimed());
    EXPECT_NE(History(m_ppdev).find("result=sent"), std::string::npos) << History(m_ppdev);
    // The spaces on both sides make it the whole field, so a longer number that begins with the
    // same digits does not match.
    EXPECT_NE(History(m_ppdev).find(" sent=20000 "), std::string::npos) << History(m_ppdev);
}

TEST_F(CommandLineStopTest, SigtermStopsAtOnce) {
    const auto process = StartStalledSend();
    process->Signal(SIGTERM);
    EXPECT_EQ(ExitCode(*process), 6);
    // SIGTERM comes from a system or a script, with no one there to press a key again, so it must
    // not ask for confirmation as Ctrl+C does.
    EXPECT_EQ(process->Output().find("Press Ctrl+C again"), std::string::npos);
    EXPECT_FALSE(m_printers[0]->IsClaimed());
}

} // namespace
