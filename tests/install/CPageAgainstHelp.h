#pragma once

#include "CHelpText.h"
#include "CManualPage.h"

#include <string>
#include <vector>

// Where a manual page and the program's --help disagree, each said as what is missing
// where: an option or exit code that one of them lacks, or an entry of the page that does
// not say the words that --help gives it (the page may say more).
class CPageAgainstHelp {
public:
    CPageAgainstHelp(const CHelpText& help, const CManualPage& page, std::string pageName);

    std::vector<std::string> OptionProblems() const;
    std::vector<std::string> ExitCodeProblems() const;

private:
    const CHelpText& m_help;
    const CManualPage& m_page;
    std::string m_pageName;
};
