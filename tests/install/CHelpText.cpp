#include "CHelpText.h"

#include <sstream>

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

CListEntry EntryOf(const std::string& line) {
    const std::string content = line.substr(2);
    const size_t gap = content.find("  ");
    if (gap == std::string::npos) {
        return {content, {}};
    }
    return {content.substr(0, gap), Trimmed(content.substr(gap))};
}

} // namespace

CHelpText::CHelpText(const std::string& text) {
    std::istringstream lines(text);
    std::vector<CListEntry>* list = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            list = nullptr;
        } else if (line[0] != ' ') {
            list = line.back() == ':' ? &m_lists[line.substr(0, line.size() - 1)] : nullptr;
        } else if (!list) {
            continue;
        } else if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ') {
            list->push_back(EntryOf(line));
        } else if (!list->empty()) {
            CListEntry& entry = list->back();
            entry.text += (entry.text.empty() ? "" : " ") + Trimmed(line);
        }
    }
}

std::vector<CListEntry> CHelpText::List(const std::string& heading) const {
    const auto found = m_lists.find(heading);
    return found == m_lists.end() ? std::vector<CListEntry>{} : found->second;
}
