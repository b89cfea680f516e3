#include "cli/CSendCommand.h"

#include "cli/CImageReader.h"
#include "cli/CStatusWatch.h"
#include "cli/CStopSignals.h"
#include "cli/CliExitCode.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CRecentFiles.h"
#include "platform/CSettingsLocation.h"
#include "platform/CSleepInhibitor.h"
#include "platform/CSystemErrorText.h"

#include <QCoreApplication>
#include <cerrno>
#include <system_error>

namespace {

// As the desktop names the program and its reason when it lists what keeps it awake.
constexpr const char* kInhibitWho = "KELNOR Firmware Update";
constexpr const char* kInhibitWhy = "Updating the printer's firmware";

constexpr const char* kStopWarning =
    "Stopping now may leave the printer without working firmware. Press Ctrl+C again "
    "within 3 seconds to stop the update.";

// As the window's open-file dialog gives it; not resolved further.
std::string AbsolutePath(const std::string& path) {
    const std::string current = CPlatformPaths::CurrentDirectory();
    return path.starts_with('/') || current.empty() ? path : current + "/" + path;
}

// The system's text, with what it means here where that is not plain from it.
std::string OpenFailure(const std::string& target, int reason) {
    const std::string text = CSystemErrorText::Message(reason);
    switch (reason) {
    case ENODEV:
        return target + ": no printer was found there. " + text;
    case EBUSY:
        return target + ": " + text + " (another program holds it).";
    case EACCES:
    case EPERM:
        return target + ": " + text +
               " (no access: see \"Device access\" in the README, the group lp).";
    default:
        return target + ": " + text;
    }
}

} // namespace

CSendCommand::CSendCommand(std::string file, CPrinterConnection::Port port, std::string device,
                           CProgressReport::Style style, bool sendDamaged)
    : m_szFile(std::move(file)), m_port(port), m_bSendDamaged(sendDamaged),
      m_report(style, stdout, stderr),
      m_connection(std::make_shared<CPrinterConnection>(port, std::move(device))) {}

CSendCommand::~CSendCommand() {
    if (m_sender.joinable()) {
        m_connection->CancelSends();
        m_sender.join();
    }
}

int CSendCommand::Run() {
    int exitCode = kExitSent;
    if (!Prepare(exitCode)) {
        return exitCode;
    }
    StartSending();
    QCoreApplication::exec();
    return m_nExitCode;
}

bool CSendCommand::Prepare(int& exitCode) {
    std::string error;
    if (!CImageReader::Read(m_szFile, m_image, error)) {
        exitCode = kExitBadFile;
        m_report.Fail(exitCode, error);
        return false;
    }
    if (!Inspect(exitCode)) {
        return false;
    }
    if (!m_connection->Open()) {
        exitCode = kExitNoPort;
        m_report.Fail(exitCode, OpenFailure(m_connection->Target(), CLastError::Get()));
        return false;
    }
    return true;
}

bool CSendCommand::Inspect(int& exitCode) {
    m_inspection = CImageInspection::Of(m_image.data(), m_image.size());
    if (!m_inspection.IsDamaged()) {
        return true;
    }
    const std::string fault = m_szFile + ": S-records, damaged: " + m_inspection.records.szFault;
    if (m_bSendDamaged) {
        m_report.Warn(fault + ". Sent all the same, as --send-damaged asks.");
        return true;
    }
    exitCode = kExitBadFile;
    m_report.Fail(exitCode, fault + ". Nothing was sent; --send-damaged sends it all the same.");
    return false;
}

// The sending thread and the status watch never see Ctrl+C or SIGTERM: a signal would end
// a write that waits on the printer as if the send had been stopped.
void CSendCommand::StartSending() {
    connect(this, &CSendCommand::Sent, this, &CSendCommand::OnSent, Qt::QueuedConnection);
    m_stopSignals = std::make_unique<CStopSignals>();
    connect(m_stopSignals.get(), &CStopSignals::Interrupted, this, &CSendCommand::OnInterrupted);
    connect(m_stopSignals.get(), &CStopSignals::Terminated, this, &CSendCommand::Stop);
    m_report.Start({AbsolutePath(m_szFile), CPrinterConnection::NameOf(m_port),
                    m_connection->Device(), m_connection->Target(),
                    static_cast<uint32_t>(m_image.size()), m_inspection.szSha256});
    m_started = std::chrono::system_clock::now();
    m_startedSteady = std::chrono::steady_clock::now();
    CStopSignals::BlockInThisThread(true);
    const bool quickRead = m_connection->GetPort() == CPrinterConnection::Port::Parallel;
    m_statusWatch = std::make_unique<CStatusWatch>(
        [connection = m_connection] { return connection->ReadStatus(); }, quickRead);
    try {
        m_sender = std::thread(&CSendCommand::Send, this);
    } catch (const std::system_error& failure) {
        emit Sent(0, failure.code().value());
    }
    CStopSignals::BlockInThisThread(false);
    connect(&m_reportTimer, &QTimer::timeout, this, &CSendCommand::ReportProgress);
    m_reportTimer.start(kReportInterval);
}

// On the sending thread.
void CSendCommand::Send() {
    // A machine that sleeps in the middle of a transfer can leave the printer without
    // working firmware.
    CSleepInhibitor keepAwake;
    keepAwake.Acquire(kInhibitWho, kInhibitWhy);
    const int32_t result =
        m_connection->Send(m_image.data(), static_cast<uint32_t>(m_image.size()));
    const int error = CLastError::Get();
    keepAwake.Release();
    emit Sent(result, error);
}

void CSendCommand::ReportProgress() {
    m_report.Update(m_connection->BytesSent(), m_statusWatch->Last());
}

void CSendCommand::OnInterrupted() {
    if (m_sinceInterrupt.isValid() &&
        !m_sinceInterrupt.hasExpired(std::chrono::milliseconds(kConfirmWindow).count())) {
        Stop();
        return;
    }
    m_sinceInterrupt.start();
    m_report.Warn(kStopWarning);
}

void CSendCommand::Stop() {
    m_bStopping = true;
    m_connection->CancelSends();
}

void CSendCommand::OnSent(int32_t result, int error) {
    if (m_sender.joinable()) {
        m_sender.join();
    }
    m_reportTimer.stop();
    ReportProgress();
    m_statusWatch.reset();
    m_connection->Close();
    const bool stopped = !result && m_bStopping && error == ECANCELED;
    Record(result    ? CUpdateHistory::Result::Sent
           : stopped ? CUpdateHistory::Result::Stopped
                     : CUpdateHistory::Result::Failed,
           error);
    if (result) {
        m_report.Done(m_connection->BytesSent());
        CRecentFiles::RecordLoad(CSettingsLocation::OfRunningProgram(), AbsolutePath(m_szFile));
        m_nExitCode = kExitSent;
    } else if (stopped) {
        Fail(kExitStopped, m_connection->Target() +
                               ": the update was stopped; the printer may be left without "
                               "working firmware. Send the image again.");
    } else {
        Fail(kExitTransferFailed, m_connection->Target() + ": " + CSystemErrorText::Message(error));
    }
    QCoreApplication::exit(m_nExitCode);
}

void CSendCommand::Fail(int exitCode, const std::string& text) {
    m_nExitCode = exitCode;
    m_report.Fail(exitCode, text);
}

void CSendCommand::Record(CUpdateHistory::Result result, int error) {
    CUpdateHistory::Entry entry;
    entry.started = m_started;
    entry.eResult = result;
    if (result == CUpdateHistory::Result::Failed) {
        entry.nErrorCode = error;
        entry.szErrorText = CSystemErrorText::Message(error);
    }
    entry.szFilePath = AbsolutePath(m_szFile);
    entry.nFileSize = m_inspection.nSize;
    entry.szSha256 = m_inspection.szSha256;
    entry.szPort = CPrinterConnection::NameOf(m_port);
    entry.szTarget = m_connection->Target();
    entry.nBytesSent = m_connection->BytesSent();
    entry.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_startedSteady);
    if (!CUpdateHistory::Append(entry)) {
        m_report.Warn("The update could not be recorded in " + CUpdateHistory::FilePath() + ".");
    }
}
