/*
 * Loads a whole image file into a vector and turns each failure into a text that starts with the
 * file's path. Read opens the file, then gives ReadWhole a callback that makes room in the vector;
 * Refusal words the results that brought no image.
 */
#include "cli/CImageReader.h"

#include "platform/CImageFile.h"
#include "platform/CLastError.h"
#include "platform/CSystemErrorText.h"

#include <new>

namespace {

// The text after the file's name for each read that gave no image.
std::string Refusal(CImageFile::ReadResult result) {
    switch (result) {
    case CImageFile::ReadResult::Empty:
        return "the file is empty. A firmware image holds at least one byte: check that the file "
               "was saved or copied completely.";
    case CImageFile::ReadResult::TooLarge:
        return "the file is too large: a firmware image must be smaller than 4 GiB.";
    case CImageFile::ReadResult::NotFixedSize:
        return CImageFile::kNotFixedSizeText;
    case CImageFile::ReadResult::Changed:
        return CImageFile::kChangedText;
    default:
        // Results without a text of their own are explained by the last error, so no call that
        // could replace it may come between the read and this line.
        return CSystemErrorText::Message(CLastError::Get());
    }
}

} // namespace

bool CImageReader::Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const std::string what = path + ": ";
    CImageFile file;
    const CImageFile::OpenResult opened = file.Open(path);
    if (opened == CImageFile::OpenResult::NotRegularFile) {
        error = what + "not a regular file (a named pipe, a device or a socket), so it cannot "
                       "be a firmware image.";
        return false;
    }
    if (opened == CImageFile::OpenResult::Failed) {
        error = what + CSystemErrorText::Message(CLastError::Get());
        return false;
    }
    // Lack of memory becomes a null pointer, so the exception does not pass through ReadWhole.
    const auto allocate = [&bytes](uint64_t size) -> uint8_t* {
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return bytes.data();
    };
    uint64_t size = 0;
    int64_t lastWrite = 0;
    const CImageFile::ReadResult result = file.ReadWhole(allocate, size, lastWrite);
    if (result != CImageFile::ReadResult::Read) {
        // The vector may already have been resized by now, so its contents count only when Read
        // returns true.
        error = what + Refusal(result);
        return false;
    }
    return true;
}
