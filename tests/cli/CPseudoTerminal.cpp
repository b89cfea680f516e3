/*
 * Opens a pseudo-terminal pair and collects what is written to its device. The constructor makes
 * the device side raw and the controller side non-blocking, so Shown() takes what is there and
 * returns instead of waiting. WaitFor() polls Shown() and HangUp() drains through it, both adding
 * to m_shown, which is not cleared, so text once seen can still be found.
 */
#include "CPseudoTerminal.h"

#include "PollUntil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

void Check(bool done, const char* what) {
    if (!done) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + what + ": " +
                                 std::strerror(errno));
    }
}

} // namespace

CPseudoTerminal::CPseudoTerminal() {
    m_controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(m_controller >= 0, "posix_openpt");
    Check(grantpt(m_controller) == 0 && unlockpt(m_controller) == 0, "unlockpt");
    char path[64];
    Check(ptsname_r(m_controller, path, sizeof path) == 0, "ptsname_r");
    m_szPath = path;
    // Held open by the test, so that the terminal outlives the programs that use it.
    m_terminal = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(m_terminal >= 0, "open");
    termios raw{};
    Check(tcgetattr(m_terminal, &raw) == 0, "tcgetattr");
    cfmakeraw(&raw);
    Check(tcsetattr(m_terminal, TCSANOW, &raw) == 0, "tcsetattr");
    Check(fcntl(m_controller, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    // The stream gets a duplicate, so that fclose() and close(m_terminal) in the destructor each
    // end a descriptor of their own.
    m_pStream = fdopen(dup(m_terminal), "w");
    Check(m_pStream != nullptr, "fdopen");
}

CPseudoTerminal::~CPseudoTerminal() {
    std::fclose(m_pStream);
    close(m_terminal);
    if (m_controller >= 0) {
        close(m_controller);
    }
}

std::string CPseudoTerminal::Shown() {
    char buffer[4096];
    ssize_t got = 0;
    while (m_controller >= 0 && (got = read(m_controller, buffer, sizeof buffer)) > 0) {
        m_shown.append(buffer, static_cast<size_t>(got));
    }
    return m_shown;
}

bool CPseudoTerminal::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    return PollUntil([&] { return Shown().find(text) != std::string::npos; }, timeout);
}

void CPseudoTerminal::HangUp() {
    // Saves what has arrived, as nothing can be read once the controller is closed.
    Shown();
    close(m_controller);
    m_controller = -1;
}
