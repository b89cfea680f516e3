#pragma once

#include "app/CHandedOverFiles.h"
#include "controls/CControlToolbarCtrl.h"
#include "engine/CFirmwareImage.h"
#include "engine/CInterfaceKind.h"
#include "engine/CPrinterLink.h"
#include "engine/CStatusWatch.h"
#include "engine/CUpdateJob.h"
#include "platform/CProfile.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QPushButton;
class QTimerEvent;

// Control ids of the main window's template.
enum : int {
    IDC_UPDATE = 1002,
    IDC_LOAD = 1003,
    IDC_EXIT = 1005,
    IDC_LAMP_PAPER_END = 1010,
    IDC_LAMP_ERROR = 1011,
    IDC_LAMP_BUSY = 1013,
    IDC_LAMP_ONLINE = 1015,
    IDC_PARALLEL = 1016,
    IDC_SERIAL = 1017,
    IDC_USB = 1018,
    IDC_ABOUT = 1025,
};

class CUpdateDlg;
// The transfer worker: sends the image through the selected driver.
void UpdateThreadProc(CUpdateDlg* pDlg);

// The program's only window: owns the link to the printer, the image, the settings path and the
// lamps. Its operations ask the update engine and show what it answers.
class CUpdateDlg : public QDialog {
    Q_OBJECT

public:
    explicit CUpdateDlg(QWidget* pParent = nullptr);
    ~CUpdateDlg() override;

    // Initialises the window and runs it until it ends. The window is not application-modal:
    // the boxes it shows have no owner and must stay usable.
    int DoModal();
    // Files named at the program's start: opened once the window is up.
    void OpenAtStart(std::vector<std::string> paths);
    // Files given to the window rather than chosen with Load (named at the start, handed over by
    // a later start, dropped on it): one file is loaded as Load loads the file chosen; several,
    // or a folder, or any while Load is off (during an update) are refused with a box.
    void LoadDroppedOrGivenFiles(const std::vector<std::string>& paths);

signals:
    // From the worker; queued to the GUI thread through connections made there.
    void WorkerFinished();
    void WorkerFailed(int nCode);

protected:
    // Window life.
    void Create();
    void CreateFromTemplate();
    void MakePortChoiceOneTabStop();
    void UpdatePortTabStop();
    void DoDataExchange();
    bool OnInitDialog();
    void WireMessageMap();
    void DestroyWindow();
    void EndDialog(int nResult, bool bReleaseImage);
    // During a transfer, asks whether to stop it; true when the window may end.
    bool MayEnd();
    void OnOK();
    void OnCancel();
    void accept() override;
    void reject() override;
    void timerEvent(QTimerEvent* event) override;
    // Names the target in the port group's tooltip when it is asked for.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* GetDlgItem(int nId) const;
    struct InterfaceControls {
        InterfaceKind kind;
        int radioId;
        int otherRadioId;
        const char* openFailureText;
    };
    static const InterfaceControls& ControlsOf(InterfaceKind kind);
    // A tooltip that shows the text as it is: a tooltip would take text that looks like markup
    // for markup.
    static QString PlainToolTip(const QString& text);

    // Command handlers.
    void OnExit();
    void OnUpdate();
    void OnTimer(int nIdEvent);
    void OnParallel();
    void OnUsb();
    void OnSerial();
    void OnLoad();
    void OnAbout();

    // Port connection and status display.
    void OpenPort(bool bReport);
    void ReportOpenFailure();
    void ClosePort();
    uint8_t ReadPrinterStatus();
    uint8_t ReadStatusOffThread();
    void UpdateLamps();
    uint8_t GetTransferPercent();
    void SelectInterface(InterfaceKind nKind, int nControlId);
    void WatchPortToolTips();

    // Update transfer.
    int SendImage(const uint8_t* pBytes, uint32_t nCount);
    void EnableTransferControls(bool bEnable);
    void ReportNoPrinter();
    bool AskForPrinter();
    // True when it let go.
    bool LetGoOfAStalePrinter();
    // For an image whose S-records fail their check: true when the user sends it anyway.
    bool ConfirmDamagedImage();
    void ReportFromWorker(int nCode);
    void StopWorker();
    void OnWorkerFinished();
    void OnWorkerError(int nCode);
    friend void UpdateThreadProc(CUpdateDlg* pDlg);

    // Settings file and firmware image.
    void InitSettings();
    void WriteInterface(InterfaceKind nKind);
    void WriteSettings(const std::string& section, const CProfile::Entries& entries);
    void TellSettingsKeptForSession();
    int LoadImageFile();
    void ReportUnloadedImage(CFirmwareImage::Refusal refusal);
    // The file Load was given, loaded; the list and Update follow when it loads.
    void LoadChosenPath(const std::string& path);

    // Files dropped on the window or given to it.
    void DragAcceptFiles();
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Given files wait for the window's own event loop: they may come in the middle of a
    // command, or while a box is shown.
    void QueueGivenFiles(std::vector<std::string> paths);

    // Bottom bar and recently flashed files.
    void LayoutBottomBar();
    void MakeRoomForBottomBar();
    void AddRecentPlaceholder();
    void ShowPlaceholder();
    void FillRecentFiles();
    void AddLoadedToRecentFiles();
    void OnRecentSelEndOk();
    bool ShowPathInField(const std::string& path);
    void KeepPreviousImage(const std::string& previousPath);
    void ShowImageToolTip();
    void ForgetBarOfAnotherFile();
    void SaveRecentFiles();

    // Shared with the status watch, whose read of a printer that does not answer may outlast
    // the window.
    std::shared_ptr<CPrinterLink> m_pLink = std::make_shared<CPrinterLink>();
    // Reads a status that may keep the bus waiting (USB) off the GUI thread.
    CStatusWatch m_statusWatch{m_pLink};
    CUpdateJob m_job{*m_pLink};
    // The image Update sends: kept until the worker has ended.
    CFirmwareImage m_image;
    QPushButton* m_btnUpdate = nullptr;
    QLabel* m_stcOnline = nullptr;
    // Set from the start, so the lamps show the last status read (none yet: not ready)
    // rather than a green the printer never reported.
    bool m_bLampsLive = true;
    InterfaceKind m_nInterface = InterfaceKind::Parallel;
    std::atomic<bool> m_bPortOpen{false};
    // An open that was to be reported waits while a held port's claim may still come.
    bool m_bOpenReportDue = false;
    int m_nStatusTimer = 0;
    std::string m_szIniPath;
    // The user has been told that the settings are kept for this session only.
    bool m_bToldSettingsKept = false;
    std::string m_szImagePath;
    int m_bImageLoaded = 0;
    // Whether the bar shows the percentage of the last update, and the file that update sent.
    bool m_bBarShowsUpdate = false;
    std::string m_szUpdatedPath;
    // GUI thread only: a file is being read, in a loop that lets timers and queued calls through.
    bool m_bReadingImage = false;
    std::vector<std::string> m_givenAtStart;
    std::unique_ptr<CHandedOverFiles> m_pHandedOver;
    uint8_t m_nMaxRecent = 4;
    CControlToolbarCtrl m_bottomBar;
    QIcon m_hIconApp;
    QIcon m_hIconGreen;
    QIcon m_hIconRed;
    // Shown while no port is open: no printer, so no status.
    QIcon m_hIconNoStatus;
    QPushButton* m_btnLoad = nullptr;

    std::thread m_worker;
    // GUI thread only: from the worker's start until its end has been handled.
    bool m_bTransferRunning = false;
    // GUI thread only: the status was lost (two failed reads, or a failed send closed the
    // device) while a send ran; the port closes once the send has ended.
    bool m_bStatusLost = false;
    // GUI thread only: a status byte has been read from the port open now; until then the
    // lamps have nothing of this printer to show.
    bool m_bStatusKnown = false;
    bool m_bAskingToStop = false;
    // GUI thread only: where the focus went when the transfer controls took it away.
    QPointer<QWidget> m_pFocusHandedTo;
    std::atomic<bool> m_bEnding{false};
    // The worker waits on these until its error box is closed or the window ends.
    std::mutex m_workerWaitMutex;
    std::condition_variable m_workerWake;
    bool m_bWorkerBoxOpen = false;
};
