#include "engine/CFirmwareImage.h"

#include "platform/CImageFile.h"
#include "platform/CLastError.h"
#include "platform/CSystemErrorText.h"

#include <new>
#include <utility>

CFirmwareImage::Refusal CFirmwareImage::Load(const std::string& path) {
    CImageFile file;
    const CImageFile::OpenResult opened = file.Open(path);
    if (opened == CImageFile::OpenResult::NotRegularFile) {
        return Refuse(Refusal::NotRegularFile, 0);
    }
    int64_t lastWrite = 0;
    uint64_t size = 0;
    if (opened == CImageFile::OpenResult::Failed || !file.Query(lastWrite, size)) {
        return Refuse(Refusal::CannotOpen, CLastError::Get());
    }
    if (m_bLastLoadGood && path == m_szPath && lastWrite == m_nLastWrite) {
        return Refusal::None;
    }
    bool begun = false;
    const auto allocate = [this, &begun](uint64_t room) {
        begun = true;
        Release();
        m_pBytes.reset(new (std::nothrow) uint8_t[room]);
        return m_pBytes.get();
    };
    CImageInspection inspection;
    const CImageFile::ReadResult result =
        CImageInspection::ReadWhole(file, allocate, size, lastWrite, inspection);
    if (result != CImageFile::ReadResult::Read) {
        const int error = CLastError::Get();
        if (begun) {
            Release();
        }
        return Refuse(RefusalOfRead(result), error);
    }
    m_nSize = static_cast<uint32_t>(size);
    m_nLastWrite = lastWrite;
    m_szPath = path;
    m_inspection = std::move(inspection);
    m_bLastLoadGood = true;
    return Refusal::None;
}

void CFirmwareImage::Release() {
    m_bLastLoadGood = false;
    m_pBytes.reset();
    m_nSize = 0;
    m_szPath.clear();
    m_inspection = {};
}

std::string CFirmwareImage::RefusalText(Refusal refusal, int error) {
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::NotRegularFile:
        return "not a regular file (a named pipe, a device or a socket), so it cannot be a "
               "firmware image.";
    case Refusal::Empty:
        return "the file is empty. A firmware image holds at least one byte: check that the file "
               "was saved or copied completely.";
    case Refusal::TooLarge:
        return "the file is too large: a firmware image must be smaller than 4 GiB.";
    case Refusal::NotFixedSize:
        return CImageFile::kNotFixedSizeText;
    case Refusal::Changed:
        return CImageFile::kChangedText;
    case Refusal::CannotOpen:
    case Refusal::CannotRead:
        break;
    }
    return CSystemErrorText::Message(error);
}

CFirmwareImage::Refusal CFirmwareImage::Refuse(Refusal refusal, int error) {
    m_bLastLoadGood = false;
    m_nError = error;
    return refusal;
}

CFirmwareImage::Refusal CFirmwareImage::RefusalOfRead(CImageFile::ReadResult result) {
    switch (result) {
    case CImageFile::ReadResult::Empty:
        return Refusal::Empty;
    case CImageFile::ReadResult::TooLarge:
        return Refusal::TooLarge;
    case CImageFile::ReadResult::NotFixedSize:
        return Refusal::NotFixedSize;
    case CImageFile::ReadResult::Changed:
        return Refusal::Changed;
    default:
        return Refusal::CannotRead;
    }
}
