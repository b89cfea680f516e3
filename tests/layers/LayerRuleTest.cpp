// The layers' rule, read off the sources: which folder may include which, and which may include
// no Qt at all. A break is named by its file, its line and the include.

#include "CTempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each folder with the folders its files may include, itself among them.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"app", {"app", "engine", "controls", "image", "history", "platform"}},
    {"cli", {"cli", "engine", "image", "history", "platform"}},
    {"engine", {"engine", "ports", "image", "history", "platform"}},
    {"ports", {"ports", "platform"}},
    {"image", {"image", "platform"}},
    {"history", {"history", "platform"}},
    {"controls", {"controls"}},
    {"platform", {"platform"}},
    // The port-I/O libraries build the parport folder's reader in.
    {"winio", {"winio", "platform"}},
};

// The program's entry point starts one of the two front ends, so it alone sees both.
const fs::path kEntryPoint = "app/main.cpp";

// The folders that stay plain C++, so that the engine and what it stands on build without Qt.
const std::set<std::string> kWithoutQt = {"engine",  "ports",    "image",
                                          "history", "platform", "winio"};

bool IsSource(const fs::path& path) {
    return path.extension() == ".cpp" || path.extension() == ".h";
}

// "file:line: includes ..." for each include across the rule, in the tree under `root`.
std::vector<std::string> Breaks(const fs::path& root) {
    static const std::regex ourInclude(R"(^\s*#\s*include\s*"([A-Za-z0-9_]+)/[^"]*")");
    static const std::regex qtInclude(R"(^\s*#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>)");
    std::vector<std::string> breaks;
    for (const auto& [folder, allowed] : kMayInclude) {
        if (!fs::is_directory(root / folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !IsSource(entry.path())) {
                continue;
            }
            std::ifstream file(entry.path());
            int number = 0;
            for (std::string line; std::getline(file, line);) {
                ++number;
                std::smatch match;
                const std::string where =
                    fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": ";
                const bool entryPoint = fs::relative(entry.path(), root) == kEntryPoint;
                if (std::regex_search(line, match, ourInclude) && kMayInclude.count(match[1]) &&
                    !allowed.count(match[1]) && !(entryPoint && match[1] == "cli")) {
                    breaks.push_back(where + "includes " + match[1].str() + "/, which " + folder +
                                     "/ may not: " + line);
                }
                if (kWithoutQt.count(folder) && std::regex_search(line, match, qtInclude)) {
                    breaks.push_back(where + "includes Qt, which " + folder + "/ may not: " + line);
                }
            }
        }
    }
    return breaks;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(LayerRuleTest, EveryFolderIncludesOnlyWhatItMay) {
    const std::vector<std::string> breaks = Breaks(PROJECT_SOURCE_DIR);
    EXPECT_TRUE(breaks.empty()) << Joined(breaks);
}

TEST(LayerRuleTest, BreaksAreNamedByFileLineAndInclude) {
    CTempDir tree;
    fs::create_directories(tree.File("engine"));
    fs::create_directories(tree.File("ports"));
    tree.Write("engine/CJob.cpp", "#include \"engine/CJob.h\"\n#include \"app/CUpdateDlg.h\"\n");
    tree.Write("ports/CPort.h", "#pragma once\n\n#include <QString>\n#include \"platform/CX.h\"\n");

    EXPECT_EQ(Breaks(tree.File("")),
              (std::vector<std::string>{
                  "engine/CJob.cpp:2: includes app/, which engine/ may not: #include "
                  "\"app/CUpdateDlg.h\"",
                  "ports/CPort.h:3: includes Qt, which ports/ may not: #include <QString>"}));
}

} // namespace
