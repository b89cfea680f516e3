#pragma once

#include "cli/CPrinterConnection.h"
#include "cli/CProgressReport.h"
#include "history/CUpdateHistory.h"
#include "image/CImageInspection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CStatusWatch;
class CStopSignals;

// `--send`: one image to one printer, on a thread of its own, while the event loop reports
// the progress and takes Ctrl+C and SIGTERM. Ctrl+C warns first and stops only when pressed
// again within kConfirmWindow; SIGTERM stops at once. Stopped, the port is let go and the
// run ends with kExitStopped. Damaged S-records are not sent unless asked for; every send
// that starts leaves a line in the update history.
class CSendCommand : public QObject {
    Q_OBJECT

public:
    static constexpr auto kConfirmWindow = std::chrono::seconds(3);
    static constexpr auto kReportInterval = std::chrono::milliseconds(100);

    CSendCommand(std::string file, CPrinterConnection::Port port, std::string device,
                 CProgressReport::Style style, bool sendDamaged);
    ~CSendCommand() override;

    // The exit code; runs the event loop while the image goes out.
    int Run();

signals:
    // From the sending thread, queued to the event loop's.
    void Sent(int result, int error);

private:
    bool Prepare(int& exitCode);
    bool Inspect(int& exitCode);
    void StartSending();
    void Send();
    void ReportProgress();
    void OnInterrupted();
    void Stop();
    void OnSent(int32_t result, int error);
    void Fail(int exitCode, const std::string& text);
    void Record(CUpdateHistory::Result result, int error);

    const std::string m_szFile;
    const CPrinterConnection::Port m_port;
    const bool m_bSendDamaged;
    CProgressReport m_report;
    CImageInspection m_inspection;
    // The wall-clock time the history line shows; the duration comes from the steady clock,
    // which a clock set back does not move.
    std::chrono::system_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_startedSteady;
    std::shared_ptr<CPrinterConnection> m_connection;
    std::vector<uint8_t> m_image;
    std::unique_ptr<CStopSignals> m_stopSignals;
    std::unique_ptr<CStatusWatch> m_statusWatch;
    QTimer m_reportTimer;
    // Since the Ctrl+C that asked whether to stop; invalid when none waits.
    QElapsedTimer m_sinceInterrupt;
    bool m_bStopping = false;
    int m_nExitCode = 0;
    std::thread m_sender;
};
