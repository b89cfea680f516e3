#include "cli/CImageReader.h"

#include "platform/CImageFile.h"
#include "platform/CLastError.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>
#include <limits>
#include <new>

namespace {

// The transfer counts bytes in 32 bits.
constexpr uint64_t kLargestImage = std::numeric_limits<uint32_t>::max();

} // namespace

bool CImageReader::Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const std::string what = path + ": ";
    CImageFile file;
    int64_t lastWrite = 0;
    uint64_t size = 0;
    const CImageFile::OpenResult opened = file.Open(path);
    if (opened == CImageFile::OpenResult::NotRegularFile) {
        error = what + "not a regular file (a named pipe, a device or a socket), so it cannot "
                       "be a firmware image.";
        return false;
    }
    if (opened == CImageFile::OpenResult::Failed || !file.Query(lastWrite, size)) {
        error = what + CSystemErrorText::Message(CLastError::Get());
        return false;
    }
    if (size == 0) {
        error = what + "the file is empty. A firmware image holds at least one byte: check "
                       "that the file was saved or copied completely.";
        return false;
    }
    if (size > kLargestImage) {
        error = what + "the file is too large: a firmware image must be smaller than 4 GiB.";
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        error = what + CSystemErrorText::Message(ENOMEM);
        return false;
    }
    uint64_t read = 0;
    if (!file.Read(bytes.data(), size, read)) {
        error = what + CSystemErrorText::Message(CLastError::Get());
        return false;
    }
    if (read != size) {
        error = what + "the file became shorter while it was being read. Send it again once "
                       "it is complete.";
        return false;
    }
    return true;
}
