#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// A terminal for the test: what is written to its device shows on it, and the test reads it
// back. Raw, so that it shows the bytes as they were written (no line-end translation). A
// program started with a stream on Path() finds that stream is a terminal.
class CPseudoTerminal {
public:
    CPseudoTerminal();
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    // The terminal's device ("/dev/pts/N").
    const std::string& Path() const { return m_szPath; }
    // A stream of the test's own on the terminal, closed with it.
    FILE* Stream() const { return m_pStream; }
    // All it has shown so far. Reading it also makes room for more: a program whose terminal
    // is not read waits once the terminal's buffer is full.
    std::string Shown();
    // Whether it shows `text` within the time.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout);
    // The terminal goes away, as when its window closes or an SSH session drops: writes to its
    // device fail from now on.
    void HangUp();

private:
    int m_controller = -1;
    int m_terminal = -1;
    FILE* m_pStream = nullptr;
    std::string m_szPath;
    std::string m_shown;
};
