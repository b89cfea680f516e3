// The S-record check of a 64 MiB file against one plain read of it, in the same run, address
// check included, and against one pass over the same bytes in memory; the same check on
// records out of order or all for one address; and the SHA-256 of the same bytes, which a
// load computes beside the check.

#include "CTempDir.h"
#include "SRecordImage.h"
#include "image/CSRecordCheck.h"
#include "image/CSha256.h"
#include "platform/CImageFile.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kFileSize = 64u << 20;

const std::string& FilePath() {
    static const CTempDir dir;
    static const std::string path =
        dir.Write("image.mot", SRecordImage(Layout::Ascending, kFileSize));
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

// Only reads the same bytes from memory once, as the check does, and does nothing with
// them: the least any check of them can take.
void MemoryPass(benchmark::State& state) {
    uint64_t size = 0;
    const auto buffer = ReadWhole(size);
    for (auto _ : state) {
        uint64_t folded = 0;
        for (uint64_t at = 0; at + sizeof folded <= size; at += sizeof folded) {
            uint64_t word;
            std::memcpy(&word, buffer.get() + at, sizeof word);
            folded ^= word;
        }
        benchmark::DoNotOptimize(folded);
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

// The check's address bookkeeping on files whose records do not ascend: an ordered map of
// the addresses given so far, n log n for descending records, linear for one address.
void SRecordCheckOfLayout(benchmark::State& state, Layout layout) {
    const std::string file = SRecordImage(layout, kFileSize);
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    CSRecordCheck::Result result;
    for (auto _ : state) {
        result = CSRecordCheck::Check(bytes, file.size());
        benchmark::DoNotOptimize(result);
    }
    if (result.bDamaged) {
        state.SkipWithError(("the file is damaged: " + result.szFault).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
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
BENCHMARK(MemoryPass)->Unit(benchmark::kMillisecond);
BENCHMARK(SRecordCheck)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SRecordCheckOfLayout, Descending, Layout::Descending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SRecordCheckOfLayout, OneAddress, Layout::OneAddress)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
