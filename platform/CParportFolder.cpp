/*
 * Turns the driver's folders into a list of ports sorted by number, then picks one of them for an
 * I/O base. List keeps the entries whose name is the prefix followed by digits alone and reads a
 * base for each; Choose works on such a list and touches no file. Choose takes the first match or
 * the front element, so its result depends on the order that List establishes.
 */
#include "platform/CParportFolder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

const std::string kPrefix = "parport";

// Nine digits cannot overflow, and no real base or port number is longer.
std::optional<unsigned long> ParseDecimal(const std::string& text) {
    const bool digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (text.empty() || text.size() > 9 || !digits) {
        return std::nullopt;
    }
    return std::stoul(text);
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

std::vector<CParportFolder::Port> CParportFolder::List(const std::string& folder) {
    std::vector<Port> ports;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // A folder that cannot be opened gives an empty list; an error on the way ends it with the
    // ports found so far.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) != 0) {
            continue;
        }
        if (const auto number = ParseDecimal(name.substr(kPrefix.size()))) {
            ports.push_back({*number, FirstNumber(it->path() / "base-addr")});
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const Port& a, const Port& b) { return a.nNumber < b.nNumber; });
    return ports;
}

std::optional<unsigned long> CParportFolder::Choose(const std::vector<Port>& ports,
                                                    unsigned long base) {
    // A port without a base equals no number, so only the fallback below can pick it.
    const auto atBase = std::find_if(ports.begin(), ports.end(),
                                     [base](const Port& port) { return port.nBase == base; });
    if (atBase != ports.end()) {
        return atBase->nNumber;
    }
    if (ports.empty()) {
        return std::nullopt;
    }
    return ports.front().nNumber;
}
