// The window on a parallel port that another program holds, with the real ppdev library on a
// port the test bed emulates: it waits for the claim as the command line does.

// glib's headers first: Qt's keywords would clash with their names.
#include "CParportTestPrinter.h"
#include "CUmockdevTestbed.h"

#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "platform/CPlatformPaths.h"

#include <QElapsedTimer>
#include <QTest>
#include <optional>

namespace {

constexpr const char* kFailed = "Parallel Port Initializtion Failed!";

class HeldParallelPortTest : public CDialogFixture {
protected:
    HeldParallelPortTest() {
        m_bed.WriteFile("/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
        CPlatformPaths::OverrideSystemDirectory(
            std::filesystem::path(WINIO_PPDEV_PATH).parent_path().string());
        m_port.HoldElsewhere();
        m_dlg.emplace();
    }

    int Boxes() const { return static_cast<int>(m_boxes.Texts().count(kFailed)); }

    CUmockdevTestbed m_bed;
    CParportTestPrinter m_port{m_bed, "/dev/parport0"};
    std::optional<CTestUpdateDlg> m_dlg;
};

TEST_F(HeldParallelPortTest, PortLetGoWithinTheWaitOpensWithoutABox) {
    m_dlg->Start();
    QTest::qWait(1000);
    EXPECT_FALSE(m_dlg->m_bPortOpen);
    m_port.LetGo();

    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->m_bPortOpen.load(); }, 10'000));
    QTest::qWait(2500);
    EXPECT_EQ(Boxes(), 0) << m_boxes.Texts().join("\n").toStdString();
}

TEST_F(HeldParallelPortTest, PortHeldPastTheWaitIsReportedOnce) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    m_dlg->Start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return Boxes() > 0; }, 10'000));
    EXPECT_GE(sinceStart.elapsed(), 2000);
    QTest::qWait(3000);
    EXPECT_EQ(Boxes(), 1);
    EXPECT_FALSE(m_dlg->m_bPortOpen);
    m_port.LetGo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->m_bPortOpen.load(); }, 10'000));
}

} // namespace
