#include "engine/CPrinterStatus.h"

std::string CPrinterStatus::Words() const {
    std::string words = IsOnline() ? "online" : "offline";
    for (const auto& [reported, word] :
         {std::pair{IsBusy(), "busy"}, std::pair{IsPaperEnd(), "paper end"},
          std::pair{HasError(), "error"}}) {
        if (reported) {
            words += std::string(", ") + word;
        }
    }
    return words;
}
