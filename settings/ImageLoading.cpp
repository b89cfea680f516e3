// CUpdateDlg: the firmware image in memory and the Load command.

#include "app/CUpdateDlg.h"
#include "engine/CMessageBox.h"
#include "engine/ReportSystemError.h"
#include "platform/CImageFile.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CProfile.h"
#include "settings/COpenFileDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Reading a large image, or freeing one, takes a while (seconds from a slow disk): a thread
// of its own does it, while the window repaints and its timer ticks. Clicks, keys and the
// close box wait until it is done, so that no command runs in the middle of a load.
void RunKeepingWindowPainted(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace

int CUpdateDlg::LoadImageFile() {
    int result = 1;
    CImageFile file;
    int64_t ftWrite = 0;
    uint64_t nSize = 0;
    const CImageFile::OpenResult opened = file.Open(m_szImagePath);
    if (opened == CImageFile::OpenResult::NotRegularFile) {
        CMessageBox::Show(QStringLiteral("This is not a regular file (it is a named pipe, a "
                                         "device or a socket), so it cannot be loaded as a "
                                         "firmware image. Nothing was loaded."));
        result = 0;
    } else if (opened == CImageFile::OpenResult::Failed || !file.Query(ftWrite, nSize)) {
        ReportSystemError(static_cast<uint32_t>(CLastError::Get()));
        result = 0;
    } else {
        const bool current = IsImageCurrent(ftWrite);
        m_ftImageWrite = ftWrite;
        if (!current) {
            result = ReadImage(file) ? 1 : 0;
        }
    }
    m_bImageLoaded = result;
    return result;
}

bool CUpdateDlg::IsImageCurrent(int64_t ftWrite) const {
    return m_bImageLoaded && ftWrite == m_ftImageWrite && m_szReadPath == m_szImagePath;
}

bool CUpdateDlg::ReadImage(CImageFile& file) {
    CImageFile::ReadResult result = CImageFile::ReadResult::Failed;
    uint64_t nSize = 0;
    int64_t ftWrite = 0;
    int nError = 0;
    bool replaced = false;
    // The buffer goes only once a read begins: an empty or too large file leaves the image
    // loaded before.
    const auto allocate = [this, &replaced](uint64_t nRoom) {
        replaced = true;
        m_pImageBuffer.reset();
        m_pImageBuffer.reset(new (std::nothrow) uint8_t[nRoom]);
        return m_pImageBuffer.get();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunKeepingWindowPainted([&] {
        result = file.ReadWhole(allocate, nSize, ftWrite);
        nError = CLastError::Get();
        if (result == CImageFile::ReadResult::Read) {
            m_imageInspection = CImageInspection::Of(m_pImageBuffer.get(), nSize);
        }
    });
    QApplication::restoreOverrideCursor();
    if (replaced) {
        m_szReadPath.clear();
        m_nImageSize = 0;
        m_bottomBar.m_combo.setToolTip({});
    }
    if (result != CImageFile::ReadResult::Read) {
        CLastError::Set(nError);
        ReportUnreadImage(result);
        return false;
    }
    m_nImageSize = static_cast<uint32_t>(nSize);
    m_ftImageWrite = ftWrite;
    m_szReadPath = m_szImagePath;
    m_bottomBar.m_combo.setToolTip(QString::fromStdString(m_imageInspection.Describe()));
    return true;
}

void CUpdateDlg::ReportUnreadImage(CImageFile::ReadResult result) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(m_szImagePath)) + ": ";
    switch (result) {
    // Sending no bytes would end as an update that worked.
    case CImageFile::ReadResult::Empty:
        CMessageBox::Show(QStringLiteral("The file is empty, nothing was loaded. A firmware "
                                         "image holds at least one byte: check that the file "
                                         "was saved or copied completely."));
        break;
    case CImageFile::ReadResult::TooLarge:
        CMessageBox::Show(QStringLiteral("The file is too large: a firmware image must be "
                                         "smaller than 4 GiB. Nothing was loaded."));
        break;
    case CImageFile::ReadResult::NotFixedSize:
        CMessageBox::Show(name + QString::fromUtf8(CImageFile::kNotFixedSizeText));
        break;
    case CImageFile::ReadResult::Changed:
        CMessageBox::Show(name + QString::fromUtf8(CImageFile::kChangedText));
        break;
    default:
        ReportSystemError(static_cast<uint32_t>(CLastError::Get()));
    }
}

void CUpdateDlg::OnLoad() {
    // File names pass between the file system and the dialog as the file system's bytes.
    std::string initialDir =
        CProfile::GetString("Initial Directory", "Initial Directory", "", m_szIniPath);
    if (initialDir.empty()) {
        initialDir = CPlatformPaths::CurrentDirectory();
    }
    const auto chosen = COpenFileDialog::GetOpenFileName(
        this, QFile::decodeName(QByteArray::fromStdString(initialDir)),
        QFile::decodeName(QByteArray::fromStdString(m_szImagePath)));
    if (!chosen) {
        return;
    }
    const std::string previousPath = m_szImagePath;
    m_szImagePath = QFile::encodeName(*chosen).toStdString();
    if (!LoadImageFile()) {
        // The list still shows the file loaded before, so Update sends that one.
        m_szImagePath = previousPath;
        return;
    }
    m_btnUpdate->setEnabled(true);
    AddLoadedToRecentFiles();
}
