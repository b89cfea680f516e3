#include "SRecordText.h"

#include <cstdio>

std::string Record(unsigned type, uint32_t address, const std::vector<uint8_t>& data) {
    static const unsigned kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(kAddressBytes[type] + data.size() + 1));
    for (unsigned i = kAddressBytes[type]; i-- > 0;) {
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const uint8_t byte : bytes) {
        sum += byte;
    }
    bytes.push_back(static_cast<uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    for (const uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        line += hex;
    }
    return line;
}
