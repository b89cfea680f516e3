#pragma once

#include "app/CUpdateDlg.h"

#include <QWidget>
#include <functional>

// The main dialog opened up for tests: its state and operations, and a start that builds
// and shows the window as DoModal does, leaving the event loop to the test.
class CTestUpdateDlg : public CUpdateDlg {
public:
    using CUpdateDlg::ClosePort;
    using CUpdateDlg::GetTransferPercent;
    using CUpdateDlg::LoadImageFile;
    using CUpdateDlg::m_bImageLoaded;
    using CUpdateDlg::m_bLampsLive;
    using CUpdateDlg::m_bottomBar;
    using CUpdateDlg::m_bPortOpen;
    using CUpdateDlg::m_bStatusLost;
    using CUpdateDlg::m_image;
    using CUpdateDlg::m_nInterface;
    using CUpdateDlg::m_nMaxRecent;
    using CUpdateDlg::m_nStatusTimer;
    using CUpdateDlg::m_pLink;
    using CUpdateDlg::m_szImagePath;
    using CUpdateDlg::m_szIniPath;
    using CUpdateDlg::m_worker;
    using CUpdateDlg::MayEnd;
    using CUpdateDlg::OnTimer;
    using CUpdateDlg::OnUpdate;
    using CUpdateDlg::OpenPort;
    using CUpdateDlg::UpdateLamps;

    void Start();
    QWidget* Item(int id) const { return GetDlgItem(id); }
    // Whether the controls an update locks are all enabled again.
    bool TransferControlsEnabled() const;
    // Runs the event loop until the running update has handed the controls back.
    bool WaitForTransferEnd();
    // The image bytes the dialog holds.
    std::vector<uint8_t> Image() const;
    // A tooltip as it shows: its text, whatever form carries it.
    static QString ToolTipText(const QWidget& widget);
    // The drivers under the window's link.
    CParallelPort& Parallel() { return m_pLink->Parallel(); }
    CUsbPort& Usb() { return m_pLink->Usb(); }
    // One tick of the status timer, called directly.
    void Tick() { OnTimer(m_nStatusTimer); }
    // Ticks until `done`: a USB printer's status is read off the GUI thread, and its answer
    // shows on a later tick.
    bool TickUntil(const std::function<bool()>& done);
    // Ticks of the status timer that the event loop has delivered.
    int Ticks() const { return m_nTicks; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_nTicks = 0;
};
