// CUpdateDlg: the connection to the printer through the selected interface, the status
// lamps and the 200 ms status timer.

#include "app/CMessageBox.h"
#include "app/CUpdateDlg.h"
#include "engine/CPrinterStatus.h"
#include "platform/CLastError.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimerEvent>
#include <cerrno>
#include <utility>

namespace {

// The status byte of the last successful read, shown while no new byte can be read.
uint8_t s_lastStatus = 0;

// What a screen reader says of a lamp in one state: the state, after the lamp's name, and what
// it means.
struct LampReading {
    const char* state;
    const char* meaning;
};

struct Lamp {
    int controlId;
    bool (*isGood)(const CPrinterStatus& status);
    const char* name;
    LampReading good;
    LampReading bad;
};

// Green always means the good state.
constexpr Lamp kLamps[] = {
    {IDC_LAMP_ONLINE,
     [](const CPrinterStatus& status) { return status.IsOnline(); },
     "Online",
     {"yes", "The printer is selected (online)."},
     {"no", "The printer is offline."}},
    {IDC_LAMP_BUSY,
     [](const CPrinterStatus& status) { return !status.IsBusy(); },
     "Busy",
     {"no", "The printer can take data."},
     {"yes", "The printer is busy."}},
    {IDC_LAMP_PAPER_END,
     [](const CPrinterStatus& status) { return !status.IsPaperEnd(); },
     "Paper End",
     {"paper loaded", "The printer has paper."},
     {"no paper", "The printer is out of paper."}},
    {IDC_LAMP_ERROR,
     [](const CPrinterStatus& status) { return !status.HasError(); },
     "Error",
     {"no", "The printer reports no error."},
     {"yes", "The printer reports an error."}},
};

constexpr LampReading kNoStatus = {
    "no status", "No status: no printer was found on the selected port, or it does not answer."};

// The name carries the state, as the lamp's colour and mark do. Set only when it changes: a
// screen reader announces each change.
void DescribeLamp(QLabel& label, const Lamp& lamp, const LampReading& reading) {
    const QString name =
        QString::fromUtf8(lamp.name) + QStringLiteral(": ") + QString::fromUtf8(reading.state);
    const QString description = QString::fromUtf8(reading.meaning);
    if (label.accessibleName() != name) {
        label.setAccessibleName(name);
    }
    if (label.accessibleDescription() != description) {
        label.setAccessibleDescription(description);
    }
}

} // namespace

// A port another program holds may be let go in a moment: its report waits until its claim has
// had its time, as the command line waits for it.
void CUpdateDlg::OpenPort(bool bReport) {
    // A box about a port that does not open must not stand beside lamps lit for a printer
    // that is not there.
    if (bReport) {
        UpdateLamps();
    }
    switch (m_pLink->Open()) {
    case CPrinterLink::OpenResult::Opened:
        m_bOpenReportDue = false;
        m_bPortOpen = true;
        break;
    case CPrinterLink::OpenResult::Waiting:
        m_bOpenReportDue = m_bOpenReportDue || bReport;
        m_bPortOpen = false;
        break;
    case CPrinterLink::OpenResult::Failed:
        // Several printers and none chosen is no failure to report: Update asks which one.
        if ((std::exchange(m_bOpenReportDue, false) || bReport) && CLastError::Get() != ENOTUNIQ) {
            ReportOpenFailure();
        }
        m_bPortOpen = false;
        break;
    }
    if (m_bPortOpen) {
        UpdateLamps();
    }
}

void CUpdateDlg::ReportOpenFailure() {
    if (const char* text = ControlsOf(m_nInterface).openFailureText) {
        CMessageBox::Show(QString::fromUtf8(text));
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
        const bool asks = !m_bPortOpen && !m_pLink->PrintersToChooseFrom().empty();
        static_cast<QWidget*>(watched)->setToolTip(PlainToolTip(
            asks ? QStringLiteral("Sends to: the printer you choose. Several USB printers are "
                                  "connected and none is preferred: Update asks which one.")
                 : QStringLiteral("Sends to: ") + QString::fromStdString(m_pLink->Target())));
    }
    return QDialog::eventFilter(watched, event);
}

// The printer open may stop being the one meant while the port is open (another is plugged in
// beside the only one, or the chosen one comes back): the port lets go, and opens the one meant,
// or the next Update asks. Not under a running send.
bool CUpdateDlg::LetGoOfAStalePrinter() {
    if (!m_bPortOpen || m_bTransferRunning || !m_pLink->IsOpenPrinterStale()) {
        return false;
    }
    ClosePort();
    return true;
}

// Also when nothing is open: a claim still waiting for a held port is given up.
void CUpdateDlg::ClosePort() {
    m_pLink->Close();
    m_bPortOpen = false;
    m_bOpenReportDue = false;
    m_bStatusLost = false;
    m_bStatusKnown = false;
    m_statusWatch.Forget();
}

uint8_t CUpdateDlg::ReadPrinterStatus() {
    if (!m_bPortOpen) {
        return s_lastStatus;
    }
    if (!m_pLink->StatusAnswersAtOnce()) {
        return ReadStatusOffThread();
    }
    if (const auto status = m_pLink->ReadStatus()) {
        s_lastStatus = *status;
        m_bStatusKnown = true;
        return s_lastStatus;
    }
    s_lastStatus = 0;
    return 0;
}

// A USB printer's status is read off the GUI thread, since usblp waits up to 5 s for a printer
// that does not answer: each tick shows the last answer and asks for the next. A failed request
// is asked once more after a second; a second failure closes the port, and the next tick looks
// for the printer anew. Not under a running send, though: it still writes through the device.
// The send's own failure ends it; until it has ended, the status is not asked again and the
// close waits.
uint8_t CUpdateDlg::ReadStatusOffThread() {
    if (!m_bStatusLost) {
        uint8_t status = 0;
        switch (m_statusWatch.Take(status)) {
        case CStatusWatch::Answer::Status:
            s_lastStatus = status;
            m_bStatusKnown = true;
            break;
        case CStatusWatch::Answer::Lost:
            m_bStatusLost = true;
            m_bStatusKnown = false;
            break;
        case CStatusWatch::Answer::None:
            break;
        }
        if (!m_bStatusLost) {
            m_statusWatch.Request();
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
    const CPrinterStatus status(ReadPrinterStatus());
    const bool known = m_bPortOpen && m_bStatusKnown;
    for (const Lamp& lamp : kLamps) {
        const bool good = known && lamp.isGood(status);
        const QIcon& icon = !known ? m_hIconNoStatus : good ? m_hIconGreen : m_hIconRed;
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(lamp.controlId))) {
            label->setPixmap(icon.pixmap(32, 32));
            DescribeLamp(*label, lamp, !known ? kNoStatus : good ? lamp.good : lamp.bad);
        }
    }
    m_bLampsLive = true;
}

uint8_t CUpdateDlg::GetTransferPercent() {
    return m_bPortOpen ? m_pLink->Percent() : 0;
}

void CUpdateDlg::timerEvent(QTimerEvent* event) {
    OnTimer(event->timerId());
    QDialog::timerEvent(event);
}

void CUpdateDlg::OnTimer(int nIdEvent) {
    if (nIdEvent != m_nStatusTimer) {
        return;
    }
    LetGoOfAStalePrinter();
    if (!m_bPortOpen) {
        OpenPort(false);
    }
    if (m_bLampsLive) {
        m_bLampsLive = false;
        UpdateLamps();
    }
    m_bottomBar.m_progress.SetPos(m_bBarShowsUpdate ? GetTransferPercent() : 0);
}

void CUpdateDlg::SelectInterface(InterfaceKind nKind, int nControlId) {
    if (nKind == m_nInterface) {
        return;
    }
    const auto* radio = qobject_cast<QRadioButton*>(GetDlgItem(nControlId));
    const bool checked = radio && radio->isChecked();
    m_bBarShowsUpdate = false;
    ClosePort();
    if (checked) {
        m_nInterface = nKind;
        m_pLink->Choose(m_nInterface);
        OpenPort(true);
        WriteInterface(m_nInterface);
    }
}

void CUpdateDlg::OnParallel() {
    SelectInterface(InterfaceKind::Parallel, IDC_PARALLEL);
}

void CUpdateDlg::OnUsb() {
    SelectInterface(InterfaceKind::Usb, IDC_USB);
}

void CUpdateDlg::OnSerial() {
    SelectInterface(InterfaceKind::Serial, IDC_SERIAL);
}
