// Wall time of the built program's `--send` of an image to the printer simulator, its
// progress output included; bench_parallel_send times the port's own send of the same size.

#include "CTempDir.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int64_t kImageSize = 16 << 20;

// A copy of the program with the simulator beside it, so that the recent files it stores go
// into the copy's folder.
int RunProgram(const std::string& program, const std::string& image, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string path = program;
    std::string send = "--send";
    std::string file = image;
    char* argv[] = {path.data(), send.data(), file.data(), nullptr};
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void CommandLineSend(benchmark::State& state) {
    const CTempDir folder;
    setenv("WINIO_SIM_CAPTURE", folder.File("capture.bin").c_str(), 1);
    // Each send leaves a history line: here, not in the user's own history.
    setenv("XDG_STATE_HOME", folder.File("state").c_str(), 1);
    const std::string image =
        folder.Write("image.mot", std::vector<uint8_t>(static_cast<size_t>(kImageSize), 0xA5));
    std::filesystem::copy_file(UPDATE_PROGRAM_PATH, folder.File("update"));
    std::filesystem::copy_file(WINIO_SIM_PATH, folder.File("winio.dll"));
    for (auto _ : state) {
        if (RunProgram(folder.File("update"), image, folder.File("output.txt")) != 0) {
            state.SkipWithError("the program did not send the image");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kImageSize);
}

} // namespace

BENCHMARK(CommandLineSend)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
