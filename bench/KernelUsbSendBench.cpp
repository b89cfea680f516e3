// The USB port against a plain blocking `dd bs=64`, both sending the same image to the
// kernel's usblp driver in the kernel test bed (tests/vm/run-testbed.sh): one boot, the two
// alternating, five runs each. The times are measured inside the machine and reported here
// as manual times, one repetition a run. port_over_dd is the ratio of the two medians;
// pair_ratio_median the median of the ratios of the port's run to the dd run beside it,
// which a machine whose speed drifts during the benchmark (other work on its cores)
// disturbs less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kImageSize = 128 << 10;
constexpr unsigned kRuns = 5;
constexpr char kPortName[] = "CUsbPort";
constexpr char kDdName[] = "dd_bs64";

using Figures = std::map<std::string, std::vector<double>>;

// The machine's serial console goes to standard error as it comes; the figures are kept.
Figures RunInTestbed() {
    const std::string command = std::string("'") + TESTBED_RUN + "' '" + TESTBED_PRINTER + "' '" +
                                TESTBED_GUEST + "' " + std::to_string(kImageSize) + " " +
                                std::to_string(kRuns);
    Figures figures;
    FILE* console = popen(command.c_str(), "r");
    if (!console) {
        return figures;
    }
    char line[512];
    while (std::fgets(line, sizeof line, console)) {
        std::fputs(line, stderr);
        std::istringstream words(line);
        std::string word;
        std::string tool;
        double seconds = 0;
        if (words >> word >> tool >> seconds && word == "figure") {
            figures[tool].push_back(seconds);
        }
    }
    pclose(console);
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Ratios {
    double portOverDd;
    double pairRatioMedian;
};

Ratios RatiosOf(const std::vector<double>& port, const std::vector<double>& dd) {
    std::vector<double> pairRatios;
    for (size_t run = 0; run < port.size(); ++run) {
        pairRatios.push_back(port[run] / dd[run]);
    }
    return {Median(port) / Median(dd), Median(pairRatios)};
}

void Register(const std::string& tool, const std::vector<double>& seconds, Ratios ratios) {
    // Each repetition reports the next run.
    auto next = std::make_shared<size_t>(0);
    auto report = [seconds, next, ratios](benchmark::State& state) {
        for (auto _ : state) {
            state.SetIterationTime(seconds[(*next)++ % seconds.size()]);
        }
        state.counters["port_over_dd"] = ratios.portOverDd;
        state.counters["pair_ratio_median"] = ratios.pairRatioMedian;
        state.counters["bytes_per_s"] = benchmark::Counter(kImageSize, benchmark::Counter::kIsRate);
    };
    benchmark::RegisterBenchmark(("KernelUsbSend/" + tool).c_str(), report)
        ->Iterations(1)
        ->Repetitions(static_cast<int>(seconds.size()))
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Figures figures = RunInTestbed();
    const auto port = figures.find(kPortName);
    const auto dd = figures.find(kDdName);
    if (port == figures.end() || dd == figures.end() || port->second.size() != kRuns ||
        dd->second.size() != kRuns) {
        std::fprintf(stderr, "the test bed did not give %u figures of each sender\n", kRuns);
        return 1;
    }
    const Ratios ratios = RatiosOf(port->second, dd->second);
    Register(kPortName, port->second, ratios);
    Register(kDdName, dd->second, ratios);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
