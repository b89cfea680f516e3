#include "image/CSRecordCheck.h"

#include "image/CNumberText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// A digit's value, with kLower for a-f; kNotHex for a character that is no digit.
constexpr uint8_t kNotHex = 0x80;
// The flags lie outside the low four bits, so one look-up gives both the class of a character and,
// masked with kValue, its digit.
constexpr uint8_t kLower = 0x40;
constexpr uint8_t kValue = 0x0F;
constexpr uint8_t kEndOfFileMark = 0x1A;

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
        // For example 'b' is stored as 0x4B, which ByteAt masks to 0x0B, the same value as 'B'.
        table['a' + d] = static_cast<uint8_t>(kLower | (10 + d));
    }
    return table;
}

constexpr std::array<uint8_t, 256> kHex = MakeHexTable();

// Address bytes of each record type; 0 for S4, which is none.
constexpr unsigned kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsBlankChar(uint8_t c) {
    return c == ' ' || c == '\t';
}

bool IsHex(uint8_t c) {
    return !(kHex[c] & kNotHex);
}

bool IsRecordType(uint8_t c) {
    return c >= '0' && c <= '9' && c != '4';
}

bool IsDataType(unsigned type) {
    return type >= 1 && type <= 3;
}

// `index` counts bytes, not characters: in "1307A0" index 1 is 0x07. A character that is no digit
// would read as 0, so callers must have checked the digits first.
uint8_t ByteAt(const uint8_t* digits, size_t index) {
    return static_cast<uint8_t>((kHex[digits[2 * index]] & kValue) << 4 |
                                (kHex[digits[2 * index + 1]] & kValue));
}

// `first` counts bytes too, and byte 0 of a record is its count, so an address starts at 1:
// "1307A0" with first 1 and bytes 2 gives 0x07A0.
uint64_t BigEndian(const uint8_t* digits, size_t first, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = first; i < first + bytes; ++i) {
        value = value << 8 | ByteAt(digits, i);
    }
    return value;
}

std::string Hex2(unsigned value) {
    char text[8];
    // The mask keeps two digits whatever the upper bits hold, which BytesFault needs for its
    // complement: ~0x03 prints as FC.
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A character of the file as a text names it.
std::string Shown(uint8_t c) {
    switch (c) {
    case ' ':
        return "a space";
    case '\t':
        return "a tab";
    default:
        break;
    }
    // Control characters and bytes beyond ASCII are named by their value, so a message stays
    // printable.
    if (c > 0x20 && c < 0x7F) {
        return std::string("\"") + static_cast<char>(c) + "\"";
    }
    return "the byte 0x" + Hex2(c);
}

std::string RecordName(unsigned type) {
    return "S" + std::to_string(type);
}

std::string LineName(uint64_t line) {
    return "line " + CNumberText::Grouped(line);
}

const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
    while (p < end && IsBlankChar(*p)) {
        ++p;
    }
    return p;
}

// The first carriage return or line feed, or `end`.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
    return std::find_if(p, end, [](uint8_t c) { return c == '\r' || c == '\n'; });
}

// Past the line end at `p`: LF, CR LF or CR alone, or nothing at `end`.
const uint8_t* SkipLineEnd(const uint8_t* p, const uint8_t* end) {
    if (p < end && *p == '\r') {
        ++p;
    }
    return p < end && *p == '\n' ? p + 1 : p;
}

// What may follow the last record.
bool IsTrailing(uint8_t c) {
    return IsBlankChar(c) || c == '\r' || c == '\n' || c == kEndOfFileMark;
}

// Past the last byte after `from` that is not trailing; `from` when there is none.
const uint8_t* SkipTrailingBack(const uint8_t* from, const uint8_t* end) {
    while (end > from && IsTrailing(end[-1])) {
        --end;
    }
    return end;
}

// The start of the blanks, carriage returns, line feeds and Ctrl-Z the file ends with, from
// its first Ctrl-Z on; `end` when it has none.
const uint8_t* FindEndOfFileMark(const uint8_t* bytes, const uint8_t* end) {
    return std::find(SkipTrailingBack(bytes, end), end, kEndOfFileMark);
}

enum class Verdict { SRecords, Other, Undecided };

// Whether the file reads as S-records, from its bytes before `end`. Undecided where a scan
// reaches `end` before the file is whole: a byte after it could tell otherwise.
Verdict SRecordsVerdict(const uint8_t* bytes, const uint8_t* end, bool whole) {
    const Verdict open = whole ? Verdict::Other : Verdict::Undecided;
    const uint8_t* first = std::find_if(
        bytes, end, [](uint8_t c) { return !IsBlankChar(c) && c != '\r' && c != '\n'; });
    if (end - first < 3) {
        return open;
    }
    if (first[0] != 'S' || first[1] < '0' || first[1] > '9') {
        return Verdict::Other;
    }
    const uint8_t* afterDigits = std::find_if_not(first + 2, end, IsHex);
    const uint8_t* lineEnd = SkipBlanks(afterDigits, end);
    if (lineEnd == end && !whole) {
        return Verdict::Undecided;
    }
    return afterDigits > first + 2 && (lineEnd == end || *lineEnd == '\r' || *lineEnd == '\n' ||
                                       *lineEnd == kEndOfFileMark)
               ? Verdict::SRecords
               : Verdict::Other;
}

// What the digits of a record say, in one pass: the low byte of the sum of their bytes,
// whether any was no hexadecimal digit or a lower-case one, and its first eight bytes (the
// count byte and the address among them), the first in the lowest byte, 0 past the record.
struct Digits {
    unsigned sum = 0;
    bool bNotHex = false;
    bool bLowerCase = false;
    uint64_t head = 0;
};

// The address of `bytes` bytes after the count byte of a record's head.
uint64_t AddressOf(uint64_t head, unsigned bytes) {
    return __builtin_bswap64(head) << 8 >> (64 - 8 * bytes);
}

// The hot loop, 16 characters at a time (one SSE2 register on x86-64): which are digits,
// their values, and the sums of the values in 16-bit lanes. Characters past the line count
// as 0; a read that would pass the readable bytes goes through a copy.
using Chars = uint8_t __attribute__((vector_size(16)));
using SignedChars = int8_t __attribute__((vector_size(16)));
using Pairs = uint16_t __attribute__((vector_size(16)));
using Words = uint64_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

constexpr size_t kChunk = sizeof(Chars);

// The last characters before the end of the readable bytes. Out of line: the copy is a call
// that the hot loop's registers would otherwise be saved around.
[[gnu::noinline, gnu::cold]] Chars LoadPart(const uint8_t* p, size_t count) {
    Chars c{};
    std::memcpy(&c, p, count);
    return c;
}

// Where the characters in [`from`, `from` + 16) that are `kind` lie, after a move that puts
// that kind's first character at -128: one signed comparison tells them.
Chars Within(Chars c, uint8_t from, int8_t kinds) {
    return reinterpret_cast<Chars>(
        reinterpret_cast<SignedChars>(c + static_cast<uint8_t>(0x80 - from)) <
        static_cast<int8_t>(-128 + kinds));
}

// The digit values of a record, a pair h, l in each 16-bit lane as h + 256 l, summed: as
// pairs, and the h alone. The sum of the pairs' bytes 16 h + l follows from the two.
struct DigitSums {
    Chars hex = ~Chars{};
    // Bit 0x20 of a letter marks it lower-case.
    Chars letters{};
    Pairs pairs{};
    Pairs highs{};

    // `kAnyCase` takes lower-case letters as well; without, the faster way that nearly every
    // file needs calls them no digits. The characters that `inLine` masks are added; their
    // values are given.
    template <bool kAnyCase> Chars Add(Chars c, Chars inLine) {
        const Chars isLetter = (kAnyCase ? Within(c | 0x20, 'a', 6) : Within(c, 'A', 6)) & inLine;
        hex &= Within(c, '0', 10) | isLetter | ~inLine;
        if (kAnyCase) {
            letters |= c & isLetter;
        }
        // A digit's value is its low four bits; a letter's, its low four bits and 9.
        const Chars values = ((c & 0x0F) + (isLetter & 9)) & inLine;
        pairs += reinterpret_cast<Pairs>(values);
        highs += reinterpret_cast<Pairs>(values) & 0xFF;
        return values;
    }

    // The low byte of the sum of the bytes.
    unsigned Sum() const {
        const Pairs lanes = (highs << 4) + ((pairs - highs) >> 8);
        // Two 64-bit words of four 16-bit sums each; no sum carries into the next.
        const Words words = reinterpret_cast<Words>(lanes);
        const uint64_t packed = words[0] + words[1];
        return static_cast<unsigned>(packed + (packed >> 16) + (packed >> 32) + (packed >> 48)) &
               0xFF;
    }
};

template <bool kAnyCase>
Digits ReadDigits(const uint8_t* digits, size_t length, const uint8_t* readable) {
    static constexpr uint8_t kInLine[2 * kChunk] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The last, partial piece is loaded first: no sum is kept across the call of a copy.
    const size_t whole = length / kChunk * kChunk;
    const size_t rest = length - whole;
    Chars last{};
    if (rest && digits + whole + kChunk <= readable) {
        std::memcpy(&last, digits + whole, kChunk);
    } else if (rest) {
        last = LoadPart(digits + whole, rest);
    }
    Chars lastInLine;
    std::memcpy(&lastInLine, kInLine + kChunk - rest, kChunk);
    DigitSums sums;
    Chars first;
    if (whole) {
        Chars c;
        std::memcpy(&c, digits, kChunk);
        first = sums.Add<kAnyCase>(c, ~Chars{});
        for (size_t i = kChunk; i < whole; i += kChunk) {
            std::memcpy(&c, digits + i, kChunk);
            sums.Add<kAnyCase>(c, ~Chars{});
        }
        if (rest) {
            sums.Add<kAnyCase>(last, lastInLine);
        }
    } else {
        first = sums.Add<kAnyCase>(last, lastInLine);
    }
    const Words hex = reinterpret_cast<Words>(sums.hex);
    const Words letters = reinterpret_cast<Words>(sums.letters);
    // The first eight bytes: the high byte of h + 256 l times 0x1001.
    const Bytes8 head =
        __builtin_convertvector(reinterpret_cast<Pairs>(first) * 0x1001 >> 8, Bytes8);
    uint64_t headWord;
    std::memcpy(&headWord, &head, sizeof headWord);
    return {sums.Sum(), (hex[0] & hex[1]) != ~uint64_t{0},
            ((letters[0] | letters[1]) & 0x2020202020202020) != 0, headWord};
}

// Lower-case letters, or characters that are no digits.
[[gnu::noinline, gnu::cold]] Digits ReadDigitsOfAnyCase(const uint8_t* digits, size_t length,
                                                        const uint8_t* readable) {
    return ReadDigits<true>(digits, length, readable);
}

} // namespace

// A binary image may well begin with "S" and a digit; its first line is then no record.
bool CSRecordCheck::ReadsAsSRecords(const uint8_t* bytes, size_t count) {
    return SRecordsVerdict(bytes, bytes + count, true) == Verdict::SRecords;
}

CSRecordCheck::Result CSRecordCheck::Check(const uint8_t* bytes, size_t count) {
    CSRecordCheck check(bytes, count);
    return check.Finish();
}

CSRecordCheck::CSRecordCheck(const uint8_t* bytes, size_t count)
    : m_pBegin(bytes), m_pFileEnd(bytes + count), m_pEnd(bytes), m_pReadable(bytes), m_pLine(bytes),
      m_pNextTry(bytes) {}

// Every byte before the settled end is in, and the records' end is at or after it: a line
// that ends before it is checked as it would be in the whole file.
void CSRecordCheck::Advance(size_t available) {
    m_pReadable = m_pBegin + available;
    m_pEnd = SkipTrailingBack(m_pEnd, m_pReadable);
    if (m_pEnd > m_pNextTry) {
        CheckSettled();
    }
}

CSRecordCheck::Result CSRecordCheck::Finish() {
    m_bWhole = true;
    m_pReadable = m_pFileEnd;
    m_pEnd = FindEndOfFileMark(m_pBegin, m_pFileEnd);
    CheckSettled();
    return std::move(m_result);
}

void CSRecordCheck::CheckSettled() {
    if (m_stage == Stage::Deciding) {
        const Verdict verdict = SRecordsVerdict(m_pBegin, m_bWhole ? m_pFileEnd : m_pEnd, m_bWhole);
        if (verdict == Verdict::Undecided) {
            m_pNextTry = m_pBegin + 2 * (m_pEnd - m_pBegin);
            return;
        }
        m_result.bSRecords = verdict == Verdict::SRecords;
        m_stage = m_result.bSRecords ? Stage::Checking : Stage::Done;
    }
    if (m_stage == Stage::Checking) {
        CheckLines();
    }
}

void CSRecordCheck::CheckLines() {
    while (m_pLine < m_pEnd) {
        ++m_nLine;
        const uint8_t* next = CheckLine(m_pLine);
        if (next == m_pLine) {
            --m_nLine;
            m_pNextTry = m_pLine + 2 * (m_pEnd - m_pLine);
            return;
        }
        if (!next) {
            m_stage = Stage::Done;
            return;
        }
        m_pLine = next;
    }
    if (m_bWhole) {
        m_stage = Stage::Done;
        CheckEndOfFile();
    }
}

// The start of the next line; nullptr after damage; `line` itself while the bytes that
// settle it are still to come. Inlined into the loop over the lines, as are the steps of a
// record: the calls took a good part of the check's time.
inline const uint8_t* CSRecordCheck::CheckLine(const uint8_t* line) {
    if (*line == 'S' && !m_nEndLine) {
        return CheckRecordLine(line);
    }
    // While the file comes in, blanks never reach the settled end: the byte before it is none.
    const uint8_t* content = SkipBlanks(line, m_pEnd);
    if (content == m_pEnd || *content == '\r' || *content == '\n') {
        return SkipLineEnd(content, m_pEnd);
    }
    if (m_nEndLine) {
        Fault("the file goes on after its end record on " + LineName(m_nEndLine));
    } else {
        Fault("the line starts with " + Shown(*line) + ", not with \"S\"");
    }
    return nullptr;
}

// The count byte tells where the record ends; a line that does not end there, or holds
// something else than digits, gets a closer look.
inline const uint8_t* CSRecordCheck::CheckRecordLine(const uint8_t* line) {
    const uint8_t* digits = line + 2;
    const size_t available = static_cast<size_t>(m_pEnd - digits);
    if (m_pEnd - line >= 4 && IsRecordType(line[1]) && IsHex(digits[0]) && IsHex(digits[1])) {
        const size_t length = 2 * (ByteAt(digits, 0) + 1u);
        const uint8_t* lineEnd =
            length <= available ? SkipBlanks(digits + length, m_pEnd) : nullptr;
        if (lineEnd == m_pEnd && !m_bWhole) {
            return line;
        }
        if (lineEnd && (lineEnd == m_pEnd || *lineEnd == '\r' || *lineEnd == '\n')) {
            Digits read = ReadDigits<false>(digits, length, m_pReadable);
            if (read.bNotHex) {
                read = ReadDigitsOfAnyCase(digits, length, m_pReadable);
            }
            if (!read.bNotHex) {
                const unsigned type = static_cast<unsigned>(line[1] - '0');
                const uint8_t* next = SkipLineEnd(lineEnd, m_pEnd);
                if (read.bLowerCase && !IsNoted(kLowerCase)) {
                    Note(kLowerCase, "lower-case hexadecimal digits");
                }
                if (lineEnd > digits + length && !IsNoted(kBlanksAfterRecord)) {
                    Note(kBlanksAfterRecord, "blanks after the record");
                }
                if (next == lineEnd + 1 && *lineEnd == '\r' && !IsNoted(kCarriageReturnAlone)) {
                    Note(kCarriageReturnAlone,
                         "the line ends with a carriage return alone (as on classic Mac OS)");
                }
                const bool whole = CheckBytes(digits, length, type, read.sum) &&
                                   CheckRecord(digits, type, read.head);
                return whole ? next : nullptr;
            }
        }
    }
    return DiagnoseLine(line);
}

// Names what is wrong with a line that is no whole record: nullptr, or `line` while its end
// is still to come.
const uint8_t* CSRecordCheck::DiagnoseLine(const uint8_t* line) {
    const uint8_t* lineEnd = FindLineEnd(line, m_pEnd);
    if (lineEnd == m_pEnd && !m_bWhole) {
        return line;
    }
    LineFault(line, lineEnd);
    return nullptr;
}

bool CSRecordCheck::LineFault(const uint8_t* line, const uint8_t* lineEnd) {
    const uint8_t* last = lineEnd;
    while (last > line && IsBlankChar(last[-1])) {
        --last;
    }
    const uint8_t* digits = line + 2;
    const bool typeShown = last - line >= 2;
    const bool allHex = typeShown && std::all_of(digits, last, IsHex);
    const size_t length = typeShown ? static_cast<size_t>(last - digits) : 0;
    // A last line without its line end that is the start of a whole record: the copy stopped.
    const bool cut = lineEnd == m_pEnd && last == lineEnd &&
                     (!typeShown || (IsRecordType(line[1]) && allHex &&
                                     (length < 2 || length < 2 * (ByteAt(digits, 0) + 1u))));
    if (cut) {
        return Fault("the file ends inside this record: it may be cut short");
    }
    if (!typeShown) {
        return Fault("the line ends after its \"S\"");
    }
    if (!IsRecordType(line[1])) {
        return Fault("\"S\" is followed by " + Shown(line[1]) +
                     ", not by a record type (0 to 3 or 5 to 9)");
    }
    if (!allHex) {
        const uint8_t* wrong = std::find_if_not(digits, last, IsHex);
        return Fault(Shown(*wrong) + " at column " + CNumberText::Grouped(wrong - line + 1) +
                     " is not a hexadecimal digit");
    }
    if (length % 2) {
        return Fault("the record has an odd number of hexadecimal digits, so its last byte is "
                     "cut in half");
    }
    if (length == 0) {
        return Fault("the record ends after its type, without a count byte");
    }
    return Fault("the count byte says " + std::to_string(ByteAt(digits, 0)) +
                 " bytes follow, the line has " + CNumberText::Grouped(length / 2 - 1));
}

inline bool CSRecordCheck::CheckBytes(const uint8_t* digits, size_t length, unsigned type,
                                      unsigned sum) {
    const size_t bytesAfterCount = length / 2 - 1;
    // The checksum makes the low byte of the sum of all bytes FF.
    if (bytesAfterCount < kAddressBytes[type] + 1u || sum != 0xFF) {
        return BytesFault(digits, bytesAfterCount, type, sum);
    }
    return true;
}

bool CSRecordCheck::BytesFault(const uint8_t* digits, size_t bytesAfterCount, unsigned type,
                               unsigned sum) {
    const unsigned addressBytes = kAddressBytes[type];
    if (bytesAfterCount < addressBytes + 1) {
        return Fault("an " + RecordName(type) + " record holds a " + std::to_string(addressBytes) +
                     "-byte address and a checksum, at least " + std::to_string(addressBytes + 1) +
                     " bytes, this one has " + std::to_string(bytesAfterCount));
    }
    // The count byte has index 0, so the checksum, the last byte, has the index bytesAfterCount.
    // Taking it from the sum leaves the other bytes, whose complement is the right value: for
    // "S9030000FB" FE - FB = 03, and the complement is FC.
    const unsigned checksum = ByteAt(digits, bytesAfterCount);
    return Fault("checksum is " + Hex2(checksum) + ", the line's bytes need " +
                 Hex2(~(sum - checksum)));
}

inline bool CSRecordCheck::CheckRecord(const uint8_t* digits, unsigned type, uint64_t head) {
    bool whole = true;
    if (IsDataType(type)) {
        whole = AddData(digits, type, head);
    } else if (type == 5 || type == 6) {
        whole = CheckCount(type, head);
    } else if (type >= 7) {
        whole = CheckEnd(type);
    }
    m_nLastRecordLine = m_nLine;
    m_nLastRecordType = type;
    return whole;
}

inline bool CSRecordCheck::AddData(const uint8_t* digits, unsigned type, uint64_t head) {
    const char kind = static_cast<char>('0' + type);
    if ((m_result.cDataType && m_result.cDataType != kind) || m_nCountLine) {
        NoteDataRecord(type);
    }
    m_result.cDataType = std::max(m_result.cDataType, kind);
    ++m_result.nDataRecords;
    const unsigned addressBytes = kAddressBytes[type];
    const size_t size = (head & 0xFF) - addressBytes - 1u;
    const Data data{AddressOf(head, addressBytes), size, digits + 2 + 2 * addressBytes};
    return size == 0 || CheckAddresses(data, type);
}

void CSRecordCheck::NoteDataRecord(unsigned type) {
    const char kind = static_cast<char>('0' + type);
    if (m_result.cDataType && m_result.cDataType != kind && !IsNoted(kMixedKinds)) {
        Note(kMixedKinds, "an " + RecordName(type) + " data record among " +
                              RecordName(static_cast<unsigned>(m_result.cDataType - '0')) +
                              " data records");
    }
    if (m_nCountLine && !IsNoted(kDataAfterCount)) {
        Note(kDataAfterCount, "a data record after the count record on " + LineName(m_nCountLine) +
                                  ", which does not count it");
    }
}

inline bool CSRecordCheck::CheckAddresses(const Data& data, unsigned type) {
    const size_t width = 2 * kAddressBytes[type];
    const uint64_t highest = data.nAddress + data.nSize - 1;
    const uint64_t lastAddress = (uint64_t{1} << (4 * width)) - 1;
    if (highest > lastAddress) {
        return PastLastAddress(data, type);
    }
    if (m_result.nDataBytes == 0) {
        m_result.nLowAddress = data.nAddress;
        m_result.nHighAddress = highest;
    } else {
        m_result.nLowAddress = std::min(m_result.nLowAddress, data.nAddress);
        m_result.nHighAddress = std::max(m_result.nHighAddress, highest);
    }
    m_result.nDataBytes += data.nSize;
    if (data.nAddress < m_nPreviousEnd && !IsNoted(kOutOfOrder)) {
        NoteOutOfOrder(data.nAddress, width);
    }
    m_nPreviousEnd = highest + 1;
    if (m_bAscending && data.nAddress >= m_nDataEnd) {
        m_nDataEnd = highest + 1;
        return true;
    }
    return CheckOverlaps(data, width);
}

bool CSRecordCheck::CheckOverlaps(const Data& data, size_t width) {
    if (m_bAscending) {
        m_bAscending = false;
        PaintCheckedRecords();
    }
    return Paint(data, m_nLine, width);
}

bool CSRecordCheck::PastLastAddress(const Data& data, unsigned type) {
    const size_t width = 2 * kAddressBytes[type];
    const uint64_t lastAddress = (uint64_t{1} << (4 * width)) - 1;
    return Fault("the record's data runs from " + CNumberText::Address(data.nAddress, width) +
                 " to " + CNumberText::Address(data.nAddress + data.nSize - 1, width) + ", past " +
                 CNumberText::Address(lastAddress, width) + ", the last address of an " +
                 RecordName(type) + " record");
}

void CSRecordCheck::NoteOutOfOrder(uint64_t address, size_t width) {
    Note(kOutOfOrder, "data records out of address order: this one starts at " +
                          CNumberText::Address(address, width) + ", the one before ends at " +
                          CNumberText::Address(m_nPreviousEnd - 1, width));
}

// The lines before this one are whole records whose data ascend: they fill the map in order.
void CSRecordCheck::PaintCheckedRecords() {
    // Counts lines as Run does, blank ones included, so that a piece carries the line number a
    // message should name.
    uint64_t line = 1;
    for (const uint8_t* p = m_pBegin; p < m_pLine; ++line) {
        const uint8_t* lineEnd = FindLineEnd(p, m_pEnd);
        if (*p == 'S' && IsDataType(static_cast<unsigned>(p[1] - '0'))) {
            const unsigned type = static_cast<unsigned>(p[1] - '0');
            const unsigned addressBytes = kAddressBytes[type];
            const uint8_t* digits = p + 2;
            const Data data{BigEndian(digits, 1, addressBytes),
                            ByteAt(digits, 0) - addressBytes - 1u, digits + 2 + 2 * addressBytes};
            if (data.nSize > 0) {
                // The result can be ignored: these records ascend without sharing an address, so
                // each one only fills a gap.
                Paint(data, line, 2 * addressBytes);
            }
        }
        p = SkipLineEnd(lineEnd, m_pEnd);
    }
}

// Compares the record's bytes with those given before for the same addresses, and fills the
// addresses no record gave before. Each piece it meets shares at least one address with the
// record, so a record costs its own length and a look-up.
bool CSRecordCheck::Paint(const Data& data, uint64_t line, size_t addressDigits) {
    const uint64_t end = data.nAddress + data.nSize;
    // upper_bound finds the first piece that starts after the address; the piece before it matters
    // only if it reaches past the address. Pieces do not overlap, so no earlier one can.
    auto piece = m_painted.upper_bound(data.nAddress);
    if (piece != m_painted.begin() && std::prev(piece)->second.nEnd > data.nAddress) {
        --piece;
    }
    uint64_t address = data.nAddress;
    while (address < end) {
        // With pieces 0x100-0x10F and 0x120-0x12F, a record for 0x108-0x127 is compared up to
        // 0x10F, fills 0x110-0x11F as a new piece, and is compared again from 0x120 to 0x127.
        const uint64_t gapEnd = piece == m_painted.end() ? end : std::min(end, piece->first);
        if (address < gapEnd) {
            // The new piece goes in just before `piece`, which stays valid in a std::map and is
            // the next one to compare. It keeps a pointer to the digits in the file, two for each
            // byte, not a copy.
            m_painted.emplace_hint(piece, address,
                                   Piece{gapEnd, data.data + 2 * (address - data.nAddress), line});
            address = gapEnd;
            continue;
        }
        const uint64_t sharedEnd = std::min(end, piece->second.nEnd);
        for (uint64_t a = address; a < sharedEnd; ++a) {
            const uint8_t mine = ByteAt(data.data, a - data.nAddress);
            const uint8_t earlier = ByteAt(piece->second.data, a - piece->first);
            if (mine != earlier) {
                return Fault("the record gives " + CNumberText::Address(a, addressDigits) +
                             " the byte " + Hex2(mine) + ", " + LineName(piece->second.nLine) +
                             " gave it " + Hex2(earlier));
            }
        }
        if (!IsNoted(kRepeated)) {
            Note(kRepeated, "the record gives " + CNumberText::Address(address, addressDigits) +
                                " to " + CNumberText::Address(sharedEnd - 1, addressDigits) +
                                " the same bytes as " + LineName(piece->second.nLine));
        }
        address = sharedEnd;
        ++piece;
    }
    return true;
}

bool CSRecordCheck::CheckCount(unsigned type, uint64_t head) {
    const uint64_t counted = AddressOf(head, kAddressBytes[type]);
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
        // The pairs add up to 10: S1 with S9, S2 with S8, S3 with S7. Another end record earns
        // only a note.
        if (type != 10 - dataType && !IsNoted(kEndOfAnotherKind)) {
            Note(kEndOfAnotherKind, "the end record is " + RecordName(type) + ", " +
                                        RecordName(dataType) + " data records usually end with " +
                                        RecordName(10 - dataType));
        }
    }
    m_nEndLine = m_nLine;
    return true;
}

bool CSRecordCheck::CheckEndOfFile() {
    // Kept because m_nLine is changed below to choose the line that each message names.
    const uint64_t lines = m_nLine;
    if (!m_nEndLine) {
        const bool countCloses = m_nLastRecordType == 5 || m_nLastRecordType == 6;
        m_nLine = m_nLastRecordLine;
        if (!countCloses) {
            return Fault("the file ends after this record, with neither an end record nor a "
                         "count record: it may be cut short");
        }
        Note(kCountClosesFile, "no end record follows the count record, which counts all " +
                                   CNumberText::Grouped(m_result.nDataRecords) +
                                   " data records: the file is whole");
    }
    // 0 makes Note and Fault leave out the line, since this message is about the whole file.
    m_nLine = 0;
    if (m_result.nDataBytes == 0) {
        return Fault(m_result.nDataRecords == 0
                         ? "the file has no data records (S1, S2 or S3): there is nothing to flash"
                         : "the file's data records hold no data bytes: there is nothing to flash");
    }
    if (m_pEnd < m_pFileEnd) {
        // The mark stands on a line of its own unless it follows the last record directly.
        const bool ownLine = m_pEnd > m_pBegin && (m_pEnd[-1] == '\n' || m_pEnd[-1] == '\r');
        m_nLine = ownLine ? lines + 1 : lines;
        Note(kEndOfFileMark, "a Ctrl-Z (0x1A) after the last record, the end-of-file mark of DOS");
    }
    return true;
}

// The callers in the per-record checks ask IsNoted first, so a file with thousands of like records
// gets one note, and the text is not built again for each.
void CSRecordCheck::Note(NoteKind kind, const std::string& text) {
    m_noted[kind] = true;
    m_result.notes.push_back({m_nLine, m_nLine ? LineName(m_nLine) + ": " + text : text});
}

// Returns false so that a check can report and fail in one statement. The walk stops there, so the
// result names the first damage; notes and totals gathered until then stay in it.
bool CSRecordCheck::Fault(const std::string& text) {
    m_result.bDamaged = true;
    m_result.nFaultLine = m_nLine;
    m_result.szFault = m_nLine ? LineName(m_nLine) + ": " + text : text;
    return false;
}
