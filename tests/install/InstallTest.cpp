/*
 * Installs the built program into a scratch folder and checks the result as a user would meet it:
 * files, permissions, icons, menu entry, and the launcher itself. The fixture runs the install
 * step before each test, so every test has its own tree and may change it. Paths come from the
 * build's UPDATE_ macros and are mapped into the scratch folder by Installed. Outside programs run
 * through RunCommand, which returns their exit code and output for the failure messages.
 */
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Edge lengths in pixels. The file list and the size test both use this array, so a new icon size
// needs an entry here.
constexpr std::array kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

struct CommandResult {
    int exitCode;
    std::string output;
};

// Runs a shell command and collects both output streams as one text. The exit code is -1 if the
// pipe cannot be opened or the command was ended by a signal. A program that the shell cannot find
// gives 127.
CommandResult RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return {-1, "cannot run " + command};
    }
    std::string output;
    std::array<char, 4096> buffer{};
    // Reads until the command closes its output, before pclose waits for it; a command with much
    // output would otherwise block on a full pipe.
    while (const size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), got);
    }
    // pclose returns a wait status, not the exit code, so the code has to be taken out with the
    // macros.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Single quotes keep spaces and dollar signs from the shell. The path itself must not contain a
// single quote.
std::string Quoted(const fs::path& path) {
    return std::string("'").append(path.string()).append("'");
}

std::string IconName(int size) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return "icons/hicolor/" + folder + "/apps/" UPDATE_APP_ID ".png";
}

// Width and height from the PNG header, which a PNG starts with.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
    // A PNG starts with 8 signature bytes, then 4 of chunk length and 4 of chunk type, which puts
    // the width at 16 and the height at 20. The array starts zeroed, so a file that cannot be read
    // gives 0 by 0 and fails the size test.
    std::array<unsigned char, 24> header{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header.data()), 24);
    const auto bigEndian = [&](size_t at) {
        // Each byte is widened before the shift, as the top one could otherwise run into the sign
        // bit of an int. The bytes 00 00 01 00 give 256.
        return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
               uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
    };
    return {bigEndian(16), bigEndian(20)};
}

// The value of a key in a desktop entry's main group; empty when absent.
std::string DesktopValue(const fs::path& entry, const std::string& key) {
    std::ifstream file(entry);
    for (std::string line; std::getline(file, line);) {
        // The first match in the file wins. With "=" in the prefix, a translated key such as
        // Name[de] does not match Name.
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

bool Exports(const fs::path& library, const char* symbol) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A library that does not load is a failure in itself. Without this, a test expecting a
        // symbol to be absent would pass on a broken library.
        ADD_FAILURE() << dlerror();
        return false;
    }
    const bool found = dlsym(handle, symbol) != nullptr;
    dlclose(handle);
    return found;
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override {
        const CommandResult install =
            RunCommand("DESTDIR=" + Quoted(m_root.Path()) + " cmake --install " + UPDATE_BUILD_DIR);
        // A fatal failure in SetUp keeps the test body from running on an incomplete tree.
        ASSERT_EQ(install.exitCode, 0) << install.output;
    }

    // Where an absolute install path lies in the scratch tree.
    fs::path Installed(const std::string& absolute) const {
        // The leading slash has to go, because joining a path with an absolute one discards the
        // left side. So /usr/bin lands in usr/bin below the scratch folder.
        return m_root.Path() / fs::path(absolute).relative_path();
    }
    fs::path ProgramDir() const { return Installed(UPDATE_SYSTEM_DIR); }
    fs::path Launcher() const { return Installed(UPDATE_BINDIR "/" UPDATE_PROGRAM_NAME); }
    fs::path Data(const std::string& name) const { return Installed(UPDATE_DATADIR "/" + name); }
    fs::path DesktopEntry() const { return Data("applications/" UPDATE_APP_ID ".desktop"); }
    fs::path Metainfo() const { return Data("metainfo/" UPDATE_APP_ID ".metainfo.xml"); }

    CTempDir m_root;
};

// Exactly these files, so neither the simulator nor anything built for tests is installed.
TEST_F(InstallTest, TreeHoldsTheProgramFolderLauncherMenuEntryIconsAndMetadata) {
    std::set<fs::path> expected{ProgramDir() / "update",
                                ProgramDir() / "winio.dll",
                                ProgramDir() / "winio.sys",
                                Launcher(),
                                DesktopEntry(),
                                Metainfo(),
                                Data("icons/hicolor/scalable/apps/" UPDATE_APP_ID ".svg")};
    for (const int size : kIconSizes) {
        expected.insert(Data(IconName(size)));
    }
    std::set<fs::path> installed;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path())) {
        // Folders are left out, so only files count. The comparison of the two sets then fails on
        // a missing file as well as on an extra one.
        if (!entry.is_directory()) {
            installed.insert(entry.path());
        }
    }
    EXPECT_EQ(installed, expected);
}

TEST_F(InstallTest, ProgramAndLauncherCanBeRun) {
    for (const fs::path& file : {ProgramDir() / "update", Launcher()}) {
        const auto permissions = fs::status(file).permissions();
        // The permission for others is what a user needs who neither owns the files nor is in
        // their group.
        EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none) << file;
    }
}

TEST_F(InstallTest, EachIconHasTheSizeOfItsFolder) {
    for (const int size : kIconSizes) {
        const auto [width, height] = PngSize(Data(IconName(size)));
        EXPECT_EQ(width, static_cast<uint32_t>(size)) << IconName(size);
        EXPECT_EQ(height, static_cast<uint32_t>(size)) << IconName(size);
    }
}

TEST_F(InstallTest, MenuEntryStartsTheLauncherWithTheInstalledIcon) {
    // The entry holds the bare program name, with no folder, so the desktop looks it up in the
    // search path.
    EXPECT_EQ(DesktopValue(DesktopEntry(), "Exec"), Launcher().filename().string());
    EXPECT_EQ(DesktopValue(DesktopEntry(), "Icon"), UPDATE_APP_ID);
}

TEST_F(InstallTest, ValidatorsAcceptMenuEntryAndMetadata) {
    // Both validators must be installed where the tests run. The --no-net option keeps the result
    // independent of a network connection.
    const std::array commands{"desktop-file-validate " + Quoted(DesktopEntry()),
                              "appstreamcli validate --no-net " + Quoted(Metainfo())};
    for (const std::string& command : commands) {
        const CommandResult result = RunCommand(command);
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }
}

// The probe takes the program's place, so the launcher starts it in the program folder and
// it reports the library that the driver's search found from there.
TEST_F(InstallTest, LauncherStartsTheProgramWhichLoadsTheRealPortLibrary) {
    // The install step has already put a file there, and copy_file reports an error on an existing
    // target unless told to overwrite it.
    fs::copy_file(WINIO_PROBE_PATH, ProgramDir() / "update", fs::copy_options::overwrite_existing);
    const CommandResult probe = RunCommand(Quoted(Launcher()));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const fs::path library = ProgramDir() / "winio.dll";
    // The expected path lies in the scratch tree, so a library found anywhere else fails here. Any
    // extra output, error messages included, fails too.
    EXPECT_EQ(probe.output, library.string() + "\n");
    EXPECT_TRUE(Exports(library, "InitializeWinIo"));
    EXPECT_FALSE(Exports(library, "WinIoSim_Reset")) << "the printer simulator is installed";
}

// From a shell without a display, the launcher hands its arguments on, spaces and all, and
// the program answers on the command line.
TEST_F(InstallTest, LauncherPassesTheCommandLineThrough) {
    // The text is 12 characters long, which is the size expected in the answer below.
    const std::string image = m_root.Write("a firmware image.bin", std::string("twelve bytes"));
    const CommandResult check = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                           Quoted(Launcher()) + " --check " + Quoted(image));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find(image + "\nSize: 12 bytes\n"), std::string::npos) << check.output;
}

} // namespace
