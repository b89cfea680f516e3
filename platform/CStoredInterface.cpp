/*
 * Reads the number with -1 as the fallback, so a missing key fails the same range check as 2.
 */
#include "platform/CStoredInterface.h"

#include "platform/CProfile.h"

std::optional<int> CStoredInterface::Read(const std::string& path) {
    constexpr int kMissing = -1;
    const int stored = CProfile::GetInt(kSection, kKey, kMissing, path);
    if (stored < kParallel || stored > kUsb) {
        return std::nullopt;
    }
    return stored;
}
