#include "CParportLocator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace {

const std::string kPrefix = "parport";

std::optional<unsigned long> ParseDecimal(const std::string& text) {
    const bool digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    // Nine digits cannot overflow, and no real base or port number is longer.
    if (text.empty() || text.size() > 9 || !digits) {
        return std::nullopt;
    }
    return std::stoul(text);
}

// N of a "parportN" entry; the driver's other entries (such as "default") have none.
std::optional<unsigned long> PortNumber(const std::string& name) {
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    return ParseDecimal(name.substr(kPrefix.size()));
}

// The file holds decimal numbers separated by whitespace; the first is the I/O base.
std::optional<unsigned long> FirstNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word)) {
        return std::nullopt;
    }
    return ParseDecimal(word);
}

} // namespace

CParportLocator::CParportLocator(std::string root) : m_root(std::move(root)) {}

std::string CParportLocator::Choose(unsigned long base) const {
    std::optional<unsigned long> lowest;
    std::optional<unsigned long> lowestAtBase;
    std::error_code error;
    std::filesystem::directory_iterator it(m_root + "/proc/sys/dev/parport", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto number = PortNumber(it->path().filename().string());
        if (!number) {
            continue;
        }
        lowest = std::min(lowest.value_or(*number), *number);
        if (FirstNumber(it->path() / "base-addr") == base) {
            lowestAtBase = std::min(lowestAtBase.value_or(*number), *number);
        }
    }
    const auto chosen = lowestAtBase ? lowestAtBase : lowest;
    return chosen ? m_root + "/dev/parport" + std::to_string(*chosen) : std::string();
}
