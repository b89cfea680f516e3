/*
 * Checks how CCommandLineMode sorts the start arguments: whether they ask for the command line,
 * and which are left once Qt's own options are taken out. A single test runs a table of cases
 * through IsAsked and NonToolkitArguments, with a fresh argv for each case.
 */
#include "cli/CCommandLineMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. Both lists leave out the program name, which the test puts in front of the
// arguments itself.
struct ArgumentsCase {
    std::vector<std::string> arguments;
    bool commandLine;
    std::vector<std::string> forTheWindow;
};

// As a file manager, a shell or a script starts the program.
TEST(StartArgumentsTest, OnlyOptionsStartTheCommandLineAndQtsOwnGoToTheWindow) {
    // An option that takes a value takes the next word with it, whatever it looks like. In
    // "-qwindowtitle --send fw.mot" the title is "--send", so fw.mot alone is left and the window
    // opens.
    const ArgumentsCase cases[] = {
        {{}, false, {}},
        {{"fw.mot"}, false, {"fw.mot"}},
        {{"/media/usb/new firmware.mot"}, false, {"/media/usb/new firmware.mot"}},
        {{"a.mot", "b.mot"}, false, {"a.mot", "b.mot"}},
        {{"-platform", "offscreen", "fw.mot"}, false, {"fw.mot"}},
        {{"--platform", "xcb", "fw.mot"}, false, {"fw.mot"}},
        {{"-style", "fusion", "-display", ":1", "-name", "x"}, false, {}},
        {{"-style=fusion", "-stylesheet=a.qss", "-reverse", "fw.mot"}, false, {"fw.mot"}},
        {{"-qwindowtitle", "--send", "fw.mot"}, false, {"fw.mot"}},
        {{"-nograb", "-dograb", "-widgetcount", "-qmljsdebugger=port:1"}, false, {}},
        // A value-taking option given last has nothing to take.
        {{"fw.mot", "-style"}, false, {"fw.mot"}},
        {{"--send", "fw.mot"}, true, {"--send", "fw.mot"}},
        {{"--check=fw.mot"}, true, {"--check=fw.mot"}},
        {{"--list"}, true, {"--list"}},
        {{"-h"}, true, {"-h"}},
        {{"--help"}, true, {"--help"}},
        {{"--version"}, true, {"--version"}},
        {{"-platform", "offscreen", "--help"}, true, {"--help"}},
        {{"fw.mot", "--json"}, true, {"fw.mot", "--json"}},
        // Unknown to both: the command line says so rather than the window taking it for a file.
        {{"--bogus"}, true, {"--bogus"}},
        {{"-sync"}, true, {"-sync"}},
        {{"-platform=offscreen"}, true, {"-platform=offscreen"}},
        {{"-"}, true, {"-"}},
        {{"--", "-odd.mot"}, true, {"--", "-odd.mot"}},
    };
    for (const auto& [arguments, commandLine, forTheWindow] : cases) {
        std::vector<std::string> strings{"update"};
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into these strings, so the vector must not grow or change after this
        // loop.
        for (std::string& argument : strings) {
            argv.push_back(argument.data());
        }
        // As in a real argv, a null pointer ends the array and is not counted; argc is therefore
        // taken from strings, not from argv.
        argv.push_back(nullptr);
        const int argc = static_cast<int>(strings.size());
        SCOPED_TRACE(testing::PrintToString(arguments));

        EXPECT_EQ(CCommandLineMode::IsAsked(argc, argv.data()), commandLine);
        EXPECT_EQ(CCommandLineMode::NonToolkitArguments(argc, argv.data()), forTheWindow);
    }
}

} // namespace
