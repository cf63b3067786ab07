// Speed of the field writer: a binary file of 10 million doubles in arrays and one of a million small
// records, each against a plain fwrite of the same number of bytes in the same run; the same doubles as an
// ASCII file against std::to_chars of the same values into a buffer allocated once.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchfolder.h"
#include "fileformat/zynfile.h"

using namespace zyn;

namespace {

constexpr size_t ArrayCount = 10000;
constexpr size_t ArrayLength = 1000;
constexpr size_t RecordCount = 1000000;

std::string BenchPath(const char* name) {
    return ::zynbench::benchFile(name);
}

int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

void WriteArrays(benchmark::State& state, bool bulk, bool binary = true) {
    std::vector<double> values(ArrayLength);
    for (size_t i = 0; i < ArrayLength; ++i) {
        values[i] = static_cast<double>(i) * 0.001;
    }
    std::string path = BenchPath("zyn_bench_arrays.zyn");
    int64_t bytes = 0;
    for (auto _ : state) {
        NZynFile file;
        if (!file.CreateExact(NString(path.c_str()), binary, false, nullptr)) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (size_t a = 0; a < ArrayCount; ++a) {
            file.FieldWriteBegin("Vertices");
            if (bulk) {
                file.FieldWriteDoubles(values.data(), values.size());
            } else {
                for (double value : values) {
                    file.FieldWriteD(value);
                }
            }
            file.FieldWriteEnd();
        }
        if (!file.Close()) {
            state.SkipWithError("the file was not written");
            break;
        }
        bytes += FileSize(path);
    }
    state.SetBytesProcessed(bytes);
    std::filesystem::remove(path);
}

void BM_DoubleArrays(benchmark::State& state) {
    WriteArrays(state, true);
}
void BM_DoubleArraysOneValueAtATime(benchmark::State& state) {
    WriteArrays(state, false);
}
void BM_AsciiDoubleArrays(benchmark::State& state) {
    WriteArrays(state, true, false);
}

// Baseline of the ASCII write: the same values printed with std::to_chars as the writer prints them (the
// shortest text that reads back exactly) with a separator, into a buffer allocated once; bytes counted as the
// printed text.
void BM_ToCharsOfSameValues(benchmark::State& state) {
    std::vector<char> text(ArrayCount * ArrayLength * 24);
    int64_t bytes = 0;
    for (auto _ : state) {
        char* p = text.data();
        char* end = p + text.size();
        for (size_t a = 0; a < ArrayCount; ++a) {
            for (size_t i = 0; i < ArrayLength; ++i) {
                p = std::to_chars(p, end, static_cast<double>(i) * 0.001).ptr;
                *p++ = ',';
            }
        }
        benchmark::DoNotOptimize(text.data());
        bytes += p - text.data();
    }
    state.SetBytesProcessed(bytes);
}

void BM_SmallRecords(benchmark::State& state) {
    std::string path = BenchPath("zyn_bench_records.zyn");
    int64_t bytes = 0;
    for (auto _ : state) {
        NZynFile file;
        if (!file.CreateExact(NString(path.c_str()), true, false, nullptr)) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (size_t r = 0; r < RecordCount; ++r) {
            file.FieldWriteBegin("Key");
            file.FieldWriteI(static_cast<int32_t>(r));
            file.FieldWriteD(static_cast<double>(r) * 0.5);
            file.FieldWriteEnd();
        }
        if (!file.Close()) {
            state.SkipWithError("the file was not written");
            break;
        }
        bytes += FileSize(path);
    }
    state.SetBytesProcessed(bytes);
    std::filesystem::remove(path);
}

// The baseline: fwrite of as many bytes as the matching Zyn file holds, in 64 KiB pieces.
void PlainWrite(benchmark::State& state, int64_t total) {
    std::string path = BenchPath("zyn_bench_plain.bin");
    std::vector<char> piece(64 * 1024, 'x');
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (int64_t done = 0; done < total;) {
            size_t n =
                static_cast<size_t>(std::min<int64_t>(total - done, static_cast<int64_t>(piece.size())));
            std::fwrite(piece.data(), 1, n, out);
            done += static_cast<int64_t>(n);
        }
        if (std::fclose(out) != 0) {
            state.SkipWithError("the file was not written");
            break;
        }
        bytes += total;
    }
    state.SetBytesProcessed(bytes);
    std::filesystem::remove(path);
}

// Header and record framing around the values: 9 bytes a double, 21 bytes of record header and name.
constexpr int64_t ArrayFileBytes = static_cast<int64_t>(ArrayCount * (ArrayLength * 9 + 21));
constexpr int64_t RecordFileBytes = static_cast<int64_t>(RecordCount * (16 + 5 + 9));

void BM_PlainFwriteArraysSize(benchmark::State& state) {
    PlainWrite(state, ArrayFileBytes);
}
void BM_PlainFwriteRecordsSize(benchmark::State& state) {
    PlainWrite(state, RecordFileBytes);
}

} // namespace

BENCHMARK(BM_PlainFwriteArraysSize)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DoubleArrays)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DoubleArraysOneValueAtATime)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ToCharsOfSameValues)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AsciiDoubleArrays)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainFwriteRecordsSize)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SmallRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
