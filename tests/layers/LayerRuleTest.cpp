// The layers' rule, read off the sources: which folder may include which, and which may include
// no Qt at all. A break is named by its file, its line and the include.

#include "CTempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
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

struct Include {
    // '"' or '<'.
    char delimiter;
    std::string name;
};

// What a line includes; nothing when it is no include.
std::optional<Include> IncludeOf(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) {
        return std::nullopt;
    }
    const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return Include{line[at], line.substr(at + 1, end - at - 1)};
}

// The project's folder an include names ("engine" of "engine/CUpdateJob.h"); empty for others.
std::string FolderOf(const Include& include) {
    const size_t slash = include.name.find('/');
    const std::string folder = slash == std::string::npos ? "" : include.name.substr(0, slash);
    return include.delimiter == '"' && kMayInclude.count(folder) ? folder : "";
}

bool IsQt(const Include& include) {
    return include.delimiter == '<' && include.name.starts_with('Q');
}

// "file:line: includes ..." for each include across the rule, in the tree under `root`.
std::vector<std::string> Breaks(const fs::path& root) {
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
                const std::optional<Include> include = IncludeOf(line);
                if (!include) {
                    continue;
                }
                const std::string where =
                    fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": ";
                const bool entryPoint = fs::relative(entry.path(), root) == kEntryPoint;
                const std::string included = FolderOf(*include);
                if (!included.empty() && !allowed.count(included) &&
                    !(entryPoint && included == "cli")) {
                    breaks.push_back(where + "includes " + included + "/, which " + folder +
                                     "/ may not: " + line);
                }
                if (kWithoutQt.count(folder) && IsQt(*include)) {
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
