#pragma once

#include "controls/CControlToolbarCtrl.h"
#include "engine/CUsbStatusReader.h"
#include "history/CUpdateHistory.h"
#include "image/CImageInspection.h"
#include "platform/CImageFile.h"
#include "platform/CProfile.h"
#include "ports/CParallelPort.h"
#include "ports/CUsbPort.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QPushButton;
class QTimerEvent;

// The selected printer interface, stored in the settings file as decimal text.
using InterfaceKind = int32_t;
inline constexpr InterfaceKind kInterfaceParallel = 0;
inline constexpr InterfaceKind kInterfaceUsb = 1;
inline constexpr InterfaceKind kInterfaceSerial = 2;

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

// The program's only window: owns the drivers, the image, the settings path and the lamps.
class CUpdateDlg : public QDialog {
    Q_OBJECT

public:
    explicit CUpdateDlg(QWidget* pParent = nullptr);
    ~CUpdateDlg() override;

    // Initialises the window and runs it until it ends. The window is not application-modal:
    // the boxes it shows have no owner and must stay usable.
    int DoModal();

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
    // After a failed open of the parallel port: whether it is held and may still come free.
    bool IsClaimStillDue();
    void ClosePort();
    uint8_t ReadPrinterStatus();
    uint8_t ReadUsbStatus();
    void UpdateLamps();
    uint8_t GetTransferPercent();
    void SelectInterface(InterfaceKind nKind, int nControlId);
    void WatchPortToolTips();
    // Where a send through the selected interface goes, in one line.
    std::string DescribeTarget();
    const char* PortName() const;

    // Update transfer.
    int SendImage(const uint8_t* pBytes, uint32_t nCount);
    void EnableTransferControls(bool bEnable);
    void ReportNoPrinter();
    // For an image whose S-records fail their check: true when the user sends it anyway.
    bool ConfirmDamagedImage();
    // The history line of an update: what and where at its start, how it ended at its end.
    void BeginUpdateRecord();
    void FinishUpdateRecord(int nResult, int nError);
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
    bool IsImageCurrent(int64_t ftWrite) const;
    bool ReadImage(CImageFile& file);
    void ReportUnreadImage(CImageFile::ReadResult result);

    // Bottom bar and recently flashed files.
    void LayoutBottomBar();
    void MakeRoomForBottomBar();
    void AddRecentPlaceholder();
    void ShowPlaceholder();
    void FillRecentFiles();
    void AddLoadedToRecentFiles();
    void OnRecentSelEndOk();
    void KeepPreviousImage(const std::string& previousPath);
    void SaveRecentFiles();

    CParallelPort m_parallel;
    CUsbPort m_usb{nullptr};
    // Reads m_usb's status off the GUI thread; ends before m_usb.
    CUsbStatusReader m_usbStatus{m_usb};
    std::unique_ptr<uint8_t[]> m_pImageBuffer;
    uint32_t m_nImageSize = 0;
    // What the buffer holds, taken right after each read.
    CImageInspection m_imageInspection;
    // The running update's history line; the worker finishes and appends it.
    CUpdateHistory::Entry m_updateRecord;
    std::chrono::steady_clock::time_point m_updateStarted;
    QPushButton* m_btnUpdate = nullptr;
    QLabel* m_stcOnline = nullptr;
    // Set from the start, so the lamps show the last status read (none yet: not ready)
    // rather than a green the printer never reported.
    bool m_bLampsLive = true;
    InterfaceKind m_nInterface = kInterfaceParallel;
    std::atomic<bool> m_bPortOpen{false};
    // Since when the parallel port has been held by another program; and an open that was to
    // be reported, whose report waits until the claim has had its time.
    std::optional<std::chrono::steady_clock::time_point> m_heldSince;
    bool m_bOpenReportDue = false;
    int m_nStatusTimer = 0;
    std::string m_szIniPath;
    // The user has been told that the settings are kept for this session only.
    bool m_bToldSettingsKept = false;
    std::string m_szImagePath;
    int m_bImageLoaded = 0;
    uint8_t m_nMaxRecent = 4;
    int64_t m_ftImageWrite = 0;
    // The path whose content the buffer holds; a read is skipped only for that path.
    std::string m_szReadPath;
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
    // GUI thread only: the USB status was lost (two failed reads, or a failed send closed
    // the device) while a send ran; the port closes once the send has ended.
    bool m_bUsbStatusLost = false;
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
