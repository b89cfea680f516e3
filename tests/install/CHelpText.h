#pragma once

#include "CListEntry.h"

#include <map>
#include <string>
#include <vector>

// The program's --help as lists under their headings ("Options", "Exit codes"): an entry is
// a line indented by two spaces, its tag and text apart by two spaces or more, and the
// lines indented deeper that continue its text.
class CHelpText {
public:
    explicit CHelpText(const std::string& text);

    // Empty for a heading that --help does not have.
    std::vector<CListEntry> List(const std::string& heading) const;

private:
    std::map<std::string, std::vector<CListEntry>> m_lists;
};
