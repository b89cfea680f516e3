// CUpdateDlg: the Update command and the worker that sends the image.

#include "app/CMessageBox.h"
#include "app/CPrinterChoiceBox.h"
#include "app/CUpdateDlg.h"
#include "app/ReportSystemError.h"

#include <QPushButton>
#include <system_error>

void UpdateThreadProc(CUpdateDlg* pDlg) {
    pDlg->SendImage(pDlg->m_image.Bytes(), pDlg->m_image.Size());
}

void CUpdateDlg::OnUpdate() {
    EnableTransferControls(false);
    // The printer meant, opened as the next tick would open it.
    if (LetGoOfAStalePrinter()) {
        OpenPort(false);
    }
    if (!m_bPortOpen && !AskForPrinter()) {
        EnableTransferControls(true);
        return;
    }
    if (!LoadImageFile()) {
        EnableTransferControls(true);
        return;
    }
    if (m_image.Inspection().IsDamaged() && !ConfirmDamagedImage()) {
        EnableTransferControls(true);
        return;
    }
    // The printer may have gone while the question was open.
    if (!m_bPortOpen) {
        ReportNoPrinter();
        EnableTransferControls(true);
        return;
    }
    // The previous worker has already handed the controls back; it only has to end.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_job.Begin(m_image);
    try {
        m_worker = std::thread(UpdateThreadProc, this);
    } catch (const std::system_error& error) {
        ReportSystemError(static_cast<uint32_t>(error.code().value()));
        EnableTransferControls(true);
        return;
    }
    m_bTransferRunning = true;
    m_bBarShowsUpdate = true;
    m_szUpdatedPath = m_szImagePath;
    m_bottomBar.m_progress.SetPos(GetTransferPercent());
}

// A port that closed after Update looked (a USB printer that stopped answering) fails the send
// as a printer that is gone, so the update never ends as if nothing had been asked.
int CUpdateDlg::SendImage(const uint8_t* pBytes, uint32_t nCount) {
    const CUpdateJob::Outcome outcome = m_job.Run(pBytes, nCount);
    const bool sent = outcome.result == CUpdateHistory::Result::Sent;
    if (!sent && !m_bEnding) {
        ReportFromWorker(outcome.error);
    }
    emit WorkerFinished();
    return sent ? 1 : 0;
}

void CUpdateDlg::OnWorkerFinished() {
    m_bTransferRunning = false;
    EnableTransferControls(true);
    CMessageBox::WithdrawQuestions();
}

// The box is shown on the GUI thread; the worker waits for it to close, or for the
// window to end, which closes it.
void CUpdateDlg::ReportFromWorker(int nCode) {
    std::unique_lock lock(m_workerWaitMutex);
    m_bWorkerBoxOpen = true;
    emit WorkerFailed(nCode);
    m_workerWake.wait(lock, [this] { return !m_bWorkerBoxOpen || m_bEnding; });
}

void CUpdateDlg::OnWorkerError(int nCode) {
    // The failed send closed its device. The port closes once the send has ended, so that
    // the bar shows what the printer took while the box is open; then the ticks look for
    // the printer anew.
    if (!m_pLink->StatusAnswersAtOnce()) {
        m_bStatusLost = true;
    }
    if (!m_bEnding) {
        ReportSystemError(static_cast<uint32_t>(nCode));
    }
    {
        std::lock_guard lock(m_workerWaitMutex);
        m_bWorkerBoxOpen = false;
    }
    m_workerWake.notify_all();
}

// With several printers connected and none preferred or chosen, the person names the one meant:
// the program never guesses. Cancel sends nothing, and says nothing more.
bool CUpdateDlg::AskForPrinter() {
    const auto printers = m_pLink->PrintersToChooseFrom();
    if (printers.empty()) {
        ReportNoPrinter();
        return false;
    }
    const auto chosen = CPrinterChoiceBox::Ask(windowTitle(), printers);
    if (!chosen) {
        return false;
    }
    m_pLink->ChoosePrinter(*chosen);
    OpenPort(false);
    if (!m_bPortOpen) {
        ReportNoPrinter();
    }
    return m_bPortOpen;
}

bool CUpdateDlg::ConfirmDamagedImage() {
    return CMessageBox::Ask(
        windowTitle(),
        QStringLiteral("This firmware image is damaged: its S-records fail their check.\n\n%1\n\n"
                       "A damaged image can leave the printer without working firmware, so "
                       "that it does not start again. Send it anyway?")
            .arg(QString::fromStdString(m_image.Inspection().records.szFault)),
        QStringLiteral("Send anyway"), QStringLiteral("Don't send"));
}

// An Update with no printer would otherwise end as if it had worked, with nothing sent.
void CUpdateDlg::ReportNoPrinter() {
    CMessageBox::Warn(windowTitle(),
                      QStringLiteral("No printer was found on the selected port, so nothing was "
                                     "sent.\n\n"
                                     "Check that the printer is switched on and connected, and "
                                     "that you are in the group lp, which owns the ports (see "
                                     "\"Device access\" in the README)."));
}

// A focused control that is disabled hands the focus on to the next one, Exit, where one more
// Return would end the program. When the controls come back and the focus has not been moved
// since, it returns to Update.
void CUpdateDlg::EnableTransferControls(bool bEnable) {
    const QWidget* focused = focusWidget();
    m_btnUpdate->setEnabled(bEnable);
    m_btnLoad->setEnabled(bEnable);
    m_bottomBar.m_combo.setEnabled(bEnable);
    if (QWidget* other = GetDlgItem(ControlsOf(m_nInterface).otherRadioId)) {
        other->setEnabled(bEnable);
    }
    if (!bEnable) {
        m_pFocusHandedTo = focused && !focused->isEnabled() ? focusWidget() : nullptr;
        return;
    }
    if (m_pFocusHandedTo && focusWidget() == m_pFocusHandedTo) {
        m_btnUpdate->setFocus(Qt::OtherFocusReason);
    }
    m_pFocusHandedTo = nullptr;
}

// Ends a running transfer and waits for its worker, so that it never reads a released
// image nor touches a window that is gone.
void CUpdateDlg::StopWorker() {
    {
        std::lock_guard lock(m_workerWaitMutex);
        m_bEnding = true;
    }
    m_workerWake.notify_all();
    m_job.Stop();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}
