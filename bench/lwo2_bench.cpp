// Benchmarks of the LWO2 writer and reader and of the stand-in host's commands, each against a plain
// baseline in the same run: writing a 1,000,000-quad object (PNTS, POLS, PTAG, a TXUV map) against one
// fwrite of the same bytes; reading it against one read of the file plus a byte swap of its arrays, at
// 500,000 and 1,000,000 quads; "LoadObject" against the reader alone; 10,000 and 20,000 rounds of
// "AddNull", "SelectItem" and "ParentItem".
#include "benchfolder.h"
#include "host/hostcommands.h"
#include "host/hostscene.h"
#include "plugin/iffwriter.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwochunks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

std::string folder() {
    return ::zynbench::benchFolder();
}

// A grid of side x side quads with a UV per point.
struct Grid {
    uint32_t side;
    std::vector<float> points;
    std::vector<uint32_t> quads;
    std::vector<float> uv;
};

const Grid& grid(uint32_t side) {
    static std::vector<std::unique_ptr<Grid>> made;
    for (auto& g : made) {
        if (g->side == side) {
            return *g;
        }
    }
    auto g = std::make_unique<Grid>();
    g->side = side;
    for (uint32_t y = 0; y <= side; ++y) {
        for (uint32_t x = 0; x <= side; ++x) {
            g->points.insert(g->points.end(), {float(x), float(y), 0});
            g->uv.insert(g->uv.end(), {float(x) / float(side), float(y) / float(side)});
        }
    }
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            uint32_t a = y * (side + 1) + x;
            g->quads.insert(g->quads.end(), {a, a + 1, a + side + 2, a + side + 1});
        }
    }
    made.push_back(std::move(g));
    return *made.back();
}

// The chunks of a grid object, filled as the object-file builder fills them.
struct GridChunks {
    LwoTagList tags;
    LwoLayer layer;
    LwoPointList points;
    LwoPolygonList polygons;
    LwoPolygonTagList polygonTags;
    LwoVertexMap uv;

    explicit GridChunks(const Grid& g) {
        tags.Add("Surface");
        points.values = g.points;
        size_t quadCount = g.quads.size() / 4;
        polygons.counts.assign(quadCount, 4);
        polygons.indices = g.quads;
        polygonTags.polygons.resize(quadCount);
        for (uint32_t p = 0; p < quadCount; ++p) {
            polygonTags.polygons[p] = p;
        }
        polygonTags.tags.assign(quadCount, 0);
        uv.type = lwo2::TXUV;
        uv.dimension = 2;
        uv.name = "UV";
        uv.vertices.resize(g.uv.size() / 2);
        for (uint32_t i = 0; i < uv.vertices.size(); ++i) {
            uv.vertices[i] = i;
        }
        uv.values = g.uv;
    }
    bool Write(const std::string& path) {
        IffWriter writer;
        if (!writer.Open(NString(path.c_str()), IffWriter::ModeForm, lwo2::LWO2)) {
            return false;
        }
        writer.WriteChunk(tags);
        writer.WriteChunk(layer);
        writer.WriteChunk(points);
        writer.WriteChunk(polygons);
        writer.WriteChunk(polygonTags);
        writer.WriteChunk(uv);
        return writer.Close();
    }
};

bool writeGrid(const Grid& g, const std::string& path) {
    return GridChunks(g).Write(path);
}

// The writer's own work: the chunks are filled outside the timing, as the builder fills them.
void WriteObject(benchmark::State& state) {
    const Grid& g = grid(1000);
    std::string path = folder() + "/write.lwo";
    for (auto _ : state) {
        state.PauseTiming();
        auto chunks = std::make_unique<GridChunks>(g);
        state.ResumeTiming();
        if (!chunks->Write(path)) {
            state.SkipWithError("write failed");
        }
        state.PauseTiming();
        chunks.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g.quads.size() / 4));
}
BENCHMARK(WriteObject)->Unit(benchmark::kMillisecond);

void FwriteBytes(benchmark::State& state) {
    const Grid& g = grid(1000);
    std::string reference = folder() + "/reference.lwo";
    writeGrid(g, reference);
    FILE* in = std::fopen(reference.c_str(), "rb");
    std::vector<char> bytes;
    if (in != nullptr) {
        std::fseek(in, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        std::fclose(in);
    }
    std::string path = folder() + "/fwrite.lwo";
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g.quads.size() / 4));
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(FwriteBytes)->Unit(benchmark::kMillisecond);

std::string gridFile(uint32_t side) {
    std::string path = folder() + "/grid" + std::to_string(side) + ".lwo";
    if (access(path.c_str(), R_OK) != 0) {
        writeGrid(grid(side), path);
    }
    return path;
}

// 707 x 707 is about 500,000 quads, 1000 x 1000 is 1,000,000.
uint32_t sideOf(int64_t quads) {
    return quads >= 1'000'000 ? 1000 : 707;
}

void ReadObject(benchmark::State& state) {
    std::string path = gridFile(sideOf(state.range(0)));
    Lwo2Reader reader;
    for (auto _ : state) {
        Lwo2Object object;
        if (!reader.Read(NString(path.c_str()), object)) {
            state.SkipWithError(reader.GetError().c_str());
        }
        benchmark::DoNotOptimize(object.layers.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadObject)->Arg(500'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void ReadBytesAndSwap(benchmark::State& state) {
    std::string path = gridFile(sideOf(state.range(0)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
        close(fd);
        // Every 4-byte word swapped into an array of its own, as a reader's arrays are filled.
        std::vector<uint32_t> words(bytes.size() / 4);
        for (size_t i = 0; i < words.size(); ++i) {
            uint32_t v;
            std::memcpy(&v, bytes.data() + i * 4, 4);
            words[i] = __builtin_bswap32(v);
        }
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadBytesAndSwap)->Arg(500'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void LoadObjectCommand(benchmark::State& state) {
    std::string path = gridFile(1000);
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<HostScene>();
        state.ResumeTiming();
        std::string error;
        if (!EvaluateHostCommand(*scene, "LoadObject " + path, error)) {
            state.SkipWithError(error.c_str());
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(LoadObjectCommand)->Unit(benchmark::kMillisecond);

void AddSelectParent(benchmark::State& state) {
    int64_t rounds = state.range(0);
    for (auto _ : state) {
        // The commands are timed; making the fresh scene and freeing the full one are not.
        state.PauseTiming();
        auto scene = std::make_unique<HostScene>();
        state.ResumeTiming();
        std::string error;
        char line[48];
        LwItemId previous = LwItemNone;
        for (int64_t i = 0; i < rounds; ++i) {
            std::snprintf(line, sizeof line, "AddNull Null %lld", static_cast<long long>(i));
            EvaluateHostCommand(*scene, line, error);
            LwItemId made = scene->GetFirstSelected();
            if (previous != LwItemNone) {
                std::snprintf(line, sizeof line, "ParentItem %x", previous);
                EvaluateHostCommand(*scene, line, error);
            }
            std::snprintf(line, sizeof line, "SelectItem %x", made);
            EvaluateHostCommand(*scene, line, error);
            previous = i % 10 == 9 ? LwItemNone : made;
        }
        benchmark::DoNotOptimize(scene->GetItems().data());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(AddSelectParent)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
