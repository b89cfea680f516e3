// CUpdateDlg: files given to the window rather than chosen with Load: named at the program's
// start, handed over by a later start, or dropped on the window.

#include "app/CMessageBox.h"
#include "app/CUpdateDlg.h"
#include "platform/CFileSystem.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <utility>

namespace {

// Spares the CPU while a file is read, and is short beside the time the read takes.
constexpr int kRetryWhileReadingMs = 100;

// The paths as the file system's bytes, which need not be UTF-8 (the URL keeps such bytes
// percent-encoded). None when anything dropped is not a file on this machine, such as a web
// page's link, or when the program dragged from no longer gives its data.
std::optional<std::vector<std::string>> LocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost")) {
            return std::nullopt;
        }
        paths.push_back(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    }
    return paths.empty() ? std::nullopt : std::optional(std::move(paths));
}

} // namespace

void CUpdateDlg::OpenAtStart(std::vector<std::string> paths) {
    m_givenAtStart = std::move(paths);
}

// Once the window is built, so that nothing given lands on a window half made.
void CUpdateDlg::DragAcceptFiles() {
    setAcceptDrops(true);
    // The field would take a dropped file's name as text of its own; the file is the window's.
    m_bottomBar.m_combo.lineEdit()->setAcceptDrops(false);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_pHandedOver = std::make_unique<CHandedOverFiles>(
            static_cast<uint32_t>(winId()),
            [this](std::vector<std::string> paths) { QueueGivenFiles(std::move(paths)); });
    }
    if (!m_givenAtStart.empty()) {
        QueueGivenFiles(std::exchange(m_givenAtStart, {}));
    }
}

void CUpdateDlg::QueueGivenFiles(std::vector<std::string> paths) {
    QTimer::singleShot(0, this,
                       [this, paths = std::move(paths)] { LoadDroppedOrGivenFiles(paths); });
}

void CUpdateDlg::LoadDroppedOrGivenFiles(const std::vector<std::string>& paths) {
    // The read lets queued calls through; a second load must not begin inside it.
    if (m_bReadingImage) {
        QTimer::singleShot(kRetryWhileReadingMs, this,
                           [this, paths] { LoadDroppedOrGivenFiles(paths); });
        return;
    }
    if (!m_btnLoad->isEnabled()) {
        CMessageBox::Warn(windowTitle(),
                          QStringLiteral("Nothing was loaded: a firmware update is running, and "
                                         "Load stays off until it has ended."));
        return;
    }
    if (paths.size() != 1 || CFileSystem::IsDirectory(paths.front())) {
        CMessageBox::Warn(windowTitle(),
                          QStringLiteral("One file is taken at a time: a single firmware file, "
                                         "not several files or a folder. Nothing was loaded."));
        return;
    }
    LoadChosenPath(paths.front());
}

void CUpdateDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (LocalFiles(event->mimeData())) {
        event->acceptProposedAction();
    }
}

// The drop is over at once: the person's box, if any, must not hold up the program they
// dragged from.
void CUpdateDlg::dropEvent(QDropEvent* event) {
    auto paths = LocalFiles(event->mimeData());
    if (!paths) {
        return;
    }
    event->acceptProposedAction();
    QueueGivenFiles(std::move(*paths));
}
