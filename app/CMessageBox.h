#pragma once

class QDialog;
class QString;
class QWidget;

// The program's boxes: no owner window, so the main window stays usable and its timer keeps
// ticking while a box is open. Each runs its own event loop and returns once it has closed.
// They stack above the program's main window and take the keyboard focus.
class CMessageBox {
public:
    // An error: caption "Error", information icon, OK.
    static void Show(const QString& text);
    // A warning about what the program did not do: the given caption, warning icon, OK.
    static void Warn(const QString& caption, const QString& text);
    // A question with Yes and No. No is the default, and the answer of Escape and the close
    // box. True for Yes.
    static bool Ask(const QString& caption, const QString& text);
    // The same question with its own words on the two buttons.
    static bool Ask(const QString& caption, const QString& text, const QString& yesText,
                    const QString& noText);
    // A question of the program's own making, run as these boxes run; it is deleted when it
    // has closed. Its result (QDialog::Accepted, Rejected).
    static int RunQuestion(QDialog* box);
    // Closes open questions as answered No, when what they asked about has gone.
    static void WithdrawQuestions();
    // Closes every box still open, as when the program ends under one.
    static void CloseAll();
    // The window the boxes stack above (the window manager keeps them on top of it).
    static void StackAbove(QWidget* window);
};
