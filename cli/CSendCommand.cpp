/*
 * Loads and checks an image, opens the printer, then sends on a second thread while the Qt event
 * loop reports progress and handles stop signals. Failures before the send leave Run at once with
 * their own exit code and never enter the loop. Once the thread runs, its outcome comes back as a
 * queued call to OnSent, which tears down the timer, watch and port, reports the result and ends
 * the loop. Run then returns m_nExitCode.
 */
#include "cli/CSendCommand.h"

#include "cli/CPrinterListing.h"
#include "cli/CStopSignals.h"
#include "cli/CliExitCode.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CRecentFiles.h"
#include "platform/CSettingsLocation.h"
#include "platform/CSystemErrorText.h"

#include <QCoreApplication>
#include <cerrno>
#include <system_error>

namespace {

// The 3 seconds are spelled out here and not taken from kConfirmWindow, so the two must change
// together.
constexpr const char* kStopWarning =
    "Stopping now may leave the printer without working firmware. Press Ctrl+C again "
    "within 3 seconds to stop the update.";

// The system's text, with what it means here where that is not plain from it. A target that
// is a named device says where no printer was found; otherwise it says so itself.
std::string OpenFailure(const std::string& target, bool named, int reason) {
    const std::string text = CSystemErrorText::Message(reason);
    switch (reason) {
    case ENODEV:
        // With "/dev/usb/lp0" named, this gives "/dev/usb/lp0: no printer was found there. " and
        // then the system's text.
        return target + (named ? ": no printer was found there. " : ". ") + text;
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

// The errno value behind a refusal, where a system error is the reason.
int SystemErrorOf(CFirmwareImage::Refusal refusal, int error) {
    // Other refusals come from the image's content, so they yield 0, which CProgressReport::Fail
    // takes as no system error.
    const bool system = refusal == CFirmwareImage::Refusal::CannotOpen ||
                        refusal == CFirmwareImage::Refusal::CannotRead;
    return system ? error : 0;
}

} // namespace

CSendCommand::CSendCommand(std::string file, InterfaceKind kind, std::string device,
                           CProgressReport::Style style, bool sendDamaged)
    : m_szFile(std::move(file)), m_kind(kind), m_szDevice(std::move(device)),
      m_bSendDamaged(sendDamaged), m_report(style, stdout, stderr) {}

CSendCommand::~CSendCommand() {
    // Destroying a joinable std::thread ends the process, and the thread uses m_job and m_image,
    // so it must finish first. The stop request comes before the join, which would otherwise wait
    // for the whole send. After OnSent there is nothing left to join.
    if (m_sender.joinable()) {
        m_job.Stop();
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
    // The file is judged before the port is touched: an image that cannot be used never opens the
    // printer.
    const CFirmwareImage::Refusal refusal = m_image.Load(m_szFile);
    if (refusal != CFirmwareImage::Refusal::None) {
        exitCode = kExitBadFile;
        m_report.Fail(exitCode,
                      m_report.Shown().Of(m_szFile) + ": " +
                          CFirmwareImage::RefusalText(refusal, m_image.Error()),
                      SystemErrorOf(refusal, m_image.Error()));
        return false;
    }
    return Inspect(exitCode) && Open(exitCode);
}

bool CSendCommand::Inspect(int& exitCode) {
    const CImageInspection& inspection = m_image.Inspection();
    if (!inspection.IsDamaged()) {
        return true;
    }
    const std::string fault =
        m_report.Shown().Of(m_szFile) + ": S-records, damaged: " + inspection.records.szFault;
    // The same fault is either a warning, after which the run goes on to Open, or the end of the
    // run with kExitBadFile.
    if (m_bSendDamaged) {
        m_report.Warn(fault + ". Sent all the same, as --send-damaged asks.");
        return true;
    }
    exitCode = kExitBadFile;
    m_report.Fail(exitCode, fault + ". Nothing was sent; --send-damaged sends it all the same.");
    return false;
}

// With several printers and none preferred, the one meant must be named: a send never guesses.
bool CSendCommand::Open(int& exitCode) {
    if (m_pLink->Choose(m_kind, m_szDevice) && m_pLink->OpenWaiting()) {
        return true;
    }
    exitCode = kExitNoPort;
    // Read straight after the failed call, before anything else can replace the last error.
    const int reason = CLastError::Get();
    if (reason == ENOTUNIQ) {
        const auto printers = m_pLink->PrintersToChooseFrom();
        // The system error is passed as 0 because ENOTUNIQ only marks that a choice is needed; the
        // printers go along as an extra JSON field.
        m_report.Fail(exitCode, CPrinterListing::MustNameOne(printers, m_report.Shown()), 0,
                      {{"printers", CPrinterListing::Objects(printers)}});
        return false;
    }
    m_report.Fail(exitCode,
                  OpenFailure(m_report.Shown().Of(m_pLink->Target()), !m_szDevice.empty(), reason),
                  reason);
    return false;
}

// The sending thread and the status watch never see Ctrl+C or SIGTERM: a signal would end
// a write that waits on the printer as if the send had been stopped.
void CSendCommand::StartSending() {
    m_stopSignals = std::make_unique<CStopSignals>();
    connect(m_stopSignals.get(), &CStopSignals::Interrupted, this, &CSendCommand::OnInterrupted);
    connect(m_stopSignals.get(), &CStopSignals::Terminated, this, [this] { m_job.Stop(); });
    m_report.Start({CPlatformPaths::AbsolutePath(m_szFile), CInterfaceKind::Name(m_kind),
                    m_pLink->Device(), m_pLink->Target(), m_image.Size(),
                    m_image.Inspection().szSha256});
    m_job.Begin(m_image);
    // A new thread inherits its creator's signal mask, so the block must be in place before both
    // the status watch and the sender are created.
    CStopSignals::BlockInThisThread(true);
    m_statusWatch = std::make_unique<CStatusWatch>(m_pLink);
    try {
        m_sender = std::thread([this] { Sent(m_job.Run(m_image.Bytes(), m_image.Size())); });
    } catch (const std::system_error& failure) {
        // No thread could be started. The failure takes the same path as a finished send: Sent
        // only queues OnSent, so it runs once Run has entered the event loop, where
        // QCoreApplication::exit has an effect.
        CUpdateJob::Outcome outcome;
        outcome.error = failure.code().value();
        Sent(outcome);
    }
    // A Ctrl+C that arrived during the block was held pending and is delivered now.
    CStopSignals::BlockInThisThread(false);
    connect(&m_reportTimer, &QTimer::timeout, this, &CSendCommand::ReportProgress);
    m_reportTimer.start(kReportInterval);
}

void CSendCommand::ReportProgress() {
    uint8_t status = 0;
    // Each tick takes what an earlier request brought and asks anew, so the loop does not wait
    // here for the printer. With no answer yet, the previous status stays on show; a lost printer
    // clears it.
    switch (m_statusWatch->Take(status)) {
    case CStatusWatch::Answer::Status:
        m_lastStatus = status;
        break;
    case CStatusWatch::Answer::Lost:
        m_lastStatus.reset();
        break;
    case CStatusWatch::Answer::None:
        break;
    }
    m_statusWatch->Request();
    m_report.Update(m_pLink->BytesSent(), m_lastStatus);
}

void CSendCommand::OnInterrupted() {
    // A press at 0 s warns, and one at 2 s stops the job. If the second comes at 4 s instead, the
    // window has expired: it warns again and starts a new 3 seconds.
    if (m_sinceInterrupt.isValid() &&
        !m_sinceInterrupt.hasExpired(std::chrono::milliseconds(kConfirmWindow).count())) {
        m_job.Stop();
        return;
    }
    m_sinceInterrupt.start();
    m_report.Warn(kStopWarning);
}

void CSendCommand::Sent(const CUpdateJob::Outcome& outcome) {
    QMetaObject::invokeMethod(
        this, [this, outcome] { OnSent(outcome); }, Qt::QueuedConnection);
}

void CSendCommand::OnSent(const CUpdateJob::Outcome& outcome) {
    // Queuing this call was the thread's last act, so the join is short. Nothing is joinable when
    // the thread never started.
    if (m_sender.joinable()) {
        m_sender.join();
    }
    // The timer stops before the watch is destroyed, since ReportProgress dereferences it. The
    // extra Update shows the final byte count, which the last tick may have missed.
    m_reportTimer.stop();
    m_report.Update(m_pLink->BytesSent(), m_lastStatus);
    m_statusWatch.reset();
    m_pLink->Close();
    // Independent of the result: even a complete send can lack its history line, and the exit code
    // stays the same.
    if (!outcome.recorded) {
        m_report.Warn("The update could not be recorded in " +
                      m_report.Shown().Of(CUpdateHistory::FilePath()) + ".");
    }
    switch (outcome.result) {
    case CUpdateHistory::Result::Sent:
        m_report.Done(outcome.bytesSent);
        // Only a file sent completely joins the recent files; a stopped or failed one does not.
        CRecentFiles::RecordLoad(CSettingsLocation::OfRunningProgram(),
                                 CPlatformPaths::AbsolutePath(m_szFile));
        m_nExitCode = kExitSent;
        break;
    case CUpdateHistory::Result::Stopped:
        Fail(kExitStopped, m_report.Shown().Of(m_pLink->Target()) +
                               ": the update was stopped; the printer may be left without "
                               "working firmware. Send the image again.");
        break;
    case CUpdateHistory::Result::Failed:
        Fail(kExitTransferFailed,
             m_report.Shown().Of(m_pLink->Target()) + ": " +
                 CSystemErrorText::Message(outcome.error),
             outcome.error);
        break;
    }
    QCoreApplication::exit(m_nExitCode);
}

// For failures inside the event loop, where the code must outlive the call for Run to return it.
// Prepare and its helpers hand theirs back by reference instead.
void CSendCommand::Fail(int exitCode, const std::string& text, int systemError) {
    m_nExitCode = exitCode;
    m_report.Fail(exitCode, text, systemError);
}
