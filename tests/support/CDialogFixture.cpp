/*
 * Points the platform paths at the temporary folder and the simulator while a test runs. The
 * overrides outlive the fixture object unless cleared, so the destructor resets each of them for
 * the next test.
 */
#include "CDialogFixture.h"

#include "platform/CPlatformPaths.h"

#include <cstdlib>

CDialogFixture::CDialogFixture() {
    setenv("WINIO_SIM_CAPTURE", m_dir.File("capture.bin").c_str(), 1);
    m_printer.Reset();
    CPlatformPaths::OverrideExecutablePath(m_dir.File("update"));
    CPlatformPaths::OverrideSystemDirectory(
        std::filesystem::path(WINIO_SIM_PATH).parent_path().string());
    CPlatformPaths::OverrideParportFolder(m_dir.File("parport"));
}

CDialogFixture::~CDialogFixture() {
    CPlatformPaths::OverrideExecutablePath(std::nullopt);
    CPlatformPaths::OverrideSystemDirectory(std::nullopt);
    CPlatformPaths::OverrideParportFolder(std::nullopt);
}
