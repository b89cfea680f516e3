#include "engine/CUpdateJob.h"

#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CSleepInhibitor.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>

namespace {

// As the desktop names the program and its reason when it lists what keeps it awake.
constexpr const char* kInhibitWho = "KELNOR Firmware Update";
constexpr const char* kInhibitWhy = "Updating the printer's firmware";

} // namespace

void CUpdateJob::Begin(const CFirmwareImage& image) {
    m_record = {};
    m_record.started = std::chrono::system_clock::now();
    m_record.szFilePath = CPlatformPaths::AbsolutePath(image.Path());
    m_record.nFileSize = image.Inspection().nSize;
    m_record.szSha256 = image.Inspection().szSha256;
    RecordCheck(image.Inspection());
    m_record.szPort = CInterfaceKind::Name(m_link.Kind());
    m_record.szTarget = m_link.Target();
    // The duration comes from a clock that no one sets: a wall clock set back cannot make it
    // wrong.
    m_started = std::chrono::steady_clock::now();
}

// A damaged image is only ever sent when the person said to send it all the same.
void CUpdateJob::RecordCheck(const CImageInspection& inspection) {
    using Check = CUpdateHistory::ImageCheck;
    const CSRecordCheck::Result& records = inspection.records;
    m_record.eCheck = !records.bSRecords       ? Check::NotSRecords
                      : records.bDamaged       ? Check::DamagedSentAnyway
                      : !records.notes.empty() ? Check::Notes
                                               : Check::Clean;
    if (records.bDamaged) {
        m_record.checkFindings.push_back(records.szFault);
    }
    for (const auto& note : records.notes) {
        m_record.checkFindings.push_back(note.szText);
    }
}

CUpdateJob::Outcome CUpdateJob::Run(const uint8_t* bytes, uint32_t count) {
    if (!m_link.IsOpen()) {
        return Finish(0, ENODEV);
    }
    // A machine that sleeps in the middle of a transfer can leave the printer without working
    // firmware. Asked for here, off the window's thread, as the bus may be slow.
    CSleepInhibitor keepAwake;
    keepAwake.Acquire(kInhibitWho, kInhibitWhy);
    const int32_t sent = m_link.Send(bytes, count);
    const int error = sent ? 0 : CLastError::Get();
    keepAwake.Release();
    return Finish(sent, error);
}

void CUpdateJob::Stop() {
    m_bStopAsked.store(true, std::memory_order_relaxed);
    m_link.CancelSends();
}

// A history that cannot be written leaves the update as it is.
CUpdateJob::Outcome CUpdateJob::Finish(int32_t sent, int error) {
    Outcome outcome;
    outcome.bytesSent = m_link.BytesSent();
    if (sent) {
        outcome.result = CUpdateHistory::Result::Sent;
    } else if (error == ECANCELED && m_bStopAsked.load(std::memory_order_relaxed)) {
        outcome.result = CUpdateHistory::Result::Stopped;
    } else {
        outcome.error = error;
        m_record.nErrorCode = error;
        // One language in the history, whichever front end ran the update: the window's.
        m_record.szErrorText =
            CSystemErrorText::Lookup(error, CSystemErrorText::Language::SimplifiedChinese)
                .value_or("unknown error");
    }
    m_record.eResult = outcome.result;
    m_record.nBytesSent = outcome.bytesSent;
    m_record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_started);
    outcome.recorded = CUpdateHistory::Append(m_record);
    return outcome;
}
