/*
 * Looks up and edits entries in INI text held in memory. Find and WithEntry walk the text with
 * LineAt, drop a byte order mark with ContentOf and classify each line with Parse, so reading and
 * writing agree on what a section or an entry is. Parse hands out views into the caller's text,
 * with the value still raw. Decoded turns a raw value into what Find returns, and Encoded adds the
 * quotes that Decoded takes off again.
 */
#include "platform/CIniText.h"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// NUL folds to a space because Decoded reads it as one in values too.
char Folded(char c) {
    if (c == '\0') {
        return ' ';
    }
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return Folded(x) == Folded(y); });
}

// A line's text without its line end, and where the next line starts.
struct Line {
    size_t begin;
    size_t end;
    size_t next;
};

// For "a=1\r\nb" from 0 this gives end 3 and next 5. On a last line without a line end, next
// equals the text's size, which stops the callers' loops.
Line LineAt(std::string_view text, size_t begin) {
    size_t end = begin;
    while (end < text.size() && !IsLineEnd(text[end])) {
        ++end;
    }
    size_t next = end;
    if (next < text.size()) {
        next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    }
    return {begin, end, next};
}

std::string_view ContentOf(std::string_view text, const Line& line) {
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    if (line.begin == 0 && content.starts_with(kByteOrderMark)) {
        content.remove_prefix(kByteOrderMark.size());
    }
    return content;
}

enum class Kind { Other, Section, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed Parse(std::string_view content) {
    const std::string_view line = Trimmed(content);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return {};
    }
    if (line.front() == '[') {
        const std::string_view inside = line.substr(1);
        // Without a ']' find gives npos, and substr then takes the rest of the line as the name.
        return {Kind::Section, Trimmed(inside.substr(0, inside.find(']'))), {}};
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) {
        return {};
    }
    return {Kind::Entry, Trimmed(line.substr(0, equals)), line.substr(equals + 1)};
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool IsQuoted(std::string_view value) {
    return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

std::string Decoded(std::string_view raw) {
    // Blanks are trimmed before the quotes come off and not after, so blanks inside the quotes
    // survive.
    std::string_view value = Trimmed(raw);
    if (IsQuoted(value)) {
        value = value.substr(1, value.size() - 2);
    }
    std::string decoded(value);
    std::replace(decoded.begin(), decoded.end(), '\0', ' ');
    return decoded;
}

std::string Encoded(std::string_view value) {
    // A value already in quotes gets a second pair, since Decoded removes just the outer one and
    // would otherwise strip the value's own.
    const bool quote =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
    return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

bool IsCleanName(std::string_view name, std::string_view forbidden) {
    // A name with blanks at its ends could never match, because Parse trims the names it reads.
    return !name.empty() && Trimmed(name).size() == name.size() &&
           name.find_first_of(forbidden) == std::string_view::npos;
}

// New lines end as the file's first line does.
std::string_view LineEndOf(std::string_view text) {
    const Line first = LineAt(text, 0);
    return first.next > first.end ? text.substr(first.end, first.next - first.end) : "\n";
}

std::string WithNewEntry(std::string text, std::optional<size_t> endOfSection,
                         std::string_view section, const std::string& entry) {
    const std::string lineEnd(LineEndOf(text));
    const size_t at = endOfSection.value_or(text.size());
    std::string added = entry + lineEnd;
    if (!endOfSection) {
        added.insert(0, "[" + std::string(section) + "]" + lineEnd);
    }
    // A last line without a line end gets one first: "[A]" plus "x=1" must not become "[A]x=1".
    if (at > 0 && !IsLineEnd(text[at - 1])) {
        added.insert(0, lineEnd);
    }
    // A lone CR before an LF would join it into one line end.
    if (added.back() == '\r' && at < text.size() && text[at] == '\n') {
        added += '\n';
    }
    return text.insert(at, added);
}

} // namespace

bool CIniText::IsSectionName(std::string_view name) {
    // The explicit length keeps the NUL in the set; a plain literal would end before it.
    return IsCleanName(name, std::string_view("\r\n]\0", 4));
}

bool CIniText::IsKeyName(std::string_view name) {
    // A line starting with one of these characters would parse as a section or a comment, so the
    // key could not be found again. IsCleanName comes first because front() needs a name that is
    // not empty.
    return IsCleanName(name, std::string_view("\r\n=\0", 4)) && name.front() != '[' &&
           name.front() != ';' && name.front() != '#';
}

bool CIniText::CanStore(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> CIniText::Find(std::string_view text, std::string_view section,
                                          std::string_view key) {
    bool inSection = false;
    for (Line line = LineAt(text, 0); line.begin < text.size(); line = LineAt(text, line.next)) {
        const Parsed parsed = Parse(ContentOf(text, line));
        if (parsed.kind == Kind::Section) {
            // Set anew at every section line, so a later section of the same name is searched as
            // well.
            inSection = SameName(parsed.name, section);
        } else if (parsed.kind == Kind::Entry && inSection && SameName(parsed.name, key)) {
            return Decoded(parsed.value);
        }
    }
    return std::nullopt;
}

std::string CIniText::WithEntry(std::string_view text, std::string_view section,
                                std::string_view key, std::string_view value) {
    const std::string entry = std::string(key) + "=" + Encoded(value);
    std::string edited;
    bool inSection = false;
    bool inFirstBlock = false;
    bool seenSection = false;
    bool replaced = false;
    std::optional<size_t> endOfSection;
    for (Line line = LineAt(text, 0); line.begin < text.size(); line = LineAt(text, line.next)) {
        const std::string_view content = ContentOf(text, line);
        const Parsed parsed = Parse(content);
        const std::string_view lineEnd = text.substr(line.end, line.next - line.end);
        if (parsed.kind == Kind::Section) {
            inSection = SameName(parsed.name, section);
            // True only within the first section of that name; a repeated one must not move the
            // place for a new entry.
            inFirstBlock = inSection && !seenSection;
            seenSection = seenSection || inSection;
        } else if (parsed.kind == Kind::Entry && inSection && SameName(parsed.name, key)) {
            // Only the line's own end is kept. The byte order mark cannot be lost here, since an
            // entry counts only after a section line and so is never on the first line.
            edited.append(entry).append(lineEnd);
            replaced = true;
            continue;
        }
        edited.append(text.substr(line.begin, line.next - line.begin));
        // Blank lines do not move the place: adding y=2 to A in "[A]\nx=1\n\n[B]\n" inserts at
        // offset 8, right after x=1 and before the blank line.
        if (inFirstBlock && !Trimmed(content).empty()) {
            endOfSection = edited.size();
        }
    }
    // Without a replacement the edited text equals the original, so endOfSection is a valid offset
    // in it.
    return replaced ? edited : WithNewEntry(std::move(edited), endOfSection, section, entry);
}
