#include "image/CSRecordCheck.h"

#include "image/CNumberText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// A digit's value, or kNotHex.
constexpr uint8_t kNotHex = 0x80;

constexpr std::array<uint8_t, 256> MakeHexTable() {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        table[c] = kNotHex;
    }
    for (unsigned d = 0; d < 10; ++d) {
        table['0' + d] = static_cast<uint8_t>(d);
    }
    for (unsigned d = 0; d < 6; ++d) {
        table['A' + d] = static_cast<uint8_t>(10 + d);
        table['a' + d] = static_cast<uint8_t>(10 + d);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kHex = MakeHexTable();

// Address bytes of each record type; 0 for S4, which is none.
constexpr unsigned kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsBlankChar(uint8_t c) {
    return c == ' ' || c == '\t';
}

uint8_t ByteAt(const uint8_t* digits, size_t index) {
    return static_cast<uint8_t>(kHex[digits[2 * index]] << 4 | kHex[digits[2 * index + 1]]);
}

uint64_t BigEndian(const uint8_t* digits, size_t first, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = first; i < first + bytes; ++i) {
        value = value << 8 | ByteAt(digits, i);
    }
    return value;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A character of the file as the fault names it.
std::string Shown(uint8_t c) {
    switch (c) {
    case ' ':
        return "a space";
    case '\t':
        return "a tab";
    case '\r':
        return "a carriage return";
    default:
        break;
    }
    if (c > 0x20 && c < 0x7F) {
        return std::string("\"") + static_cast<char>(c) + "\"";
    }
    return "the byte 0x" + Hex2(c);
}

std::string RecordName(unsigned type) {
    return "S" + std::to_string(type);
}

} // namespace

// A binary image may well begin with "S" and a digit; its first line is then no record.
bool CSRecordCheck::ReadsAsSRecords(const uint8_t* bytes, size_t count) {
    const uint8_t* end = bytes + count;
    const uint8_t* first = std::find_if(
        bytes, end, [](uint8_t c) { return !IsBlankChar(c) && c != '\r' && c != '\n'; });
    if (end - first < 3 || first[0] != 'S' || first[1] < '0' || first[1] > '9') {
        return false;
    }
    const uint8_t* afterDigits =
        std::find_if(first + 2, end, [](uint8_t c) { return kHex[c] & kNotHex; });
    return afterDigits > first + 2 &&
           (afterDigits == end || *afterDigits == '\r' || *afterDigits == '\n');
}

CSRecordCheck::Result CSRecordCheck::Check(const uint8_t* bytes, size_t count) {
    CSRecordCheck check;
    if (ReadsAsSRecords(bytes, count)) {
        check.m_result.bSRecords = true;
        check.Run(bytes, count);
    }
    return check.m_result;
}

void CSRecordCheck::Run(const uint8_t* bytes, size_t count) {
    const uint8_t* end = bytes + count;
    for (const uint8_t* first = bytes; first < end;) {
        ++m_nLine;
        const auto* newline = static_cast<const uint8_t*>(std::memchr(first, '\n', end - first));
        const uint8_t* last = newline ? newline : end;
        // A carriage return belongs to the line end only right before its line feed.
        if (newline && last > first && last[-1] == '\r') {
            --last;
        }
        if (!CheckLine(first, last)) {
            // A last line that is the start of a whole record: the copy stopped here.
            if (!newline && IsStartOfRecord(first, last)) {
                Fault("the file ends inside this record: it may be cut short");
            }
            return;
        }
        first = newline ? newline + 1 : end;
    }
    m_nLine = 0;
    if (!m_nEndLine) {
        Fault("the file ends without an end record: it may be cut short");
        return;
    }
    if (m_result.nDataBytes == 0) {
        Fault(m_result.nDataRecords == 0
                  ? "the file has no data records (S1, S2 or S3): there is nothing to flash"
                  : "the file's data records hold no data bytes: there is nothing to flash");
        return;
    }
    m_result.bClean = true;
}

// "S", a record type, hexadecimal digits fewer than its count byte asks for, and at most a
// carriage return that a cut parted from its line feed.
bool CSRecordCheck::IsStartOfRecord(const uint8_t* first, const uint8_t* last) {
    const bool carriageReturn = last > first && last[-1] == '\r';
    if (carriageReturn) {
        --last;
    }
    if (last == first || first[0] != 'S') {
        return false;
    }
    if (last - first == 1) {
        return !carriageReturn;
    }
    const uint8_t* digits = first + 2;
    const size_t length = static_cast<size_t>(last - digits);
    if (first[1] < '0' || first[1] > '9' ||
        std::any_of(digits, last, [](uint8_t c) { return kHex[c] & kNotHex; })) {
        return false;
    }
    if (length < 2) {
        return !carriageReturn;
    }
    const size_t whole = 2 * (ByteAt(digits, 0) + 1u);
    return carriageReturn ? length == whole : length < whole;
}

bool CSRecordCheck::CheckLine(const uint8_t* first, const uint8_t* last) {
    if (std::all_of(first, last, IsBlankChar)) {
        return true;
    }
    if (m_nEndLine) {
        return Fault("the file goes on after its end record on line " +
                     CNumberText::Grouped(m_nEndLine));
    }
    if (first[0] != 'S') {
        return Fault("the line starts with " + Shown(first[0]) + ", not with \"S\"");
    }
    if (last - first < 2 || first[1] < '0' || first[1] > '9' || first[1] == '4') {
        return Fault(last - first < 2 ? std::string("the line ends after its \"S\"")
                                      : "\"S\" is followed by " + Shown(first[1]) +
                                            ", not by a record type (0 to 3 or 5 to 9)");
    }
    const unsigned type = static_cast<unsigned>(first[1] - '0');
    const uint8_t* digits = first + 2;
    const size_t length = static_cast<size_t>(last - digits);
    return CheckDigits(digits, length, type) && CheckRecord(digits, length, type);
}

// The hot loop: two digits make a byte, and a digit that is none sets kNotHex in `bad`.
bool CSRecordCheck::CheckDigits(const uint8_t* digits, size_t length, unsigned type) {
    unsigned bad = 0;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        const unsigned high = kHex[digits[i]];
        const unsigned low = kHex[digits[i + 1]];
        bad |= high | low;
        sum += high << 4 | low;
    }
    if (length % 2) {
        bad |= kHex[digits[length - 1]];
    }
    if (bad & kNotHex) {
        const uint8_t* wrong =
            std::find_if(digits, digits + length, [](uint8_t c) { return kHex[c] & kNotHex; });
        const std::string where =
            Shown(*wrong) + " at column " + CNumberText::Grouped(wrong - digits + 3);
        return Fault(*wrong == '\r' ? where + " is no line end: lines end with LF or CR LF"
                                    : where + " is not a hexadecimal digit");
    }
    if (length % 2) {
        return Fault("the record has an odd number of hexadecimal digits, so its last byte is "
                     "cut in half");
    }
    if (length == 0) {
        return Fault("the record ends after its type, without a count byte");
    }
    const size_t bytesAfterCount = length / 2 - 1;
    const unsigned stated = ByteAt(digits, 0);
    if (stated != bytesAfterCount) {
        return Fault("the count byte says " + std::to_string(stated) +
                     " bytes follow, the line has " + CNumberText::Grouped(bytesAfterCount));
    }
    const unsigned addressBytes = kAddressBytes[type];
    if (bytesAfterCount < addressBytes + 1) {
        return Fault("an " + RecordName(type) + " record holds a " + std::to_string(addressBytes) +
                     "-byte address and a checksum, at least " + std::to_string(addressBytes + 1) +
                     " bytes, this one has " + std::to_string(bytesAfterCount));
    }
    // The checksum makes the low byte of the sum of all bytes FF.
    if ((sum & 0xFF) != 0xFF) {
        const unsigned checksum = ByteAt(digits, bytesAfterCount);
        return Fault("checksum is " + Hex2(checksum) + ", the line's bytes need " +
                     Hex2(~(sum - checksum)));
    }
    return true;
}

bool CSRecordCheck::CheckRecord(const uint8_t* digits, size_t length, unsigned type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
        return AddData(digits, length, type);
    case 5:
    case 6:
        return CheckCount(digits, type);
    case 7:
    case 8:
    case 9:
        return CheckEnd(type);
    default:
        return true;
    }
}

bool CSRecordCheck::AddData(const uint8_t* digits, size_t length, unsigned type) {
    const char kind = static_cast<char>('0' + type);
    if (m_result.cDataType && m_result.cDataType != kind) {
        return Fault("an " + RecordName(type) + " data record among " +
                     RecordName(static_cast<unsigned>(m_result.cDataType - '0')) +
                     " data records: a firmware image holds data records of one kind");
    }
    if (m_nCountLine) {
        return Fault("a data record after the count record on line " +
                     CNumberText::Grouped(m_nCountLine) + ", which no longer counts it");
    }
    m_result.cDataType = kind;
    ++m_result.nDataRecords;
    const unsigned addressBytes = kAddressBytes[type];
    const size_t dataBytes = length / 2 - 2 - addressBytes;
    if (dataBytes == 0) {
        return true;
    }
    const uint64_t address = BigEndian(digits, 1, addressBytes);
    const uint64_t highest = address + dataBytes - 1;
    const uint64_t lastAddress = (uint64_t{1} << (8 * addressBytes)) - 1;
    if (highest > lastAddress) {
        const size_t width = 2 * addressBytes;
        return Fault("the record's data runs from " + CNumberText::Address(address, width) +
                     " to " + CNumberText::Address(highest, width) + ", past " +
                     CNumberText::Address(lastAddress, width) + ", the last address of an " +
                     RecordName(type) + " record");
    }
    if (m_result.nDataBytes == 0) {
        m_result.nLowAddress = address;
        m_result.nHighAddress = highest;
    } else {
        m_result.nLowAddress = std::min(m_result.nLowAddress, address);
        m_result.nHighAddress = std::max(m_result.nHighAddress, highest);
    }
    m_result.nDataBytes += dataBytes;
    return true;
}

bool CSRecordCheck::CheckCount(const uint8_t* digits, unsigned type) {
    const uint64_t counted = BigEndian(digits, 1, kAddressBytes[type]);
    if (counted != m_result.nDataRecords) {
        return Fault("the count record says " + CNumberText::Grouped(counted) +
                     " data records, the file has " + CNumberText::Grouped(m_result.nDataRecords) +
                     " before it");
    }
    m_nCountLine = m_nLine;
    return true;
}

bool CSRecordCheck::CheckEnd(unsigned type) {
    if (m_result.cDataType) {
        const unsigned dataType = static_cast<unsigned>(m_result.cDataType - '0');
        if (type != 10 - dataType) {
            return Fault("the end record is " + RecordName(type) + ", but " + RecordName(dataType) +
                         " data records end with " + RecordName(10 - dataType));
        }
    }
    m_nEndLine = m_nLine;
    return true;
}

bool CSRecordCheck::Fault(const std::string& text) {
    m_result.szFault = m_nLine ? "line " + CNumberText::Grouped(m_nLine) + ": " + text : text;
    return false;
}
