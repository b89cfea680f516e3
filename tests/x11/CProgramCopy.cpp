#include "CProgramCopy.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kProgram = "update";
constexpr const char* kRuntimeDir = "runtime";

// For an address-sanitized build: leaks of the libraries beneath the program are not its own.
std::string LeakOptions() {
    const char* inherited = std::getenv("LSAN_OPTIONS");
    const std::string own = "suppressions=" LSAN_SUPPRESSIONS;
    return inherited && *inherited ? std::string(inherited) + ":" + own : own;
}

} // namespace

CProgramCopy::CProgramCopy() {
    std::filesystem::copy_file(UPDATE_PROGRAM_PATH, File(kProgram));
    std::filesystem::copy_file(WINIO_SIM_PATH, File("winio.dll"));
    // Qt wants a private runtime folder and warns on stderr when it has to pick one itself.
    std::filesystem::create_directory(File(kRuntimeDir));
    std::filesystem::permissions(File(kRuntimeDir), std::filesystem::perms::owner_all);
}

std::string CProgramCopy::File(const std::string& name) const {
    return m_folder.File(name);
}

std::unique_ptr<CChildProcess> CProgramCopy::Start(Display display) {
    CChildProcess::Environment environment{
        {"QT_QPA_PLATFORM", display == Display::X11 ? "xcb" : "offscreen"},
        {"WINIO_SIM_CAPTURE", File("capture.bin")},
        {"XDG_RUNTIME_DIR", File(kRuntimeDir)},
        {"LSAN_OPTIONS", LeakOptions()},
    };
    if (display == Display::None)
        environment["DISPLAY"] = std::nullopt;
    const std::string output = File("output-" + std::to_string(++m_starts) + ".txt");
    return std::make_unique<CChildProcess>(File(kProgram), environment, output);
}
