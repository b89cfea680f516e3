#pragma once

#include "cli/CProgressReport.h"
#include "engine/CFirmwareImage.h"
#include "engine/CInterfaceKind.h"
#include "engine/CPrinterLink.h"
#include "engine/CStatusWatch.h"
#include "engine/CUpdateJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class CStopSignals;

// `--send`: one image to one printer, on a thread of its own, while the event loop reports
// the progress and takes Ctrl+C and SIGTERM. Ctrl+C warns first and stops only when pressed
// again within kConfirmWindow; SIGTERM stops at once. Stopped, the port is let go and the
// run ends with kExitStopped. Damaged S-records are not sent unless asked for. The engine does
// the work and writes the history line; this renders it.
class CSendCommand : public QObject {
public:
    static constexpr auto kConfirmWindow = std::chrono::seconds(3);
    static constexpr auto kReportInterval = std::chrono::milliseconds(100);

    CSendCommand(std::string file, InterfaceKind kind, std::string device,
                 CProgressReport::Style style, bool sendDamaged);
    ~CSendCommand() override;

    // The exit code; runs the event loop while the image goes out.
    int Run();

private:
    bool Prepare(int& exitCode);
    bool Inspect(int& exitCode);
    bool Open(int& exitCode);
    void StartSending();
    void ReportProgress();
    void OnInterrupted();
    // From the sending thread: the rest happens on the event loop's.
    void Sent(const CUpdateJob::Outcome& outcome);
    void OnSent(const CUpdateJob::Outcome& outcome);
    void Fail(int exitCode, const std::string& text, int systemError = 0);

    const std::string m_szFile;
    const InterfaceKind m_kind;
    const std::string m_szDevice;
    const bool m_bSendDamaged;
    CProgressReport m_report;
    CFirmwareImage m_image;
    // Shared with the status watch, whose read of a printer that does not answer may outlast
    // the run.
    std::shared_ptr<CPrinterLink> m_pLink = std::make_shared<CPrinterLink>();
    CUpdateJob m_job{*m_pLink};
    std::unique_ptr<CStopSignals> m_stopSignals;
    std::unique_ptr<CStatusWatch> m_statusWatch;
    std::optional<uint8_t> m_lastStatus;
    QTimer m_reportTimer;
    // Since the Ctrl+C that asked whether to stop; invalid when none waits.
    QElapsedTimer m_sinceInterrupt;
    int m_nExitCode = 0;
    std::thread m_sender;
};
