#pragma once

#include <string>
#include <utility>
#include <vector>

// The initialization-file functions: one entry per call, each call loads the file,
// reads or changes the entry and saves. A missing file, section or key reads as the
// caller's default; a failed write changes nothing.
class CProfile {
public:
    // A value without leading decimal digits reads as 0; only the low 32 bits count.
    static int GetInt(const std::string& section, const std::string& key, int defaultValue,
                      const std::string& path);
    static std::string GetString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue, const std::string& path);
    // Creates the file, section and key as needed; an empty value keeps its key.
    static bool WriteString(const std::string& section, const std::string& key,
                            const std::string& value, const std::string& path);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Several entries of one section in one load and save, each as WriteString writes it.
    static bool WriteStrings(const std::string& section, const Entries& entries,
                             const std::string& path);
};
