#include "CPageAgainstHelp.h"

#include "COptionTag.h"

#include <cctype>
#include <map>
#include <sstream>
#include <utility>

namespace {

// Wrapping puts line ends and runs of spaces where it likes, even inside a hyphenated word.
std::string WithoutSpaces(const std::string& text) {
    std::string squeezed;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            squeezed += c;
        }
    }
    return squeezed;
}

bool Says(const std::string& text, const std::string& words) {
    return WithoutSpaces(text).find(WithoutSpaces(words)) != std::string::npos;
}

std::string Quoted(const std::string& text) {
    std::istringstream words(text);
    std::string collapsed;
    for (std::string word; words >> word;) {
        collapsed += (collapsed.empty() ? "" : " ") + word;
    }
    return "\"" + collapsed + "\"";
}

// Each name of each option, with the entry that names it.
std::map<std::string, CListEntry> ByName(const std::vector<CListEntry>& entries) {
    std::map<std::string, CListEntry> byName;
    for (const CListEntry& entry : entries) {
        const COptionTag tag(entry.tag);
        for (const std::string& name : tag.Names()) {
            byName.emplace(name, entry);
        }
    }
    return byName;
}

std::map<std::string, CListEntry> ByTag(const std::vector<CListEntry>& entries) {
    std::map<std::string, CListEntry> byTag;
    for (const CListEntry& entry : entries) {
        byTag.emplace(entry.tag, entry);
    }
    return byTag;
}

} // namespace

CPageAgainstHelp::CPageAgainstHelp(const CHelpText& help, const CManualPage& page,
                                   std::string pageName)
    : m_help(help), m_page(page), m_pageName(std::move(pageName)) {}

std::vector<std::string> CPageAgainstHelp::OptionProblems() const {
    const std::vector<CListEntry> help = m_help.List("Options");
    const auto helpByName = ByName(help);
    const auto pageByName = ByName(m_page.List("OPTIONS"));
    if (helpByName.empty() || pageByName.empty()) {
        return {"no options found in " + (helpByName.empty() ? std::string("--help") : m_pageName)};
    }
    std::vector<std::string> problems;
    for (const auto& [name, entry] : pageByName) {
        if (!helpByName.contains(name)) {
            problems.push_back(name + " is under OPTIONS in " + m_pageName + " but not in --help");
        }
    }
    for (const CListEntry& helpEntry : help) {
        const COptionTag helpTag(helpEntry.tag);
        const CListEntry* pageEntry = nullptr;
        for (const std::string& name : helpTag.Names()) {
            const auto found = pageByName.find(name);
            if (found == pageByName.end()) {
                problems.push_back(name + " is in --help (" + Quoted(helpEntry.text) +
                                   ") but not under OPTIONS in " + m_pageName);
            } else {
                pageEntry = &found->second;
            }
        }
        if (!pageEntry) {
            continue;
        }
        const std::string pageValue = COptionTag(pageEntry->tag).Value();
        if (helpTag.Value() != pageValue) {
            problems.push_back(helpEntry.tag + " takes " + Quoted(helpTag.Value()) +
                               " in --help but " + Quoted(pageValue) + " in " + m_pageName);
        }
        if (!Says(pageEntry->text, helpEntry.text)) {
            problems.push_back(helpEntry.tag + ": its entry under OPTIONS in " + m_pageName +
                               " does not say what --help says, " + Quoted(helpEntry.text));
        }
    }
    return problems;
}

std::vector<std::string> CPageAgainstHelp::ExitCodeProblems() const {
    const auto help = ByTag(m_help.List("Exit codes"));
    const auto page = ByTag(m_page.List("EXIT STATUS"));
    if (help.empty() || page.empty()) {
        return {"no exit codes found in " + std::string(help.empty() ? "--help" : m_pageName)};
    }
    std::vector<std::string> problems;
    for (const auto& [code, entry] : page) {
        if (!help.contains(code)) {
            problems.push_back("exit code " + code + " is under EXIT STATUS in " + m_pageName +
                               " but not in --help");
        }
    }
    for (const auto& [code, helpEntry] : help) {
        const auto found = page.find(code);
        if (found == page.end()) {
            problems.push_back("exit code " + code + " is in --help (" + Quoted(helpEntry.text) +
                               ") but not under EXIT STATUS in " + m_pageName);
        } else if (!Says(found->second.text, helpEntry.text)) {
            problems.push_back("exit code " + code + ": its entry under EXIT STATUS in " +
                               m_pageName + " does not say what --help says, " +
                               Quoted(helpEntry.text));
        }
    }
    return problems;
}
