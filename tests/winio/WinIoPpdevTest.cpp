/*
 * Checks how the ppdev library behaves when there is no port it can claim. The fixture points the
 * library at a temporary root, the tests fill that root with base-addr files and plain files as
 * nodes, and Initialize must then return 0. After the failure, register reads and writes must fail
 * as well, and no file descriptor may be left open.
 */
#include "WinIoPpdev.h"
#include "CTempDir.h"
#include "CWinIoLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;

// The iterator's own descriptor is counted too, but equally on each call, so two counts can be
// compared.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The fake tree holds plain files where device nodes would be: PPCLAIM fails on them,
// so no test can reach a real port.
class WinIoPpdevTest : public ::testing::Test {
protected:
    // The pointer stays valid while the library uses this root: TearDown replaces it before m_root
    // is destroyed.
    void SetUp() override { m_setRoot(m_root.c_str()); }

    void TearDown() override {
        // Shut down first, so the library is done with the fake tree before the root changes.
        m_io.Shutdown();
        m_setRoot(nullptr);
    }

    void AddPort(int number, const std::string& baseAddr) {
        const fs::path dir = m_root / "proc/sys/dev/parport" / ("parport" + std::to_string(number));
        fs::create_directories(dir);
        std::ofstream(dir / "base-addr") << baseAddr;
    }

    void AddNode(int number) {
        fs::create_directories(m_root / "dev");
        // Opening the stream is enough to create an empty file; the temporary closes it at once.
        std::ofstream(m_root / "dev" / ("parport" + std::to_string(number)));
    }

    void ExpectNoPort() {
        // Starts nonzero, so the check for 0 proves that the failed read overwrote it.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(m_io.GetPort(kStatus, &value, 1), 0);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(m_io.SetPort(kData, 0x55, 1), 0);
    }

    CWinIoLibrary m_io{WINIO_PPDEV_PATH};
    // Looked up through m_io, so it must be declared after it.
    decltype(&WinIoPpdev_SetRoot) m_setRoot =
        m_io.Lookup<decltype(&WinIoPpdev_SetRoot)>("WinIoPpdev_SetRoot");
    CTempDir m_tree;
    const fs::path m_root = m_tree.Path();
};

struct TreeCase {
    const char* name;
    std::vector<std::pair<int, std::string>> ports;
    std::vector<int> nodes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoPpdevTreeTest : public WinIoPpdevTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(WinIoPpdevTreeTest, InitializeFailsWithoutClaimablePort) {
    for (const auto& [number, baseAddr] : GetParam().ports) {
        AddPort(number, baseAddr);
    }
    for (const int number : GetParam().nodes) {
        AddNode(number);
    }
    // Counted after the tree is built, so only what Initialize leaves open can change the number.
    const std::size_t descriptors = OpenDescriptors();

    EXPECT_EQ(m_io.Initialize(), 0);

    EXPECT_EQ(OpenDescriptors(), descriptors);
    ExpectNoPort();
}

// The cases fail at different points: no entry at all, another base (956 is 0x3BC), the right base
// without a node, and a node that opens but refuses the claim. The last one offers three
// candidates, and none may leave a descriptor behind.
INSTANTIATE_TEST_SUITE_P(
    Trees, WinIoPpdevTreeTest,
    ::testing::Values(TreeCase{"NoParportTree", {}, {}},
                      TreeCase{"Only0x3BC", {{0, "956\t1980\n"}}, {0}},
                      TreeCase{"Base888WithoutDeviceNode", {{0, "888\t1912\n"}}, {}},
                      TreeCase{"Base888NodeNotAParallelPort", {{0, "888\t1912\n"}}, {0}},
                      TreeCase{"SeveralPortsNoneClaimable",
                               {{0, "956\t1980\n"}, {1, "888\t1912\n"}, {2, "888\n"}},
                               {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinIoPpdevTest, ShutdownTwiceIsHarmless) {
    // Shutdown must also cope with a library that was never initialized.
    m_io.Shutdown();
    AddPort(0, "888\t1912\n");
    AddNode(0);
    ASSERT_EQ(m_io.Initialize(), 0);
    // Takes the descriptor number the failed claim just gave back: a stale one would close it.
    const int fd = open(m_root.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    m_io.Shutdown();
    m_io.Shutdown();

    // F_GETFD returns -1 for a closed descriptor, so this shows that neither Shutdown closed a
    // number it no longer owned.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);
    EXPECT_EQ(m_io.Initialize(), 0);
    ExpectNoPort();
}

} // namespace
