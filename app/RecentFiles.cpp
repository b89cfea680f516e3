// CUpdateDlg: the recently flashed files, newest first, in the bottom bar's combo box.
// The combo's items are the only list; the settings file keeps a copy of it.

#include "app/CUpdateDlg.h"
#include "platform/CFileSystem.h"
#include "platform/CRecentFiles.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kPlaceholder = QStringLiteral("Recently Flashed File......");

// What a screen reader calls the field, which shows no label of its own.
void NameForScreenReaders(CFlatComboBox& combo) {
    combo.SetAccessibleText(
        QStringLiteral("Recently flashed files"),
        QStringLiteral("The file that Update sends. Down-arrow opens the recently flashed files, "
                       "newest first; pick one to load it."));
}

// The placeholder is only ever the last item.
void RemovePlaceholder(QComboBox& combo) {
    const int last = combo.count() - 1;
    if (last >= 0 && combo.itemText(last) == kPlaceholder) {
        combo.removeItem(last);
    }
}

// A path is the file system's bytes, which need not be UTF-8: the item shows it decoded and
// keeps the bytes, which are what is loaded and stored.
void InsertPath(QComboBox& combo, const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    combo.insertItem(0, QFile::decodeName(bytes), bytes);
}

// Empty for the placeholder.
std::string PathAt(const QComboBox& combo, int index) {
    return combo.itemData(index).toByteArray().toStdString();
}

} // namespace

void CUpdateDlg::AddRecentPlaceholder() {
    ShowPlaceholder();
    m_bottomBar.m_combo.SetExtendedUI(true);
    m_bottomBar.m_combo.ElideFieldAtStart(QLatin1Char('/'));
    NameForScreenReaders(m_bottomBar.m_combo);
}

// Selects the placeholder, the last item, adding it when it has gone.
void CUpdateDlg::ShowPlaceholder() {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    const int last = combo.count() - 1;
    if (last < 0 || combo.itemText(last) != kPlaceholder) {
        combo.addItem(kPlaceholder);
    }
    combo.setCurrentIndex(combo.count() - 1);
}

// Key "1" ends up on top. Values are taken as they are: a file that is gone drops out
// when it is picked.
void CUpdateDlg::FillRecentFiles() {
    const std::vector<std::string> paths = CRecentFiles::Read(m_szIniPath, m_nMaxRecent);
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        InsertPath(m_bottomBar.m_combo, *path);
    }
}

void CUpdateDlg::AddLoadedToRecentFiles() {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    RemovePlaceholder(combo);
    InsertPath(combo, m_szImagePath);
    combo.setCurrentIndex(0);
    combo.lineEdit()->deselect();
    SaveRecentFiles();
}

// A file that no longer loads leaves the list: it is not put back. Until the picked file has
// loaded, the field shows the file that stays loaded, as the box about a file that does not
// load stands beside it.
void CUpdateDlg::OnRecentSelEndOk() {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    const int selected = combo.currentIndex();
    if (selected < 0 || combo.itemText(selected) == kPlaceholder) {
        return;
    }
    const std::string previousPath = m_szImagePath;
    const std::string picked = PathAt(combo, selected);
    ShowPathInField(previousPath);
    m_szImagePath = picked;
    const bool loaded = LoadImageFile();
    combo.removeItem(combo.findData(QByteArray::fromStdString(picked)));
    if (loaded) {
        m_btnUpdate->setEnabled(true);
        RemovePlaceholder(combo);
        InsertPath(combo, picked);
        combo.setCurrentIndex(0);
        ForgetBarOfAnotherFile();
    }
    SaveRecentFiles();
    if (loaded) {
        ShowImageToolTip();
    } else {
        KeepPreviousImage(previousPath);
    }
}

// Selects the path's item, or the placeholder when it has none; false then.
bool CUpdateDlg::ShowPathInField(const std::string& path) {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    const int shown = path.empty() ? -1 : combo.findData(QByteArray::fromStdString(path));
    if (shown < 0) {
        ShowPlaceholder();
        return false;
    }
    combo.setCurrentIndex(shown);
    return true;
}

// After a failed pick the field shows the file Update will send: the one current before,
// read again by the next Update. When that file's entry has gone with the pick, nothing is
// left to send: Update is off and the field shows the placeholder, as at the start.
void CUpdateDlg::KeepPreviousImage(const std::string& previousPath) {
    m_szImagePath = previousPath;
    if (!ShowPathInField(previousPath)) {
        m_btnUpdate->setEnabled(false);
    }
    ShowImageToolTip();
}

// The field's tooltip tells of the file the field shows, as it was read: its full path first,
// since the field may show only its end. Nothing about a file that is not loaded.
void CUpdateDlg::ShowImageToolTip() {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    const bool shownIsHeld = m_image.IsLoaded() && m_image.Path() == m_szImagePath &&
                             PathAt(combo, combo.currentIndex()) == m_szImagePath;
    combo.setToolTip(
        shownIsHeld ? PlainToolTip(QFile::decodeName(QByteArray::fromStdString(m_szImagePath)) +
                                   "\n" + QString::fromStdString(m_image.Inspection().Describe()))
                    : QString());
}

// Item 0 is the current path; copies of it further down go, the list is cut to
// "Max. Count" items (the placeholder counts), and every key up to "Max. Count" is written.
// A path that no line can hold is left out of the file; the others close up.
void CUpdateDlg::SaveRecentFiles() {
    CFlatComboBox& combo = m_bottomBar.m_combo;
    for (int i = combo.count() - 1; i >= 1; --i) {
        if (PathAt(combo, i) == m_szImagePath) {
            combo.removeItem(i);
        }
    }
    while (combo.count() > m_nMaxRecent) {
        combo.removeItem(combo.count() - 1);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < combo.count(); ++i) {
        paths.push_back(PathAt(combo, i));
    }
    // In one save: a save per key, each synced to the disk, would hold up the window.
    WriteSettings(CRecentFiles::kSection, CRecentFiles::Entries(paths, m_nMaxRecent));
    WriteSettings(CRecentFiles::kInitialDirectory,
                  {{CRecentFiles::kInitialDirectory, CFileSystem::DirectoryOf(m_szImagePath)}});
}
