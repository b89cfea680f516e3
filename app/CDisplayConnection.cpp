#include "app/CDisplayConnection.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kNoDisplayLine =
    UPDATE_PROGRAM_NAME ": the window needs a display, and none could be opened; --help lists "
                        "what works without one.\n";

struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex s_heldMutex;
std::vector<HeldMessage> s_held;
int s_exitCodeWithout = EXIT_FAILURE;

// Qt's only fatal message while it connects is the one for a display it cannot open.
void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayLine, stderr);
        // Qt is half made: nothing of it may run at the exit.
        std::_Exit(s_exitCodeWithout);
    }
    std::lock_guard lock(s_heldMutex);
    s_held.push_back({type, context.file, context.line, context.function, context.category, text});
}

// A context's parts may be absent, which the message pattern tells from empty.
const char* OrNull(const QByteArray& part) {
    return part.isNull() ? nullptr : part.constData();
}

void LetHeldMessagesThrough() {
    std::lock_guard lock(s_heldMutex);
    for (const HeldMessage& held : s_held) {
        const QMessageLogContext context(OrNull(held.file), held.line, OrNull(held.function),
                                         OrNull(held.category));
        qt_message_output(held.type, context, held.text);
    }
    s_held.clear();
}

} // namespace

std::unique_ptr<QApplication> CDisplayConnection::Open(int& argc, char* argv[],
                                                       int exitCodeWithout) {
    s_exitCodeWithout = exitCodeWithout;
    const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    LetHeldMessagesThrough();
    return application;
}
