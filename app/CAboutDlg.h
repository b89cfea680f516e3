#pragma once

#include <QDialog>

// The version box: title with version, rights line, maker, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The owner is disabled while the box is open.
    explicit CAboutDlg(QWidget* pOwner = nullptr);

    int DoModal();
};
