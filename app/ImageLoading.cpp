// CUpdateDlg: the firmware image in memory and the Load command.

#include "app/CMessageBox.h"
#include "app/COpenFileDialog.h"
#include "app/CUpdateDlg.h"
#include "app/ReportSystemError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CProfile.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <functional>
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

// The engine reads the file again only when it is not the content already held.
int CUpdateDlg::LoadImageFile() {
    CFirmwareImage::Refusal refusal = CFirmwareImage::Refusal::None;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bReadingImage = true;
    RunKeepingWindowPainted([&] { refusal = m_image.Load(m_szImagePath); });
    m_bReadingImage = false;
    QApplication::restoreOverrideCursor();
    m_bImageLoaded = refusal == CFirmwareImage::Refusal::None ? 1 : 0;
    ShowImageToolTip();
    if (!m_bImageLoaded) {
        ReportUnloadedImage(refusal);
    }
    return m_bImageLoaded;
}

void CUpdateDlg::ReportUnloadedImage(CFirmwareImage::Refusal refusal) {
    if (refusal == CFirmwareImage::Refusal::CannotOpen ||
        refusal == CFirmwareImage::Refusal::CannotRead) {
        ReportSystemError(static_cast<uint32_t>(m_image.Error()));
        return;
    }
    CMessageBox::Show(QFile::decodeName(QByteArray::fromStdString(m_szImagePath)) + ": " +
                      QString::fromStdString(CFirmwareImage::RefusalText(refusal, 0)) +
                      QStringLiteral(" Nothing was loaded."));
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
    LoadChosenPath(QFile::encodeName(*chosen).toStdString());
}

void CUpdateDlg::LoadChosenPath(const std::string& path) {
    const std::string previousPath = m_szImagePath;
    m_szImagePath = path;
    if (!LoadImageFile()) {
        // The list still shows the file loaded before, so Update sends that one.
        m_szImagePath = previousPath;
        ShowImageToolTip();
        return;
    }
    m_btnUpdate->setEnabled(true);
    AddLoadedToRecentFiles();
    ShowImageToolTip();
    ForgetBarOfAnotherFile();
}

// The bar's percentage belongs to the update that made it: beside another file, or after the
// interface changed, it reads 0 until the next update.
void CUpdateDlg::ForgetBarOfAnotherFile() {
    if (m_szImagePath != m_szUpdatedPath) {
        m_bBarShowsUpdate = false;
    }
}
