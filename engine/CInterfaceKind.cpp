#include "engine/CInterfaceKind.h"

#include "platform/CProfile.h"

#include <algorithm>
#include <cctype>

namespace {

// A name that is the prefix and then decimal digits to its end.
bool IsNumbered(const std::string& device, const std::string& prefix) {
    if (device.size() <= prefix.size() || !device.starts_with(prefix)) {
        return false;
    }
    return std::all_of(device.begin() + static_cast<std::ptrdiff_t>(prefix.size()), device.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

const char* CInterfaceKind::Name(InterfaceKind kind) {
    switch (kind) {
    case InterfaceKind::Parallel:
        return "parallel";
    case InterfaceKind::Usb:
        return "usb";
    case InterfaceKind::Serial:
        break;
    }
    return "serial";
}

std::optional<InterfaceKind> CInterfaceKind::FromName(const std::string& name) {
    for (const InterfaceKind kind : {InterfaceKind::Parallel, InterfaceKind::Usb}) {
        if (name == Name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<InterfaceKind> CInterfaceKind::OfDevice(const std::string& device) {
    if (IsNumbered(device, "/dev/parport")) {
        return InterfaceKind::Parallel;
    }
    if (IsNumbered(device, "/dev/usb/lp")) {
        return InterfaceKind::Usb;
    }
    return std::nullopt;
}

std::optional<InterfaceKind> CInterfaceKind::ReadStored(const std::string& iniPath) {
    constexpr int kMissing = -1;
    const int stored = CProfile::GetInt(kSection, kKey, kMissing, iniPath);
    if (stored != static_cast<int>(InterfaceKind::Parallel) &&
        stored != static_cast<int>(InterfaceKind::Usb)) {
        return std::nullopt;
    }
    return static_cast<InterfaceKind>(stored);
}

std::string CInterfaceKind::StoredText(InterfaceKind kind) {
    return std::to_string(static_cast<int32_t>(kind));
}
