// The S-record check of a 64 MiB file against one plain read of it, in the same run, address
// check included; the same check on records out of order or all for one address; and the
// SHA-256 of the same bytes, which a load computes beside the check.

#include "CTempDir.h"
#include "image/CSRecordCheck.h"
#include "image/CSha256.h"
#include "platform/CImageFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr uint32_t kDataPerRecord = 32;

// How the data records follow each other: ascending as a linker writes them; descending,
// each one before all those read so far; or all for one address, each repeating the bytes.
enum class Layout { Ascending, Descending, OneAddress };

// More records than the file holds, so that descending addresses stay above 0.
constexpr uint32_t kMostRecords = kFileSize / 64;

// Data bytes that depend on the address alone, so that records for one address agree.
uint8_t DataByte(uint32_t address, uint32_t index) {
    return static_cast<uint8_t>((address * 2654435761u >> 24) ^ (index * 29));
}

// S3 records of 32 data bytes each with CR LF line ends, as firmware images come, cut to
// 64 MiB at a line end before the S7 end record. S3, as S2 addresses would wrap round after
// 16 MiB of data, which the check calls damage.
std::string MakeFile(Layout layout) {
    std::string text = "S00F0000686578746F7365632E6D6F740F\r\n";
    char line[96];
    for (uint32_t record = 0; text.size() + 100 < kFileSize; ++record) {
        const uint32_t address = layout == Layout::Ascending ? record * kDataPerRecord
                                 : layout == Layout::Descending
                                     ? (kMostRecords - record) * kDataPerRecord
                                     : 0;
        unsigned sum = kDataPerRecord + 5 + (address >> 24) + (address >> 16 & 0xFF) +
                       (address >> 8 & 0xFF) + (address & 0xFF);
        int length = std::snprintf(line, sizeof line, "S3%02X%08X", kDataPerRecord + 5, address);
        for (uint32_t i = 0; i < kDataPerRecord; ++i) {
            const unsigned byte = DataByte(address, i);
            sum += byte;
            length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                                    "%02X", byte);
        }
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%02X\r\n",
                      ~sum & 0xFF);
        text += line;
    }
    return text + "S70500000000FA\r\n";
}

const std::string& FilePath() {
    static const CTempDir dir;
    static const std::string path = dir.Write("image.mot", MakeFile(Layout::Ascending));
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

// The check's address bookkeeping on files whose records do not ascend: an ordered map of
// the addresses given so far, n log n for descending records, linear for one address.
void SRecordCheckOfLayout(benchmark::State& state, Layout layout) {
    const std::string file = MakeFile(layout);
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
BENCHMARK(SRecordCheck)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SRecordCheckOfLayout, Descending, Layout::Descending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SRecordCheckOfLayout, OneAddress, Layout::OneAddress)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
