#include "CShellCommand.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::array kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};
constexpr const char* kSRecordType = "text/x-srecord";
constexpr const char* kDesktopId = UPDATE_APP_ID ".desktop";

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

std::string OutputOf(const std::string& command) {
    const CShellCommand::Result result = CShellCommand::Run(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override {
        const CShellCommand::Result install =
            CShellCommand::Run("DESTDIR=" + CShellCommand::Quoted(m_root.Path()) +
                               " cmake --install " + UPDATE_BUILD_DIR);
        ASSERT_EQ(install.exitCode, 0) << install.output;
    }

    // Where an absolute install path lies in the scratch tree.
    fs::path Installed(const std::string& absolute) const {
        return m_root.Path() / fs::path(absolute).relative_path();
    }
    fs::path ProgramDir() const { return Installed(UPDATE_SYSTEM_DIR); }
    fs::path Launcher() const { return Installed(UPDATE_BINDIR "/" UPDATE_PROGRAM_NAME); }
    fs::path Data(const std::string& name) const { return Installed(UPDATE_DATADIR "/" + name); }
    fs::path DesktopEntry() const { return Data(std::string("applications/") + kDesktopId); }
    fs::path Metainfo() const { return Data("metainfo/" UPDATE_APP_ID ".metainfo.xml"); }
    fs::path Doc(const std::string& name) const {
        return Data("doc/" UPDATE_PROGRAM_NAME "/" + name);
    }
    fs::path ManualPage() const {
        return Installed(UPDATE_MANDIR "/man1/" UPDATE_PROGRAM_NAME ".1.gz");
    }

    // A desktop session that knows the installed tree beside the system's own data, as one
    // does after the package's triggers have refreshed the MIME and desktop databases; its
    // user has no settings of their own.
    std::string DesktopSession() const {
        OutputOf("update-mime-database " + CShellCommand::Quoted(Data("mime")));
        OutputOf("update-desktop-database " + CShellCommand::Quoted(Data("applications")));
        const fs::path home = m_root.Path() / "home";
        return "env -i PATH=" + CShellCommand::Quoted(Installed(UPDATE_BINDIR)) + ":\"$PATH\"" +
               " HOME=" + CShellCommand::Quoted(home) +
               " XDG_DATA_HOME=" + CShellCommand::Quoted(home / "data") +
               " XDG_CONFIG_HOME=" + CShellCommand::Quoted(home / "config") +
               " XDG_CONFIG_DIRS=" + CShellCommand::Quoted(home / "system-config") +
               " XDG_DATA_DIRS=" + CShellCommand::Quoted(Data("").string() + ":/usr/share") + " ";
    }

    CTempDir m_root;
};

// Exactly these files, so neither the simulator nor anything built for tests is installed.
TEST_F(InstallTest, TreeHoldsTheProgramFolderLauncherMenuEntryTypeIconsMetadataAndDocuments) {
    std::set<fs::path> expected{ProgramDir() / "update",
                                ProgramDir() / "winio.dll",
                                ProgramDir() / "winio.sys",
                                Launcher(),
                                DesktopEntry(),
                                Data("mime/packages/" UPDATE_PROGRAM_NAME ".xml"),
                                Metainfo(),
                                Data("icons/hicolor/scalable/apps/" UPDATE_APP_ID ".svg"),
                                ManualPage(),
                                Doc("README.md"),
                                Doc("changelog.gz"),
                                Doc("copyright")};
    for (const int size : kIconSizes) {
        expected.insert(Data(IconName(size)));
    }
    std::set<fs::path> installed;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path())) {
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

// A file opened with the entry reaches the launcher as its one argument.
TEST_F(InstallTest, MenuEntryStartsTheLauncherWithTheFileAndTheInstalledIcon) {
    EXPECT_EQ(DesktopValue(DesktopEntry(), "Exec"), Launcher().filename().string() + " %f");
    EXPECT_EQ(DesktopValue(DesktopEntry(), "Icon"), UPDATE_APP_ID);
    EXPECT_EQ(DesktopValue(DesktopEntry(), "MimeType"), std::string(kSRecordType) + ";");
}

TEST_F(InstallTest, ValidatorsAcceptMenuEntryAndMetadata) {
    const std::array commands{"desktop-file-validate " + CShellCommand::Quoted(DesktopEntry()),
                              "appstreamcli validate --no-net " +
                                  CShellCommand::Quoted(Metainfo())};
    for (const std::string& command : commands) {
        const CShellCommand::Result result = CShellCommand::Run(command);
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }
}

// By name for each extension, whatever the case; by the S0 header line when the name tells
// nothing; and not for any text.
TEST_F(InstallTest, DesktopTellsTheTypeOfAFileByTheInstalledType) {
    struct Sample {
        std::string name;
        std::string content;
        const char* type;
    };
    const std::string header = "S00F000068656C6C6F202020202000003C\r\n";
    const std::string data = "S2080000007C0802A6CB\r\nS804000000FB\r\n";
    const std::array samples{
        Sample{"k200.mot", data, kSRecordType},
        Sample{"k200.s19", data, kSRecordType},
        Sample{"k200.s28", data, kSRecordType},
        Sample{"k200.s37", data, kSRecordType},
        Sample{"k200.srec", data, kSRecordType},
        Sample{"k200.sx", data, kSRecordType},
        Sample{"K200 V3.MOT", data, kSRecordType},
        Sample{"firmware", header + data, kSRecordType},
        Sample{"notes", "Some notes\n", "text/plain"},
    };
    const std::string session = DesktopSession();
    for (const Sample& sample : samples) {
        const std::string file = m_root.Write(sample.name, sample.content);
        const std::string type =
            OutputOf(session + "gio info -a standard::content-type " + CShellCommand::Quoted(file));
        EXPECT_NE(type.find(std::string("standard::content-type: ") + sample.type + "\n"),
                  std::string::npos)
            << sample.name << "\n"
            << type;
    }
}

// The entry's MimeType makes it the application for S-record files where none other is
// chosen, as a file manager's "Open With" and xdg-open find it.
TEST_F(InstallTest, DesktopOpensSRecordFilesWithTheMenuEntry) {
    const std::string session = DesktopSession();
    EXPECT_EQ(OutputOf(session + "xdg-mime query default " + kSRecordType),
              std::string(kDesktopId) + "\n");
}

TEST_F(InstallTest, ManualPageIsFoundForTheLauncher) {
    const std::string found =
        OutputOf("MANPATH=" + CShellCommand::Quoted(Installed(UPDATE_MANDIR)) +
                 " man -w " UPDATE_PROGRAM_NAME);
    EXPECT_EQ(found, ManualPage().string() + "\n");
}

// The package's changelog names the version being installed, so a new version cannot leave
// without its entry.
TEST_F(InstallTest, DocumentsAreTheReadmeAndAChangelogOfThisVersion) {
    EXPECT_EQ(CTempDir::Read(Doc("README.md")), CTempDir::Read(UPDATE_SOURCE_DIR "/README.md"));
    const std::string changelog = OutputOf("zcat " + CShellCommand::Quoted(Doc("changelog.gz")));
    EXPECT_TRUE(changelog.starts_with(UPDATE_PROGRAM_NAME " (" UPDATE_VERSION ") ")) << changelog;
}

// The probe takes the program's place, so the launcher starts it in the program folder and
// it reports the library that the driver's search found from there.
TEST_F(InstallTest, LauncherStartsTheProgramWhichLoadsTheRealPortLibrary) {
    fs::copy_file(WINIO_PROBE_PATH, ProgramDir() / "update", fs::copy_options::overwrite_existing);
    const CShellCommand::Result probe = CShellCommand::Run(CShellCommand::Quoted(Launcher()));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const fs::path library = ProgramDir() / "winio.dll";
    EXPECT_EQ(probe.output, library.string() + "\n");
    EXPECT_TRUE(Exports(library, "InitializeWinIo"));
    EXPECT_FALSE(Exports(library, "WinIoSim_Reset")) << "the printer simulator is installed";
}

// From a shell without a display, the launcher hands its arguments on, spaces and all, and
// the program answers on the command line.
TEST_F(InstallTest, LauncherPassesTheCommandLineThrough) {
    const std::string image = m_root.Write("a firmware image.bin", std::string("twelve bytes"));
    const CShellCommand::Result check = CShellCommand::Run(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
        CShellCommand::Quoted(Launcher()) + " --check " + CShellCommand::Quoted(image));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find(image + "\nSize: 12 bytes\n"), std::string::npos) << check.output;
}

} // namespace
