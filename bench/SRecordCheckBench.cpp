// The S-record check of a 64 MiB file against one plain read of it, in the same run; and the
// SHA-256 of the same bytes, which a load computes beside the check.

#include "CTempDir.h"
#include "image/CSRecordCheck.h"
#include "image/CSha256.h"
#include "platform/CImageFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr uint32_t kDataPerRecord = 32;

// S2 records of 32 data bytes each with CR LF line ends, as firmware images come, cut to
// 64 MiB at a line end before the S8 end record.
std::string MakeFile() {
    std::mt19937 generator(5);
    std::string text = "S00F0000686578746F7365632E6D6F740F\r\n";
    char line[96];
    for (uint32_t address = 0; text.size() + 100 < kFileSize; address += kDataPerRecord) {
        unsigned sum =
            kDataPerRecord + 4 + (address >> 16 & 0xFF) + (address >> 8 & 0xFF) + (address & 0xFF);
        int length =
            std::snprintf(line, sizeof line, "S2%02X%06X", kDataPerRecord + 4, address & 0xFFFFFF);
        for (uint32_t i = 0; i < kDataPerRecord; ++i) {
            const unsigned byte = generator() & 0xFF;
            sum += byte;
            length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                                    "%02X", byte);
        }
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%02X\r\n",
                      ~sum & 0xFF);
        text += line;
    }
    return text + "S804000000FB\r\n";
}

const std::string& FilePath() {
    static const CTempDir dir;
    static const std::string path = dir.Write("image.mot", MakeFile());
    return path;
}

// The file whole in a fresh buffer, as a load reads it.
std::unique_ptr<uint8_t[]> ReadWhole(uint64_t& size) {
    CImageFile file;
    int64_t written = 0;
    file.Open(FilePath());
    file.Query(written, size);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    uint64_t read = 0;
    file.Read(buffer.get(), size, read);
    return buffer;
}

void PlainRead(benchmark::State& state) {
    uint64_t size = 0;
    benchmark::DoNotOptimize(ReadWhole(size));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadWhole(size));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void SRecordCheck(benchmark::State& state) {
    uint64_t size = 0;
    const auto buffer = ReadWhole(size);
    CSRecordCheck::Result result;
    for (auto _ : state) {
        result = CSRecordCheck::Check(buffer.get(), size);
        benchmark::DoNotOptimize(result);
    }
    if (result.bDamaged || !result.notes.empty()) {
        state.SkipWithError(("the file is not clean: " + result.szFault).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Sha256(benchmark::State& state) {
    uint64_t size = 0;
    const auto buffer = ReadWhole(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CSha256::Hex(buffer.get(), size));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

} // namespace

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(SRecordCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
