#pragma once

#include <cstdint>
#include <string>

// A file opened for reading a firmware image whole. Every failure leaves its
// errno value in CLastError.
class CImageFile {
public:
    CImageFile() = default;
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    enum class OpenResult { Opened, Failed, NotRegularFile };

    // Only a regular file opens: a named pipe or a device would block or read as nothing.
    // A failure leaves its errno value in CLastError; a directory fails with EISDIR.
    OpenResult Open(const std::string& path);
    // Last-write time in nanoseconds since the epoch, and the size in bytes.
    bool Query(int64_t& lastWriteNs, uint64_t& size);
    // Reads from the start until `size` bytes are in or the file ends.
    bool Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead);
    void Close();

private:
    int m_fd = -1;
};
