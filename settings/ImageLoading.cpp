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
#include <QPushButton>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The transfer counts bytes in 32 bits.
constexpr uint64_t kLargestImage = std::numeric_limits<uint32_t>::max();

// A large image takes seconds to read. Between its pieces the window repaints and its
// timer ticks; clicks, keys and the close box wait until the image is in, so that no
// command runs in the middle of a load.
void KeepWindowPainted() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

constexpr auto kReleasePoll = std::chrono::milliseconds(5);

// Giving a large image's memory back to the system takes a while (about a tenth of a second
// for a gibibyte): a thread of its own does it while the window keeps painting.
void ReleaseKeepingWindowPainted(std::unique_ptr<uint8_t[]> buffer) {
    if (!buffer) {
        return;
    }
    std::atomic<bool> released{false};
    try {
        std::thread release([&] {
            buffer.reset();
            released = true;
        });
        while (!released) {
            KeepWindowPainted();
            std::this_thread::sleep_for(kReleasePoll);
        }
        release.join();
    } catch (const std::system_error&) {
        buffer.reset();
    }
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
            result = ReadImage(file, nSize) ? 1 : 0;
        }
    }
    m_bImageLoaded = result;
    return result;
}

bool CUpdateDlg::IsImageCurrent(int64_t ftWrite) const {
    return m_bImageLoaded && ftWrite == m_ftImageWrite && m_szReadPath == m_szImagePath;
}

bool CUpdateDlg::ReadImage(CImageFile& file, uint64_t nSize) {
    if (nSize > kLargestImage) {
        CMessageBox::Show(QStringLiteral("The file is too large: a firmware image must be "
                                         "smaller than 4 GiB. Nothing was loaded."));
        return false;
    }
    m_szReadPath.clear();
    m_nImageSize = 0;
    uint64_t nRead = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ReleaseKeepingWindowPainted(std::move(m_pImageBuffer));
    m_pImageBuffer.reset(new (std::nothrow) uint8_t[nSize]);
    const bool readOk =
        m_pImageBuffer && file.Read(m_pImageBuffer.get(), nSize, nRead, KeepWindowPainted);
    QApplication::restoreOverrideCursor();
    if (!m_pImageBuffer) {
        ReportSystemError(ENOMEM);
        return false;
    }
    m_nImageSize = static_cast<uint32_t>(nRead);
    if (!readOk) {
        ReportSystemError(static_cast<uint32_t>(CLastError::Get()));
        return false;
    }
    if (nRead != nSize) {
        CMessageBox::Show(QStringLiteral("The file became shorter while it was being read. "
                                         "Load it again once it is complete."));
        return false;
    }
    m_szReadPath = m_szImagePath;
    return true;
}

void CUpdateDlg::OnLoad() {
    QString initialDir = QString::fromStdString(
        CProfile::GetString("Initial Directory", "Initial Directory", "", m_szIniPath));
    if (initialDir.isEmpty()) {
        initialDir = QString::fromStdString(CPlatformPaths::CurrentDirectory());
    }
    const auto chosen =
        COpenFileDialog::GetOpenFileName(this, initialDir, QString::fromStdString(m_szImagePath));
    if (!chosen) {
        return;
    }
    m_szImagePath = chosen->toStdString();
    if (!LoadImageFile()) {
        return;
    }
    m_btnUpdate->setEnabled(true);
    AddLoadedToRecentFiles();
}
