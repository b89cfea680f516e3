/*
 * Runs the file and module helpers against the real file system. The file tests work in a CTempDir
 * of their own, so none depends on what another left behind, and the module test loads a real
 * library from an absolute path.
 */
#include "platform/CFileSystem.h"
#include "CTempDir.h"
#include "platform/CModule.h"

#include <gtest/gtest.h>

namespace {

TEST(CFileSystemTest, CopyIfAbsentNeverOverwrites) {
    const CTempDir dir;
    const std::string source = dir.Write("source", "new");
    const std::string existing = dir.Write("existing", "old");

    EXPECT_TRUE(CFileSystem::CopyIfAbsent(source, dir.File("copy")));
    EXPECT_FALSE(CFileSystem::CopyIfAbsent(source, existing));
    EXPECT_FALSE(CFileSystem::CopyIfAbsent(dir.File("missing"), dir.File("copy2")));

    EXPECT_EQ(CTempDir::Read(dir.File("copy")), "new");
    EXPECT_EQ(CTempDir::Read(existing), "old");
    // A copy without a source must not leave an empty target behind.
    EXPECT_FALSE(CFileSystem::Exists(dir.File("copy2")));
}

TEST(CFileSystemTest, ExistenceCountsFoldersAndRefusesOverLongPaths) {
    const CTempDir dir;
    EXPECT_TRUE(CFileSystem::Exists(dir.Path().string()));
    EXPECT_TRUE(CFileSystem::IsDirectory(dir.Path().string()));
    EXPECT_FALSE(CFileSystem::IsDirectory(dir.Write("file", "x")));
    // On Linux a name may have 255 bytes and a path 4096, so no file can have this one.
    EXPECT_FALSE(CFileSystem::Exists(dir.File(std::string(5000, 'x'))));
}

TEST(CFileSystemTest, DirectoryOfKeepsTheLastSeparator) {
    EXPECT_EQ(CFileSystem::DirectoryOf("/opt/tool/update"), "/opt/tool/");
    EXPECT_EQ(CFileSystem::DirectoryOf("/update"), "/");
    EXPECT_EQ(CFileSystem::DirectoryOf("update"), "");
}

TEST(CModuleTest, LoadsOnlyByAbsolutePath) {
    // The loader's own search normally finds this name, so the refusal comes from the path rule.
    EXPECT_FALSE(CModule::Load("libc.so.6").IsLoaded());
    const CModule simulator = CModule::Load(WINIO_SIM_PATH);
    ASSERT_TRUE(simulator.IsLoaded());
    EXPECT_NE(simulator.Symbol("InitializeWinIo"), nullptr);
    EXPECT_EQ(simulator.Symbol("NoSuchEntry"), nullptr);
}

} // namespace
