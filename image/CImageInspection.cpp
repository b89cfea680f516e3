/*
 * Sums up an image as its size, SHA-256 and S-record findings, and words that summary for people.
 * The summary comes either from bytes already in memory or from a file while it is being read.
 */
#include "image/CImageInspection.h"

#include "image/CNumberText.h"
#include "image/CReadInspection.h"
#include "image/CSha256.h"

#include <utility>

namespace {

// As wide as the record kind's addresses: 4, 6 or 8 digits.
std::string Address(uint64_t address, char dataType) {
    // The kind's digit is one less than its address bytes: '1' gives 2 * (1 + 1) = 4 digits, '3'
    // gives 8.
    return CNumberText::Address(address, static_cast<size_t>(2 * (dataType - '0' + 1)));
}

std::string RecordsLine(const CSRecordCheck::Result& records) {
    if (records.bDamaged) {
        return "S-records, damaged: " + records.szFault;
    }
    // The end record is named by a note where it is not the one the data's kind calls for.
    const char type = records.cDataType;
    std::string line = std::string("S-records: S") + type + " data, " +
                       CNumberText::Grouped(records.nDataBytes) + " data bytes";
    // The check sets the low and high address only with the first data byte; before that there is
    // no range to name.
    if (records.nDataBytes > 0) {
        line += ", addresses " + Address(records.nLowAddress, type) + " to " +
                Address(records.nHighAddress, type);
    }
    return line;
}

} // namespace

CImageInspection CImageInspection::Of(const uint8_t* bytes, size_t count) {
    CImageInspection inspection;
    inspection.nSize = count;
    inspection.szSha256 = CSha256::Hex(bytes, count);
    inspection.records = CSRecordCheck::Check(bytes, count);
    return inspection;
}

CImageFile::ReadResult CImageInspection::ReadWhole(CImageFile& file,
                                                   const CImageFile::Allocate& allocate,
                                                   uint64_t& size, int64_t& lastWriteNs,
                                                   CImageInspection& inspection) {
    // Declared before the follower, which keeps a reference to it and may still join threads that
    // write to it when destroyed.
    CImageInspection read;
    CReadInspection follower(read);
    const CImageFile::ReadResult result = file.ReadWhole(allocate, size, lastWriteNs, follower);
    if (result == CImageFile::ReadResult::Read) {
        // The follower fills in the hash and the records but not the size.
        read.nSize = size;
        inspection = std::move(read);
    }
    return result;
}

std::string CImageInspection::Describe() const {
    std::string text = "Size: " + CNumberText::Grouped(nSize) + " bytes\nSHA-256: " + szSha256;
    if (records.bSRecords) {
        text += "\n" + RecordsLine(records);
        for (const CSRecordCheck::Finding& note : records.notes) {
            text += "\nNote: " + note.szText;
        }
    }
    return text;
}
