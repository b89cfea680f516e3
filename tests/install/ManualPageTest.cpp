#include "CHelpText.h"
#include "CManualPage.h"
#include "CPageAgainstHelp.h"
#include "CShellCommand.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Where a reader of a failure goes to mend the page.
constexpr const char* kPageSource = "dist/" UPDATE_PROGRAM_NAME ".1.in";

std::string HelpOutput() {
    const CShellCommand::Result help =
        CShellCommand::Run(CShellCommand::Quoted(UPDATE_PROGRAM_PATH) + " --help");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    return help.output;
}

std::vector<std::string> Problems(const std::string& helpOutput) {
    const CHelpText help(helpOutput);
    const CManualPage page(CTempDir::Read(UPDATE_MANUAL_PAGE));
    const CPageAgainstHelp comparison(help, page, kPageSource);
    std::vector<std::string> problems = comparison.OptionProblems();
    for (const std::string& problem : comparison.ExitCodeProblems()) {
        problems.push_back(problem);
    }
    return problems;
}

std::string Lines(const std::vector<std::string>& problems) {
    std::string lines;
    for (const std::string& problem : problems) {
        lines += problem + "\n";
    }
    return lines;
}

TEST(ManualPageTest, SaysWhatHelpSaysOfEachOptionAndExitCodeAndNamesNoOther) {
    const std::vector<std::string> problems = Problems(HelpOutput());
    EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// The comparison itself, on --help as the program would print it after a change that the
// page has not followed: each must be found, and said by the option or code it concerns.
struct Drift {
    const char* change;
    const char* helpHas;
    const char* helpWillHave;
    const char* problemNames;
};

TEST(ManualPageTest, ChangeOfHelpThatThePageDoesNotFollowIsNamed) {
    const std::vector<Drift> drifts{
        {"a description that grows", "With --send: one JSON", "With --send or --list: one JSON",
         "--json: its entry under OPTIONS"},
        {"a new option", "Options:\n", "Options:\n  --quiet                Prints nothing.\n",
         "--quiet is in --help"},
        {"an option taken away", "  --list ", "  --later ", "--list is under OPTIONS"},
        {"a value renamed", "--device <PATH>  ", "--device <NODE>  ", "takes \"NODE\""},
        {"an exit code that means more", "(held by another program, no access)\n",
         "(held by another program, no access);\n     several printers: name one with --device\n",
         "exit code 4: its entry"},
        {"a new exit code", "  7  the output",
         "  8  the printer refused the image\n  7  the output", "exit code 8 is in --help"},
        {"an exit code taken away", "  5  the transfer failed\n", "",
         "exit code 5 is under EXIT STATUS"},
    };
    const std::string help = HelpOutput();
    for (const Drift& drift : drifts) {
        std::string changed = help;
        const size_t at = changed.find(drift.helpHas);
        ASSERT_NE(at, std::string::npos) << drift.change << ": --help has no " << drift.helpHas;
        changed.replace(at, std::string(drift.helpHas).size(), drift.helpWillHave);
        const std::string problems = Lines(Problems(changed));
        EXPECT_NE(problems.find(drift.problemNames), std::string::npos)
            << drift.change << ", found:\n"
            << problems;
    }
}

// As lintian reads it: man's warnings, and a NAME section that gives the whatis line.
TEST(ManualPageTest, RendersWithoutWarningsAndHasItsWhatisLine) {
    const std::string page = CShellCommand::Quoted(UPDATE_MANUAL_PAGE);
    const std::string environment = "env -i PATH=\"$PATH\" LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 ";
    // The page itself goes away; what stays is what man and groff say about it.
    const CShellCommand::Result rendered = CShellCommand::Run(
        "(" + environment + "man --warnings -E UTF-8 -l -Tutf8 -Z " + page + " >/dev/null)");
    EXPECT_EQ(rendered.exitCode, 0);
    EXPECT_EQ(rendered.output, "");
    const CShellCommand::Result whatis = CShellCommand::Run(environment + "lexgrog " + page);
    EXPECT_EQ(whatis.exitCode, 0) << whatis.output;
    EXPECT_NE(whatis.output.find("\"" UPDATE_PROGRAM_NAME " - send a firmware image"),
              std::string::npos)
        << whatis.output;
}

} // namespace
