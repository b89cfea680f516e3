#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

struct CFileStamp;

// A file opened for reading a firmware image whole. Every failure leaves its
// errno value in CLastError.
class CImageFile {
public:
    // The transfer counts bytes in 32 bits.
    static constexpr uint64_t kLargestImage = std::numeric_limits<uint32_t>::max();
    // A file still growing is read again this often before it is refused.
    static constexpr int kReadAttempts = 3;
    // What each front end says, after the file's name and a colon, for NotFixedSize and
    // Changed.
    static constexpr const char* kNotFixedSizeText =
        "not a regular file of fixed size (its content is made as it is read, as in /proc or "
        "/sys), so it cannot be a firmware image.";
    static constexpr const char* kChangedText =
        "the file changed while it was read (it may still be being copied or downloaded). "
        "Try again once it is complete.";

    CImageFile() = default;
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // A whole read goes this far at a time.
    static constexpr uint64_t kPieceSize = 1u << 20;

    enum class OpenResult { Opened, Failed, NotRegularFile };
    enum class ReadResult { Read, Failed, Empty, TooLarge, NotFixedSize, Changed };
    // Room for `size` bytes (at least one); null when there is none.
    using Allocate = std::function<uint8_t*(uint64_t size)>;

    // Goes over the bytes of a whole read while the next ones are read. Each read of the file
    // (a file that changed is read again) is told on the reading thread: Begin, Arrived after
    // each piece, then End, which comes before the room is asked for again.
    class Follower {
    public:
        virtual ~Follower() = default;
        // The read fills `bytes`, room for `size` bytes (null for none), from the start.
        virtual void Begin(const uint8_t* bytes, uint64_t size) = 0;
        // The first `count` bytes are in; more than at the call before.
        virtual void Arrived(uint64_t count) = 0;
        // With `whole`, the bytes in are the file as it stood, all `size` of them; without,
        // the read is dropped. The bytes are not touched once it returns.
        virtual void End(bool whole) = 0;
    };

    // Only a regular file opens: a named pipe or a device would block or read as nothing.
    // A failure leaves its errno value in CLastError; a directory fails with EISDIR.
    OpenResult Open(const std::string& path);
    // Last-write time in nanoseconds since the epoch, and the size in bytes.
    bool Query(int64_t& lastWriteNs, uint64_t& size);
    // Reads from the start until `size` bytes are in or the file ends.
    bool Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead);
    // Reads the whole file as it stands into the room `allocate` gives, which is asked for
    // again when the file changed during the read. Read gives the size and the last-write
    // time of the bytes read. Failed leaves the errno value in CLastError (ENOMEM when
    // `allocate` found no room).
    ReadResult ReadWhole(const Allocate& allocate, uint64_t& size, int64_t& lastWriteNs);
    // The same read, with `follower` told of each piece as it comes.
    ReadResult ReadWhole(const Allocate& allocate, uint64_t& size, int64_t& lastWriteNs,
                         Follower& follower);
    void Close();

private:
    ReadResult ReadAttempt(const Allocate& allocate, uint64_t& size, int64_t& lastWriteNs,
                           Follower& follower);
    ReadResult ReadInto(uint8_t* buffer, const CFileStamp& before, uint64_t& size,
                        int64_t& lastWriteNs, Follower& follower);
    bool Read(uint8_t* buffer, uint64_t size, uint64_t& bytesRead, Follower& follower);
    // Whether a byte follows `offset`: a file of /proc reports no size and still has bytes.
    bool HasByteAt(uint64_t offset, bool& hasByte);

    int m_fd = -1;
};
