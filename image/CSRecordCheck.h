#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Checks a Motorola S-record file whole: every line "S", a type 0-3 or 5-9, hexadecimal
// digits only, a count byte that matches the line, the address length of its type and a
// checksum (ones' complement of the low byte of the sum of count, address and data bytes);
// data records of one kind; a count record (S5/S6), where there is one, equal to the data
// records before it; exactly one end record, the one of the data records' kind, and nothing
// after it but blank lines; LF or CR LF line ends. Reads the bytes only; any thread.
class CSRecordCheck {
public:
    struct Result {
        // The file reads as S-records: its first non-blank line is "S", a digit and
        // hexadecimal digits up to its line end.
        bool bSRecords = false;
        // It reads as S-records and breaks no rule.
        bool bClean = false;
        // The first fault, in plain words, with its line number where it has one.
        std::string szFault;
        // '1', '2' or '3', the type of the data records checked; 0 before the first.
        char cDataType = 0;
        uint64_t nDataRecords = 0;
        uint64_t nDataBytes = 0;
        // The lowest address and the highest address that hold data; 0 without data.
        uint64_t nLowAddress = 0;
        uint64_t nHighAddress = 0;
    };

    static bool ReadsAsSRecords(const uint8_t* bytes, size_t count);
    static Result Check(const uint8_t* bytes, size_t count);

private:
    CSRecordCheck() = default;
    void Run(const uint8_t* bytes, size_t count);
    static bool IsStartOfRecord(const uint8_t* first, const uint8_t* last);
    bool CheckLine(const uint8_t* first, const uint8_t* last);
    bool CheckDigits(const uint8_t* digits, size_t length, unsigned type);
    bool CheckRecord(const uint8_t* digits, size_t length, unsigned type);
    bool AddData(const uint8_t* digits, size_t length, unsigned type);
    bool CheckCount(const uint8_t* digits, unsigned type);
    bool CheckEnd(unsigned type);
    bool Fault(const std::string& text);

    Result m_result;
    uint64_t m_nLine = 0;
    uint64_t m_nCountLine = 0;
    uint64_t m_nEndLine = 0;
};
