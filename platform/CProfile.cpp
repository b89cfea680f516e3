/*
 * Reads and writes single settings, going to the file until its path is marked as kept for the
 * session. Such a path gets an entry in a map shared by all threads under one mutex; its text is
 * filled at the first write, and from then on reads and writes use that text. A write validates
 * everything, tries the session's copy, then the file, and falls back to a new session copy when
 * the file refuses. Reads look in the same order.
 */
#include "platform/CProfile.h"

#include "platform/CIniText.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// The settings of a file that may not be written, kept until the process ends; the text
// is taken from the file at the first write.
struct CSessionCopy {
    CProfile::Refusal refusal;
    std::optional<std::string> text;
};

// Not recursive: the functions that take it must not be called with it held.
std::mutex s_sessionMutex;
std::map<std::string, CSessionCopy> s_sessionCopies;

std::optional<std::string> FileText(const std::string& path) {
    std::string text;
    if (CProfileFile::Read(path, text) != CProfileFile::ReadResult::Read) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> CurrentText(const std::string& path) {
    {
        const std::lock_guard lock(s_sessionMutex);
        const auto copy = s_sessionCopies.find(path);
        if (copy != s_sessionCopies.end() && copy->second.text) {
            return copy->second.text;
        }
    }
    // Reached also for a marked path that has had no write yet, so its reads still follow the
    // file.
    return FileText(path);
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::string& path) {
    if (!CIniText::IsSectionName(section) || !CIniText::IsKeyName(key)) {
        return std::nullopt;
    }
    const auto text = CurrentText(path);
    return text ? CIniText::Find(*text, section, key) : std::nullopt;
}

int ParseDecimal(const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Going through unsigned keeps the low 32 bits: "4294967297" gives 1. "12abc" gives 12, as
    // parsing stops at the first non-digit.
    return end == text.c_str() ? 0 : static_cast<int>(static_cast<unsigned long long>(value));
}

bool AreStorable(const std::string& section, const CProfile::Entries& entries) {
    if (!CIniText::IsSectionName(section)) {
        return false;
    }
    // The whole batch is checked before any edit, so a bad last entry leaves the earlier ones
    // unwritten too.
    for (const auto& [key, value] : entries) {
        if (!CIniText::IsKeyName(key) || !CIniText::CanStore(value)) {
            return false;
        }
    }
    return true;
}

// Edits the session's copy when there is one.
bool EditSessionCopy(const std::string& path, const CProfileFile::Edit& edit) {
    const std::lock_guard lock(s_sessionMutex);
    const auto copy = s_sessionCopies.find(path);
    if (copy == s_sessionCopies.end()) {
        return false;
    }
    if (!copy->second.text) {
        // Loaded once, later edits build on the copy. A file that cannot be read starts it as
        // empty text.
        copy->second.text = FileText(path).value_or(std::string());
    }
    copy->second.text = edit(*copy->second.text);
    return true;
}

} // namespace

int CProfile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                     const std::string& path) {
    const auto value = ReadValue(section, key, path);
    return value ? ParseDecimal(*value) : defaultValue;
}

std::string CProfile::GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue, const std::string& path) {
    return ReadValue(section, key, path).value_or(defaultValue);
}

bool CProfile::CanStore(const std::string& value) {
    return CIniText::CanStore(value);
}

CProfile::WriteResult CProfile::WriteString(const std::string& section, const std::string& key,
                                            const std::string& value, const std::string& path) {
    return WriteStrings(section, {{key, value}}, path);
}

CProfile::WriteResult CProfile::WriteStrings(const std::string& section, const Entries& entries,
                                             const std::string& path) {
    if (!AreStorable(section, entries)) {
        return WriteResult::NotStorable;
    }
    if (entries.empty()) {
        // With no entries the file is neither loaded nor created.
        return WriteResult::Saved;
    }
    // Holds references to the arguments, so it must not outlive this call. Each entry is applied
    // to the text that the previous one produced.
    const CProfileFile::Edit edit = [&section, &entries](std::string text) {
        for (const auto& [key, value] : entries) {
            text = CIniText::WithEntry(text, section, key, value);
        }
        return text;
    };
    // Comes before the file, so a path once marked is not written again.
    if (EditSessionCopy(path, edit)) {
        return WriteResult::KeptForSession;
    }
    Refusal refusal;
    switch (CProfileFile::Update(path, edit, refusal)) {
    case CProfileFile::SaveResult::Saved:
        return WriteResult::Saved;
    case CProfileFile::SaveResult::Failed:
        return WriteResult::Failed;
    case CProfileFile::SaveResult::Refused:
        break;
    }
    // This order matters: EditSessionCopy changes nothing unless the path has an entry, and the
    // values would be lost.
    KeepForSession(path, refusal);
    EditSessionCopy(path, edit);
    return WriteResult::KeptForSession;
}

std::optional<CProfile::Refusal> CProfile::RefusalOf(const std::string& path) {
    const std::lock_guard lock(s_sessionMutex);
    const auto copy = s_sessionCopies.find(path);
    return copy == s_sessionCopies.end() ? std::nullopt
                                         : std::optional<Refusal>(copy->second.refusal);
}

void CProfile::KeepForSession(const std::string& path, const Refusal& refusal) {
    const std::lock_guard lock(s_sessionMutex);
    // An existing entry stays as it is, so a second call neither replaces the first reason nor
    // drops values already written to the copy.
    s_sessionCopies.try_emplace(path, CSessionCopy{refusal, std::nullopt});
}
