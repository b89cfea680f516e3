/*
 * Forks a child that gives up root, runs the code and sends its text through a pipe to the parent.
 */
#include "CChildAsUser.h"

#include "platform/CFileSystem.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

std::string CChildAsUser::Run(uid_t user, const std::function<std::string()>& code) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "<no answer>";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const gid_t group = user;
        // The groups go first, because after setuid the child may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) {
            _exit(1);
        }
        const std::string answer = code();
        _exit(CFileSystem::WriteAll(channel[1], answer.data(), answer.size()) ? 0 : 1);
    }
    // While the parent held this end open, its read loop would never see the end of the pipe.
    close(channel[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<size_t>(count));
    }
    // The pipe is emptied before waitpid, since a child with a long answer would block in its
    // write and never exit.
    close(channel[0]);
    int status = 0;
    const bool answered = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                          WEXITSTATUS(status) == 0;
    return answered ? answer : "<no answer>";
}
