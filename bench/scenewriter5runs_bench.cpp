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
#include "benchscenes.h"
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

enum class RunsKind { Quads, TextureLayer, Objects };

constexpr int32_t LegacyVersion = 5800;

// The grid with a second layer of two textures by polygon.
void AddTextureLayer(NZynObjectManager* manager, NZynScene* scene, int quads) {
    NZynMesh* mesh = AddQuadMesh(manager, scene, quads, 0, {.layer0Arrays = false});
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

void AddObjects(NZynObjectManager* manager, NZynScene* scene, int count) {
    NZynMesh* mesh = AddQuadMesh(manager, scene, 1, 0, {.layer0Arrays = false});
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

struct RunsScene {
    RunsScene(RunsKind kind, int size) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        switch (kind) {
        case RunsKind::Quads:
            AddQuadMesh(manager, scene, size, MeshMaterials, {.layer0Arrays = true, .polygonGroups = true});
            break;
        case RunsKind::TextureLayer:
            AddTextureLayer(manager, scene, size);
            break;
        case RunsKind::Objects:
            AddObjects(manager, scene, size);
            break;
        }
        options = NStreamOptionsZyn::Create();
    }
    ~RunsScene() {
        options->Destroy();
        delete manager;
    }
    NZynNode* Node() const { return scene->GetRootNode()->GetChild(0); }
    NZynObjectManager* manager;
    NZynScene* scene;
    NStreamOptionsZyn* options;
};

struct RunsCase {
    const char* name;
    RunsKind kind;
    int size;
};

// The node's run in a "Model" block of a legacy-layout store on the buffer (the flag maps built first); the
// scratch arrays kept from one write to the next, as a writer keeps them.
bool WriteRun(RunsScene* bench, OutputBuffer& bytes, bool withSections) {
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

void Runs(benchmark::State& state, const RunsCase* c) {
    RunsScene* bench = SceneOf<RunsScene>(*c);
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

void FieldWriterBaseline(benchmark::State& state, const RunsCase* c) {
    RunsScene* bench = SceneOf<RunsScene>(*c);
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

const RunsCase cases[] = {
    {"Quads", RunsKind::Quads, 1000000},
    {"Quads", RunsKind::Quads, 2000000},
    {"TextureLayer", RunsKind::TextureLayer, 1000000},
    {"TextureLayer", RunsKind::TextureLayer, 2000000},
    {"Objects", RunsKind::Objects, 1000},
    {"Objects", RunsKind::Objects, 2000},
};

const bool registered = [] {
    for (const RunsCase& c : cases) {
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
