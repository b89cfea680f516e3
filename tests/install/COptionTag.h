#pragma once

#include <set>
#include <string>

// An option's tag as --help and the manual page write it, "-h, --help" or "--send <FILE>":
// the option's names, and the name of its value (without the angle brackets).
class COptionTag {
public:
    explicit COptionTag(const std::string& tag);

    const std::set<std::string>& Names() const { return m_names; }
    const std::string& Value() const { return m_value; }

private:
    std::set<std::string> m_names;
    std::string m_value;
};
