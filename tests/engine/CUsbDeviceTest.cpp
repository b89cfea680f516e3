// Which USB printer a send goes to, over the simulated bus: never a guess among several.

#include "engine/CUsbDevice.h"
#include "CEngineFixture.h"
#include "platform/CLastError.h"

#include <cerrno>

namespace {

using OpenResult = CPrinterDevice::OpenResult;

class CUsbDeviceTest : public CEngineFixture {
protected:
    size_t Add(const std::string& path, const std::string& serial = {}) {
        const size_t printer = m_usbBus.AddDevice(path);
        m_usbBus.SetSerialNumber(printer, serial);
        return printer;
    }

    // Opens, and tells which printer opened; -1 for none.
    int Opened() {
        const OpenResult result = m_device.Open();
        const std::string path = m_device.Port().GetDevicePath();
        m_device.Close();
        if (result != OpenResult::Opened) {
            return -1;
        }
        for (size_t printer = 0; printer < m_paths.size(); ++printer) {
            if (m_paths[printer] == path) {
                return static_cast<int>(printer);
            }
        }
        return -2;
    }

    std::vector<std::string> m_paths = {"usb#vid_04b8&pid_0005#lp0", "usb#vid_1a86&pid_7584#lp1",
                                        "usb#vid_1a86&pid_7584#lp2", "usb#vid_04b8&pid_0202#lp3"};
    CUsbDevice m_device;
};

TEST_F(CUsbDeviceTest, TheOnlyPrinterIsTakenAndOfSeveralNone) {
    Add(m_paths[0]);
    EXPECT_EQ(Opened(), 0);
    EXPECT_TRUE(m_device.PrintersToChooseFrom().empty());

    Add(m_paths[1]);
    EXPECT_EQ(Opened(), -1);
    EXPECT_EQ(CLastError::Get(), ENOTUNIQ);
    EXPECT_EQ(m_device.PrintersToChooseFrom().size(), 2u);
    EXPECT_EQ(m_device.Target(), "USB: several printers, none chosen");
}

// The choice holds while printers go and come back, under another lpN where they have a
// serial number; a printer that was not there lets the person choose again, and so does
// choosing the interface again.
TEST_F(CUsbDeviceTest, TheChoiceHoldsUntilAnotherPrinterComes) {
    Add(m_paths[0], "KELNOR-1");
    const size_t office = Add(m_paths[1], "OFFICE-7");
    m_device.ChoosePrinter(m_paths[1]);
    EXPECT_EQ(Opened(), 1);
    EXPECT_TRUE(m_device.PrintersToChooseFrom().empty());

    m_usbBus.Unplug(office);
    ASSERT_EQ(m_device.Open(), OpenResult::Opened) << "the only printer present";
    EXPECT_FALSE(m_device.IsOpenPrinterStale());
    Add(m_paths[2], "OFFICE-7");
    EXPECT_TRUE(m_device.IsOpenPrinterStale()) << "the chosen printer is back";
    m_device.Close();
    EXPECT_EQ(Opened(), 2) << "the same printer under another lpN";

    ASSERT_EQ(m_device.Open(), OpenResult::Opened);
    Add(m_paths[3], "OTHER-3");
    EXPECT_TRUE(m_device.IsOpenPrinterStale());
    m_device.Close();
    EXPECT_EQ(Opened(), -1);
    EXPECT_EQ(m_device.PrintersToChooseFrom().size(), 3u);

    m_device.ChoosePrinter(m_paths[3]);
    EXPECT_EQ(Opened(), 3);
    m_device.Choose({});
    EXPECT_EQ(Opened(), -1);
}

// Without a serial number a printer is known by its place: back under another lpN, it is
// another printer, and the person chooses again.
TEST_F(CUsbDeviceTest, APrinterWithoutSerialNumberIsKnownByItsPlace) {
    Add(m_paths[0]);
    const size_t office = Add(m_paths[1]);
    m_device.ChoosePrinter(m_paths[1]);
    ASSERT_EQ(Opened(), 1);

    m_usbBus.Unplug(office);
    Add(m_paths[2]);

    EXPECT_EQ(Opened(), -1);
    EXPECT_EQ(CLastError::Get(), ENOTUNIQ);
}

// A device named (the command line's --device) is the one taken, whatever else is connected.
TEST_F(CUsbDeviceTest, ANamedDeviceIsTakenAmongSeveral) {
    Add(m_paths[0]);
    Add(m_paths[1]);

    ASSERT_TRUE(m_device.Choose("/dev/usb/lp1"));

    EXPECT_EQ(Opened(), 1);
    EXPECT_TRUE(m_device.PrintersToChooseFrom().empty());
}

} // namespace
