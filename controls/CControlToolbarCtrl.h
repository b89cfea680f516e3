#pragma once

#include "controls/CFlatComboBox.h"
#include "controls/CTextProgressCtrl.h"

#include <QToolBar>

class QFont;

// The button-less strip along the bottom edge of a window that holds the recent-files
// combo box on its left half and the text progress bar on its right half. The combo's
// picks are not handled here: the window connects to them itself.
class CControlToolbarCtrl : public QToolBar {
    Q_OBJECT

public:
    // A toolbar's own height when it holds no buttons.
    static constexpr int kDefaultHeight = 28;
    static constexpr int kProgressId = 1001;
    static constexpr int kComboId = 1021;

    CControlToolbarCtrl();
    ~CControlToolbarCtrl() override;

    // Puts the bar along the whole bottom edge of `pParent` with both controls over it.
    void Create(QWidget* pParent, int nId);
    // Places both controls, gives the bar and the combo `font`, and readies the progress
    // bar: range 0..100 on the button-face colour, position 0, prefix "Progress:".
    void Layout(const QFont& font);

    CTextProgressCtrl m_progress;
    CFlatComboBox m_combo;

private:
    void OnCreate();
    void OnCtlColor(QWidget& child) const;
};
