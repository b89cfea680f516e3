/*
 * Starts a program with its output sent to files and makes sure it is ended and reaped. The
 * constructor builds the environment and the redirections and hands both to posix_spawnp. From
 * then on Reap is the one place that calls waitpid, and it keeps the first result in m_status.
 * WaitForExit, Stop and Signal ask Reap before they act, because a reaped child's pid may already
 * belong to another process.
 */
#include "CChildProcess.h"

#include "PollUntil.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Long enough for a sanitizer build to write its report on the way out.
constexpr std::chrono::seconds kTermGrace(10);
// No wait status has all bits set; this one stands for a child reaped by someone else.
constexpr int kLost = -1;

// Entries named in changes are left out of the inherited copy first, so no name appears twice.
// With PATH=/bin and DISPLAY=:0 inherited, and DISPLAY mapped to no value and A to "1", the result
// is PATH=/bin, A=1.
std::vector<std::string> MergedEnvironment(const CChildProcess::Environment& changes) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        if (!changes.contains(variable.substr(0, variable.find('='))))
            merged.push_back(variable);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            merged.push_back(name + "=" + *value);
    }
    return merged;
}

// The pointers lead into the given strings, which must outlive them unchanged. The closing null is
// how posix_spawnp finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions(const std::string& outputFile, const std::string& standardOutput) {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child runs these actions in the order they were added, so standard error is open by
        // now. Duplicating it, rather than opening the file twice, gives both streams one file
        // offset, and neither overwrites the other.
        if (standardOutput.empty())
            posix_spawn_file_actions_adddup2(&m_actions, STDERR_FILENO, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, standardOutput.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

CChildProcess::CChildProcess(const std::string& program, const Environment& changes,
                             const std::string& outputFile)
    : CChildProcess(std::vector<std::string>{program}, changes, outputFile) {}

CChildProcess::CChildProcess(const std::vector<std::string>& arguments, const Environment& changes,
                             const std::string& outputFile, const std::string& standardOutput)
    : m_outputFile(outputFile) {
    std::vector<std::string> argv = arguments;
    std::vector<std::string> environment = MergedEnvironment(changes);
    const SpawnActions actions(outputFile, standardOutput);
    const int error = posix_spawnp(&m_pid, argv.front().c_str(), actions.Get(), nullptr,
                                   Pointers(argv).data(), Pointers(environment).data());
    // The error comes as the return value, not in errno. Throwing here also means the destructor
    // never runs, so Stop cannot call kill without a child.
    if (error != 0)
        throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(error));
}

CChildProcess::~CChildProcess() {
    Stop();
}

std::optional<int> CChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    PollUntil([this] { return Reap(WNOHANG); }, timeout);
    return m_status;
}

int CChildProcess::Stop() {
    if (Reap(WNOHANG))
        return *m_status;
    kill(m_pid, SIGTERM);
    if (!WaitForExit(kTermGrace)) {
        kill(m_pid, SIGKILL);
        // Without WNOHANG this waits until the killed child is gone. It sets m_status in either
        // outcome, which the dereference below relies on.
        Reap(0);
    }
    return *m_status;
}

void CChildProcess::Signal(int number) {
    if (!Reap(WNOHANG))
        kill(m_pid, number);
}

std::string CChildProcess::Output() const {
    std::ifstream file(m_outputFile);
    std::ostringstream text;
    // A missing or empty file gives an empty string.
    text << file.rdbuf();
    return text.str();
}

std::string CChildProcess::Describe(int waitStatus) {
    if (waitStatus == kLost)
        return "reaped elsewhere";
    if (WIFEXITED(waitStatus))
        return "exit code " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return std::string("signal ") + strsignal(WTERMSIG(waitStatus));
    return "wait status " + std::to_string(waitStatus);
}

bool CChildProcess::Reap(int options) {
    if (m_status)
        return true;
    int status = 0;
    pid_t reaped;
    do {
        // With WNOHANG, waitpid returns 0 while the child still runs, and m_status then stays
        // empty.
        reaped = waitpid(m_pid, &status, options);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == m_pid)
        m_status = status;
    else if (reaped < 0)
        m_status = kLost;
    return m_status.has_value();
}
