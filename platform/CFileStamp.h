#pragma once

#include <cstdint>

// What an open file looks like from outside: its size, last-write time and change time. A
// write moves the change time even where it keeps the size and the last-write time (a copy
// that keeps times, `touch -d`), so two equal stamps taken around a read mean the bytes read
// are the file as it stood.
struct CFileStamp {
    uint64_t nSize = 0;
    int64_t nLastWriteNs = 0;
    int64_t nChangeNs = 0;

    // False with the errno value in CLastError.
    static bool Of(int fd, CFileStamp& stamp);
    bool operator==(const CFileStamp&) const = default;
};
