// The object-file builder against the LWO2 writer alone: a mesh of 1,000,000 quads with a UV per polygon
// vertex, a third of its points split (their vertices carry UVs of their own), written by the builder
// (points turned, polygons, surface tags, the UV split into VMAP and VMAD, the surface) against the writer
// writing the same arrays, filled outside the timing, in the same run. Both files have the same bytes.
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "benchfolder.h"
#include "peakmemory.h"
#include "plugin/iffwriter.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwochunks.h"
#include "plugin/lwoobjectbuilder.h"
#include "plugin/lwsdkmanager.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One side in quads. A row of points holds one more, 1001, so the grid has 1001 * 1001 = 1,002,001
// points.
constexpr int GridSide = 1000; // 1,000,000 quads

std::string BenchFolder() {
    return ::zynbench::benchFolder();
}

// The mesh is made by the manager and held only as a plain pointer, so both stay together in one
// object for as long as the mesh is used.
struct GridMesh {
    std::unique_ptr<LwSdkManager> manager{LwSdkManager::Create()};
    NZynMesh* mesh = nullptr;
};

// side x side quads over (side + 1)^2 points; every third point gets a UV per vertex, the others one UV.
GridMesh& Grid(bool withNormals) {
    // One slot for each value of the flag, filled at the first call and kept until the program
    // ends. Callers get the same mesh again, so it must not be changed by a benchmark. Calling
    // this before the timing loop keeps the construction out of the measured time.
    static std::unique_ptr<GridMesh> made[2];
    std::unique_ptr<GridMesh>& slot = made[withNormals ? 1 : 0];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<GridMesh>();
    NZynMesh* mesh = slot->manager->CreateMesh();
    slot->mesh = mesh;
    const int row = GridSide + 1;
    const int pointCount = row * row;
    mesh->InitControlPoints(pointCount);
    NZynVector4* points = mesh->GetControlPoints();
    for (int y = 0; y < row; ++y) {
        for (int x = 0; x < row; ++x) {
            // Points lie row by row: point (x, y) has index y * 1001 + x, so (2, 1) is 1003. The
            // height repeats 0 to 3 in steps of 0.5 along x + y, which keeps the surface from
            // being flat.
            points[y * row + x] = NZynVector4(x, y, 0.5 * ((x + y) % 7), 1);
        }
    }
    mesh->AddTexture(slot->manager->CreateTexture("Grid"));
    mesh->InitTextureIndices(MeshMappingAllSame);
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    const int quadCount = GridSide * GridSide;
    std::vector<int> sizes(size_t(quadCount), 4);
    int* corners = mesh->AppendPolygons(sizes.data(), quadCount);
    NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
    NBlockArray<NZynVector2>& uvValues = uvs->GetDirectArray();
    NBlockArray<int>& uvIndices = uvs->GetIndexArray();
    // The first pointCount values are the shared UVs, value i belonging to point i, so a corner
    // that isn't split can use its point number as its UV index. Point 1003 gets (2 / 1000, 1 /
    // 1000).
    uvValues.SetCount(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        uvValues[i] = NZynVector2(double(i % row) / GridSide, double(i / row) / GridSide);
    }
    uvIndices.SetCount(quadCount * 4);
    int k = 0;
    for (int y = 0; y < GridSide; ++y) {
        for (int x = 0; x < GridSide; ++x) {
            const int a = y * row + x;
            // The corners run around the quad, not row by row: the first quad is 0, 1, 1002, 1001.
            const int quad[4] = {a, a + 1, a + row + 1, a + row};
            for (int corner : quad) {
                corners[k] = corner;
                if (corner % 3 == 0) {
                    // The count is read before the value is added, so it is the index the new
                    // value will get. In the first quad corners 0 and 1002 are divisible by 3 and
                    // get the indices 1,002,001 and 1,002,002, while corners 1 and 1001 keep their
                    // own numbers. The moduli 97 and 89 make the UVs of one point differ from quad
                    // to quad.
                    uvIndices[k] = uvValues.GetCount();
                    uvValues.Add(NZynVector2(double(k % 97) / 97, double(k % 89) / 89));
                } else {
                    uvIndices[k] = corner;
                }
                ++k;
            }
        }
    }
    // The normals come last because they depend on the points and on the corners filled above.
    if (withNormals) {
        mesh->ComputeVertexNormals(false);
    }
    return *slot;
}

// Each mesh variant has its own file. The one without normals is also the file that
// WriterWritesSameArrays builds again and reads back.
std::string BuilderFile(bool withNormals) {
    return BenchFolder() + (withNormals ? "/built_normals.lwo" : "/built.lwo");
}

// Gives -1 when the file can't be examined, and the bytes counter then shows that -1.
off_t FileBytes(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Argument 1: 1 = one builder builds the file again and again (its working arrays stay allocated, as across
// the object files of one import), 0 = a fresh builder each time (its arrays come fresh from the system).
void BuilderWritesQuads(benchmark::State& state) {
    const bool withNormals = state.range(0) != 0;
    const bool reused = state.range(1) != 0;
    LwoObjectBuilder kept;
    // For a variant not used before, this call builds the mesh, still ahead of the timed loop.
    NZynMesh* mesh = Grid(withNormals).mesh;
    const std::string path = BuilderFile(withNormals);
    const std::vector<NZynMesh*> meshes{mesh};
    const std::vector<NString> names{NString("Grid")};
    double before = 0;
    double after = 0;
    double peak = 0;
    double ignored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The resident size is taken before the peak is reset, so that the peak read after the
        // build can be set against it. Both calls run with the clock stopped.
        zynbench::ResidentSizes(before, ignored);
        zynbench::ResetPeak();
        state.ResumeTiming();
        {
            // This builder is constructed in both modes. The inner scope ends before the clock
            // stops, so releasing the arrays of a fresh builder is part of the measured time.
            LwoObjectBuilder fresh;
            LwoObjectBuilder& builder = reused ? kept : fresh;
            if (builder.Build(meshes, path.c_str(), names) != LwoObjectBuilder::ResultWritten) {
                state.SkipWithError(builder.GetError().c_str());
            }
        }
        state.PauseTiming();
        zynbench::ResidentSizes(after, peak);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(GridSide) * GridSide);
    state.counters["bytes"] = double(FileBytes(path));
    // Both numbers come from the last iteration. With the kept builder, arrays left over from
    // earlier iterations are already counted in before, so only growth beyond them shows here.
    state.counters["peak_MB"] = (peak - before) / 1e6;
}
// The arguments are normals, then reuse: no normals with the kept builder, no normals with a fresh
// one, and normals with the kept one.
BENCHMARK(BuilderWritesQuads)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The chunks of the builder's file, filled from what the reader gives back, so that the writer writes the
// same arrays.
struct SameChunks {
    LwoLayer layer;
    LwoTagList tags;
    LwoPointList points;
    LwoBoundingBox boundingBox;
    LwoPolygonList polygons;
    LwoPolygonTagList polygonTags;
    std::vector<std::unique_ptr<LwoVertexMap>> maps;
    LwoSurface surface;

    // Copies the first layer and the first surface, so the object must have at least one of each.
    explicit SameChunks(const Lwo2Object& object) {
        const Lwo2Layer& source = object.layers.at(0);
        layer.name = source.name;
        tags.names = object.tags;
        points.values = source.points;
        std::copy(source.boundingBox, source.boundingBox + 3, boundingBox.minimum);
        std::copy(source.boundingBox + 3, source.boundingBox + 6, boundingBox.maximum);
        const uint32_t polygonCount = source.GetPolygonCount();
        polygons.counts.resize(polygonCount);
        for (uint32_t p = 0; p < polygonCount; ++p) {
            // The start table has one entry more than there are polygons, and a polygon's size is
            // the distance to the next start: with quads, starts 20 and 24 give 4.
            polygons.counts[p] = uint16_t(source.polygonStart[p + 1] - source.polygonStart[p]);
        }
        polygons.indices = source.polygonVertices;
        polygonTags.polygons.resize(polygonCount);
        polygonTags.tags.resize(polygonCount);
        for (uint32_t p = 0; p < polygonCount; ++p) {
            polygonTags.polygons[p] = p;
            polygonTags.tags[p] = uint16_t(source.polygonSurface[p]);
        }
        for (const Lwo2Map& map : source.maps) {
            // Whether the map is per polygon is fixed at construction; the other members are
            // copied afterwards.
            auto chunk = std::make_unique<LwoVertexMap>(map.perPolygon);
            chunk->type = map.type;
            chunk->dimension = map.dimension;
            chunk->name = map.name;
            chunk->vertices = map.points;
            chunk->polygons = map.polygons;
            chunk->values = map.values;
            maps.push_back(std::move(chunk));
        }
        const Lwo2Surface& named = object.surfaces.at(0);
        surface.name = named.name;
        auto color = std::make_unique<LwoColor>();
        std::copy(named.color, named.color + 3, color->color);
        surface.subChunks.Add(std::move(color));
        // The order must match that of named.values: LUMI takes values[0] and GLOS takes
        // values[5].
        const uint32_t scalarTags[] = {lwo2::LUMI, lwo2::DIFF, lwo2::SPEC,
                                       lwo2::REFL, lwo2::TRAN, lwo2::GLOS};
        for (int i = 0; i < 6; ++i) {
            auto scalar = std::make_unique<LwoScalar>(scalarTags[i]);
            scalar->value = named.values[i];
            surface.subChunks.Add(std::move(scalar));
        }
        surface.subChunks.Add(std::make_unique<LwoSmoothing>());
        surface.subChunks.Add(std::make_unique<LwoSides>());
        // Only the first block is carried over, and a surface without one gets none. Inside this
        // branch source means the block and hides the layer of the same name.
        if (!named.blocks.empty()) {
            const Lwo2Block& source = named.blocks[0];
            auto block = std::make_unique<LwoBlock>();
            block->header.ordinal = source.ordinal;
            auto channel = std::make_unique<LwoChannel>();
            channel->channel = source.channel;
            block->header.subChunks.Add(std::move(channel));
            block->header.subChunks.Add(std::make_unique<LwoEnable>());
            block->subChunks.Add(std::make_unique<LwoProjection>());
            auto image = std::make_unique<LwoImageIndex>();
            image->index = int32_t(source.image);
            block->subChunks.Add(std::move(image));
            auto uvMap = std::make_unique<LwoBlockVertexMap>();
            uvMap->name = source.uvMap;
            block->subChunks.Add(std::move(uvMap));
            auto wrap = std::make_unique<LwoWrap>();
            wrap->width = source.wrap[0];
            wrap->height = source.wrap[1];
            block->subChunks.Add(std::move(wrap));
            surface.subChunks.Add(std::move(block));
        }
    }
    // Kept out of line so that the writing stays a call of its own in the benchmark loop. Once the
    // file is open, the result is that of Close.
    __attribute__((noinline)) bool Write(const std::string& path) {
        IffWriter writer;
        if (!writer.Open(NString(path.c_str()), IffWriter::ModeForm, lwo2::LWO2)) {
            return false;
        }
        writer.WriteChunk(layer);
        writer.WriteChunk(tags);
        writer.WriteChunk(points);
        writer.WriteChunk(boundingBox);
        // In LWO2 the polygons refer to the points before them, and polygon tags and vertex maps
        // refer to the points or polygons before them, so this order has to stay.
        writer.WriteChunk(polygons);
        writer.WriteChunk(polygonTags);
        for (auto& map : maps) {
            writer.WriteChunk(*map);
        }
        writer.WriteChunk(surface);
        return writer.Close();
    }
};

void WriterWritesSameArrays(benchmark::State& state) {
    const std::string built = BuilderFile(false);
    {
        // The file is built here as well, so this benchmark doesn't depend on the other having
        // run. The scope releases the builder before the file is read.
        LwoObjectBuilder builder;
        builder.Build({Grid(false).mesh}, built.c_str(), {NString("Grid")});
    }
    Lwo2Object object;
    Lwo2Reader reader;
    if (!reader.Read(NString(built.c_str()), object)) {
        state.SkipWithError(reader.GetError().c_str());
        return;
    }
    // A separate path leaves the built file in place for the size comparison at the end.
    const std::string path = BenchFolder() + "/writer.lwo";
    for (auto _ : state) {
        state.PauseTiming();
        // The chunks are filled and released with the clock stopped, so Write is what gets timed.
        auto chunks = std::make_unique<SameChunks>(object);
        state.ResumeTiming();
        if (!chunks->Write(path)) {
            state.SkipWithError("write failed");
        }
        state.PauseTiming();
        chunks.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(GridSide) * GridSide);
    state.counters["bytes"] = double(FileBytes(path));
    // Compares the lengths of the two files, not their contents.
    state.counters["same_bytes"] = FileBytes(path) == FileBytes(built) ? 1 : 0;
}
BENCHMARK(WriterWritesSameArrays)->Unit(benchmark::kMillisecond);

} // namespace
