#include "CheckAsItArrives.h"

#include <algorithm>
#include <cstdint>
#include <vector>

CSRecordCheck::Result CheckAsItArrives(const std::string& text, size_t piece, char filler) {
    std::vector<uint8_t> buffer(text.size(), static_cast<uint8_t>(filler));
    CSRecordCheck check(buffer.data(), buffer.size());
    for (size_t in = 0; in < text.size();) {
        const size_t next = std::min(text.size(), in + piece);
        std::copy(text.begin() + static_cast<ptrdiff_t>(in),
                  text.begin() + static_cast<ptrdiff_t>(next),
                  buffer.begin() + static_cast<ptrdiff_t>(in));
        in = next;
        check.Advance(in);
    }
    return check.Finish();
}

void PrintTo(const CSRecordCheck::Result& result, std::ostream* out) {
    *out << (result.bSRecords ? "S-records" : "no S-records") << ", fault \"" << result.szFault
         << "\" on line " << result.nFaultLine << ", S" << result.cDataType << " "
         << result.nDataRecords << " records, " << result.nDataBytes << " bytes, "
         << result.nLowAddress << " to " << result.nHighAddress;
    for (const CSRecordCheck::Finding& note : result.notes) {
        *out << ", note \"" << note.szText << "\" on line " << note.nLine;
    }
}
