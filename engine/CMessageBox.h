#pragma once

class QString;

// The program's error box: no owner window, caption "Error", information icon, OK.
// It runs its own event loop, so the main window stays usable and its timer keeps
// ticking while the box is open; Show returns when the box has been closed.
class CMessageBox {
public:
    static void Show(const QString& text);
    // Closes every box still open, as when the program ends under one.
    static void CloseAll();
};
