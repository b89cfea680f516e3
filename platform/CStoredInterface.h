#pragma once

#include <optional>
#include <string>

// The printer interface kept in the settings file: 0 parallel, 1 USB, as decimal text.
class CStoredInterface {
public:
    static constexpr const char* kSection = "Printer's interface Setting";
    static constexpr const char* kKey = "Interface";
    static constexpr int kParallel = 0;
    static constexpr int kUsb = 1;

    // The stored interface; nothing when the key is missing or holds no interface that
    // can be stored (serial has no driver, other values name none).
    static std::optional<int> Read(const std::string& path);
};
