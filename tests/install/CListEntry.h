#pragma once

#include <string>

// One entry of a list in a document: its tag (an option's names, an exit code) and its text.
struct CListEntry {
    std::string tag;
    std::string text;
};
