// Speed of the version-6 scene writer, each case written in binary into memory against the landed field
// writer writing the same record tree from plain arrays collected beforehand (bulk calls for every run of
// numbers), in the same run:
//   Nodes: 10,000 and 20,000 animated nulls in a random tree (fixed seed; each keys its nine T, R, S curves
//     with 50 keys in "Take 001");
//   NodesAndQuads: the 10,000 nodes joined by a mesh of 1,000,000 quads;
//   Quads: a mesh of 1,000,000 and 2,000,000 quads (a grid 1,000 quads wide) with a normal per point, a UV
//     per polygon vertex (IndexToDirect) and a material per polygon (IndexToDirect over 8 materials);
//   Materials: 1,000 and 2,000 materials on one mesh of 10,000 quads, a material per polygon;
//   Clusters: four clusters of 100,000 and 200,000 indices each on a mesh of that many points;
//   Textures: 10,000 and 20,000 textures whose files share one name in different folders (the media list's
//     unique names).
// The version-5 writer writes the Nodes, NodesAndQuads and Textures scenes against the field writer writing
// its records alone, and WriteRead5 times a version-5 file of the Nodes scene written and read back through
// the scene reader (a cached file).
// Reports bytes per second, time per item, file bytes per item, the resident memory after the case and the
// process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "benchrecords.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;
using namespace zyn::zynbench;

namespace {

// The kinds of bench scene.
enum class Kind { Nodes, NodesAndQuads, Quads, Materials, Clusters, Textures };

constexpr int AnimatedNodes = 10000;
constexpr int QuadsWide = 1000;
constexpr int MeshMaterials = 8;
constexpr int ClusterCount = 4;

// Animated nulls in a random tree under the root.
void AddAnimatedNodes(NZynObjectManager* manager, NZynScene* scene, int count) {
    std::mt19937 random(12345);
    std::vector<NZynNode*> nodes{scene->GetRootNode()};
    for (int i = 0; i < count; ++i) {
        NZynNode* node = manager->CreateNode(("Null" + std::to_string(i)).c_str());
        nodes[random() % nodes.size()]->AddChild(node);
        nodes.push_back(node);
    }
    scene->AddTake("Take 001");
    scene->SetCurrentTake("Take 001");
    for (size_t n = 1; n < nodes.size(); ++n) {
        NFCurveNode* root = nodes[n]->GetCurrentTakeNode()->GetRootCurveNode();
        for (const char* path : {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z", "S/X", "S/Y", "S/Z"}) {
            NFCurveNode* channel = root != nullptr ? root->Find(path) : nullptr;
            NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
            if (curve == nullptr) {
                continue;
            }
            for (int k = 0; k < 50; ++k) {
                NFCurveKey key;
                NTime time(k * NTime::TicksPerSecond / 30);
                key.Set(time, static_cast<float>(random() % 1000) * 0.01f);
                curve->KeyAdd(time, key);
            }
        }
    }
}

// A grid of quads, QuadsWide across (fewer when the count is smaller), with a normal per point, a UV per
// polygon vertex (IndexToDirect over one UV per point) and a material per polygon (IndexToDirect over the
// given number of materials).
NZynMesh* AddQuadMesh(NZynObjectManager* manager, NZynScene* scene, int quads, int materials) {
    const int wide = std::min(quads, QuadsWide);
    const int rows = (quads + wide - 1) / wide;
    const int across = wide + 1;
    const int points = across * (rows + 1);
    NZynNode* node = manager->CreateNode("Grid");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(points);
    NZynVector4* controlPoints = mesh->GetControlPoints();
    for (int i = 0; i < points; ++i) {
        controlPoints[i].Set(i % across, i / across, 0.0, 1.0);
    }
    mesh->InitNormals(0);
    NZynVector4* normals = mesh->GetNormals();
    for (int i = 0; i < points; ++i) {
        normals[i].Set(0.0, 0.0, 1.0, 1.0);
    }
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    for (int m = 0; m < materials; ++m) {
        mesh->AddMaterial(manager->CreateMaterial(("Material" + std::to_string(m)).c_str()));
    }
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    for (int i = 0; i < points; ++i) {
        mesh->AddTextureUV(
            NZynVector2(static_cast<double>(i % across) / wide, static_cast<double>(i / across) / rows));
    }
    for (int q = 0; q < quads; ++q) {
        const int corner = (q / wide) * across + q % wide;
        mesh->BeginPolygon(q % materials, -1, -1);
        for (int index : {corner, corner + 1, corner + across + 1, corner + across}) {
            mesh->AddPolygon(index, index);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

// Clusters of the given number of indices each, linked to bones, on a mesh of that many points.
void AddClusters(NZynObjectManager* manager, NZynScene* scene, int indices) {
    NZynNode* node = manager->CreateNode("Skinned");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(indices);
    for (int c = 0; c < ClusterCount; ++c) {
        NZynNode* bone = manager->CreateNode(("Bone" + std::to_string(c)).c_str());
        scene->GetRootNode()->AddChild(bone);
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->SetTransformLinkTranslation(NZynVector4(c, 0.0, 0.0, 1.0));
        for (int i = 0; i < indices; ++i) {
            cluster->AddControlPointIndex(i, 1.0 / (1 + (i + c) % 7));
        }
        mesh->AddCluster(cluster);
    }
}

// Textures in the registry whose files share one name in different folders.
void AddTextures(NZynObjectManager* manager, NZynScene* scene, int count) {
    for (int i = 0; i < count; ++i) {
        NZynTexture* texture = manager->CreateTexture(("Texture" + std::to_string(i)).c_str());
        texture->SetFileName(("/maps/" + std::to_string(i) + "/wood.tif").c_str());
        scene->GetSceneRegistry()->AddTexture(texture);
    }
}

// A bench scene.
struct BenchScene {
    BenchScene(Kind kind, int size) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        switch (kind) {
        case Kind::Nodes:
            AddAnimatedNodes(manager, scene, size);
            break;
        case Kind::NodesAndQuads:
            AddAnimatedNodes(manager, scene, AnimatedNodes);
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Quads:
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Materials:
            AddQuadMesh(manager, scene, 10000, size);
            break;
        case Kind::Clusters:
            AddClusters(manager, scene, size);
            break;
        case Kind::Textures:
            AddTextures(manager, scene, size);
            break;
        }
        options = NStreamOptionsZyn::Create();
    }
    ~BenchScene() {
        options->Destroy();
        delete manager;
    }
    NZynObjectManager* manager;
    NZynScene* scene;
    NStreamOptionsZyn* options;
};

struct BenchCase {
    const char* name;
    Kind kind;
    int size;
};

// One scene at a time: the cases of one scene run back to back, and a new one replaces the last.
BenchScene* SceneOf(const BenchCase& c) {
    static std::unique_ptr<BenchScene> made;
    static const BenchCase* madeFor = nullptr;
    if (madeFor != &c) {
        made.reset();
        made = std::make_unique<BenchScene>(c.kind, c.size);
        madeFor = &c;
    }
    return made.get();
}

// One whole write of the scene into the buffer by the writer of that version; false when it failed.
template <class WriterClass> bool WriteScene(BenchScene* bench, OutputBuffer& bytes, int32_t version) {
    WriterClass writer(bench->manager, nullptr);
    auto* store = new MemoryStore();
    store->AttachWriteStream(new BufferStream(bytes), true, false, version, true);
    writer.OpenStore(store);
    bool ok = writer.Write(bench->scene, bench->options);
    return writer.Close() && ok;
}

bool WriteScene(BenchScene* bench, OutputBuffer& bytes, bool legacy) {
    return legacy ? WriteScene<NWriterZyn5>(bench, bytes, ZynFormat::Version5)
                  : WriteScene<NWriterZyn6>(bench, bytes, ZynFormat::Version6);
}

// Both sides write once before they are timed, so that the buffer has its room and its pages.
void Writer(benchmark::State& state, const BenchCase* c, bool legacy) {
    BenchScene* bench = SceneOf(*c);
    OutputBuffer bytes;
    if (!WriteScene(bench, bytes, legacy)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        if (!WriteScene(bench, bytes, legacy)) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

void ReplayScene(const std::vector<PlainRecord>& records, OutputBuffer& bytes) {
    MemoryStore file;
    file.AttachWriteStream(new BufferStream(bytes), true, false, ZynFormat::Version6, false);
    Replay(file, records, 0, records.size());
    file.Close();
}

void FieldWriterBaseline(benchmark::State& state, const BenchCase* c, bool legacy) {
    BenchScene* bench = SceneOf(*c);
    // The writer's records of section 0, collected once into plain arrays.
    std::vector<PlainRecord> records;
    {
        OutputBuffer image;
        auto* store = new MemoryStore();
        store->AttachWriteStream(new BufferStream(image), true, false,
                                 legacy ? ZynFormat::Version5 : ZynFormat::Version6, false);
        if (legacy) {
            store->SetLegacyLayout(true);
            NWriterZyn5 writer(bench->manager, nullptr);
            writer.WriteToStore(bench->scene, bench->options, store);
        } else {
            NWriterZyn6 writer(bench->manager, nullptr);
            writer.WriteToStore(bench->scene, bench->options, store);
        }
        store->Close();
        delete store;
        CollectList(image, 0, records);
    }
    OutputBuffer bytes;
    ReplayScene(records, bytes);
    for (auto _ : state) {
        ReplayScene(records, bytes);
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

const BenchCase cases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"NodesAndQuads", Kind::NodesAndQuads, 1000000},
    {"Quads", Kind::Quads, 1000000},
    {"Quads", Kind::Quads, 2000000},
    {"Materials", Kind::Materials, 1000},
    {"Materials", Kind::Materials, 2000},
    {"Clusters", Kind::Clusters, 100000},
    {"Clusters", Kind::Clusters, 200000},
};

const BenchCase legacyCases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"NodesAndQuads", Kind::NodesAndQuads, 1000000},
    {"Textures", Kind::Textures, 10000},
    {"Textures", Kind::Textures, 20000},
};

const BenchCase readBackCases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
};

// A version-5 file of the scene written and read back through the scene reader (the file stays cached).
void WriteRead5(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    const std::string path = "/tmp/zyn_writeread5_" + std::to_string(getpid()) + ".zyn";
    auto once = [&]() {
        NWriterZyn5 writer(bench->manager, nullptr);
        if (!writer.Open(path.c_str()) || !writer.Write(bench->scene, bench->options) || !writer.Close()) {
            return false;
        }
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        NReaderZyn reader(manager.get(), nullptr);
        if (!reader.FileOpen(path.c_str())) {
            return false;
        }
        std::unique_ptr<NStreamOptions> options(reader.GetReadOptions(true));
        bool read = options != nullptr && reader.Read(scene, options.get());
        reader.FileClose();
        return read;
    };
    if (!once()) {
        state.SkipWithError("write or read failed");
        return;
    }
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("write or read failed");
            break;
        }
    }
    struct stat status {};
    ::stat(path.c_str(), &status);
    std::remove(path.c_str());
    Report(state, *c, static_cast<size_t>(status.st_size));
}

// Each case's writer and baseline run back to back on one scene.
const bool registered = [] {
    for (const BenchCase& c : cases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Writer" + suffix).c_str(), Writer, &c, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline" + suffix).c_str(), FieldWriterBaseline, &c, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const BenchCase& c : legacyCases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Writer5" + suffix).c_str(), Writer, &c, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline5" + suffix).c_str(), FieldWriterBaseline, &c, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const BenchCase& c : readBackCases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("WriteRead5" + suffix).c_str(), WriteRead5, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
