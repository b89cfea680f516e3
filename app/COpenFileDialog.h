#pragma once

#include <QString>
#include <optional>

class QWidget;

// The open-file dialog with the firmware filters. Tests queue the next answer instead
// of a dialog being shown.
class COpenFileDialog {
public:
    // The chosen file's full path; nothing when the user cancelled.
    static std::optional<QString> GetOpenFileName(QWidget* pOwner, const QString& initialDir,
                                                  const QString& proposedFile);

    // Test seam: the next call returns this at once (nothing: a cancel).
    static void AnswerNext(std::optional<QString> answer);
};
