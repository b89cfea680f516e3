// CUpdateDlg: the connection to the printer through the selected interface, the status
// lamps and the 200 ms status timer.

#include "app/CUpdateDlg.h"
#include "engine/CMessageBox.h"
#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimerEvent>
#include <cerrno>
#include <utility>

namespace {

constexpr uint16_t kParallelBase = 0x378;

// The status byte of the last successful read, shown while no new byte can be read.
uint8_t s_lastStatus = 0;

struct Lamp {
    int controlId;
    uint8_t bit;
    bool greenWhenSet;
};

// Green always means the good state.
constexpr Lamp kLamps[] = {
    {IDC_LAMP_ONLINE, 0x10, true},     // selected
    {IDC_LAMP_BUSY, 0x80, true},       // not busy
    {IDC_LAMP_PAPER_END, 0x20, false}, // paper end
    {IDC_LAMP_ERROR, 0x08, true},      // no error
};

} // namespace

void CUpdateDlg::OpenPort(bool bReport) {
    // A box about a port that does not open must not stand beside lamps lit for a printer
    // that is not there.
    if (bReport) {
        UpdateLamps();
    }
    switch (m_nInterface) {
    case kInterfaceParallel:
        if (m_parallel.Open()) {
            m_parallel.SetBaseAddress(kParallelBase);
            m_heldSince.reset();
            m_bOpenReportDue = false;
            m_bPortOpen = true;
        } else if (IsClaimStillDue()) {
            // Reported only once the claim has had its time, as the command line waits for it.
            m_bOpenReportDue = m_bOpenReportDue || bReport;
            m_bPortOpen = false;
        } else {
            if (bReport || std::exchange(m_bOpenReportDue, false)) {
                CMessageBox::Show(QStringLiteral("Parallel Port Initializtion Failed!"));
            }
            m_bPortOpen = false;
        }
        break;
    case kInterfaceUsb:
        if (m_usb.Open()) {
            m_bPortOpen = true;
        } else {
            if (bReport) {
                CMessageBox::Show(QStringLiteral("No USB Hardware Device!"));
            }
            m_bPortOpen = false;
        }
        break;
    case kInterfaceSerial:
        m_bPortOpen = false;
        break;
    default:
        break;
    }
    if (m_bPortOpen) {
        UpdateLamps();
    }
}

// A port another program holds may be let go in a moment: only a claim that has not come
// within CParallelPort::kHeldPortWait counts as a port that cannot be opened.
bool CUpdateDlg::IsClaimStillDue() {
    const auto now = std::chrono::steady_clock::now();
    if (CLastError::Get() != EBUSY) {
        m_heldSince.reset();
        return false;
    }
    if (!m_heldSince) {
        m_heldSince = now;
    }
    if (now - *m_heldSince < CParallelPort::kHeldPortWait) {
        return true;
    }
    m_heldSince.reset();
    return false;
}

std::string CUpdateDlg::DescribeTarget() {
    switch (m_nInterface) {
    case kInterfaceParallel:
        return CPrinterTargets::DescribeParallelTarget(kParallelBase);
    case kInterfaceUsb: {
        const std::string path = m_usb.GetDevicePath();
        return path.empty() ? "USB: no printer found" : CPrinterTargets::DescribeUsbTarget(path);
    }
    default:
        return "Serial: no driver, nothing can be sent";
    }
}

const char* CUpdateDlg::PortName() const {
    switch (m_nInterface) {
    case kInterfaceParallel:
        return "parallel";
    case kInterfaceUsb:
        return "usb";
    default:
        return "serial";
    }
}

// The port group and its buttons, wherever the pointer rests on them.
void CUpdateDlg::WatchPortToolTips() {
    for (QGroupBox* group : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        if (group->title() == QStringLiteral("Port")) {
            group->installEventFilter(this);
        }
    }
    for (const int id : {IDC_PARALLEL, IDC_USB, IDC_SERIAL}) {
        GetDlgItem(id)->installEventFilter(this);
    }
}

// Asked anew each time: the USB printer found may change between two looks.
bool CUpdateDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        static_cast<QWidget*>(watched)->setToolTip(QStringLiteral("Sends to: ") +
                                                   QString::fromStdString(DescribeTarget()));
    }
    return QDialog::eventFilter(watched, event);
}

void CUpdateDlg::ClosePort() {
    if (m_bPortOpen) {
        if (m_nInterface == kInterfaceParallel) {
            m_parallel.Close();
        } else if (m_nInterface == kInterfaceUsb) {
            m_usb.Close();
        }
    }
    m_bPortOpen = false;
    m_heldSince.reset();
    m_bOpenReportDue = false;
    m_bUsbStatusLost = false;
    m_bStatusKnown = false;
    m_usbStatus.Forget();
}

uint8_t CUpdateDlg::ReadPrinterStatus() {
    if (!m_bPortOpen) {
        return s_lastStatus;
    }
    switch (m_nInterface) {
    case kInterfaceParallel:
        s_lastStatus = static_cast<uint8_t>(m_parallel.ReadStatus() & 0xFF);
        m_bStatusKnown = true;
        return s_lastStatus;
    case kInterfaceUsb:
        return ReadUsbStatus();
    default:
        s_lastStatus = 0;
        return 0;
    }
}

// The status is read off the GUI thread, since usblp waits up to 5 s for a printer that
// does not answer: each tick shows the last answer and asks for the next. A failed request
// is asked once more after a second; a second failure closes the port, and the next tick
// looks for the printer anew. Not under a running send, though: it still writes through
// the device. The send's own failure ends it; until it has ended, the status is not asked
// again and the close waits.
uint8_t CUpdateDlg::ReadUsbStatus() {
    if (!m_bUsbStatusLost) {
        uint8_t status = 0;
        switch (m_usbStatus.Take(status)) {
        case CUsbStatusReader::Answer::Status:
            s_lastStatus = status;
            m_bStatusKnown = true;
            break;
        case CUsbStatusReader::Answer::Lost:
            m_bUsbStatusLost = true;
            m_bStatusKnown = false;
            break;
        case CUsbStatusReader::Answer::None:
            break;
        }
        if (!m_bUsbStatusLost) {
            m_usbStatus.Request();
            return s_lastStatus;
        }
    }
    if (!m_bTransferRunning) {
        ClosePort();
    }
    return s_lastStatus;
}

// Without an open port there is no printer to speak for, and a USB printer's first answer
// comes a tick after its port opens: until then the lamps show no status, not the last byte
// read.
void CUpdateDlg::UpdateLamps() {
    const uint8_t status = ReadPrinterStatus();
    for (const Lamp& lamp : kLamps) {
        const bool green = ((status & lamp.bit) != 0) == lamp.greenWhenSet;
        const QIcon& icon = !m_bPortOpen || !m_bStatusKnown ? m_hIconNoStatus
                            : green                         ? m_hIconGreen
                                                            : m_hIconRed;
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(lamp.controlId))) {
            label->setPixmap(icon.pixmap(32, 32));
        }
    }
    m_bLampsLive = true;
}

uint8_t CUpdateDlg::GetTransferPercent() {
    if (!m_bPortOpen) {
        return 0;
    }
    switch (m_nInterface) {
    case kInterfaceParallel:
        return m_parallel.GetProgress();
    case kInterfaceUsb:
        return m_usb.GetProgress();
    default:
        return 0;
    }
}

void CUpdateDlg::timerEvent(QTimerEvent* event) {
    OnTimer(event->timerId());
    QDialog::timerEvent(event);
}

void CUpdateDlg::OnTimer(int nIdEvent) {
    if (nIdEvent != m_nStatusTimer) {
        return;
    }
    if (!m_bPortOpen) {
        OpenPort(false);
    }
    if (m_bLampsLive) {
        m_bLampsLive = false;
        UpdateLamps();
    }
    m_bottomBar.m_progress.SetPos(GetTransferPercent());
}

void CUpdateDlg::SelectInterface(InterfaceKind nKind, int nControlId) {
    if (nKind == m_nInterface) {
        return;
    }
    const auto* radio = qobject_cast<QRadioButton*>(GetDlgItem(nControlId));
    const bool checked = radio && radio->isChecked();
    ClosePort();
    if (checked) {
        m_nInterface = nKind;
        OpenPort(true);
        WriteInterface(m_nInterface);
    }
}

void CUpdateDlg::OnParallel() {
    SelectInterface(kInterfaceParallel, IDC_PARALLEL);
}

void CUpdateDlg::OnUsb() {
    SelectInterface(kInterfaceUsb, IDC_USB);
}

void CUpdateDlg::OnSerial() {
    SelectInterface(kInterfaceSerial, IDC_SERIAL);
}
