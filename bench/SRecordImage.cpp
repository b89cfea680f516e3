#include "SRecordImage.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr uint32_t kDataPerRecord = 32;

// Data bytes that depend on the address alone, so that records for one address agree.
uint8_t DataByte(uint32_t address, uint32_t index) {
    return static_cast<uint8_t>((address * 2654435761u >> 24) ^ (index * 29));
}

} // namespace

std::string SRecordImage(Layout layout, size_t size) {
    // More records than the file holds, so that descending addresses stay above 0.
    const auto mostRecords = static_cast<uint32_t>(size / 64);
    std::string text = "S00F0000686578746F7365632E6D6F740F\r\n";
    text.reserve(size);
    char line[96];
    for (uint32_t record = 0; text.size() + 100 < size; ++record) {
        const uint32_t address = layout == Layout::Ascending ? record * kDataPerRecord
                                 : layout == Layout::Descending
                                     ? (mostRecords - record) * kDataPerRecord
                                     : 0;
        unsigned sum = kDataPerRecord + 5 + (address >> 24) + (address >> 16 & 0xFF) +
                       (address >> 8 & 0xFF) + (address & 0xFF);
        int length = std::snprintf(line, sizeof line, "S3%02X%08X", kDataPerRecord + 5, address);
        for (uint32_t i = 0; i < kDataPerRecord; ++i) {
            const unsigned byte = DataByte(address, i);
            sum += byte;
            length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                                    "%02X", byte);
        }
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%02X\r\n",
                      ~sum & 0xFF);
        text += line;
    }
    return text + "S70500000000FA\r\n";
}
