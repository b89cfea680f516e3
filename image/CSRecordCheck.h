#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Checks a Motorola S-record file whole and sorts what it finds in two grades.
//
// Damage, where the bytes would not reach the printer as the tool that wrote the file meant
// them to: a line that is no record ("S", a type 0-3 or 5-9, hexadecimal digits); a count
// byte that does not match the line; a record too short for its address; a wrong checksum;
// a file that ends inside a record; a count record (S5/S6) that disagrees with the data
// records before it; data past the last address of its record kind; two data records that
// give one address different bytes; anything but blanks and a Ctrl-Z after the end record;
// neither an end record nor a matching count record as the last record; no data bytes.
//
// Notes, harmless departures from the textbook form: lower-case digits, blanks after a
// record, lines ended by a carriage return alone, an end record of another kind than the
// data records', data records of several kinds, a data record after a count record, a count
// record closing the file instead of an end record, a Ctrl-Z after the last record, data
// records out of address order and records that repeat the bytes of others.
//
// Linear in the file's size while the data records ascend; records that go back are checked
// against the addresses filled before them in an ordered map (n log n). Checks a file whole
// or while it is read, with the same result. Reads the bytes only; any thread.
class CSRecordCheck {
public:
    struct Finding {
        // The line where it was seen first; 0 for the file as a whole.
        uint64_t nLine = 0;
        // In plain words, starting with its line where it has one: "line 1,234: ...".
        std::string szText;

        bool operator==(const Finding&) const = default;
    };

    struct Result {
        // The file reads as S-records: its first non-blank line is "S", a digit and
        // hexadecimal digits up to its line end.
        bool bSRecords = false;
        // It reads as S-records and has damage.
        bool bDamaged = false;
        // The first damage, with its line number where it has one.
        std::string szFault;
        uint64_t nFaultLine = 0;
        // One of each kind of note, in the order they were first seen.
        std::vector<Finding> notes;
        // '1', '2' or '3', the widest kind of the data records checked; 0 before the first.
        char cDataType = 0;
        uint64_t nDataRecords = 0;
        uint64_t nDataBytes = 0;
        // The lowest address and the highest address that hold data; 0 without data.
        uint64_t nLowAddress = 0;
        uint64_t nHighAddress = 0;

        bool operator==(const Result&) const = default;
    };

    static bool ReadsAsSRecords(const uint8_t* bytes, size_t count);
    static Result Check(const uint8_t* bytes, size_t count);

    // The same check over a file while it is read into `bytes`, `count` bytes in all, from
    // its start: each Advance checks the lines that the bytes in so far settle, Finish the
    // rest. The result is Check's, however the bytes come.
    CSRecordCheck(const uint8_t* bytes, size_t count);
    // The first `available` bytes are in, never fewer than before; no byte past them is read.
    void Advance(size_t available);
    // All `count` bytes are in. Called once.
    Result Finish();

private:
    enum NoteKind {
        kLowerCase,
        kBlanksAfterRecord,
        kCarriageReturnAlone,
        kMixedKinds,
        kDataAfterCount,
        kOutOfOrder,
        kRepeated,
        kEndOfAnotherKind,
        kCountClosesFile,
        kEndOfFileMark,
        kNoteKinds
    };

    // The bytes of a data record: `data` holds two digits for each.
    struct Data {
        uint64_t nAddress = 0;
        size_t nSize = 0;
        const uint8_t* data = nullptr;
    };

    // Addresses filled by earlier records: from a start address to `nEnd` (exclusive), the
    // bytes whose digits begin at `data`, first given on `nLine`.
    struct Piece {
        uint64_t nEnd = 0;
        const uint8_t* data = nullptr;
        uint64_t nLine = 0;
    };

    enum class Stage { Deciding, Checking, Done };

    void CheckSettled();
    void CheckLines();
    const uint8_t* CheckLine(const uint8_t* line);
    const uint8_t* CheckRecordLine(const uint8_t* line);
    const uint8_t* DiagnoseLine(const uint8_t* line);
    [[gnu::cold]] bool LineFault(const uint8_t* line, const uint8_t* lineEnd);
    bool CheckBytes(const uint8_t* digits, size_t length, unsigned type, unsigned sum);
    // The texts of what is seldom found stay out of the loop over the records.
    [[gnu::cold]] bool BytesFault(const uint8_t* digits, size_t bytesAfterCount, unsigned type,
                                  unsigned sum);
    [[gnu::cold]] void NoteDataRecord(unsigned type);
    [[gnu::cold]] bool PastLastAddress(const Data& data, unsigned type);
    [[gnu::cold]] void NoteOutOfOrder(uint64_t address, size_t width);
    // `head` holds the record's first eight bytes, the count byte in the lowest.
    bool CheckRecord(const uint8_t* digits, unsigned type, uint64_t head);
    bool AddData(const uint8_t* digits, unsigned type, uint64_t head);
    bool CheckAddresses(const Data& data, unsigned type);
    bool CheckOverlaps(const Data& data, size_t width);
    void PaintCheckedRecords();
    bool Paint(const Data& data, uint64_t line, size_t addressDigits);
    bool CheckCount(unsigned type, uint64_t head);
    bool CheckEnd(unsigned type);
    bool CheckEndOfFile();
    bool IsNoted(NoteKind kind) const { return m_noted[kind]; }
    void Note(NoteKind kind, const std::string& text);
    bool Fault(const std::string& text);

    const uint8_t* m_pBegin;
    const uint8_t* m_pFileEnd;
    // Where the records end: the file's end, or a Ctrl-Z that only blanks follow. While the
    // file comes in, what the bytes in settle: up to the last one that is no blank, line end
    // or Ctrl-Z, as the records cannot end before it.
    const uint8_t* m_pEnd;
    // The bytes before it are in.
    const uint8_t* m_pReadable;
    const uint8_t* m_pLine;
    // A line that its bytes in did not settle is looked at again once `m_pEnd` passes this:
    // twice as far from it as before, so that a long line costs its length, not its length
    // for each piece.
    const uint8_t* m_pNextTry;
    Stage m_stage = Stage::Deciding;
    bool m_bWhole = false;
    Result m_result;
    uint64_t m_nLine = 0;
    uint64_t m_nCountLine = 0;
    uint64_t m_nEndLine = 0;
    uint64_t m_nLastRecordLine = 0;
    unsigned m_nLastRecordType = 0;
    // While every data record starts at or after the end of those before it, they cannot
    // overlap and `m_nDataEnd` is all the address check needs.
    bool m_bAscending = true;
    uint64_t m_nDataEnd = 0;
    uint64_t m_nPreviousEnd = 0;
    std::map<uint64_t, Piece> m_painted;
    std::array<bool, kNoteKinds> m_noted{};
};
