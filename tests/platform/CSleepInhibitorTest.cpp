/*
 * Checks that a sleep inhibitor takes one lock from logind, gives it back on Release or
 * destruction, and stays quietly unheld when no logind can be reached. A mock logind stands in for
 * the service and reports the locks it has handed out, so the tests compare both sides: IsHeld on
 * the client and the list or count in the mock. The mock is created before the inhibitor and so
 * outlives it.
 */
#include "platform/CSleepInhibitor.h"

#include "CMockLogind.h"
#include "CScopedVariable.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const std::string kWho = "Test Program";
const std::string kWhy = "Testing the firmware update";

// A socket that takes connections into its backlog and never says a word, as a hung bus.
class CSilentSocket {
public:
    explicit CSilentSocket(const std::string& path) : m_fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array is copied, and the address was zeroed, so the path always
        // ends in a null; a longer path is cut.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // The kernel completes connections into the backlog without an accept, so a client
        // connects at once and then waits for an answer that does not come.
        listen(m_fd, 4);
    }
    ~CSilentSocket() { close(m_fd); }
    // A copy would close the same descriptor a second time.
    CSilentSocket(const CSilentSocket&) = delete;
    CSilentSocket& operator=(const CSilentSocket&) = delete;

private:
    int m_fd;
};

TEST(CSleepInhibitorTest, AcquireTakesOneSleepAndIdleBlockWithTheGivenNames) {
    const CMockLogind logind;
    CSleepInhibitor inhibitor;
    inhibitor.Acquire(kWho, kWhy);
    EXPECT_TRUE(inhibitor.IsHeld());
    const std::vector<CMockLogind::Inhibitor> expected{{"sleep:idle", kWho, kWhy, "block"}};
    EXPECT_EQ(logind.Inhibitors(), expected);
}

TEST(CSleepInhibitorTest, AcquireWhileHeldKeepsOneLock) {
    const CMockLogind logind;
    CSleepInhibitor inhibitor;
    inhibitor.Acquire(kWho, kWhy);
    inhibitor.Acquire(kWho, kWhy);
    EXPECT_TRUE(logind.WaitForInhibitorCount(1));
}

TEST(CSleepInhibitorTest, ReleaseLetsGoAndAllowsANewLock) {
    const CMockLogind logind;
    CSleepInhibitor inhibitor;
    inhibitor.Acquire(kWho, kWhy);
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    // logind ends a lock when its descriptor is closed, and the closing side gets no reply, so the
    // count is waited for instead of read once.
    EXPECT_TRUE(logind.WaitForInhibitorCount(0));
    inhibitor.Acquire(kWho, kWhy);
    EXPECT_TRUE(logind.WaitForInhibitorCount(1));
}

TEST(CSleepInhibitorTest, DestructionLetsGo) {
    const CMockLogind logind;
    {
        CSleepInhibitor inhibitor;
        inhibitor.Acquire(kWho, kWhy);
        // Without this, the zero below would also be met by a lock that was never taken.
        ASSERT_TRUE(logind.WaitForInhibitorCount(1));
    }
    EXPECT_TRUE(logind.WaitForInhibitorCount(0));
}

// No bus, a bus without logind, a bus that never answers: nothing is held, nothing fails.
TEST(CSleepInhibitorTest, WithoutLogindNothingIsHeld) {
    const CTempDir dir;
    const CSilentSocket silent(dir.File("silent"));
    const CMockLogind busWithoutLogind(false);
    const std::array addresses{"unix:path=" + dir.File("absent"), busWithoutLogind.Address(),
                               "unix:path=" + dir.File("silent")};
    for (const std::string& address : addresses) {
        // Set anew in each round and declared before the inhibitor, so the address stays in force
        // until the inhibitor is destroyed.
        const CScopedVariable systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
        CSleepInhibitor inhibitor;
        inhibitor.Acquire(kWho, kWhy);
        EXPECT_FALSE(inhibitor.IsHeld()) << address;
        // Release without a lock must be harmless, since callers need not check whether Acquire
        // succeeded.
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsHeld()) << address;
    }
}

} // namespace
