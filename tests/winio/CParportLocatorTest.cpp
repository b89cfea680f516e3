#include "CParportLocator.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kBase = 0x378;

struct Entry {
    const char* name;
    std::optional<std::string> baseAddr;
};

struct LocatorCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> devices;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LocatorCase& c, std::ostream* os) {
    *os << c.name;
}

class CParportLocatorTest : public ::testing::TestWithParam<LocatorCase> {
protected:
    void AddEntry(const Entry& entry) {
        const fs::path dir = m_root / "proc/sys/dev/parport" / entry.name;
        fs::create_directories(dir);
        if (entry.baseAddr) {
            std::ofstream(dir / "base-addr") << *entry.baseAddr;
        }
    }

    CTempDir m_tree;
    const fs::path m_root = m_tree.Path();
};

TEST_P(CParportLocatorTest, FindsDevicesAtBase) {
    for (const Entry& entry : GetParam().entries) {
        AddEntry(entry);
    }
    std::vector<std::string> expected;
    for (const std::string& device : GetParam().devices) {
        expected.push_back(m_root.string() + "/dev/" + device);
    }
    EXPECT_EQ(CParportLocator(m_root.string()).DevicesAt(kBase), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CParportLocatorTest,
    ::testing::Values(LocatorCase{"NoTree", {}, {}},
                      LocatorCase{"OtherBase", {{"parport0", "956\t1980\n"}}, {}},
                      LocatorCase{"MatchingBase", {{"parport0", "888\t1912\n"}}, {"parport0"}},
                      LocatorCase{"OnlyFirstNumberCounts", {{"parport0", "956\t888\n"}}, {}},
                      LocatorCase{"LongerNumber", {{"parport0", "8880\n"}}, {}},
                      LocatorCase{"Hexadecimal", {{"parport0", "0x378\n"}}, {}},
                      LocatorCase{
                          "LeadingWhitespace", {{"parport0", "\n 888\t1912\n"}}, {"parport0"}},
                      LocatorCase{"NoTrailingNewline", {{"parport0", "888"}}, {"parport0"}},
                      LocatorCase{"EmptyFile", {{"parport0", ""}}, {}},
                      LocatorCase{"NoBaseAddrFile", {{"parport0", std::nullopt}}, {}},
                      LocatorCase{"NotPortEntries",
                                  {{"default", "888\n"},
                                   {"parport", "888\n"},
                                   {"parportx", "888\n"},
                                   {"parport1a", "888\n"},
                                   {"printer1", "888\n"}},
                                  {}},
                      LocatorCase{"LowestNumberFirst",
                                  {{"parport10", "888\n"},
                                   {"parport2", "888\t1912\n"},
                                   {"parport3", "632\n"},
                                   {"parport1", "888\n"},
                                   {"parport20", "888\n"}},
                                  {"parport1", "parport2", "parport10", "parport20"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
