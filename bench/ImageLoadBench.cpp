// Loading a 64 MiB S-record image: time against one plain read of the same file, in the same
// run: the read, the S-record check and the SHA-256 in one pass, and one after the other; the
// window's load, and its peak memory. Loading a 1 GiB image: the longest time the window goes
// without a paint meanwhile.

#include "CTempDir.h"
#include "SRecordImage.h"
#include "app/CUpdateDlg.h"
#include "image/CImageInspection.h"
#include "platform/CImageFile.h"

#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kImageSize = 64u << 20;

constexpr size_t kLargeImageSize = 1u << 30;

class CLoadingDlg : public CUpdateDlg {
public:
    explicit CLoadingDlg(const std::string& path) { m_szImagePath = path; }
    // The file saved again, as far as its last-write time tells: the next load reads it again,
    // letting go of what it held as it begins, on the loading thread.
    int LoadAgain() {
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        utimensat(AT_FDCWD, m_szImagePath.c_str(), times, 0);
        return LoadImageFile();
    }
    // Loads again while something asks for a repaint every 10 ms, as the status timer and a
    // window dragged across this one do. The longest stretch without a paint, in ms: on the
    // clock, and in the GUI thread's own processor time (what a machine busy with other
    // programs stretches).
    std::pair<double, double> LongestPaintGapOfALoad() {
        QTimer invalidate;
        connect(&invalidate, &QTimer::timeout, this, [this] { update(); });
        invalidate.start(10);
        m_last = Now();
        m_longest = {0, 0};
        m_bWatching = true;
        LoadAgain();
        NotePaint();
        m_bWatching = false;
        return m_longest;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        NotePaint();
        CUpdateDlg::paintEvent(event);
    }

private:
    static std::pair<double, double> Now() {
        timespec thread{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        const auto wall = std::chrono::steady_clock::now().time_since_epoch();
        return {std::chrono::duration<double, std::milli>(wall).count(),
                static_cast<double>(thread.tv_sec) * 1e3 +
                    static_cast<double>(thread.tv_nsec) / 1e6};
    }

    void NotePaint() {
        if (!m_bWatching) {
            return;
        }
        const auto now = Now();
        m_longest.first = std::max(m_longest.first, now.first - m_last.first);
        m_longest.second = std::max(m_longest.second, now.second - m_last.second);
        m_last = now;
    }

    bool m_bWatching = false;
    std::pair<double, double> m_last{0, 0};
    std::pair<double, double> m_longest{0, 0};
};

// Written in blocks, so that making it needs no gibibyte of memory.
const std::string& LargeImagePath() {
    static const CTempDir dir;
    static const std::string path = [] {
        std::vector<char> block(1u << 20);
        std::mt19937 generator(11);
        const std::string file = dir.File("large.mot");
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < kLargeImageSize; written += block.size()) {
            for (auto& byte : block) {
                byte = static_cast<char>(generator());
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return file;
    }();
    return path;
}

// Drops the file from the page cache, so that the next load reads it from the disk.
void EvictFromCache(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

const std::string& ImagePath() {
    static const CTempDir dir;
    static const std::string path =
        dir.Write("image.mot", SRecordImage(Layout::Ascending, kImageSize));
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

using Read = CImageFile::ReadResult (*)(CImageFile& file, const CImageFile::Allocate& allocate,
                                        uint64_t& size, int64_t& lastWriteNs,
                                        CImageInspection& inspection);

// The read, then the check and the hash of the bytes read, one after the other.
CImageFile::ReadResult ReadThenInspect(CImageFile& file, const CImageFile::Allocate& allocate,
                                       uint64_t& size, int64_t& lastWriteNs,
                                       CImageInspection& inspection) {
    uint8_t* bytes = nullptr;
    const CImageFile::ReadResult result =
        file.ReadWhole([&](uint64_t room) { return bytes = allocate(room); }, size, lastWriteNs);
    if (result == CImageFile::ReadResult::Read) {
        inspection = CImageInspection::Of(bytes, size);
    }
    return result;
}

// Opens and reads the image into a fresh buffer, as a load does, and inspects it.
void ReadAndInspect(benchmark::State& state, Read read) {
    const std::string& path = ImagePath();
    for (auto _ : state) {
        CImageFile file;
        file.Open(path);
        std::unique_ptr<uint8_t[]> buffer;
        uint64_t size = 0;
        int64_t lastWrite = 0;
        CImageInspection inspection;
        const auto result = read(
            file,
            [&](uint64_t room) {
                buffer.reset(new (std::nothrow) uint8_t[room]);
                return buffer.get();
            },
            size, lastWrite, inspection);
        if (result != CImageFile::ReadResult::Read || inspection.IsDamaged() ||
            !inspection.records.notes.empty() || inspection.szSha256.empty()) {
            state.SkipWithError("the image did not load clean");
        }
        benchmark::DoNotOptimize(inspection);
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

// Argument 1: read from the disk; 0: from the page cache.
void LoadLargeImageLongestPaintGap(benchmark::State& state) {
    const std::string& path = LargeImagePath();
    CLoadingDlg dlg(path);
    dlg.show();
    double longestWall = 0;
    double longestThread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0)) {
            EvictFromCache(path);
        }
        state.ResumeTiming();
        const auto [wall, thread] = dlg.LongestPaintGapOfALoad();
        longestWall = std::max(longestWall, wall);
        longestThread = std::max(longestThread, thread);
    }
    state.counters["longest_paint_gap_ms"] = longestWall;
    state.counters["longest_paint_gap_thread_cpu_ms"] = longestThread;
    state.counters["file_MiB"] = static_cast<double>(kLargeImageSize >> 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeImageSize));
}

} // namespace

BENCHMARK(LoadLargeImageLongestPaintGap)
    ->ArgName("from_disk")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndInspect, InOnePass, CImageInspection::ReadWhole)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndInspect, OneAfterTheOther, ReadThenInspect)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadImageFilePeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
