#pragma once

#include "image/CSRecordCheck.h"
#include "platform/CImageFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a loaded image is: its size, its SHA-256 and, for an S-record file, what the check
// found. Taken from the bytes that are sent; any thread.
struct CImageInspection {
    uint64_t nSize = 0;
    std::string szSha256;
    CSRecordCheck::Result records;

    static CImageInspection Of(const uint8_t* bytes, size_t count);
    // `file.ReadWhole(allocate, size, lastWriteNs)`, then Of the bytes read, in one pass: the
    // check and the hash go over each piece while the next one is read. A Read puts in
    // `inspection` what Of gives; any other result leaves it as it was.
    static CImageFile::ReadResult ReadWhole(CImageFile& file, const CImageFile::Allocate& allocate,
                                            uint64_t& size, int64_t& lastWriteNs,
                                            CImageInspection& inspection);

    // A file that reads as S-records and has damage; notes alone never make it damaged.
    bool IsDamaged() const { return records.bDamaged; }
    bool operator==(const CImageInspection&) const = default;
    // Lines for people: size, SHA-256 and, for S-records, the record kind, the data byte
    // count and the address range, or the first damage, and a line for each note.
    std::string Describe() const;
};
