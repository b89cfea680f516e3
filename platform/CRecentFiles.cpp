/*
 * Moves a loaded path to the front of the stored list: the list is read into memory, reordered,
 * cut and written back as a full set of numbered keys, then the folder follows in a second save.
 */
#include "platform/CRecentFiles.h"

#include "platform/CFileSystem.h"

#include <algorithm>

uint8_t CRecentFiles::MaxCount(const std::string& path) {
    constexpr int kDefaultCount = 4;
    // Masking wraps instead of clamping: 260 gives 4, 256 gives 0 and -1 gives 255.
    return static_cast<uint8_t>(
        CProfile::GetInt("Recent Flashed files", "Max. Count", kDefaultCount, path) & 0xFF);
}

std::vector<std::string> CRecentFiles::Read(const std::string& path, uint8_t maxCount) {
    std::vector<std::string> paths;
    // An int, since a uint8_t counter would wrap at 255 and never end the loop.
    for (int n = 1; n <= maxCount; ++n) {
        std::string value = CProfile::GetString(kSection, std::to_string(n), "", path);
        if (!value.empty()) {
            paths.push_back(std::move(value));
        }
    }
    return paths;
}

CProfile::Entries CRecentFiles::Entries(const std::vector<std::string>& paths, uint8_t maxCount) {
    CProfile::Entries entries;
    for (const std::string& path : paths) {
        if (!path.empty() && CProfile::CanStore(path)) {
            // Numbered by what has been kept, not by position: A, an unstorable path and C give
            // 1=A and 2=C.
            entries.emplace_back(std::to_string(entries.size() + 1), path);
        }
    }
    while (entries.size() < maxCount) {
        entries.emplace_back(std::to_string(entries.size() + 1), std::string());
    }
    return entries;
}

CProfile::WriteResult CRecentFiles::RecordLoad(const std::string& path, const std::string& loaded) {
    const uint8_t maxCount = MaxCount(path);
    std::vector<std::string> paths = Read(path, maxCount);
    std::erase(paths, loaded);
    paths.insert(paths.begin(), loaded);
    // The min keeps resize from padding a short list with empty paths.
    paths.resize(std::min<size_t>(paths.size(), maxCount));
    const auto list = CProfile::WriteStrings(kSection, Entries(paths, maxCount), path);
    const auto folder = CProfile::WriteStrings(
        kInitialDirectory, {{kInitialDirectory, CFileSystem::DirectoryOf(loaded)}}, path);
    return list != CProfile::WriteResult::Saved ? list : folder;
}
