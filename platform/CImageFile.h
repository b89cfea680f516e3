#pragma once

#include <cstdint>
#include <functional>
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
    // Reads from the start until `size` bytes are in or the file ends, in pieces of
    // kPieceSize; `afterPiece`, when given, runs after each piece.
    bool Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead,
              const std::function<void()>& afterPiece = {});

    static constexpr uint64_t kPieceSize = 4u << 20;
    void Close();

private:
    int m_fd = -1;
};
