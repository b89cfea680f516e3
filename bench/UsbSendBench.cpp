// A USB send of 4 MiB to a simulated printer that completes each transfer 1 ms after it
// started, each write waiting for its transfer: the bound is one 64-byte chunk per
// millisecond, and the CPU time per chunk shows that the waits are real waits. The floor
// beside it waits the same 1 ms per chunk and does nothing else: what the machine itself
// costs for a wait.

#include "CSimulatedUsbBus.h"
#include "ports/CUsbPort.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The simulated completion is a timer of the sending thread; a printer's is an interrupt,
// which comes without the timer slack the kernel would otherwise add.
void WithoutTimerSlack() {
    prctl(PR_SET_TIMERSLACK, 1UL);
}

void Report(benchmark::State& state, double cpuSeconds, size_t chunksPerIteration) {
    const double chunks =
        static_cast<double>(state.iterations()) * static_cast<double>(chunksPerIteration);
    // Per second of real time: 1000 is the bound of one chunk per millisecond.
    state.counters["chunks_per_s"] = benchmark::Counter(chunks, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_chunk"] = cpuSeconds * 1e6 / chunks;
}

void UsbSend(benchmark::State& state) {
    WithoutTimerSlack();
    CSimulatedUsbBus bus;
    const size_t printer = bus.AddDevice("usb#vid_04b8&pid_0005#lp0");
    bus.SetCompletionDelay(printer, 1ms);
    CUsbPort port(&GUID_DEVINTERFACE_USBPRINT);
    if (!port.Open()) {
        state.SkipWithError("the simulated printer could not be opened");
        return;
    }
    const std::vector<uint8_t> image(static_cast<size_t>(state.range(0)), 0xA5);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(port.Send(image.data(), static_cast<uint32_t>(image.size())));
    }
    Report(state, ProcessCpuSeconds() - cpuBefore, image.size() / CUsbPort::kChunkSize);
}

void WaitOnlyFloor(benchmark::State& state) {
    WithoutTimerSlack();
    const auto chunks = static_cast<size_t>(state.range(0)) / CUsbPort::kChunkSize;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            std::this_thread::sleep_for(1ms);
        }
    }
    Report(state, ProcessCpuSeconds() - cpuBefore, chunks);
}

} // namespace

BENCHMARK(UsbSend)->Arg(4 << 20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(WaitOnlyFloor)->Arg(4 << 20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
