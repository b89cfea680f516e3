// Random settings files, names and values, mostly of the characters the file's rules turn on:
// whatever is written reads back, no other line changes, and writing it again changes nothing.
// UPDATE_FUZZ_RUNS and UPDATE_FUZZ_SEED choose a longer or another run.

#include "CTempDir.h"
#include "platform/CIniText.h"
#include "platform/CProfile.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace std::string_literals;

// None of the generated names or lines can contain this key, as their characters include neither z
// nor a hyphen. An entry found under it is therefore the one that IsEntryOf appended.
constexpr const char* kProbe = "zz-probe";

// An unset or empty variable gives the fallback; other text is read as a decimal number.
uint64_t FromEnvironment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// All draws come from one engine, so the same build repeats a run from its seed. Adding or moving
// a draw changes everything generated after it.
class CRandomIni {
public:
    explicit CRandomIni(uint64_t seed) : m_random(seed) {}

    std::string Name() {
        static const std::string kNames[] = {
            "S", "s", "T", "K", "k", "1", "Recent files", "RECENT files", "Max. Count"};
        // Half the names come from the short list, so that sections and keys often meet again,
        // also in another letter case. The rest have up to four characters and may be empty or
        // contain characters that a name cannot have.
        return Chance(2) ? Pick(kNames) : Characters("ab K[];#=\"' \t\0\r\n"s, 4);
    }

    std::string Value() {
        // Only one value in eight may draw NUL bytes and line breaks, which cannot be stored;
        // otherwise too many runs would be skipped.
        return Characters(Chance(8) ? "ab =[];#\"' \t\0\r\n"s : "ab =[];#\"' \t/."s, 8);
    }

    std::string Text() {
        std::string text = Chance(10) ? "\xEF\xBB\xBF" : "";
        const int lines = Below(12);
        for (int i = 0; i < lines; ++i) {
            text += Line();
            // The last line goes without a line end one time in three, to reach the case where an
            // added line must first end the one before it. The kinds of line end mix within a
            // text, so a lone CR before an empty line ended by LF becomes one CRLF.
            if (i + 1 < lines || !Chance(3)) {
                static const std::string kLineEnds[] = {"\n", "\r\n", "\r"};
                text += Pick(kLineEnds);
            }
        }
        return text;
    }

private:
    // Gives 0 to n - 1, so n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int oneIn) { return Below(oneIn) == 0; }
    template <size_t N> const std::string& Pick(const std::string (&from)[N]) {
        return from[static_cast<size_t>(Below(static_cast<int>(N)))];
    }

    // The length is drawn from 0 to `most`. The alphabets are written with the s suffix because a
    // plain C string would end at its NUL byte.
    std::string Characters(const std::string& alphabet, int most) {
        std::string text;
        for (int n = Below(most + 1); n > 0; --n) {
            text += alphabet[static_cast<size_t>(Below(static_cast<int>(alphabet.size())))];
        }
        return text;
    }

    std::string Blanks() { return Characters(" \t\0"s, 2); }

    std::string Line() {
        // On average one line in five is a header, two are entries, one is a comment and one is
        // loose characters that may resemble any of these. Names and values can contain line
        // breaks, so one drawn line may end up as several.
        switch (Below(5)) {
        case 0:
            return Blanks() + "[" + Blanks() + Name() + Blanks() + (Chance(5) ? "" : "]") +
                   Blanks();
        case 1:
        case 2:
            return Blanks() + Name() + Blanks() + "=" + Blanks() + Value() + Blanks();
        case 3:
            return Blanks() + (Chance(2) ? ";" : "#") + Value();
        default:
            return Characters("ab=[];#\"' \t\0"s, 6);
        }
    }

    std::mt19937_64 m_random;
};

// The line end is kept apart from the content but compared with it, so a line whose end alone
// changed counts as changed.
struct Line {
    std::string content;
    std::string end;
    bool operator==(const Line&) const = default;
};

// Joining the contents and ends again gives the text back. For example, "a\r\nb" gives "a" with a
// CRLF and "b" with no end, and an empty text gives no lines.
std::vector<Line> Lines(const std::string& text) {
    std::vector<Line> lines;
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        // A CRLF is stepped over as one line end; a lone CR or LF moves on by one character.
        const size_t next = end == text.size() ? end : end + (text.compare(end, 2, "\r\n") ? 1 : 2);
        lines.push_back({text.substr(begin, end - begin), text.substr(end, next - end)});
        begin = next;
    }
    return lines;
}

// Asked of the reader: whether line `index` is an entry `key` of the section `section`.
bool IsEntryOf(const std::vector<Line>& lines, size_t index, const std::string& section,
               const std::string& key) {
    // No header can stand before the first line, so it belongs to no section.
    if (index == 0) {
        return false;
    }
    std::string before;
    for (size_t i = 0; i < index; ++i) {
        before += lines[i].content + lines[i].end;
    }
    // The probe goes where the line stands, and the reader finds it under the section only if that
    // section is still open there.
    const bool inSection = CIniText::Find(before + kProbe + "=1", section, kProbe).has_value();
    // The line is then read alone under a header of its own, so other entries of the same key
    // cannot answer for it.
    return inSection && CIniText::Find("[x]\n" + lines[index].content, "x", key).has_value();
}

// Every line stays, but the entries of the key, which become `entry`, or else one block
// that adds the entry (and the section's header).
::testing::AssertionResult OnlyTheEntryChanged(const std::string& before, const std::string& after,
                                               const std::string& section, const std::string& key,
                                               const std::string& entry) {
    const std::vector<Line> old = Lines(before);
    const std::vector<Line> now = Lines(after);
    bool replaced = false;
    for (size_t i = 0; i < old.size(); ++i) {
        if (IsEntryOf(old, i, section, key)) {
            replaced = true;
            // Replacing adds no lines, so an old entry and its replacement have the same index,
            // and the line end must be kept.
            if (i >= now.size() || now[i] != Line{entry, old[i].end}) {
                return ::testing::AssertionFailure() << "entry line " << i << " not replaced";
            }
        }
    }
    if (replaced) {
        return now.size() == old.size() ? ::testing::AssertionSuccess()
                                        : ::testing::AssertionFailure() << "lines added";
    }
    // Finds where the block was added. With "[S]\nA=1" becoming "[S]\nA=1\nK=v\n", the lines first
    // differ at index 1, where A=1 gained its line end. The step below moves on to index 2, and
    // the one added line there is K=v.
    size_t at = 0;
    while (at < old.size() && at < now.size() && old[at] == now[at]) {
        ++at;
    }
    // The last line may gain the line end that the added lines need.
    if (at + 1 == old.size() && old[at].end.empty() && now[at].content == old[at].content) {
        ++at;
    }
    const size_t added = now.size() - old.size();
    std::vector<std::string> block;
    for (size_t i = at; i < at + added && i < now.size(); ++i) {
        block.push_back(now[i].content);
    }
    const bool entryOnly = block == std::vector<std::string>{entry};
    const bool withHeader = block == std::vector<std::string>{"[" + section + "]", entry};
    if (!entryOnly && !withHeader) {
        return ::testing::AssertionFailure() << "unexpected lines added at " << at;
    }
    // What followed the block must follow it still, moved down by the number of added lines, line
    // ends included.
    for (size_t i = at; i < old.size(); ++i) {
        if (now[i + added] != old[i]) {
            return ::testing::AssertionFailure() << "line " << i << " changed";
        }
    }
    return ::testing::AssertionSuccess();
}

// Makes NUL bytes and line breaks visible in a failure message; an LF is shown as an escape and
// still breaks the line, to keep the text readable.
std::string Shown(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        shown += c == '\0' ? "\\0" : c == '\r' ? "\\r" : c == '\n' ? "\\n\n" : std::string(1, c);
    }
    return shown;
}

TEST(CIniTextFuzzTest, WhatIsWrittenReadsBackAndNothingElseChanges) {
    const uint64_t seed = FromEnvironment("UPDATE_FUZZ_SEED", 20240607);
    const uint64_t runs = FromEnvironment("UPDATE_FUZZ_RUNS", 100000);
    CRandomIni random(seed);
    uint64_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t run = 0; run < runs; ++run) {
        const std::string before = random.Text();
        const std::string section = random.Name();
        const std::string key = random.Name();
        const std::string value = random.Value();
        if (!CIniText::IsSectionName(section) || !CIniText::IsKeyName(key) ||
            !CIniText::CanStore(value)) {
            continue;
        }
        ++written;
        const std::string after = CIniText::WithEntry(before, section, key, value);
        const std::string line = Lines(CIniText::WithEntry("", section, key, value))[1].content;
        SCOPED_TRACE("run " + std::to_string(run) + ", [" + Shown(section) + "] " + Shown(key) +
                     "=" + Shown(value) + " into:\n" + Shown(before) + "\ngave:\n" + Shown(after));
        ASSERT_EQ(CIniText::Find(after, section, key), value);
        ASSERT_TRUE(OnlyTheEntryChanged(before, after, section, key, line));
        ASSERT_EQ(CIniText::WithEntry(after, section, key, value), after);
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "seed " << seed << ": " << runs << " runs, " << written << " writes, " << seconds
              << " s\n";
    // Guards against a generator whose names or values are nearly all refused, which would let the
    // test pass with little checked.
    EXPECT_GT(written, runs / 10) << "the corpus must mostly write";
}

// The same through the settings file itself, fewer times: the file's bytes are what was read.
TEST(CIniTextFuzzTest, TheSettingsFileReadsBackWhatWasWritten) {
    const uint64_t seed = FromEnvironment("UPDATE_FUZZ_SEED", 20240607);
    // Each run writes and reads real files, so the default of 100000 becomes 500 runs here.
    const uint64_t runs = FromEnvironment("UPDATE_FUZZ_RUNS", 100000) / 200;
    // Another seed than the test above, so the two do not begin with the same texts.
    CRandomIni random(seed + 1);
    const CTempDir dir;
    const std::string path = dir.File("update.ini");
    for (uint64_t run = 0; run < runs; ++run) {
        const std::string before = random.Text();
        const std::string section = random.Name();
        const std::string key = random.Name();
        const std::string value = random.Value();
        dir.Write("update.ini", before);
        SCOPED_TRACE("run " + std::to_string(run));

        const CProfile::WriteResult result = CProfile::WriteString(section, key, value, path);

        const bool storable = CIniText::IsSectionName(section) && CIniText::IsKeyName(key) &&
                              CIniText::CanStore(value);
        ASSERT_EQ(result,
                  storable ? CProfile::WriteResult::Saved : CProfile::WriteResult::NotStorable);
        const std::string after = CTempDir::Read(path);
        if (!storable) {
            // A refused write must leave the file as it was, byte for byte.
            ASSERT_EQ(after, before);
            continue;
        }
        // The fallback contains characters that no generated value has, so it cannot be mistaken
        // for one.
        ASSERT_EQ(CProfile::GetString(section, key, "<missing>", path), value);
        ASSERT_EQ(after, CIniText::WithEntry(before, section, key, value));
        ASSERT_EQ(CProfile::WriteString(section, key, value, path), CProfile::WriteResult::Saved);
        ASSERT_EQ(CTempDir::Read(path), after);
    }
}

} // namespace
