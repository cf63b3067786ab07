// Speed of the field reader: the binary file of 10 million doubles in arrays that the writer benchmark writes
// (10,000 records of 1,000 doubles), opened and every value walked, against a plain read of the file's bytes
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileformat/zynfile.h"

namespace {

constexpr size_t ArrayCount = 10000;
constexpr size_t ArrayLength = 1000;

// The file, written once for the whole run and removed at its end.
class DoublesFile {
public:
    DoublesFile() : path((std::filesystem::temp_directory_path() / "zyn_bench_read_arrays.zyn").string()) {
        std::vector<double> values(ArrayLength);
        for (size_t i = 0; i < ArrayLength; ++i) {
            values[i] = static_cast<double>(i) * 0.001;
        }
        NZynFile file;
        if (!file.CreateExact(NString(path.c_str()), true, false, nullptr)) {
            return;
        }
        for (size_t a = 0; a < ArrayCount; ++a) {
            file.FieldWriteBegin("Vertices");
            file.FieldWriteDoubles(values.data(), values.size());
            file.FieldWriteEnd();
        }
        if (file.Close()) {
            std::error_code error;
            size = static_cast<int64_t>(std::filesystem::file_size(path, error));
        }
    }
    ~DoublesFile() {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    std::string path;
    int64_t size = 0;
};

const DoublesFile& TheFile() {
    static DoublesFile file;
    return file;
}

// The baseline: the file's bytes read into a new buffer with fread.
void BM_PlainRead(benchmark::State& state) {
    const DoublesFile& input = TheFile();
    int64_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(input.size)]);
        FILE* in = std::fopen(input.path.c_str(), "rb");
        if (in == nullptr || std::fread(buffer.get(), 1, static_cast<size_t>(input.size), in) !=
                                 static_cast<size_t>(input.size)) {
            state.SkipWithError("cannot read the file");
            if (in != nullptr) {
                std::fclose(in);
            }
            break;
        }
        std::fclose(in);
        benchmark::DoNotOptimize(buffer.get());
        bytes += input.size;
    }
    state.SetBytesProcessed(bytes);
}

// Opens the file, selects its section and adds up every double of every "Vertices" record.
void ReadDoubles(benchmark::State& state, bool bulk, int64_t bufferLimit) {
    const DoublesFile& input = TheFile();
    std::vector<double> values(ArrayLength);
    int64_t bytes = 0;
    for (auto _ : state) {
        NZynFile file;
        file.SetReadBufferLimit(bufferLimit);
        if (!file.Open(NString(input.path.c_str()), false, true, nullptr)) {
            state.SkipWithError("cannot open the file");
            break;
        }
        double sum = 0.0;
        size_t count = 0;
        while (file.FieldReadBegin("Vertices")) {
            if (bulk) {
                size_t n = file.FieldReadDoubles(values.data(), values.size());
                for (size_t i = 0; i < n; ++i) {
                    sum += values[i];
                }
                count += n;
            } else {
                for (int n = file.FieldReadGetRemain(); n > 0; --n) {
                    sum += file.FieldReadD();
                    ++count;
                }
            }
            file.FieldReadEnd();
        }
        if (count != ArrayCount * ArrayLength) {
            state.SkipWithError("not every value was read");
            break;
        }
        benchmark::DoNotOptimize(sum);
        bytes += input.size;
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadDoubleArrays(benchmark::State& state) {
    ReadDoubles(state, true, 262144000);
}
void BM_ReadDoublesOneValueAtATime(benchmark::State& state) {
    ReadDoubles(state, false, 262144000);
}
// Records read one by one from the stream, as for lists too large to hold in memory.
void BM_ReadDoubleArraysRecordByRecord(benchmark::State& state) {
    ReadDoubles(state, true, 1 << 20);
}

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadDoubleArrays)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadDoublesOneValueAtATime)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadDoubleArraysRecordByRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
