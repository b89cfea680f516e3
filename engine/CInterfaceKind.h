#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The printer interface: 0 parallel, 1 USB, 2 serial (which has no driver), as the settings
// file stores it in decimal text.
enum class InterfaceKind : int32_t { Parallel = 0, Usb = 1, Serial = 2 };

// The interface's names and its place in the settings file.
class CInterfaceKind {
public:
    static constexpr const char* kSection = "Printer's interface Setting";
    static constexpr const char* kKey = "Interface";

    // "parallel", "usb" or "serial", as the command line and the history name it.
    static const char* Name(InterfaceKind kind);
    // An interface with a driver, by its name; nothing for any other name.
    static std::optional<InterfaceKind> FromName(const std::string& name);
    // The interface of a device the command line names: exactly "/dev/parportN" or
    // "/dev/usb/lpN"; nothing for anything else.
    static std::optional<InterfaceKind> OfDevice(const std::string& device);
    // The stored interface; nothing when the key is missing or holds no interface with a
    // driver (serial has none, other values name none).
    static std::optional<InterfaceKind> ReadStored(const std::string& iniPath);
    // The value the settings file keeps.
    static std::string StoredText(InterfaceKind kind);
};
