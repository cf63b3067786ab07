// Speed of the field reader over 10,000 records "Vertices" of 1,000 doubles (90 MB binary, about 60 MB
// ASCII), each read against the limit a user would take in the same run: a binary image read from memory
// against a memcpy of it, a binary file against one read() of the cached file into a buffer allocated once,
// and an ASCII image against std::from_chars over the same number texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchfolder.h"
#include "fileformat/zynfile.h"

using namespace zyn;

namespace {

constexpr size_t ArrayCount = 10000;
constexpr size_t ArrayLength = 1000;

double ValueAt(size_t i) {
    return static_cast<double>(i) * 0.001;
}

std::vector<char> ReadWhole(const std::string& path) {
    std::vector<char> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return bytes;
    }
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
        bytes.clear();
    }
    std::fclose(in);
    return bytes;
}

// A file of the records in one mode, written once for the whole run (and removed at its end), and its image.
class DoublesFile {
public:
    explicit DoublesFile(bool binary)
        : path(::zynbench::benchFile(binary ? "zyn_bench_read_arrays.zyn"
                                            : "zyn_bench_read_arrays_ascii.zyn")) {
        std::vector<double> values(ArrayLength);
        for (size_t i = 0; i < ArrayLength; ++i) {
            values[i] = ValueAt(i);
        }
        NZynFile file;
        if (!file.CreateExact(NString(path.c_str()), binary, false, nullptr)) {
            return;
        }
        for (size_t a = 0; a < ArrayCount; ++a) {
            file.FieldWriteBegin("Vertices");
            file.FieldWriteDoubles(values.data(), values.size());
            file.FieldWriteEnd();
        }
        if (file.Close()) {
            image = ReadWhole(path);
        }
    }
    ~DoublesFile() {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    std::string path;
    std::vector<char> image;
};

const DoublesFile& BinaryFile() {
    static DoublesFile file(true);
    return file;
}

const DoublesFile& AsciiFile() {
    static DoublesFile file(false);
    return file;
}

// Reads every double of every "Vertices" record of the open file into the caller's array (as the memcpy
// baseline copies every byte, without adding them up), keeping the last value of each record; false when not
// every value was read.
bool SumRecords(NZynFile& file, bool bulk, std::vector<double>& values, double& sum) {
    size_t count = 0;
    while (file.FieldReadBegin("Vertices")) {
        if (bulk) {
            size_t n = file.FieldReadDoubles(values.data(), values.size());
            benchmark::DoNotOptimize(values.data());
            benchmark::ClobberMemory();
            sum += n > 0 ? values[n - 1] : 0.0;
            count += n;
        } else {
            for (int n = file.FieldReadGetRemain(); n > 0; --n) {
                sum += file.FieldReadD();
                ++count;
            }
        }
        file.FieldReadEnd();
    }
    return count == ArrayCount * ArrayLength;
}

// Baseline of the memory reads: the image copied into a buffer allocated (and touched) once.
void BM_MemcpyImage(benchmark::State& state) {
    const std::vector<char>& image = BinaryFile().image;
    std::vector<char> copy(image.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void ReadFromMemory(benchmark::State& state, const DoublesFile& input, bool bulk) {
    std::vector<double> values(ArrayLength);
    for (auto _ : state) {
        NZynFile file;
        double sum = 0.0;
        if (!file.OpenMemory(input.image.data(), static_cast<int64_t>(input.image.size()), false, true,
                             nullptr) ||
            !SumRecords(file, bulk, values, sum)) {
            state.SkipWithError("the image was not read whole");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.image.size()));
}

void BM_ReadBinaryFromMemory(benchmark::State& state) {
    ReadFromMemory(state, BinaryFile(), true);
}
void BM_ReadBinaryFromMemoryOneValueAtATime(benchmark::State& state) {
    ReadFromMemory(state, BinaryFile(), false);
}

// Baseline of the file reads: one read() of the cached file into a buffer allocated (and touched) once.
void BM_OneReadOfCachedFile(benchmark::State& state) {
    const DoublesFile& input = BinaryFile();
    std::vector<char> buffer(input.image.size(), 1);
    for (auto _ : state) {
        int fd = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = fd >= 0 ? read(fd, buffer.data(), buffer.size()) : -1;
        if (fd >= 0) {
            close(fd);
        }
        if (got != static_cast<ssize_t>(buffer.size())) {
            state.SkipWithError("cannot read the file");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.image.size()));
}

void ReadFromFile(benchmark::State& state, int64_t bufferLimit) {
    const DoublesFile& input = BinaryFile();
    std::vector<double> values(ArrayLength);
    for (auto _ : state) {
        NZynFile file;
        file.SetReadBufferLimit(bufferLimit);
        double sum = 0.0;
        if (!file.Open(NString(input.path.c_str()), false, true, nullptr) ||
            !SumRecords(file, true, values, sum)) {
            state.SkipWithError("the file was not read whole");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.image.size()));
}

void BM_ReadBinaryFromFile(benchmark::State& state) {
    ReadFromFile(state, ZynFormat::ReadBufferLimit);
}
// Records read one by one from the stream, as for sections too large to hold in memory.
void BM_ReadBinaryFromFileRecordByRecord(benchmark::State& state) {
    ReadFromFile(state, 1 << 20);
}

// Baseline of the ASCII read: std::from_chars over the same number texts, as the writer prints them, one
// after the other with a separator, bytes counted as the ASCII image's size.
void BM_FromCharsOfSameNumbers(benchmark::State& state) {
    std::string texts;
    for (size_t a = 0; a < ArrayCount; ++a) {
        for (size_t i = 0; i < ArrayLength; ++i) {
            char number[32];
            char* end =
                std::to_chars(number, number + sizeof(number), ValueAt(i), std::chars_format::general, 15)
                    .ptr;
            texts.append(number, end);
            texts += ',';
        }
    }
    for (auto _ : state) {
        const char* p = texts.data();
        const char* end = p + texts.size();
        double sum = 0.0;
        while (p < end) {
            double value = 0.0;
            p = std::from_chars(p, end, value).ptr + 1;
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AsciiFile().image.size()));
}

// What the ASCII read pays before parsing anything: its one copy of the text into memory taken fresh from
// the system each time (the copy the file object must own), shown beside the reads to explain their figures.
void BM_CopyAsciiImageIntoFreshMemory(benchmark::State& state) {
    const std::vector<char>& image = AsciiFile().image;
    for (auto _ : state) {
        std::unique_ptr<char[]> fresh(new char[image.size()]);
        std::memcpy(fresh.get(), image.data(), image.size());
        benchmark::DoNotOptimize(fresh.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void BM_ReadAsciiFromMemory(benchmark::State& state) {
    ReadFromMemory(state, AsciiFile(), true);
}

} // namespace

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadBinaryFromMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadBinaryFromMemoryOneValueAtATime)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_OneReadOfCachedFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadBinaryFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadBinaryFromFileRecordByRecord)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FromCharsOfSameNumbers)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CopyAsciiImageIntoFreshMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadAsciiFromMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
