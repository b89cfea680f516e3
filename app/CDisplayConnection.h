#pragma once

#include <memory>

class QApplication;

// The window's application object, which connects to the display. Qt meets a display it
// cannot open with an abort and the advice to reinstall the program; here the program ends
// instead with one line that says what the window needs, and the given exit code. Qt's
// messages while it connects are held back until it is known which of the two it is.
class CDisplayConnection {
public:
    static std::unique_ptr<QApplication> Open(int& argc, char* argv[], int exitCodeWithout);
};
