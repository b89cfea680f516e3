#include "CManualPage.h"

#include <set>
#include <sstream>

namespace {

// Macros that set their arguments in two fonts by turns, with no space between them.
const std::set<std::string> kAlternatingFonts{"BR", "BI", "IB", "IR", "RB", "RI"};
const std::set<std::string> kOneFont{"B", "I", "SM", "SB"};
// Macros after which the text is no longer that of a tagged paragraph.
const std::set<std::string> kParagraphEnds{"PP", "LP", "P", "IP", "SS", "RS", "RE"};

std::string Unescaped(const std::string& text) {
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            plain += text[at];
            continue;
        }
        const char escape = text[++at];
        if (escape == '-' || escape == ' ' || escape == '\\') {
            plain += escape;
        } else if (escape == 'e') {
            plain += '\\';
        } else if (escape == 'f') {
            at += at + 1 < text.size() && text[at + 1] == '(' ? 3 : 1;
        } else if (escape != '&' && escape != '%') {
            plain += '\\';
            plain += escape;
        }
    }
    return plain;
}

// A macro's arguments: words, or text in double quotes.
std::vector<std::string> Arguments(const std::string& text) {
    std::vector<std::string> arguments;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const bool quoted = text[at] == '"';
        const size_t start = quoted ? at + 1 : at;
        const size_t end = text.find(quoted ? '"' : ' ', start);
        arguments.push_back(text.substr(start, end - start));
        at = end == std::string::npos ? end : end + 1;
    }
    return arguments;
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string joined;
    for (const std::string& word : words) {
        joined += (joined.empty() ? "" : separator) + word;
    }
    return joined;
}

} // namespace

CManualPage::CManualPage(const std::string& source) {
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".\\\"") || line.starts_with("'\\\"")) {
            continue;
        }
        if (!line.starts_with(".")) {
            Take(Unescaped(line));
            continue;
        }
        const size_t nameEnd = line.find(' ');
        const std::string name =
            line.substr(1, nameEnd == std::string::npos ? nameEnd : nameEnd - 1);
        const std::vector<std::string> arguments = nameEnd == std::string::npos
                                                       ? std::vector<std::string>{}
                                                       : Arguments(line.substr(nameEnd));
        if (name == "SH") {
            m_section = &m_lists[Joined(arguments, " ")];
            m_inEntry = false;
        } else if (name == "TP" && m_section) {
            m_section->push_back({});
            m_inEntry = true;
            m_tagNext = true;
        } else if (kParagraphEnds.contains(name)) {
            m_inEntry = false;
        } else if (kAlternatingFonts.contains(name) || kOneFont.contains(name)) {
            Take(Unescaped(Joined(arguments, kOneFont.contains(name) ? " " : "")));
        }
    }
}

void CManualPage::Take(const std::string& text) {
    if (!m_inEntry) {
        return;
    }
    CListEntry& entry = m_section->back();
    if (m_tagNext) {
        entry.tag = text;
        m_tagNext = false;
    } else {
        entry.text += (entry.text.empty() ? "" : " ") + text;
    }
}

std::vector<CListEntry> CManualPage::List(const std::string& section) const {
    const auto found = m_lists.find(section);
    return found == m_lists.end() ? std::vector<CListEntry>{} : found->second;
}
