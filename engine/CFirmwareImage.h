#pragma once

#include "image/CImageInspection.h"
#include "platform/CImageFile.h"

#include <cstdint>
#include <memory>
#include <string>

// The firmware image: a file's whole content in memory, exactly as it is sent, with what the
// tool tells about it (size, SHA-256, S-records). Loaded on any one thread at a time; read by a
// send while no load runs.
class CFirmwareImage {
public:
    enum class Refusal {
        None,
        // A named pipe, a device or a socket.
        NotRegularFile,
        // Error() holds the errno value.
        CannotOpen,
        Empty,
        TooLarge,
        // Its content is made as it is read (/proc, /sys).
        NotFixedSize,
        // It changed each time it was read: still being copied or downloaded.
        Changed,
        // Error() holds the errno value.
        CannotRead,
    };

    // Reads the file at `path` whole and inspects it, unless the last load gave that file's
    // content: the same path, read at the same last-write time. After a refusal the next load
    // reads in full. A refusal found before the read begins (the file cannot be opened, is empty
    // or too large) keeps the bytes held; once a read begins, what was held is gone.
    Refusal Load(const std::string& path);
    // Whether a file's content is held.
    bool IsLoaded() const { return m_pBytes != nullptr; }
    const uint8_t* Bytes() const { return m_pBytes.get(); }
    uint32_t Size() const { return m_nSize; }
    const CImageInspection& Inspection() const { return m_inspection; }
    // The path whose content is held, as it was given; empty when none is.
    const std::string& Path() const { return m_szPath; }
    // The errno value of the last refusal that has one.
    int Error() const { return m_nError; }
    void Release();

    // Why the file is refused, in words that follow its name and a colon.
    static std::string RefusalText(Refusal refusal, int error);

private:
    Refusal Refuse(Refusal refusal, int error);
    static Refusal RefusalOfRead(CImageFile::ReadResult result);

    std::unique_ptr<uint8_t[]> m_pBytes;
    uint32_t m_nSize = 0;
    int64_t m_nLastWrite = 0;
    std::string m_szPath;
    CImageInspection m_inspection;
    int m_nError = 0;
    bool m_bLastLoadGood = false;
};
