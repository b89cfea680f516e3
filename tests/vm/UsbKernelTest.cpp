// The USB port, as the window runs it, against the kernel's own printer driver: usblp on a
// dummy USB controller serves a printer written on FunctionFS. Runs inside the kernel test
// bed's machine (run-testbed.sh), as root, the only user of the printer.

#include "CKernelPrinterTest.h"
#include "platform/CLastError.h"
#include "ports/CUsbPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr auto kStallLimit = 2s;
// How long a send may go on after the stall limit, or after the cable is pulled.
constexpr auto kStallLateness = 1s;
constexpr auto kUnplugLimit = 1s;

Bytes Image(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes image(size);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(generator());
    }
    return image;
}

size_t FirstDifference(const Bytes& received, const Bytes& sent) {
    const auto [inReceived, inSent] =
        std::mismatch(received.begin(), received.end(), sent.begin(), sent.end());
    return static_cast<size_t>(inReceived - received.begin());
}

testing::AssertionResult ReceivedExactly(const Bytes& received, const Bytes& sent) {
    if (received == sent) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "the printer received " << received.size() << " of " << sent.size()
           << " bytes, the same up to offset " << FirstDifference(received, sent);
}

// What a send that failed may leave: the start of the image, nothing out of order or lost
// in between.
testing::AssertionResult ReceivedAStartOf(const Bytes& received, const Bytes& sent) {
    if (received.size() < sent.size() && FirstDifference(received, sent) == received.size()) {
        return testing::AssertionSuccess() << "received the first " << received.size() << " bytes";
    }
    return testing::AssertionFailure()
           << "the printer received " << received.size() << " of " << sent.size()
           << " bytes, the same as the image's start only up to offset "
           << FirstDifference(received, sent);
}

long long Milliseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

unsigned PercentOf(size_t part, size_t whole) {
    return static_cast<unsigned>(part * 100 / whole);
}

struct SendOutcome {
    int32_t result = -1;
    int error = 0;
    unsigned progress = 0;
    Clock::time_point ended;
};

class KernelUsbPortTest : public CKernelPrinterTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CKernelPrinterTest::SetUp());
        ASSERT_EQ(m_port.Open(), 1) << "the port found no printer";
    }

    SendOutcome Send(const Bytes& image) {
        SendOutcome outcome;
        outcome.result = m_port.Send(image.data(), static_cast<uint32_t>(image.size()));
        outcome.ended = Clock::now();
        outcome.error = outcome.result ? 0 : CLastError::Get();
        outcome.progress = m_port.GetProgress();
        return outcome;
    }

    // What the owner does after a failed send: closes the port and finds the printer again.
    void FindAgain() {
        m_port.Close();
        ASSERT_TRUE(m_printer.TakeData());
        ASSERT_TRUE(m_printer.ClearRecord());
        ASSERT_EQ(m_port.Open(), 1) << "the port did not find the printer again";
    }

    // The image alone arrives, whole: nothing left over from an earlier send comes first.
    void ExpectDelivered(const Bytes& image) {
        const SendOutcome outcome = Send(image);
        EXPECT_EQ(outcome.result, 1) << std::strerror(outcome.error);
        EXPECT_EQ(outcome.progress, 100u);
        EXPECT_TRUE(ReceivedExactly(m_printer.Received(image.size()), image));
    }

    CUsbPort m_port{&GUID_DEVINTERFACE_USBPRINT};
};

class KernelUsbDeliveryTest : public KernelUsbPortTest,
                              public testing::WithParamInterface<size_t> {};

// Sizes around the 64-byte chunk, and images of many chunks.
TEST_P(KernelUsbDeliveryTest, PrinterReceivesEveryByteInOrder) {
    ExpectDelivered(Image(GetParam(), static_cast<uint32_t>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelUsbDeliveryTest,
                         testing::Values(1, 63, 64, 65, 130, 65'537, 300'001));

class KernelUsbStatusTest : public KernelUsbPortTest,
                            public testing::WithParamInterface<uint8_t> {};

TEST_P(KernelUsbStatusTest, ReadStatusGivesThePrintersStatusByte) {
    ASSERT_TRUE(m_printer.SetStatus(GetParam()));
    uint8_t status = 0;
    ASSERT_EQ(m_port.ReadStatus(status), 1) << std::strerror(CLastError::Get());
    EXPECT_EQ(status, GetParam());
}

// Ready; busy; paper out; error; every bit, and none. The high bit set shows that the
// status reaches the caller as a byte, whatever the driver widens it to.
INSTANTIATE_TEST_SUITE_P(StatusBytes, KernelUsbStatusTest,
                         testing::Values(0x98, 0x18, 0xB8, 0x90, 0xFF, 0x00));

TEST_F(KernelUsbPortTest, PortCannotOpenAPrinterAnotherProgramHolds) {
    m_port.Close();
    const auto node = CGadgetConnection::PrinterNode();
    ASSERT_TRUE(node);
    const int other = open(node->c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    EXPECT_EQ(m_port.Open(), 0);
    EXPECT_EQ(CLastError::Get(), EBUSY) << std::strerror(CLastError::Get());
    close(other);
    EXPECT_EQ(m_port.Open(), 1);
}

TEST_F(KernelUsbPortTest, AnotherProgramCannotOpenThePrinterThePortHolds) {
    const auto node = CGadgetConnection::PrinterNode();
    ASSERT_TRUE(node);
    const int other = open(node->c_str(), O_RDWR | O_CLOEXEC);
    const int error = errno;
    EXPECT_EQ(other, -1);
    EXPECT_EQ(error, EBUSY) << std::strerror(error);
    if (other >= 0) {
        close(other);
    }
}

// The first transfer waits for the printer until the stall limit ends the send; closing the
// port cancels it, so the next send delivers its own image alone.
TEST_F(KernelUsbPortTest, PrinterThatTakesNothingEndsTheSendAtTheStallLimit) {
    ASSERT_TRUE(m_printer.TakeNothing());
    m_port.SetStallTimeout(kStallLimit);
    const auto started = Clock::now();
    const SendOutcome outcome = Send(Image(4096, 1));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.error, ETIMEDOUT) << std::strerror(outcome.error);
    EXPECT_GE(outcome.ended - started, kStallLimit);
    EXPECT_LT(outcome.ended - started, kStallLimit + kStallLateness);
    EXPECT_EQ(outcome.progress, 0u) << "the printer took nothing";
    FindAgain();
    ExpectDelivered(Image(1000, 2));
}

class KernelUsbUnplugTest : public KernelUsbPortTest, public testing::WithParamInterface<bool> {
protected:
    bool PrinterTakesData() const { return GetParam(); }

    // Until the printer has taken some of the image, or has left the first transfer waiting
    // for a while.
    void AwaitSendUnderWay() const {
        if (!PrinterTakesData()) {
            std::this_thread::sleep_for(1s);
            return;
        }
        const auto giveUp = Clock::now() + 10s;
        while (m_port.GetProgress() < 5 && Clock::now() < giveUp) {
            std::this_thread::sleep_for(10ms);
        }
    }
};

// The cable is pulled while the port sends to a printer that takes data, or to one that
// has stopped taking it; the send ends within a second with the system's error.
TEST_P(KernelUsbUnplugTest, UnplugEndsTheSendWithTheSystemsError) {
    if (!PrinterTakesData()) {
        ASSERT_TRUE(m_printer.TakeNothing());
    }
    const Bytes image = Image(1 << 20, 3);
    SendOutcome outcome;
    std::jthread sender([&] { outcome = Send(image); });
    AwaitSendUnderWay();
    const auto unplugged = Clock::now();
    ASSERT_TRUE(m_gadget.Unplug());
    sender.join();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_THAT(outcome.error, testing::AnyOf(EIO, ENODEV)) << std::strerror(outcome.error);
    EXPECT_LT(outcome.ended - unplugged, kUnplugLimit);
    EXPECT_LT(outcome.progress, 100u);
    std::printf("the send ended %lld ms after the unplug: %s\n",
                Milliseconds(outcome.ended - unplugged), std::strerror(outcome.error));
}

INSTANTIATE_TEST_SUITE_P(PrinterTakesData, KernelUsbUnplugTest, testing::Bool());

// The port still holds the unplugged printer, as the window does until its status reads
// fail; usblp serves the printer again under the first free number.
TEST_F(KernelUsbPortTest, PrinterPluggedInAgainIsFoundAgain) {
    ASSERT_TRUE(m_gadget.Unplug());
    uint8_t status = 0;
    EXPECT_EQ(m_port.ReadStatus(status), 0);
    ASSERT_TRUE(m_gadget.Plug());
    FindAgain();
    EXPECT_EQ(m_port.ReadStatus(status), 1);
    ExpectDelivered(Image(10'000, 4));
}

// The printer fails one transfer and takes data again at once. The send fails with the
// system's error, the percentage shows what the printer took, and the update tried again
// delivers the whole image.
TEST_F(KernelUsbPortTest, TransferThatFailsOnceFailsTheSend) {
    const Bytes image = Image(200'000, 5);
    ASSERT_TRUE(m_printer.HaltOnceAfter(20'000));
    const SendOutcome outcome = Send(image);
    const Bytes received = m_printer.Received(image.size());
    EXPECT_EQ(outcome.result, 0) << "the send reported success at " << outcome.progress
                                 << "% while the printer received " << received.size() << " of "
                                 << image.size() << " bytes";
    EXPECT_EQ(outcome.error, EIO) << std::strerror(outcome.error);
    EXPECT_EQ(outcome.progress, PercentOf(received.size(), image.size()));
    EXPECT_TRUE(ReceivedAStartOf(received, image));
    FindAgain();
    ExpectDelivered(image);
}

} // namespace
