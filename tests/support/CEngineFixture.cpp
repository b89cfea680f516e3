/*
 * Redirects the platform's path lookups for the length of one test.
 */
#include "CEngineFixture.h"

#include "platform/CPlatformPaths.h"

CEngineFixture::CEngineFixture() {
    m_printer.Reset();
    CPlatformPaths::OverrideExecutablePath(m_dir.File("update"));
    CPlatformPaths::OverrideSystemDirectory(
        std::filesystem::path(WINIO_SIM_PATH).parent_path().string());
    CPlatformPaths::OverrideParportFolder(m_dir.File("parport"));
}

CEngineFixture::~CEngineFixture() {
    // The overrides are set through static calls, so without these resets they would outlast the
    // fixture's folder.
    CPlatformPaths::OverrideExecutablePath(std::nullopt);
    CPlatformPaths::OverrideSystemDirectory(std::nullopt);
    CPlatformPaths::OverrideParportFolder(std::nullopt);
}
