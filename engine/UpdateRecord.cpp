// CUpdateDlg: the history line that each update leaves.

#include "app/CUpdateDlg.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>

// On the GUI thread, before the worker starts: the worker reads the entry only after.
void CUpdateDlg::BeginUpdateRecord() {
    m_updateRecord = {};
    m_updateRecord.started = std::chrono::system_clock::now();
    m_updateRecord.szFilePath = m_szImagePath;
    m_updateRecord.nFileSize = m_imageInspection.nSize;
    m_updateRecord.szSha256 = m_imageInspection.szSha256;
    m_updateRecord.szPort = PortName();
    m_updateRecord.szTarget = DescribeTarget();
    m_updateStarted = std::chrono::steady_clock::now();
}

// On the worker, before anything of the send is reported. A history that cannot be written
// leaves the update as it is.
void CUpdateDlg::FinishUpdateRecord(int nResult, int nError) {
    m_updateRecord.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_updateStarted);
    m_updateRecord.nBytesSent = m_nInterface == kInterfaceUsb        ? m_usb.GetBytesSent()
                                : m_nInterface == kInterfaceParallel ? m_parallel.GetBytesSent()
                                                                     : 0;
    if (nResult) {
        m_updateRecord.eResult = CUpdateHistory::Result::Sent;
    } else if (m_bEnding && nError == ECANCELED) {
        m_updateRecord.eResult = CUpdateHistory::Result::Stopped;
    } else {
        m_updateRecord.eResult = CUpdateHistory::Result::Failed;
        m_updateRecord.nErrorCode = nError;
        m_updateRecord.szErrorText = CSystemErrorText::Lookup(nError).value_or("unknown error");
    }
    CUpdateHistory::Append(m_updateRecord);
}
