// Loading a 64 MiB image: time against one plain read of the same file, and peak memory.

#include "CTempDir.h"
#include "app/CUpdateDlg.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

constexpr size_t kImageSize = 64u << 20;

class CLoadingDlg : public CUpdateDlg {
public:
    explicit CLoadingDlg(const std::string& path) { m_szImagePath = path; }
    // Forgets the last read, so that the next load reads the file again.
    int LoadAgain() {
        m_bImageLoaded = 0;
        return LoadImageFile();
    }
};

const std::string& ImagePath() {
    static const CTempDir dir;
    static const std::string path = [] {
        std::vector<uint8_t> bytes(kImageSize);
        std::mt19937 generator(7);
        for (auto& byte : bytes) {
            byte = static_cast<uint8_t>(generator());
        }
        return dir.Write("image.mot", bytes);
    }();
    return path;
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

void PlainRead(benchmark::State& state) {
    const std::string& path = ImagePath();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kImageSize]);
        benchmark::DoNotOptimize(read(fd, buffer.get(), kImageSize));
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}

void LoadImageFile(benchmark::State& state) {
    CLoadingDlg dlg(ImagePath());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dlg.LoadAgain());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}

// Peak resident memory of one load above the idle process, in MiB.
void LoadImageFilePeakMemory(benchmark::State& state) {
    long peakOverIdle = 0;
    for (auto _ : state) {
        CLoadingDlg dlg(ImagePath());
        const long idle = StatusKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        benchmark::DoNotOptimize(dlg.LoadAgain());
        peakOverIdle = std::max(peakOverIdle, StatusKiB("VmHWM:") - idle);
    }
    state.counters["peak_over_idle_MiB"] = static_cast<double>(peakOverIdle) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(kImageSize >> 20);
}

} // namespace

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadImageFilePeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
