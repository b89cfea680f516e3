/*
 * Builds a small parport tree in a temporary directory and checks which device path the locator
 * picks from it. Each case lists the entries to create and the device expected; the test writes
 * them to disk, asks for base 0x378 and compares the answer. The tree must be complete before
 * Choose runs. Since the locator is given the temporary root, the outcome does not depend on the
 * ports of the machine.
 */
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
    // Without a value the directory is made but holds no base-addr file, which differs from an
    // empty string, where the file exists with nothing in it.
    std::optional<std::string> baseAddr;
};

struct LocatorCase {
    const char* name;
    std::vector<Entry> entries;
    std::string device;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LocatorCase& c, std::ostream* os) {
    *os << c.name;
}

class CParportLocatorTest : public ::testing::TestWithParam<LocatorCase> {
protected:
    void AddEntry(const Entry& entry) {
        // The appended path has no leading slash; with one, the path operator would drop m_root
        // and point at the real /proc.
        const fs::path dir = m_root / "proc/sys/dev/parport" / entry.name;
        fs::create_directories(dir);
        if (entry.baseAddr) {
            std::ofstream(dir / "base-addr") << *entry.baseAddr;
        }
    }

    CTempDir m_tree;
    // Initialised from m_tree, so it must be declared after it.
    const fs::path m_root = m_tree.Path();
};

TEST_P(CParportLocatorTest, ChoosesThePortAtTheBaseElseTheLowestNumbered) {
    for (const Entry& entry : GetParam().entries) {
        AddEntry(entry);
    }
    const std::string& device = GetParam().device;
    // An empty device stands for no port found, and then the result must be empty too, not a bare
    // "/dev/" path.
    EXPECT_EQ(CParportLocator(m_root.string()).Choose(kBase),
              device.empty() ? device : m_root.string() + "/dev/" + device);
}

// 888 is 0x378 in decimal, while 632, 956 and 53264 are other bases. 8880 begins with the right
// digits but is another number, and "0x378" does not count as 888. In LowestNumberAtBase, ports 2,
// 10 and 20 match: 2 wins although port 1 is lower, and although "parport10" sorts before
// "parport2" as text.
INSTANTIATE_TEST_SUITE_P(
    Trees, CParportLocatorTest,
    ::testing::Values(
        LocatorCase{"NoTree", {}, ""},
        LocatorCase{"NotPortEntries",
                    {{"default", "888\n"},
                     {"parport", "888\n"},
                     {"parportx", "888\n"},
                     {"parport1a", "888\n"},
                     {"printer1", "888\n"}},
                    ""},
        LocatorCase{"OnlyOtherBase", {{"parport0", "956\t1980\n"}}, "parport0"},
        LocatorCase{"MatchingBase", {{"parport0", "888\t1912\n"}}, "parport0"},
        LocatorCase{"MatchingBaseBeforeLowerNumber",
                    {{"parport0", "53264\t53256\n"}, {"parport1", "888\t1912\n"}},
                    "parport1"},
        LocatorCase{"OnlyFirstNumberCounts",
                    {{"parport0", "632\n"}, {"parport1", "956\t888\n"}, {"parport2", "888\n"}},
                    "parport2"},
        LocatorCase{"LongerNumber", {{"parport0", "632\n"}, {"parport1", "8880\n"}}, "parport0"},
        LocatorCase{"Hexadecimal", {{"parport0", "632\n"}, {"parport1", "0x378\n"}}, "parport0"},
        LocatorCase{"LeadingWhitespace",
                    {{"parport0", "632\n"}, {"parport1", "\n 888\t1912\n"}},
                    "parport1"},
        LocatorCase{"NoTrailingNewline", {{"parport0", "632\n"}, {"parport1", "888"}}, "parport1"},
        LocatorCase{"EmptyFile", {{"parport0", "632\n"}, {"parport1", ""}}, "parport0"},
        LocatorCase{
            "NoBaseAddrFile", {{"parport2", "632\n"}, {"parport1", std::nullopt}}, "parport1"},
        LocatorCase{"PortAmongOtherEntries",
                    {{"default", "888\n"}, {"parport1a", "888\n"}, {"parport5", "632\n"}},
                    "parport5"},
        LocatorCase{"LowestNumberAtBase",
                    {{"parport10", "888\n"},
                     {"parport2", "888\t1912\n"},
                     {"parport3", "632\n"},
                     {"parport1", "632\n"},
                     {"parport20", "888\n"}},
                    "parport2"},
        LocatorCase{"LowestNumberWithoutBase",
                    {{"parport10", "632\n"}, {"parport3", "956\n"}, {"parport20", "53264\n"}},
                    "parport3"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
