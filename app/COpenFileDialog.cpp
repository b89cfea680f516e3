#include "app/COpenFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <utility>

namespace {

const QString kMotFilter = QStringLiteral("S2 file(*.mot)");
const QString kAllFilesFilter = QStringLiteral("All Files(*.*)");

std::optional<std::optional<QString>> s_nextAnswer;

// "*.*" is the traditional spelling of "every file"; on Linux it would leave out
// names without a dot, so that filter is widened to "*" once the dialog applied it.
void MatchEveryFileFor(QFileDialog& dialog, const QString& filter) {
    if (filter == kAllFilesFilter) {
        if (auto* model = dialog.findChild<QFileSystemModel*>()) {
            model->setNameFilters({QStringLiteral("*")});
        }
    }
}

} // namespace

std::optional<QString> COpenFileDialog::GetOpenFileName(QWidget* pOwner, const QString& initialDir,
                                                        const QString& proposedFile) {
    if (s_nextAnswer) {
        return std::exchange(s_nextAnswer, std::nullopt).value();
    }
    QFileDialog dialog(pOwner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({kMotFilter, kAllFilesFilter});
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { MatchEveryFileFor(dialog, filter); });
    if (proposedFile.isEmpty()) {
        dialog.setDirectory(initialDir);
    } else {
        dialog.setDirectory(QFileInfo(proposedFile).absolutePath());
        dialog.selectFile(proposedFile);
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Without a window manager nobody hands the keyboard back to the owner.
    if (pOwner) {
        pOwner->activateWindow();
    }
    if (!chosen) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

void COpenFileDialog::AnswerNext(std::optional<QString> answer) {
    s_nextAnswer = std::move(answer);
}
