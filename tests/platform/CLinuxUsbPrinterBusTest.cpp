/*
 * Drives the Linux printer bus, and the USB port on top of it, against a test bed that plays the
 * printers, their nodes and the kernel driver's transfers. The first tests use the bus directly:
 * listing, device ids, opening, writing, status and unplugging. The later ones send through
 * CUsbPort and compare what the printer received, how the writes were divided and which error
 * remained. Tests with a waiting write run the send in a second thread and wait until the test bed
 * reports it before they interfere.
 */
#include "platform/CLinuxUsbPrinterBus.h"
#include "CUsbPrinterTestbed.h"
#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"
#include "ports/CUsbPort.h"

#include <cerrno>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <numeric>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

class CLinuxUsbPrinterBusTest : public testing::Test {
protected:
    Paths List() { return m_bus.ListDevicePaths(GUID_DEVINTERFACE_USBPRINT); }

    // Opens the only printer listed.
    int OpenOnly() {
        const Paths paths = List();
        EXPECT_EQ(paths.size(), 1u);
        // Gives the same -1 as a failed open when nothing is listed, so a test can go on without a
        // path.
        return paths.empty() ? -1 : m_bus.Open(paths.front());
    }

    // Declared first, so it is built before the bus, and before the port of the derived fixture,
    // and is destroyed after them.
    CUsbPrinterTestbed m_testbed;
    CLinuxUsbPrinterBus m_bus;
};

TEST_F(CLinuxUsbPrinterBusTest, PrintersComeInTheOrderOfTheirNumbersWithTheirOwnIds) {
    m_testbed.AddPrinter(10, "04b8", "0005");
    m_testbed.AddPrinter(2, "04B8", "0202");
    m_testbed.AddPrinterBehindHub(1, "03f0", "1234");
    m_testbed.AddOtherUsbmiscDevice("hiddev0");

    // The order is by number: sorted as text, lp10 would come before lp2. The ids keep the letter
    // case they were given in, and the node that is not a printer is left out.
    EXPECT_EQ(List(), (Paths{"usb#vid_03f0&pid_1234#lp1", "usb#vid_04B8&pid_0202#lp2",
                             "usb#vid_04b8&pid_0005#lp10"}));
}

TEST_F(CLinuxUsbPrinterBusTest, NoPrinterMeansNoDevice) {
    EXPECT_EQ(List(), Paths{});
}

TEST_F(CLinuxUsbPrinterBusTest, OtherInterfaceClassesHaveNoDevices) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    const GUID otherClass{
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

    // A printer is attached, so the empty list comes from the class that was asked for.
    EXPECT_EQ(m_bus.ListDevicePaths(otherClass), Paths{});
}

// The printers as a command line lists them: maker and model from the id that usblp read.
TEST_F(CLinuxUsbPrinterBusTest, TargetsNameEachPrinterByItsDeviceIdIdsAndNode) {
    m_testbed.AddPrinter(0, "04b8", "0202");
    m_testbed.SetDeviceId(0, "MFG:Kelnor;CMD:ESC;MDL:K-200 Plus;CLS:PRINTER;");
    m_testbed.AddPrinterBehindHub(3, "03f0", "1234");
    m_testbed.SetDeviceId(3, "manufacturer: Brevix ;model:BX 9;");
    m_testbed.AddPrinter(5, "1a86", "7584");

    // The first id uses short tags and the second full names with blanks around the values; both
    // must give maker and model. The third printer has no id set and falls back to a general name.
    std::vector<std::string> lines;
    for (const auto& printer : CPrinterTargets::ListUsbPrinters()) {
        lines.push_back(printer.szDescription);
    }
    EXPECT_EQ(lines, (Paths{"Kelnor K-200 Plus, USB 04b8:0202, lp0 (/dev/usb/lp0)",
                            "Brevix BX 9, USB 03f0:1234, lp3 (/dev/usb/lp3)",
                            "USB printer 1a86:7584, lp5 (/dev/usb/lp5)"}));
    // The ids match the first printer but no lp7 exists, so the node decides and the answer is
    // empty.
    EXPECT_EQ(m_bus.ReadDeviceId("usb#vid_04b8&pid_0202#lp7"), "");
}

struct NumberCase {
    const char* name;
    std::optional<unsigned> number;
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << '"' << c.name << '"';
}

class PrinterNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(PrinterNumberTest, ReadsOnlyLpAndDigits) {
    EXPECT_EQ(CLinuxUsbPrinterBus::PrinterNumber(GetParam().name), GetParam().number)
        << GetParam().name;
}

// A sign is refused although the usual number parsers accept one, and lp99999999999 is refused
// because it does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    CLinuxUsbPrinterBus, PrinterNumberTest,
    testing::Values(NumberCase{"lp0", 0u}, NumberCase{"lp10", 10u}, NumberCase{"lp", std::nullopt},
                    NumberCase{"lpx", std::nullopt}, NumberCase{"lp+1", std::nullopt},
                    NumberCase{"lp-1", std::nullopt}, NumberCase{"lp1a", std::nullopt},
                    NumberCase{"lp99999999999", std::nullopt}, NumberCase{"hiddev0", std::nullopt},
                    NumberCase{"..", std::nullopt}));

TEST_F(CLinuxUsbPrinterBusTest, AWriteReachesThePrinterAndCompletes) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    const int handle = OpenOnly();
    ASSERT_GE(handle, 0);
    // The zero byte in the middle shows that the data is not treated as text that ends there.
    const std::vector<uint8_t> bytes = {'S', '2', 0x00, 0xFF, '\n'};

    EXPECT_EQ(m_bus.Write(handle, bytes.data(), bytes.size()), 5);
    EXPECT_EQ(m_testbed.Received(0), bytes);
    m_bus.Close(handle);
}

// The driver hands the status byte back sign-extended in an int.
TEST_F(CLinuxUsbPrinterBusTest, StatusByteIsTheLowByteOfTheInt) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // As a signed byte 0x98 is -104, which becomes 0xFFFFFF98 in an int; only the low byte is the
    // status.
    m_testbed.SetStatusValue(0, static_cast<int8_t>(0x98));
    const int handle = OpenOnly();
    uint8_t status = 0;

    EXPECT_EQ(m_bus.ReadStatus(handle, status), 1);
    EXPECT_EQ(status, 0x98);
    EXPECT_EQ(m_testbed.Requests(0), std::vector<unsigned long>{LPGETSTATUS});
    m_bus.Close(handle);
}

TEST_F(CLinuxUsbPrinterBusTest, AFailedStatusRequestGivesNoReply) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.SetStatusError(0, EIO);
    const int handle = OpenOnly();
    uint8_t status = 0;

    EXPECT_EQ(m_bus.ReadStatus(handle, status), 0);
    EXPECT_EQ(CLastError::Get(), EIO);
    m_bus.Close(handle);
}

struct OpenFailureCase {
    const char* name;
    // The step that makes the printer unavailable, called with the printer's number after it was
    // added.
    void (CUsbPrinterTestbed::*shutOut)(unsigned);
    int error;
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class OpenFailureTest : public CLinuxUsbPrinterBusTest,
                        public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, ThePrinterCannotBeOpened) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    (m_testbed.*GetParam().shutOut)(0);

    // OpenOnly also expects one listed printer, so the printer must stay visible while opening it
    // fails.
    EXPECT_EQ(OpenOnly(), -1);
    EXPECT_EQ(CLastError::Get(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    CLinuxUsbPrinterBus, OpenFailureTest,
    testing::Values(OpenFailureCase{"HeldByAnotherProgram", &CUsbPrinterTestbed::HoldElsewhere,
                                    EBUSY},
                    OpenFailureCase{"UserOutsideGroupLp", &CUsbPrinterTestbed::DenyAccess, EACCES}),
    [](const testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

TEST_F(CLinuxUsbPrinterBusTest, OnlyPrinterNodesAreOpened) {
    // The part after the last hash is not lp and digits, so it must not be used as a path that
    // leads out of the printer folder.
    EXPECT_EQ(m_bus.Open("usb#vid_04b8&pid_0005#../../etc/passwd"), -1);
    EXPECT_EQ(CLastError::Get(), ENOENT);
}

// usblp takes the rest of the write after a failed transfer only when some bytes were
// taken before it: then the count says so, and the failure is not reported.
TEST_F(CLinuxUsbPrinterBusTest, AFailedTransferEndsTheWriteWithEioOrWithWhatWasTaken) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // Transfers are counted from 1 across writes. The first write fails on transfer 1 with nothing
    // taken and gives -1. The second gets 16 bytes through on each of transfers 2 and 3 and fails
    // on transfer 4, so it gives 32.
    m_testbed.SetMostPerTransfer(0, 16);
    m_testbed.FailTransfer(0, 1);
    m_testbed.FailTransfer(0, 4);
    const int handle = OpenOnly();
    std::vector<uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});

    EXPECT_EQ(m_bus.Write(handle, bytes.data(), 64), -1);
    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(m_bus.Write(handle, bytes.data(), 64), 32);
    EXPECT_EQ(m_testbed.Received(0), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32));
    m_bus.Close(handle);
}

TEST_F(CLinuxUsbPrinterBusTest, AnUnpluggedPrinterIsGoneForWhatWasOpenedOnIt) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    const int handle = OpenOnly();
    m_testbed.Unplug(0);
    const uint8_t byte = 0x55;
    uint8_t status = 0;

    EXPECT_EQ(m_bus.Write(handle, &byte, 1), -1);
    EXPECT_EQ(CLastError::Get(), ENODEV);
    EXPECT_EQ(m_bus.ReadStatus(handle, status), 0);
    EXPECT_EQ(CLastError::Get(), ENODEV);
    EXPECT_EQ(List(), Paths{});
    // The handle outlives the printer and still has to be closed.
    m_bus.Close(handle);
}

// Byte i is i modulo 256, so lost, repeated or swapped pieces show up in a comparison.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// The port over the machine's own bus, which here is the test bed.
class UsbPortOnLinuxTest : public CLinuxUsbPrinterBusTest {
protected:
    // The test bed learns of a close a moment after it was made.
    bool NodeClosed() const {
        // Waits in steps of a millisecond, at most 5000 of them, so a node that is never closed
        // fails the test instead of hanging it.
        for (int tries = 0; tries < 5000 && m_testbed.OpenClients(0) != 0; ++tries) {
            std::this_thread::sleep_for(1ms);
        }
        return m_testbed.OpenClients(0) == 0;
    }

    CUsbPort m_port{&GUID_DEVINTERFACE_USBPRINT};
};

TEST_F(UsbPortOnLinuxTest, ShortTransfersAreContinuedAndTheFileArrivesWhole) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.SetMostPerTransfer(0, 24);
    const std::vector<uint8_t> bytes = Counting(130);
    ASSERT_EQ(m_port.Open(), 1);

    EXPECT_EQ(m_port.Send(bytes.data(), 130), 1);

    EXPECT_EQ(m_testbed.Received(0), bytes);
    // The port sends 130 bytes in chunks of 64, 64 and 2. At 24 bytes per transfer, each full
    // chunk goes out as 24, 24 and 16.
    EXPECT_EQ(m_testbed.TransferSizes(0), (std::vector<size_t>{24, 24, 16, 24, 24, 16, 2}));
    EXPECT_EQ(m_testbed.WriteSizes(0), (std::vector<size_t>{64, 64, 2}));
}

// A write cut short by a failed transfer is continued with the rest of its chunk.
TEST_F(UsbPortOnLinuxTest, AWriteCutShortIsContinued) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.SetMostPerTransfer(0, 24);
    m_testbed.FailTransfer(0, 2);
    const std::vector<uint8_t> bytes = Counting(64);
    ASSERT_EQ(m_port.Open(), 1);

    EXPECT_EQ(m_port.Send(bytes.data(), 64), 1);

    // Transfer 1 takes 24 bytes and transfer 2 fails, so the first write gives 24. The second
    // write carries the other 40 of the 64.
    EXPECT_EQ(m_testbed.WriteSizes(0), (std::vector<size_t>{64, 40}));
    EXPECT_EQ(m_testbed.Received(0), bytes);
}

// Accepted, then failed: EIO, and the percentage counts what the printer took. A write
// that returned before its transfer ended would have counted the whole file.
TEST_F(UsbPortOnLinuxTest, ATransferThatFailsEndsTheSendWithWhatWasTaken) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.FailTransfer(0, 3);
    const std::vector<uint8_t> bytes = Counting(1000);
    ASSERT_EQ(m_port.Open(), 1);

    EXPECT_EQ(m_port.Send(bytes.data(), 1000), 0);

    EXPECT_EQ(CLastError::Get(), EIO);
    // Two chunks of 64 arrived before transfer 3 failed: 128 of 1000 bytes is 12.8 percent, cut to
    // 12.
    EXPECT_EQ(m_port.GetProgress(), 12);
    EXPECT_EQ(m_testbed.Received(0), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 128));
    EXPECT_TRUE(NodeClosed()) << "the device stays open after the failure";
}

// The printer takes nothing; `stop` ends the waiting write. The transfer it leaves running
// is cancelled by the close, so it never reaches the printer once it takes data again,
// and a new send delivers only its own bytes. Had the node stayed open, that transfer
// would go out first.
class StoppedOnLinuxTest : public UsbPortOnLinuxTest {
protected:
    void SendStopAndSendAgain(const std::function<void()>& stop, int expectedError) {
        m_testbed.AddPrinter(0, "04b8", "0005");
        m_testbed.TakeData(0, false);
        ASSERT_EQ(m_port.Open(), 1);
        const std::vector<uint8_t> old = Counting(100);
        // The send blocks while the printer takes nothing, so it needs its own thread. The error
        // is read in that thread too, straight after the send.
        auto send = std::async(std::launch::async, [&] {
            const int32_t result = m_port.Send(old.data(), 100);
            return std::pair(result, CLastError::Get());
        });
        // Stopping before the write is waiting would test a send that has not reached the printer
        // yet.
        while (m_testbed.WritesWaiting(0) == 0) {
            std::this_thread::sleep_for(1ms);
        }
        stop();
        EXPECT_EQ(send.get(), std::pair(0, expectedError));
        // The node must be closed before the printer takes data again, or the old transfer could
        // still be delivered.
        ASSERT_TRUE(NodeClosed());
        m_testbed.TakeData(0, true);
        EXPECT_TRUE(m_testbed.Received(0).empty());

        // A cancel holds for every later send of its port.
        CUsbPort again(&GUID_DEVINTERFACE_USBPRINT);
        const std::vector<uint8_t> fresh = Counting(70);
        ASSERT_EQ(again.Open(), 1);
        EXPECT_EQ(again.Send(fresh.data(), 70), 1);
        EXPECT_EQ(m_testbed.Received(0), fresh);
    }
};

TEST_F(StoppedOnLinuxTest, ByACancel) {
    SendStopAndSendAgain([&] { m_port.CancelSends(); }, ECANCELED);
}

TEST_F(StoppedOnLinuxTest, ByTheStallTimeOut) {
    // Set before the send begins; the stop is then left empty, because the time without progress
    // ends the send by itself.
    m_port.SetStallTimeout(300ms);
    SendStopAndSendAgain([] {}, ETIMEDOUT);
}

TEST_F(UsbPortOnLinuxTest, UnpluggedUnderAWaitingWriteEndsTheSendWithEio) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    m_testbed.TakeData(0, false);
    ASSERT_EQ(m_port.Open(), 1);
    const std::vector<uint8_t> bytes = Counting(100);
    auto send = std::async(std::launch::async, [&] {
        const int32_t result = m_port.Send(bytes.data(), 100);
        return std::pair(result, CLastError::Get());
    });
    while (m_testbed.WritesWaiting(0) == 0) {
        std::this_thread::sleep_for(1ms);
    }

    m_testbed.Unplug(0);

    // A write already waiting when the printer goes ends with EIO, while one begun after the
    // unplugging gets ENODEV.
    EXPECT_EQ(send.get(), std::pair(0, EIO));
    EXPECT_EQ(m_port.GetProgress(), 0);
}

TEST_F(UsbPortOnLinuxTest, TheLastPrinterFoundIsUsedWhenFree) {
    m_testbed.AddPrinter(0, "04b8", "0101");
    m_testbed.AddPrinter(1, "04b8", "0102");
    // Makes sure that the last printer is not chosen for being a preferred device, so that its
    // place in the list decides.
    ASSERT_FALSE(CUsbPort::IsPreferredDevice(List().back()));
    m_testbed.HoldElsewhere(1);

    // Printer 0 is free, but the port settles on the last one, which is held, and does not fall
    // back.
    EXPECT_EQ(m_port.Open(), 0);
}

TEST_F(UsbPortOnLinuxTest, StatusReachesTheLamps) {
    m_testbed.AddPrinter(0, "04b8", "0005");
    // As a signed byte 0xB8 is negative (-72), so the value must come through both the bus and the
    // port without its sign extension.
    m_testbed.SetStatusValue(0, static_cast<int8_t>(0xB8));
    ASSERT_EQ(m_port.Open(), 1);
    uint8_t status = 0;

    EXPECT_EQ(m_port.ReadStatus(status), 1);
    EXPECT_EQ(status, 0xB8);
}

} // namespace
