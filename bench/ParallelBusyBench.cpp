// Parallel sends to a printer that is busy for a time after its bytes: the driver's ready
// wait against the wait that polls without pause, and the sending thread's share of a CPU.

#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "platform/CModule.h"
#include "platform/CPlatformPaths.h"
#include "ports/CParallelPort.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kImageSize = 1 << 20;
constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;
constexpr uint16_t kControl = 0x37A;

using GetPortValFn = int32_t (*)(uint16_t, uint32_t*, uint8_t);
using SetPortValFn = int32_t (*)(uint16_t, uint32_t, uint8_t);

// The baseline: the handshake with a ready wait that reads the status without pause,
// each access looking its entry point up by name, as the driver does.
class CSpinningSender {
public:
    CSpinningSender() : m_winIo(CModule::Load(WINIO_SIM_PATH)) {}

    void Send(const std::vector<uint8_t>& bytes) {
        for (const uint8_t byte : bytes) {
            while ((ReadStatus() & 0xB8) != 0x98) {
            }
            Write(kData, byte);
            Write(kControl, 0x05);
            Write(kControl, 0x04);
        }
    }

private:
    uint32_t ReadStatus() {
        uint32_t value = 0;
        reinterpret_cast<GetPortValFn>(m_winIo.Symbol("GetPortVal"))(kStatus, &value, 1);
        return value & 0xFF;
    }
    void Write(uint16_t port, uint8_t value) {
        reinterpret_cast<SetPortValFn>(m_winIo.Symbol("SetPortVal"))(port, value, 1);
    }

    CModule m_winIo;
};

// The simulator, busy for `busy` after every `every` bytes, capturing nothing.
CPrinterSimulator& BusyPrinter(uint32_t every, std::chrono::microseconds busy) {
    static const CTempDir folder;
    setenv("WINIO_SIM_CAPTURE", folder.File("capture.bin").c_str(), 1);
    static CPrinterSimulator simulator;
    simulator.Reset();
    simulator.SetBusyPeriod(every, busy);
    return simulator;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The driver as the window opens it, on the simulator; null, with the benchmark skipped,
// when it cannot be opened.
std::unique_ptr<CParallelPort> OpenDriver(benchmark::State& state) {
    CPlatformPaths::OverrideSystemDirectory(
        std::filesystem::path(WINIO_SIM_PATH).parent_path().string());
    auto port = std::make_unique<CParallelPort>();
    if (!port->Open()) {
        state.SkipWithError("the printer simulator could not be opened");
        return nullptr;
    }
    port->SetBaseAddress(0x378);
    return port;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Side by side: the two waits take turns, 64 KiB each, so that a change in the machine's
// load falls on both alike.
void BusyAfterEveryByte_DriverBesideSpinningWait(benchmark::State& state) {
    BusyPrinter(1, 5us);
    const auto port = OpenDriver(state);
    if (!port) {
        return;
    }
    CSpinningSender spinning;
    const std::vector<uint8_t> chunk(64 * 1024, 0xA5);
    double spinningSeconds = 0;
    double driverSeconds = 0;
    for (auto _ : state) {
        for (uint32_t sent = 0; sent < kImageSize; sent += 2 * chunk.size()) {
            const auto spinningStart = std::chrono::steady_clock::now();
            spinning.Send(chunk);
            spinningSeconds += Seconds(spinningStart);
            const auto driverStart = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(port->Send(chunk.data(), chunk.size()));
            driverSeconds += Seconds(driverStart);
        }
    }
    const double bytesEach = static_cast<double>(state.iterations()) * kImageSize / 2;
    state.counters["spinning_bytes_per_second"] = bytesEach / spinningSeconds;
    state.counters["driver_bytes_per_second"] = bytesEach / driverSeconds;
    state.counters["driver_percent_of_spinning"] = 100.0 * spinningSeconds / driverSeconds;
}

// A printer erasing its flash: long busy periods. The share is CPU time of the sending
// thread over the wall time of the send.
void BusyHalfASecondEvery64KiB_DriverWait(benchmark::State& state) {
    BusyPrinter(64 * 1024, 500ms);
    const auto port = OpenDriver(state);
    if (!port) {
        return;
    }
    const std::vector<uint8_t> image(kImageSize, 0xA5);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(port->Send(image.data(), kImageSize));
        wall += Seconds(wallStart);
        cpu += ThreadCpuSeconds() - cpuStart;
    }
    state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
}

} // namespace

BENCHMARK(BusyAfterEveryByte_DriverBesideSpinningWait)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BusyHalfASecondEvery64KiB_DriverWait)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
