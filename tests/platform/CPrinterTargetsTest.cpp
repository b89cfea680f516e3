/*
 * Runs the listing, describing and choosing of printer targets against made-up hardware. Each test
 * writes entries into a temporary parport folder or adds devices to a simulated USB bus, then
 * compares the descriptions that come back. The folder override is static state in CPlatformPaths,
 * so the fixture sets it before a test and clears it afterwards. The device ID cases at the end
 * need no fixture and pass their text straight to the parser.
 */
#include "platform/CPrinterTargets.h"

#include "CSimulatedUsbBus.h"
#include "CTempDir.h"
#include "platform/CPlatformPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

class CPrinterTargetsTest : public testing::Test {
protected:
    // Members are built before this body runs and destroyed after the destructor's body, so the
    // override never names a folder that is already gone.
    CPrinterTargetsTest() { CPlatformPaths::OverrideParportFolder(m_parport.Path().string()); }
    ~CPrinterTargetsTest() override { CPlatformPaths::OverrideParportFolder(std::nullopt); }

    // The parport driver's entry for a port: its bases in decimal, as the driver writes them.
    void AddParport(const std::string& entry, const std::string& baseAddr) {
        std::filesystem::create_directory(m_parport.Path() / entry);
        m_parport.Write(entry + "/base-addr", baseAddr);
    }

    static Lines Descriptions(const std::vector<CPrinterTargets::ParallelPort>& ports) {
        Lines lines;
        for (const auto& port : ports) {
            lines.push_back(port.szDescription);
        }
        return lines;
    }

    CTempDir m_parport;
    CSimulatedUsbBus m_usbBus;
};

TEST_F(CPrinterTargetsTest, ParallelPortsComeInNumberOrderWithTheirFirstBase) {
    // Created out of order on purpose: sorted as text, parport10 would come before parport2. Only
    // the first base counts, so "632\t1656" gives 0x278.
    AddParport("parport10", "53248\t53256\n");
    AddParport("parport1", "632\t1656\n");
    AddParport("parport2", "888\t1912\n");
    // Entries without a port number, "default" and "parportx", are left out, while parport3 has a
    // number and stays listed with its base unknown.
    AddParport("default", "");
    AddParport("parport3", "not a number\n");
    AddParport("parportx", "956\n");

    EXPECT_EQ(Descriptions(CPrinterTargets::ListParallelPorts()),
              (Lines{"/dev/parport1, I/O base 0x278", "/dev/parport2, I/O base 0x378",
                     "/dev/parport3, I/O base unknown", "/dev/parport10, I/O base 0xd000"}));
}

// As the ppdev library chooses: the port at the base, else the lowest-numbered one.
TEST_F(CPrinterTargetsTest, TheParallelTargetIsThePortTheLibraryTakes) {
    EXPECT_EQ(CPrinterTargets::DescribeParallelTarget(0x378),
              "Parallel port at I/O base 0x378 (the machine shows no parallel port)");

    // Neither port is at 0x378 (888), so the lower number wins, and its base 53248 is shown as
    // 0xd000.
    AddParport("parport4", "53248 53256\n");
    AddParport("parport7", "49152\n");
    EXPECT_EQ(CPrinterTargets::DescribeParallelTarget(0x378),
              "Parallel port /dev/parport4, I/O base 0xd000");

    // Two ports now share the wanted base. Matching it beats the lower number of parport4, and
    // between the two matches 8 comes before 9.
    AddParport("parport9", "888\n");
    AddParport("parport8", "888\n");
    EXPECT_EQ(CPrinterTargets::DescribeParallelTarget(0x378),
              "Parallel port /dev/parport8, I/O base 0x378");
    EXPECT_EQ(CPrinterTargets::ParallelPortFor(0x378)->szDevice, "/dev/parport8");
}

TEST_F(CPrinterTargetsTest, UsbPrintersCarryWhatTheBusKnows) {
    const size_t kelnor = m_usbBus.AddDevice("usb#vid_04b8&pid_0202#lp2");
    m_usbBus.SetDeviceId(kelnor, "MFG:Kelnor;MDL:K-200;CLS:PRINTER;");
    // No device ID is set here, so the description falls back to the numbers, with 1A86 shown in
    // lower case.
    m_usbBus.AddDevice("usb#vid_1A86&pid_7584#lp0");

    const auto printers = CPrinterTargets::ListUsbPrinters();
    // Must stop the test on failure, as the lines below index both elements.
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].szDevicePath, "usb#vid_04b8&pid_0202#lp2");
    EXPECT_EQ(printers[0].szName, "lp2");
    EXPECT_EQ(printers[0].szDevice, "/dev/usb/lp2");
    EXPECT_EQ(printers[0].wVendorId, 0x04b8);
    EXPECT_EQ(printers[0].wProductId, 0x0202);
    EXPECT_EQ(printers[0].szMaker, "Kelnor");
    EXPECT_EQ(printers[0].szModel, "K-200");
    EXPECT_EQ(printers[0].szDescription, "Kelnor K-200, USB 04b8:0202, lp2 (/dev/usb/lp2)");
    EXPECT_EQ(printers[1].szDescription, "USB printer 1a86:7584, lp0 (/dev/usb/lp0)");
}

TEST_F(CPrinterTargetsTest, APathWithoutIdsOrNodeNamesWhatItHas) {
    m_usbBus.SetDeviceId(m_usbBus.AddDevice("printer-one"), "MDL:Only Model;");

    EXPECT_EQ(CPrinterTargets::DescribeUsbTarget("printer-one"), "Only Model, USB 0000:0000");
    // Two digits after vid_, letters that are not hexadecimal and a node without a number all
    // count as absent.
    EXPECT_EQ(CPrinterTargets::UsbPrinterAt("usb#vid_04&pid_zz#lpx").szDescription,
              "USB printer 0000:0000");
}

struct DeviceIdCase {
    const char* deviceId;
    const char* maker;
    const char* model;
};

class DeviceIdTest : public testing::TestWithParam<DeviceIdCase> {};

TEST_P(DeviceIdTest, MakerAndModelAreFoundUnderEitherKey) {
    const DeviceIdCase& c = GetParam();
    EXPECT_EQ(CPrinterTargets::DeviceIdValue(c.deviceId, "MFG", "MANUFACTURER"), c.maker);
    EXPECT_EQ(CPrinterTargets::DeviceIdValue(c.deviceId, "MDL", "MODEL"), c.model);
}

// Keys match whole and in either letter case, so MODELS is not MODEL. Spaces around a value are
// dropped, those inside it stay, and a missing key gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Ids, DeviceIdTest,
    testing::Values(DeviceIdCase{"MFG:Kelnor;MDL:K-200;", "Kelnor", "K-200"},
                    DeviceIdCase{"MANUFACTURER:Brevix;COMMAND SET:PCL;MODEL:BX 9", "Brevix",
                                 "BX 9"},
                    DeviceIdCase{"mfg: Kelnor ;mdl:K 1;", "Kelnor", "K 1"},
                    DeviceIdCase{"CLS:PRINTER;DES:A printer;", "", ""},
                    // as the printer gave it: a front end escapes it where it shows it
                    DeviceIdCase{"MFG:Evil\x1b[2J;MDL:X\nY;", "Evil\x1b[2J", "X\nY"},
                    DeviceIdCase{"MDL:K\xff 200 ;", "", "K\xff 200"},
                    DeviceIdCase{"MODELS:none;MFGX:none;", "", ""}, DeviceIdCase{"", "", ""}));

} // namespace
