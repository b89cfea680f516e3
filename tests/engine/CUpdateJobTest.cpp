// One update through the engine alone, over the printer simulator and the simulated USB bus:
// how it ends, what the printer took and the history line it leaves.

#include "engine/CUpdateJob.h"
#include "CEngineFixture.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Result = CUpdateHistory::Result;

// The expected history line below spells this out as "size=1000", so the two have to change
// together.
constexpr uint32_t kImageSize = 1000;

class CUpdateJobTest : public CEngineFixture {
protected:
    CUpdateJobTest() {
        m_image.resize(kImageSize);
        // The values wrap from 255 to 0, so byte i is (i + 1) mod 256. Neighbouring bytes differ,
        // and a lost or doubled byte shows when the printer's bytes are compared with the image.
        std::iota(m_image.begin(), m_image.end(), uint8_t{1});
        m_path = m_dir.Write("fw.bin", m_image);
        m_usbPrinter = m_usbBus.AddDevice("usb#vid_04b8&pid_0005#lp0");
        m_usbBus.SetDeviceId(m_usbPrinter, "MFG:Brevix;MDL:KELNOR Sarvik 200;");
        // The cases in which the printer never answers run into these limits, so short ones keep
        // the tests quick.
        m_link->Parallel().SetReadyTimeout(200ms);
        m_link->Usb().SetStallTimeout(200ms);
    }

    // Loads the image, opens the printer of `kind` (or not) and runs the whole update.
    CUpdateJob::Outcome Update(InterfaceKind kind, bool open = true) {
        EXPECT_EQ(m_loaded.Load(m_path), CFirmwareImage::Refusal::None);
        m_link->Choose(kind);
        if (open) {
            EXPECT_TRUE(m_link->OpenWaiting());
        }
        // Begin comes before Run, and the target is read between the two, so that the expected
        // line names the printer as the link knew it before the send.
        m_job.Begin(m_loaded);
        m_target = m_link->Target();
        return m_job.Run(m_loaded.Bytes(), m_loaded.Size());
    }

    // Gives the whole file, or an empty string where it cannot be opened, so a missing history
    // fails the searches made in it.
    std::string History() const {
        std::ifstream file(m_dir.File("state/kelnor-firmware-update/history.log"));
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<uint8_t> m_image;
    std::string m_path;
    size_t m_usbPrinter = 0;
    std::shared_ptr<CPrinterLink> m_link = std::make_shared<CPrinterLink>();
    // Built from the link, so it has to stay declared below m_link: members are made in order of
    // declaration and destroyed in reverse.
    CUpdateJob m_job{*m_link};
    CFirmwareImage m_loaded;
    std::string m_target;
};

// One way an update can end: what is set up beforehand, and the result, error code and byte count
// that must come of it.
struct JobCase {
    const char* name;
    InterfaceKind kind;
    // A plain function pointer, so the cases' lambdas cannot capture anything and get the
    // fixture's objects as arguments. It runs before the port is opened.
    void (*prepare)(CUpdateJobTest& test, CPrinterSimulator& printer, CSimulatedUsbBus& bus,
                    size_t usbPrinter);
    // False leaves the interface chosen but its port closed; Run must then fail with ENODEV and 0
    // bytes.
    bool open;
    Result result;
    int error;
    uint32_t sent;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages,
// not the bytes of the struct.
void PrintTo(const JobCase& job, std::ostream* out) {
    *out << job.name;
}

class CUpdateJobCaseTest : public CUpdateJobTest, public testing::WithParamInterface<JobCase> {};

TEST_P(CUpdateJobCaseTest, EndsAsTheSendDidAndRecordsIt) {
    GetParam().prepare(*this, m_printer, m_usbBus, m_usbPrinter);

    const CUpdateJob::Outcome outcome = Update(GetParam().kind, GetParam().open);

    EXPECT_EQ(outcome.result, GetParam().result);
    EXPECT_EQ(outcome.error, GetParam().error);
    EXPECT_EQ(outcome.bytesSent, GetParam().sent);
    EXPECT_TRUE(outcome.recorded);
    // Each interface has its own simulated printer, so the bytes are fetched from the one this
    // case sends to.
    const std::vector<uint8_t> received = GetParam().kind == InterfaceKind::Usb
                                              ? m_usbBus.Received(m_usbPrinter)
                                              : m_printer.Capture();
    // The count alone is not enough: the printer must hold exactly the first `sent` bytes of the
    // image, in order, and nothing after them.
    EXPECT_EQ(received, std::vector<uint8_t>(m_image.begin(), m_image.begin() + GetParam().sent));
    // Indexed by the enum's number, so the words must stand in the order of Result's values.
    const char* results[] = {"sent", "failed", "stopped"};
    std::string expected = std::string(" result=") + results[static_cast<int>(GetParam().result)];
    // Only a failure carries error fields. The looked-up text is dereferenced unchecked, so a
    // failing case needs an error code that has one.
    if (GetParam().result == Result::Failed) {
        expected += " error=" + std::to_string(GetParam().error) + " error_text=" +
                    CUpdateHistory::Quoted(*CSystemErrorText::Lookup(GetParam().error));
    }
    // The search text starts after the time and stops at "duration=", because those two values
    // differ from run to run.
    expected += " file=" + CUpdateHistory::Quoted(m_path) +
                " size=1000 sha256=" + m_loaded.Inspection().szSha256 +
                " check=not-s-records port=\"" + CInterfaceKind::Name(GetParam().kind) +
                "\" target=" + CUpdateHistory::Quoted(m_target) +
                " sent=" + std::to_string(GetParam().sent) + " duration=";
    EXPECT_NE(History().find(expected), std::string::npos) << History() << "\n" << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CUpdateJobCaseTest,
    testing::Values(JobCase{"ParallelSent", InterfaceKind::Parallel,
                            [](auto&, auto&, auto&, size_t) {}, true, Result::Sent, 0, kImageSize},
                    JobCase{"ParallelPortWriteFails", InterfaceKind::Parallel,
                            [](auto&, CPrinterSimulator& printer, auto&, size_t) {
                                // Three port writes go to a byte, so 400 bytes take 1200 of them.
                                // Write 1201 is the first for byte 401, which leaves 400 as the
                                // count sent.
                                printer.FailSetPortVal(3 * 400 + 1, EIO);
                            },
                            true, Result::Failed, EIO, 400},
                    JobCase{"ParallelPrinterNeverReady", InterfaceKind::Parallel,
                            [](auto&, CPrinterSimulator& printer, auto&, size_t) {
                                // No byte gets through, and the ready timeout set in the fixture
                                // ends the wait with ETIMEDOUT.
                                printer.SetNeverReady(true);
                            },
                            true, Result::Failed, ETIMEDOUT, 0},
                    JobCase{"UsbSent", InterfaceKind::Usb, [](auto&, auto&, auto&, size_t) {}, true,
                            Result::Sent, 0, kImageSize},
                    JobCase{"UsbTransferFails", InterfaceKind::Usb,
                            [](auto&, auto&, CSimulatedUsbBus& bus, size_t printer) {
                                // The third transfer fails, so the 128 bytes counted are those of
                                // the two before it.
                                bus.FailTransfer(printer, 3);
                            },
                            true, Result::Failed, EIO, 128},
                    JobCase{"PortNotOpen", InterfaceKind::Usb, [](auto&, auto&, auto&, size_t) {},
                            false, Result::Failed, ENODEV, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The history says what the image check decided: a damaged image is only ever sent when the
// person said to send it all the same.
TEST_F(CUpdateJobTest, TheHistorySaysWhatTheCheckDecided) {
    // The second record's bytes 05, 00, 10, AB and CD add up to 18D hex; the complement of the low
    // byte 8D is 72. Lower-case digits leave that sum right and earn only a note, while 73 makes
    // the record damaged.
    const struct {
        const char* records;
        const char* check;
    } cases[] = {
        {"S00600004844521B\nS1050010ABCD72\nS9030000FC\n", " check=clean port="},
        {"S00600004844521B\nS1050010abcd72\nS9030000FC\n", " check=notes check_text=\"line 2: "},
        {"S00600004844521B\nS1050010ABCD73\nS9030000FC\n",
         " check=damaged-sent-anyway check_text=\"line 2: checksum is 73"},
    };
    for (const auto& c : cases) {
        m_path = m_dir.Write("fw.mot", c.records);
        Update(InterfaceKind::Parallel);
        const std::string history = History();
        // The rounds share one history file, which grows by a line each time, so only the text
        // from the last "time=" on belongs to this round.
        const std::string last = history.substr(history.rfind("time="));
        EXPECT_NE(last.find(c.check), std::string::npos) << last;
    }
}

// A stop from another thread ends a send that waits on the printer, and the update counts as
// stopped, not failed.
TEST_F(CUpdateJobTest, StopFromAnotherThreadEndsTheSendAsStopped) {
    // Without a completion delay the transfer stays pending, so the send is still waiting when the
    // stop arrives.
    m_usbBus.SetCompletionDelay(m_usbPrinter, std::nullopt);
    std::thread stopper([this] {
        // Stop is held back until a write has reached the bus, so that it meets a send under way
        // and not one yet to begin.
        while (m_usbBus.WriteSizes(m_usbPrinter).empty()) {
            std::this_thread::sleep_for(1ms);
        }
        m_job.Stop();
    });

    const CUpdateJob::Outcome outcome = Update(InterfaceKind::Usb);
    stopper.join();

    EXPECT_EQ(outcome.result, Result::Stopped);
    // The write was handed to the bus but never completed, so none of its bytes count as sent.
    EXPECT_EQ(outcome.bytesSent, 0u);
    // "file=" follows the result directly, which shows that a stopped update gets no error fields.
    EXPECT_NE(History().find(" result=stopped file="), std::string::npos) << History();
}

// The same ECANCELED without a stop asked for is no stop: it fails.
TEST_F(CUpdateJobTest, CancelledWithoutAStopIsAFailure) {
    // The cancel goes to the USB device past the job, so the send ends with ECANCELED while
    // m_job.Stop() was never called. It is set before Update and has to survive the choosing and
    // opening there.
    m_link->Usb().CancelSends();

    const CUpdateJob::Outcome outcome = Update(InterfaceKind::Usb);

    EXPECT_EQ(outcome.result, Result::Failed);
    EXPECT_EQ(outcome.error, ECANCELED);
}

TEST_F(CUpdateJobTest, AHistoryThatCannotBeWrittenLeavesTheUpdateAsItIs) {
    // A plain file named "state" makes it impossible to create folders below that path. The
    // temporary stream closes at the end of the statement, before the update starts.
    std::ofstream(m_dir.File("state")) << "a file where the folder would be";

    const CUpdateJob::Outcome outcome = Update(InterfaceKind::Parallel);

    // Failing to record is reported in `recorded` alone; the result stays Sent and the printer has
    // the whole image.
    EXPECT_EQ(outcome.result, Result::Sent);
    EXPECT_FALSE(outcome.recorded);
    EXPECT_EQ(m_printer.Capture(), m_image);
}

} // namespace
