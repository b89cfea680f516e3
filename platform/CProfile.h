#pragma once

#include "platform/CProfileFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The initialization-file functions: one entry per call, each call loads the file, reads or
// changes the entry and saves. A missing file, section or key reads as the caller's default;
// so does a file that cannot be read (see CProfileFile), and nothing is written over it.
// Reading and writing follow one set of rules (see CIniText): what is written reads back.
//
// Where a save is refused for safety (see CProfileFile), the file's settings are kept for
// the rest of the session instead: later reads of that path see every write, and nothing
// more is written there.
class CProfile {
public:
    // A value without leading decimal digits reads as 0; only the low 32 bits count.
    static int GetInt(const std::string& section, const std::string& key, int defaultValue,
                      const std::string& path);
    static std::string GetString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue, const std::string& path);

    enum class WriteResult { Saved, Failed, KeptForSession, NotStorable };
    // Whether a value can be written at all: no line break, no NUL byte.
    static bool CanStore(const std::string& value);
    // Creates the file, section and key as needed; an empty value keeps its key. A name or
    // value that could not be read back as written is not written (NotStorable).
    static WriteResult WriteString(const std::string& section, const std::string& key,
                                   const std::string& value, const std::string& path);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Several entries of one section in one load and save, each as WriteString writes it;
    // one entry that cannot be stored stops them all.
    static WriteResult WriteStrings(const std::string& section, const Entries& entries,
                                    const std::string& path);

    using Refusal = CProfileFile::Refusal;
    // Why the settings of `path` are kept for the session, when they are.
    static std::optional<Refusal> RefusalOf(const std::string& path);
    // From now on, the settings of `path` are kept for the session, for the reason given.
    static void KeepForSession(const std::string& path, const Refusal& refusal);
};
