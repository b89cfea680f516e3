#pragma once

#include "CListEntry.h"

#include <map>
#include <string>
#include <vector>

// A manual page's tagged paragraphs (.TP) under each section heading (.SH), as plain text:
// font changes dropped, the alternating-font macros joined as the page shows them, and the
// escapes the page uses turned into their characters.
class CManualPage {
public:
    explicit CManualPage(const std::string& source);

    // Empty for a section that the page does not have.
    std::vector<CListEntry> List(const std::string& section) const;

private:
    void Take(const std::string& text);

    std::map<std::string, std::vector<CListEntry>> m_lists;
    std::vector<CListEntry>* m_section = nullptr;
    bool m_inEntry = false;
    bool m_tagNext = false;
};
