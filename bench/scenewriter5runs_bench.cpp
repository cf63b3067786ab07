// Speed of the version-5 attribute runs, each written in binary into memory (a legacy-layout store) against
// the landed field writer writing the same records from plain arrays collected beforehand (bulk calls for
// every run of numbers), in the same run:
//   Quads: the run of a mesh of 1,000,000 and 2,000,000 quads (a grid 1,000 quads wide) with a normal per
//     point, a UV per polygon vertex (IndexToDirect), a material per polygon (IndexToDirect over 8
//     materials) and polygon groups;
//   TextureLayer: the same mesh of 1,000,000 and 2,000,000 quads with a second texture layer by polygon
//     (two textures);
//   Objects: 1,000 and 2,000 textures and as many materials on a mesh of one quad, some of them animated in
//     "Take 001", the animation-flag maps built in each write.
// Reports bytes per second, time per item, file bytes per item, the resident memory after the case and the
// process's peak.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "benchrecords.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/scenetokens.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5runs.h"

using namespace zyn;
using namespace zyn::zynbench;

namespace {

enum class Kind { Quads, TextureLayer, Objects };

constexpr int QuadsWide = 1000;
constexpr int MeshMaterials = 8;
constexpr int32_t LegacyVersion = 5800;

NZynMesh* AddGrid(NZynObjectManager* manager, NZynScene* scene, int quads) {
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
    return mesh;
}

void AddQuads(NZynObjectManager* manager, NZynScene* scene, int quads, int materials, bool layer0Arrays) {
    NZynMesh* mesh = AddGrid(manager, scene, quads);
    const int wide = std::min(quads, QuadsWide);
    const int across = wide + 1;
    const int points = mesh->GetControlPointsCount();
    if (layer0Arrays) {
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
            mesh->AddTextureUV(NZynVector2(static_cast<double>(i % across) / wide, 0.5));
        }
    }
    for (int q = 0; q < quads; ++q) {
        const int corner = (q / wide) * across + q % wide;
        mesh->BeginPolygon(layer0Arrays ? q % materials : -1, -1, layer0Arrays ? q % 3 : -1);
        for (int index : {corner, corner + 1, corner + across + 1, corner + across}) {
            mesh->AddPolygon(index, layer0Arrays ? index : -1);
        }
        mesh->EndPolygon();
    }
    if (!layer0Arrays) {
        // A second layer of two textures by polygon.
        mesh->CreateLayer();
        mesh->AddTexture(manager->CreateTexture("First"), 0);
        mesh->AddTexture(manager->CreateTexture("Decal"), 1);
        mesh->AddTexture(manager->CreateTexture("Scratch"), 1);
        NZynLayerElementTexture* element = mesh->GetLayer(1)->GetTextures();
        element->SetMappingMode(MappingByPolygon);
        element->SetReferenceMode(ReferenceIndexToDirect);
        NBlockArray<int>& indices = element->GetIndexArray();
        indices.Empty();
        indices.AddEmpty(quads);
        for (int q = 0; q < quads; ++q) {
            indices[q] = q % 2;
        }
    }
}

void AddObjects(NZynObjectManager* manager, NZynScene* scene, int count) {
    NZynMesh* mesh = AddGrid(manager, scene, 1);
    std::vector<NZynTakeNodeContainer*> animated;
    for (int i = 0; i < count; ++i) {
        NZynTexture* texture = manager->CreateTexture(("Texture" + std::to_string(i)).c_str());
        NZynMaterial* material = manager->CreateMaterial(("Material" + std::to_string(i)).c_str());
        mesh->AddTexture(texture);
        mesh->AddMaterial(material);
        if (i % 4 == 0) {
            animated.push_back(texture);
            animated.push_back(material);
        }
    }
    // A quarter of them keyed in a take: the texture's alpha, the material's shininess.
    scene->AddTake("Take 001");
    NFCurveKey key;
    key.Set(NTime(NTime::TicksPerSecond), 0.5f);
    for (size_t i = 0; i < animated.size(); ++i) {
        NZynTakeNode* take = animated[i]->GetTakeNodeCount() > 1 ? animated[i]->GetTakeNode(1) : nullptr;
        NFCurve* curve =
            take != nullptr ? take->GetCurve(nullptr, i % 2 == 0 ? "Alpha" : "Shininess", nullptr) : nullptr;
        if (curve != nullptr) {
            curve->KeyAdd(NTime(NTime::TicksPerSecond), key);
        }
    }
}

struct BenchScene {
    BenchScene(Kind kind, int size) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        switch (kind) {
        case Kind::Quads:
            AddQuads(manager, scene, size, MeshMaterials, true);
            break;
        case Kind::TextureLayer:
            AddQuads(manager, scene, size, 0, false);
            break;
        case Kind::Objects:
            AddObjects(manager, scene, size);
            break;
        }
        options = NStreamOptionsZyn::Create();
    }
    ~BenchScene() {
        options->Destroy();
        delete manager;
    }
    NZynNode* Node() const { return scene->GetRootNode()->GetChild(0); }
    NZynObjectManager* manager;
    NZynScene* scene;
    NStreamOptionsZyn* options;
};

struct BenchCase {
    const char* name;
    Kind kind;
    int size;
};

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

// The node's run in a "Model" block of a legacy-layout store on the buffer (the flag maps built first); the
// scratch arrays kept from one write to the next, as a writer keeps them.
bool WriteRun(BenchScene* bench, OutputBuffer& bytes, bool withSections) {
    static NZynFieldScratch scratch;
    MemoryStore store;
    store.SetLegacyLayout(true);
    store.AttachWriteStream(new BufferStream(bytes), true, false, LegacyVersion, withSections);
    NZynAnimatedChannels channels;
    CollectAnimatedChannels(bench->scene, channels);
    NWriterZyn5Runs runs(store, bench->options, &channels, nullptr, nullptr, &scratch);
    NZynNode* node = bench->Node();
    store.FieldWriteBegin(ZynScene::KindModel);
    store.FieldWriteS(node->GetName());
    store.FieldWriteBlockBegin();
    runs.WriteAttributeRun(node);
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
    FreeAnimatedChannels(channels);
    const bool ok = store.GetLastErrorID() == -1;
    return store.Close() && ok;
}

void Runs(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    OutputBuffer bytes;
    if (!WriteRun(bench, bytes, false)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        if (!WriteRun(bench, bytes, false)) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

void ReplayRecords(const std::vector<PlainRecord>& records, OutputBuffer& bytes) {
    MemoryStore file;
    file.AttachWriteStream(new BufferStream(bytes), true, false, LegacyVersion, false);
    Replay(file, records, 0, records.size());
    file.Close();
}

void FieldWriterBaseline(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    std::vector<PlainRecord> records;
    {
        OutputBuffer image;
        WriteRun(bench, image, false);
        CollectList(image, 0, records);
    }
    OutputBuffer bytes;
    ReplayRecords(records, bytes);
    for (auto _ : state) {
        ReplayRecords(records, bytes);
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

const BenchCase cases[] = {
    {"Quads", Kind::Quads, 1000000},
    {"Quads", Kind::Quads, 2000000},
    {"TextureLayer", Kind::TextureLayer, 1000000},
    {"TextureLayer", Kind::TextureLayer, 2000000},
    {"Objects", Kind::Objects, 1000},
    {"Objects", Kind::Objects, 2000},
};

const bool registered = [] {
    for (const BenchCase& c : cases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Runs" + suffix).c_str(), Runs, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline" + suffix).c_str(), FieldWriterBaseline, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
