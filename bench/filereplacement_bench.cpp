// Benchmarks of putting a file in place, every road against a plain write of the same bytes in the same run:
// (a) a plain write: the target opened, emptied, written, flushed and closed (what a writer did before it
//     staged anything);
// (b) the rename road: the bytes staged beside the target, flushed, renamed over it, the folder flushed;
// (c) the in-place road (a hard-linked target): the bytes staged, then under a lock the target's old content
//     copied beside it and flushed, room reserved, the staged bytes copied over it and flushed.
// Arguments: the new content's size and the target's old size, in KiB: a small file over a large target
// (the copy of the old content dominates), and a large file over a large target.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "benchfolder.h"
#include "foundation/filereplacement.h"

using namespace zyn;

namespace {

std::filesystem::path Folder() {
    return ::zynbench::benchFolder();
}

bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A target of the old size; with a second name when it must be written in place.
std::filesystem::path MakeTarget(const char* name, std::size_t oldBytes, bool linked) {
    const std::filesystem::path target = Folder() / name;
    std::filesystem::remove(target);
    std::filesystem::remove(target.string() + ".link");
    const int made = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteAll(made, std::string(oldBytes, 'o'));
    close(made);
    if (linked) {
        std::filesystem::create_hard_link(target, target.string() + ".link");
    }
    return target;
}

void PlainWrite(benchmark::State& state) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)) * 1024, 'n');
    const std::filesystem::path target =
        MakeTarget("plain.dxf", static_cast<std::size_t>(state.range(1)) * 1024, false);
    for (auto _ : state) {
        const int held = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (held < 0 || !WriteAll(held, bytes) || fsync(held) != 0 || close(held) != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
        state.PauseTiming();
        MakeTarget("plain.dxf", static_cast<std::size_t>(state.range(1)) * 1024, false);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void Replace(benchmark::State& state, const char* name, bool linked) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)) * 1024, 'n');
    const std::size_t oldBytes = static_cast<std::size_t>(state.range(1)) * 1024;
    std::filesystem::path target = MakeTarget(name, oldBytes, linked);
    for (auto _ : state) {
        NFileReplacement replacement;
        if (!replacement.Begin(target.c_str()) || !WriteAll(replacement.GetDescriptor(), bytes) ||
            !replacement.Commit()) {
            state.SkipWithError(replacement.GetMessage().Buffer());
            break;
        }
        state.PauseTiming();
        target = MakeTarget(name, oldBytes, linked);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void RenameRoad(benchmark::State& state) {
    Replace(state, "renamed.dxf", false);
}

void InPlaceRoad(benchmark::State& state) {
    Replace(state, "inplace.dxf", true);
}

// {new KiB, old KiB}: a small file over a large target, a large file over a large target, small over small.
void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({4, 4})->Args({4, 32 * 1024})->Args({32 * 1024, 32 * 1024})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(PlainWrite)->Apply(Sizes);
BENCHMARK(RenameRoad)->Apply(Sizes);
BENCHMARK(InPlaceRoad)->Apply(Sizes);
