#include "CProgramCopy.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kProgram = "update";
constexpr const char* kRuntimeDir = "runtime";

// A sanitizer's options from the caller's environment, with the given ones added.
std::string SanitizerOptions(const char* variable, const std::string& added) {
    const char* inherited = std::getenv(variable);
    return inherited && *inherited ? std::string(inherited) + ":" + added : added;
}

} // namespace

CProgramCopy::CProgramCopy(const std::string& library) {
    std::filesystem::copy_file(UPDATE_PROGRAM_PATH, File(kProgram));
    std::filesystem::copy_file(library, File("winio.dll"));
    // Qt wants a private runtime folder and warns on stderr when it has to pick one itself.
    std::filesystem::create_directory(File(kRuntimeDir));
    std::filesystem::permissions(File(kRuntimeDir), std::filesystem::perms::owner_all);
}

std::string CProgramCopy::File(const std::string& name) const {
    return m_folder.File(name);
}

std::unique_ptr<CChildProcess> CProgramCopy::Start(Display display,
                                                   const std::vector<std::string>& arguments,
                                                   const CChildProcess::Environment& changes,
                                                   const std::string& standardOutput,
                                                   Streams streams) {
    CChildProcess::Environment environment{
        {"QT_QPA_PLATFORM", display == Display::X11 ? "xcb" : "offscreen"},
        {"WINIO_SIM_CAPTURE", File("capture.bin")},
        {"XDG_RUNTIME_DIR", File(kRuntimeDir)},
        {"XDG_STATE_HOME", File("state")},
        // Leaks and unseen synchronisation inside the uninstrumented libraries beneath the
        // program (Qt, GLib, libdbus) are not the program's own.
        {"LSAN_OPTIONS", SanitizerOptions("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS)},
        {"TSAN_OPTIONS", SanitizerOptions("TSAN_OPTIONS", "ignore_noninstrumented_modules=1")},
    };
    if (display != Display::X11)
        environment["DISPLAY"] = std::nullopt;
    if (display == Display::Shell) {
        environment["QT_QPA_PLATFORM"] = std::nullopt;
        environment["WAYLAND_DISPLAY"] = std::nullopt;
    }
    for (const auto& [name, value] : changes)
        environment[name] = value;
    const std::string output = File("output-" + std::to_string(++m_starts) + ".txt");
    std::vector<std::string> command{File(kProgram)};
    // A library preloaded to emulate devices would open its own connection before the
    // program starts and take the closed numbers itself.
    if (streams == Streams::Closed) {
        environment["LD_PRELOAD"] = std::nullopt;
    }
    if (streams != Streams::Output) {
        const char* redirection = streams == Streams::Closed ? "exec \"$0\" \"$@\" <&- >&- 2>&-"
                                                             : "exec \"$0\" \"$@\" >/dev/full 2>&1";
        command.insert(command.begin(), {"sh", "-c", redirection});
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<CChildProcess>(command, environment, output, standardOutput);
}
