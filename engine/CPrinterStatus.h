#pragma once

#include <cstdint>
#include <string>

// The printer's status byte, in the layout of the PC parallel-port status register, by name:
// bit 7 set is not busy, bit 5 set paper end, bit 4 set selected (online), bit 3 set no error.
class CPrinterStatus {
public:
    explicit constexpr CPrinterStatus(uint8_t byte) : m_byte(byte) {}

    bool IsOnline() const { return (m_byte & kSelected) != 0; }
    bool IsBusy() const { return (m_byte & kNotBusy) == 0; }
    bool IsPaperEnd() const { return (m_byte & kPaperEnd) != 0; }
    bool HasError() const { return (m_byte & kNoError) == 0; }
    // "online" or "offline", then "busy", "paper end" and "error" where the printer reports
    // them, separated by commas.
    std::string Words() const;

private:
    static constexpr uint8_t kNotBusy = 0x80;
    static constexpr uint8_t kPaperEnd = 0x20;
    static constexpr uint8_t kSelected = 0x10;
    static constexpr uint8_t kNoError = 0x08;

    uint8_t m_byte;
};
