#include "engine/CInterfaceKind.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

namespace {

using Kind = std::optional<InterfaceKind>;

TEST(CInterfaceKindTest, NamesAndDevices) {
    EXPECT_STREQ(CInterfaceKind::Name(InterfaceKind::Parallel), "parallel");
    EXPECT_STREQ(CInterfaceKind::Name(InterfaceKind::Usb), "usb");
    EXPECT_STREQ(CInterfaceKind::Name(InterfaceKind::Serial), "serial");
    const std::pair<const char*, Kind> names[] = {
        {"parallel", InterfaceKind::Parallel},
        {"usb", InterfaceKind::Usb},
        {"serial", std::nullopt},
        {"USB", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, kind] : names) {
        EXPECT_EQ(CInterfaceKind::FromName(name), kind) << name;
    }
    // The whole name: a line end or anything after the number makes another name.
    const std::pair<const char*, Kind> devices[] = {
        {"/dev/parport0", InterfaceKind::Parallel},
        {"/dev/parport12", InterfaceKind::Parallel},
        {"/dev/usb/lp3", InterfaceKind::Usb},
        {"/dev/parport", std::nullopt},
        {"/dev/parport0\n", std::nullopt},
        {"/dev/usb/lp", std::nullopt},
        {"/dev/usb/lpx", std::nullopt},
        {"/dev/lp0", std::nullopt},
        {"dev/usb/lp0", std::nullopt},
    };
    for (const auto& [device, kind] : devices) {
        EXPECT_EQ(CInterfaceKind::OfDevice(device), kind) << device;
    }
}

// Only an interface with a driver is taken from the settings file.
TEST(CInterfaceKindTest, StoredValue) {
    CTempDir dir;
    const std::pair<const char*, Kind> files[] = {
        {"Interface=0\n", InterfaceKind::Parallel},
        {"Interface=1\n", InterfaceKind::Usb},
        {"Interface=2\n", std::nullopt},
        {"Interface=7\n", std::nullopt},
        {"Interface=-1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [entry, kind] : files) {
        const std::string path =
            dir.Write("update.ini", std::string("[Printer's interface Setting]\n") + entry);
        EXPECT_EQ(CInterfaceKind::ReadStored(path), kind) << entry;
    }
    EXPECT_EQ(CInterfaceKind::StoredText(InterfaceKind::Usb), "1");
}

} // namespace
