#pragma once

#include "platform/CProfile.h"

#include <cstdint>
#include <string>
#include <vector>

// The recently flashed files as the settings file keeps them: keys "1" to "Max. Count" of
// "Recent files", newest first, and the folder of the last one as the initial directory.
class CRecentFiles {
public:
    static constexpr const char* kSection = "Recent files";
    static constexpr const char* kInitialDirectory = "Initial Directory";

    // "Max. Count", of which only the low 8 bits count; 4 when absent.
    static uint8_t MaxCount(const std::string& path);
    // The stored paths, newest first; empty keys are skipped, so the list closes up.
    static std::vector<std::string> Read(const std::string& path, uint8_t maxCount);
    // The entries that store `paths` (newest first, already cut to `maxCount`): a path that
    // no line can hold is left out and the others close up; every key up to `maxCount` is
    // written, those past the end empty.
    static CProfile::Entries Entries(const std::vector<std::string>& paths, uint8_t maxCount);
    // What a load of `loaded` does to the stored list outside the window: it goes on top,
    // copies of it further down go, the list is cut to "Max. Count", and its folder becomes
    // the initial directory. The results of the two saves, the worse one.
    static CProfile::WriteResult RecordLoad(const std::string& path, const std::string& loaded);
};
