#include "COptionTag.h"

#include <sstream>

COptionTag::COptionTag(const std::string& tag) {
    std::istringstream words(tag);
    for (std::string word; words >> word;) {
        if (word.ends_with(",")) {
            word.pop_back();
        }
        if (word.starts_with("-")) {
            m_names.insert(word);
        } else if (word.starts_with("<") && word.ends_with(">")) {
            m_value = word.substr(1, word.size() - 2);
        } else {
            m_value = word;
        }
    }
}
