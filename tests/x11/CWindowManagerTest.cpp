#include "CWindowManagerTest.h"

#include "CTempDir.h"

void CWindowManagerTest::SetUp() {
    if (!m_display.Connected())
        GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
    m_manager = std::make_unique<CWindowManager>(m_program.File("openbox.txt"));
    ASSERT_TRUE(m_manager->WaitUntilRunning(m_display, kTimeout)) << "openbox did not start\n"
                                                                  << m_manager->Output();
}

void CWindowManagerTest::TearDown() {
    m_process.reset();
    m_manager.reset();
}

void CWindowManagerTest::Xdotool(std::vector<std::string> arguments) {
    const std::string output = m_program.File("xdotool.txt");
    ASSERT_TRUE(CWindowManager::SendInput(std::move(arguments), output, kTimeout))
        << CTempDir::Read(output);
}
