#pragma once

#include "image/CSRecordCheck.h"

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

    // A file that reads as S-records and has damage; notes alone never make it damaged.
    bool IsDamaged() const { return records.bDamaged; }
    // Lines for people: size, SHA-256 and, for S-records, the record kind, the data byte
    // count and the address range, or the first damage, and a line for each note.
    std::string Describe() const;
};
