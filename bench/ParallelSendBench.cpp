// CPU time per byte of a parallel send to the always-ready printer simulator.

#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "platform/CPlatformPaths.h"
#include "ports/CParallelPort.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

void ParallelSend(benchmark::State& state) {
    const CTempDir folder;
    setenv("WINIO_SIM_CAPTURE", folder.File("capture.bin").c_str(), 1);
    CPrinterSimulator simulator;
    simulator.Reset();
    CPlatformPaths::OverrideSystemDirectory(
        std::filesystem::path(WINIO_SIM_PATH).parent_path().string());
    CParallelPort port;
    if (!port.Open()) {
        state.SkipWithError("the printer simulator could not be opened");
        return;
    }
    port.SetBaseAddress(0x378);
    const std::vector<uint8_t> image(static_cast<size_t>(state.range(0)), 0xA5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(port.Send(image.data(), static_cast<uint32_t>(image.size())));
    }
    const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(image.size());
    state.counters["cpu_time_per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    port.Close();
}

} // namespace

BENCHMARK(ParallelSend)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
// In wall time, beside bench_command_line_send's send of the same image by the program.
BENCHMARK(ParallelSend)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
