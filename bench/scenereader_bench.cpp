// Speed of the scene reader over scenes of N models (10,000 and 20,000, so that doubling shows): a
// version-6 image whose models each carry a property block and stand directly under the root (a root of N
// children through "Connections"), read from memory and from a cached file, against the field reader reading
// every record of the same image into plain arrays in the same run; a version-5 image of N models; the files
// the version-6 writer makes of the writer benchmark's own scenes (benchscenes.h), read from memory and from
// the cached file, with the reader's peak memory against the scene built directly plus the file plus 16 MB;
// and images of the version-6 writer (a mesh of N quads, a cluster of N indices, N textures and materials)
// and version-5 images of N cameras and of N characters with control sets, N nodes animated in a take, N
// characters keyed in a take, and a time warp over N seconds baked on reading, each against the field reader
// over the same image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "benchfolder.h"
#include "benchscenes.h"
#include "character/character.h"
#include "character/characterlinktable.h"
#include "character/controlset.h"
#include "fileformat/zynfile.h"
#include "foundation/sortedmap.h"
#include "heapkept.h"
#include "objectmodel/classid.h"
#include "peakmemory.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"
#include "sceneio/readerzyn.h"
#include "sceneio/readerzynlayers.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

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

void Field(NZynFile& file, const char* name, const char* text) {
    file.FieldWriteBegin(name);
    file.FieldWriteS(text);
    file.FieldWriteEnd();
}

void Field(NZynFile& file, const char* name, int value) {
    file.FieldWriteBegin(name);
    file.FieldWriteI(value);
    file.FieldWriteEnd();
}

// Freed memory stays with the process during the timed runs (the peak-memory runs give it back first), so
// that a pass does not measure the system's first touch of fresh pages.
const bool memoryKept = ::zynbench::KeepFreedMemory(0);

// A field with one string value (none when text is null) opening a block that body writes.
void Block(NZynFile& file, const char* name, const char* text, const std::function<void()>& body) {
    file.FieldWriteBegin(name);
    if (text != nullptr) {
        file.FieldWriteS(text);
    }
    file.FieldWriteBlockBegin();
    body();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
}

// A scene file of n models, written once per size for the run and removed at its end.
class SceneImage {
public:
    SceneImage(int n, bool legacy)
        : path(::zynbench::benchFile("zyn_bench_scene_" + std::to_string(n) +
                                     (legacy ? "_v5.zyn" : "_v6.zyn"))) {
        StartIoLayer();
        EnsureClassRegistry();
        NZynObjectManager manager;
        NZynNode* sample = manager.CreateNode("sample");
        NZynObjectStore store;
        NZynHeaderInfo info;
        info.version = legacy ? 5800 : 6000;
        if (!store.NZynFile::Create(NString(path.c_str()), true, false, &info)) {
            return;
        }
        store.SetLegacyLayout(legacy);
        if (!legacy) {
            store.FieldWriteBegin("Definitions");
            store.FieldWriteBlockBegin();
            Field(store, "Version", 100);
            Field(store, "Count", n);
            store.FieldWriteBegin("ObjectType");
            store.FieldWriteS("Model");
            store.FieldWriteBlockBegin();
            Field(store, "Count", n);
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
            store.FieldWriteBegin("Objects");
            store.FieldWriteBlockBegin();
        }
        for (int i = 0; i < n; ++i) {
            std::string name = "Model::node" + std::to_string(i);
            store.FieldWriteBegin("Model");
            store.FieldWriteS(name.c_str());
            if (!legacy) {
                store.FieldWriteS("Null");
            }
            store.FieldWriteBlockBegin();
            Field(store, "Version", legacy ? 194 : 231);
            if (!legacy) {
                store.WriteObjectProperties(sample->GetProperties());
            }
            Field(store, "MultiLayer", 0);
            Field(store, "MultiTake", 1);
            Field(store, "Culling", "CullingOff");
            Field(store, "Type", "Null");
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
        }
        if (!legacy) {
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
            store.FieldWriteBegin("Connections");
            store.FieldWriteBlockBegin();
            for (int i = 0; i < n; ++i) {
                std::string name = "Model::node" + std::to_string(i);
                store.FieldWriteBegin("Connect");
                store.FieldWriteS("OO");
                store.FieldWriteS(name.c_str());
                store.FieldWriteS("Model::Scene");
                store.FieldWriteEnd();
            }
            store.FieldWriteBlockEnd();
            store.FieldWriteEnd();
        }
        store.Close();
        bytes = ReadWhole(path);
    }
    ~SceneImage() { std::filesystem::remove(path); }
    std::string path;
    std::vector<char> bytes;
};

SceneImage& ImageOf(int n, bool legacy) {
    static std::map<std::pair<int, bool>, std::unique_ptr<SceneImage>> images;
    auto& image = images[{n, legacy}];
    if (image == nullptr) {
        image = std::make_unique<SceneImage>(n, legacy);
    }
    return *image;
}

// The baseline: every record of the image, at every depth, its name and values copied into plain arrays;
// a record of numbers is read with one bulk call by the type of its first value (as the reader reads its
// arrays), other records value by value.
struct PlainArrays {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
};

// Appends the record's count values to the array with one bulk read.
template <class T>
void AppendValues(std::vector<T>& values, size_t count, size_t (NZynFile::*read)(T*, size_t),
                  NZynFile& file) {
    const size_t at = values.size();
    values.resize(at + count);
    values.resize(at + (file.*read)(values.data() + at, count));
}

void WalkRecords(NZynFile& file, PlainArrays& out, int depth) {
    int names = file.FieldReadResetPosition();
    for (int index = 0; index < names; ++index) {
        const char* name = file.FieldGetName(index);
        int instances = file.FieldGetInstanceCount(name);
        for (int instance = 0; instance < instances; ++instance) {
            if (!file.FieldReadBegin(index, instance)) {
                continue;
            }
            out.names.emplace_back(name);
            const int count = file.FieldReadGetCount();
            const char first = count > 1 ? file.FieldReadGetType() : 'S';
            if (first == 'I') {
                AppendValues(out.ints, static_cast<size_t>(count), &NZynFile::FieldReadInts, file);
            } else if (first == 'L') {
                AppendValues(out.longs, static_cast<size_t>(count), &NZynFile::FieldReadInt64s, file);
            } else if (first == 'D' || first == 'F') {
                AppendValues(out.numbers, static_cast<size_t>(count), &NZynFile::FieldReadDoubles, file);
            } else {
                for (int v = count; v > 0; --v) {
                    char type = file.FieldReadGetType();
                    if (type == 'S') {
                        NString text = file.FieldReadS();
                        out.texts.emplace_back(text.Buffer(), static_cast<size_t>(text.GetLen()));
                    } else {
                        out.numbers.push_back(file.FieldReadD());
                    }
                }
            }
            if (depth < 64 && file.FieldReadBlockBegin()) {
                WalkRecords(file, out, depth + 1);
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
        }
    }
}

// The field reader over a whole image into plain arrays, once an iteration, after one untimed pass.
void WalkImage(benchmark::State& state, const std::vector<char>& image) {
    auto walk = [&image] {
        NZynFile file;
        file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr);
        PlainArrays arrays;
        WalkRecords(file, arrays, 0);
        benchmark::DoNotOptimize(arrays.numbers.data());
    };
    walk();
    for (auto _ : state) {
        walk();
    }
    state.counters["bytes"] = static_cast<double>(image.size());
}

void BM_FieldReaderBaseline(benchmark::State& state) {
    SceneImage& image = ImageOf(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        NZynFile file;
        file.OpenMemory(image.bytes.data(), static_cast<int64_t>(image.bytes.size()), false, true, nullptr);
        PlainArrays arrays;
        arrays.names.reserve(static_cast<size_t>(state.range(0)) * 64);
        WalkRecords(file, arrays, 0);
        benchmark::DoNotOptimize(arrays.names.data());
    }
    state.counters["bytes"] = static_cast<double>(image.bytes.size());
}

void ReadScene(benchmark::State& state, bool legacy, bool fromFile) {
    SceneImage& image = ImageOf(static_cast<int>(state.range(0)), legacy);
    int64_t nodes = 0;
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        bool opened = fromFile ? reader.OpenInput(image.path.c_str())
                               : reader.FileOpenMemory(image.bytes.data(), image.bytes.size());
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        if (!opened || !reader.Read(scene, options.get())) {
            state.SkipWithError("read failed");
            break;
        }
        nodes = scene->GetRootNode()->GetChildCount();
        state.PauseTiming();
        reader.FileClose();
        manager.DestroyScene(scene, true);
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_ReadSceneFromMemory(benchmark::State& state) {
    ReadScene(state, false, false);
}
void BM_ReadSceneFromCachedFile(benchmark::State& state) {
    ReadScene(state, false, true);
}
void BM_ReadVersion5Models(benchmark::State& state) {
    ReadScene(state, true, false);
}

// A mesh of quads with n polygon vertices (n / 4 quads over n / 4 + 1 points, made once per size).
NZynMesh* MakeQuads(NZynObjectManager& manager, int n) {
    NZynMesh* mesh = manager.CreateMesh();
    int quads = n / 4;
    mesh->InitControlPoints(quads + 4);
    for (int q = 0; q < quads; ++q) {
        mesh->BeginPolygon();
        for (int k = 0; k < 4; ++k) {
            mesh->AddPolygon(q + k);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

// The image of one UV element over n polygon vertices (1,000 UVs, n indices) and one layer, or of one
// version-5 texture layer by polygon over n / 4 polygons.
std::vector<char> LayerImage(int n, bool textureLayer) {
    std::string path = ::zynbench::benchFile("zyn_bench_layers_" + std::to_string(n) +
                                             (textureLayer ? "_v5.zyn" : "_v6.zyn"));
    {
        NZynFile file;
        if (!file.CreateExact(NString(path.c_str()), true, false, nullptr)) {
            return {};
        }
        std::vector<int32_t> indices(static_cast<size_t>(textureLayer ? n / 4 : n));
        for (size_t i = 0; i < indices.size(); ++i) {
            indices[i] = static_cast<int32_t>((i * 7919) % (textureLayer ? 8 : 1000));
        }
        if (textureLayer) {
            file.FieldWriteBegin("GeometryLayer");
            file.FieldWriteBlockBegin();
            file.FieldWriteBegin("LayerTextureInfo");
            file.FieldWriteBlockBegin();
            Field(file, "TextureMode", 6);
            file.FieldWriteBegin("TextureId");
            file.FieldWriteInts(indices.data(), indices.size());
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
        } else {
            std::vector<double> uvs(2000, 0.5);
            file.FieldWriteBegin("LayerElementUV");
            file.FieldWriteI(0);
            file.FieldWriteBlockBegin();
            Field(file, "MappingInformationType", "ByPolygonVertex");
            Field(file, "ReferenceInformationType", "IndexToDirect");
            file.FieldWriteBegin("UV");
            file.FieldWriteDoubles(uvs.data(), uvs.size());
            file.FieldWriteEnd();
            file.FieldWriteBegin("UVIndex");
            file.FieldWriteInts(indices.data(), indices.size());
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
            file.FieldWriteBegin("Layer");
            file.FieldWriteI(0);
            file.FieldWriteBlockBegin();
            file.FieldWriteBegin("LayerElement");
            file.FieldWriteBlockBegin();
            Field(file, "Type", "LayerElementUV");
            Field(file, "TypedIndex", 0);
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
        }
        file.Close();
    }
    std::vector<char> bytes = ReadWhole(path);
    std::filesystem::remove(path);
    return bytes;
}

void ReadLayers(benchmark::State& state, bool textureLayer) {
    int n = static_cast<int>(state.range(0));
    std::vector<char> image = LayerImage(n, textureLayer);
    NZynObjectManager manager;
    std::vector<NZynTexture*> textures;
    for (int i = 0; textureLayer && i < 8; ++i) {
        textures.push_back(manager.CreateTexture(("t" + std::to_string(i)).c_str()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        NZynObjectStore store;
        store.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr);
        NZynMesh* mesh = MakeQuads(manager, n);
        state.ResumeTiming();
        NReaderZynLayers layers(store, *mesh, "Model::quads", textures);
        if (textureLayer) {
            layers.ReadGeometryLayers();
        } else {
            layers.ReadLayerElementsAndLayers();
        }
        state.PauseTiming();
        manager.DestroyNodeAttribute(mesh);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(image.size());
}

// The baseline of the layer benches: the field reader over the same image into plain arrays.
void BM_LayerImageBaseline(benchmark::State& state) {
    WalkImage(state, LayerImage(static_cast<int>(state.range(0)), false));
}

void BM_LayerElementUVIndices(benchmark::State& state) {
    ReadLayers(state, false);
}
void BM_TextureLayerByPolygon(benchmark::State& state) {
    ReadLayers(state, true);
}

// ---- Images of the version-6 writer and of version-5 cameras ----

enum class Content { Quads, Cluster, Textures, Cameras, Takes, Characters, BakedWarp, ControlSets };

// The image of a scene built directly and written by the version-6 writer (version-5 cameras and characters
// with control sets: written field by field), made once per content and size.
const std::vector<char>& ContentImage(Content content, int n) {
    static std::map<std::pair<int, int>, std::vector<char>> images;
    std::vector<char>& bytes = images[{static_cast<int>(content), n}];
    if (!bytes.empty()) {
        return bytes;
    }
    StartIoLayer();
    EnsureClassRegistry();
    std::string path = ::zynbench::benchFile(
        "zyn_bench_content_" + std::to_string(static_cast<int>(content)) + "_" + std::to_string(n) + ".zyn");
    if (content == Content::BakedWarp) {
        // One node whose translation runs through a warp over n seconds, baked on reading.
        NZynObjectManager source;
        NZynNode* node = source.CreateNode("a");
        node->AddTakeNode("t");
        node->SetCurrentTakeNode("t");
        NFCurveNode* t = node->GetCurrentTakeNode()->GetRootCurveNode()->Find("T");
        NFCurveKey key;
        for (int k = 0; k <= n; ++k) {
            key.Set(NTime(k * NTime::TicksPerSecond), static_cast<float>(k));
            t->Find("X")->FCurveGet()->KeyAdd(key.GetTime(), key);
        }
        NFCurveNode* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
        warp->FCurveSet(NFCurve::Create(), true);
        key.Set(NTime(0), 0.0f, NFCurveKey::InterpolationLinear);
        warp->FCurveGet()->KeyAdd(key.GetTime(), key);
        key.Set(NTime(n * NTime::TicksPerSecond), static_cast<float>(n) / 2.0f,
                NFCurveKey::InterpolationLinear);
        warp->FCurveGet()->KeyAdd(key.GetTime(), key);
        t->SetTimeWarpNode(warp);
        NPointerMap map;
        map.Add(reinterpret_cast<const void*>(static_cast<std::intptr_t>(1)), warp);
        SetTimeWarpRegistry(&map);
        NZynFile file;
        NZynHeaderInfo info;
        info.version = 6000;
        if (file.Create(NString(path.c_str()), true, false, &info)) {
            Block(file, "Definitions", nullptr,
                  [&] { Block(file, "ObjectType", "Model", [&] { Field(file, "Count", 1); }); });
            Block(file, "Objects", nullptr, [&] { Block(file, "Model", "Model::a", [] {}); });
            Block(file, "Connections", nullptr, [&] {
                file.FieldWriteBegin("Connect");
                file.FieldWriteS("OO");
                file.FieldWriteS("Model::a");
                file.FieldWriteS("Model::Scene");
                file.FieldWriteEnd();
            });
            Block(file, "Takes", nullptr, [&] {
                Block(file, "Take", "t", [&] {
                    Block(file, "TimeWarps", nullptr, [&] {
                        file.FieldWriteBegin("TW");
                        file.FieldWriteI(1);
                        file.FieldWriteBlockBegin();
                        warp->Store(file, false, false, true, "Channel", true, false);
                        file.FieldWriteBlockEnd();
                        file.FieldWriteEnd();
                    });
                    Block(file, "Model", "Model::a", [&] {
                        NFCurveNode* root = node->GetCurrentTakeNode()->GetRootCurveNode();
                        for (int i = 0; i < root->GetChildCount(); ++i) {
                            root->GetChild(i)->Store(file, false, true, true, "Channel", true, false);
                        }
                    });
                });
            });
            file.Close();
        }
        SetTimeWarpRegistry(nullptr);
        t->SetTimeWarpNode(nullptr);
    } else if (content == Content::Takes || content == Content::Characters) {
        // n nodes under the root each keyed in a take (Takes), or n characters each linking a node and keyed
        // in the take (Characters).
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        std::vector<NZynNode*> nodes;
        const int nodeCount = content == Content::Takes ? n : 1;
        for (int i = 0; i < nodeCount; ++i) {
            NZynNode* node = manager.CreateNode(("n" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            nodes.push_back(node);
        }
        if (content == Content::Characters) {
            for (int i = 0; i < n; ++i) {
                NZynCharacter* character =
                    scene->GetCharacter(scene->CreateCharacter(("c" + std::to_string(i)).c_str()));
                NZynCharacterLink link;
                link.object = nodes[0];
                link.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
                character->SetLink(GetCharacterLinkId(0, 0), link, true);
            }
        }
        scene->AddTake("t");
        NFCurveKey key;
        for (NZynNode* node : nodes) {
            node->SetCurrentTakeNode("t");
            NFCurve* curve = node->GetCurrentTakeNode()->GetRootCurveNode()->Find("T/X")->FCurveGet();
            for (int k = 0; k < 8; ++k) {
                key.Set(NTime(k * NTime::TicksPerSecond), static_cast<float>(k));
                curve->KeyAdd(key.GetTime(), key);
            }
            node->SetCurrentTakeNode(0);
        }
        NWriterZyn6 writer(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        if (!writer.Open(path.c_str()) || !writer.Write(scene, options.get()) || !writer.Close()) {
            return bytes;
        }
    } else if (content == Content::ControlSets) {
        // n characters over a few shared models: each links the models by name in its base group, with
        // offsets, and keeps a control set with the same links and an effector per model.
        NZynFile file;
        NZynHeaderInfo info;
        info.version = 5800;
        if (!file.Create(NString(path.c_str()), true, false, &info)) {
            return bytes;
        }
        const int models = std::min(GetCharacterLinkCount(0), 16);
        const int effectors = std::min(static_cast<int>(ControlSetEffectorCount), models);
        auto model = [](int m) { return "bone" + std::to_string(m); };
        for (int m = 0; m < models; ++m) {
            Block(file, "Model", ("Model::" + model(m)).c_str(), [] {});
        }
        for (int i = 0; i < n; ++i) {
            Block(file, "CHARACTER", nullptr, [&] {
                Field(file, "CONSTRAINT", ("c" + std::to_string(i)).c_str());
                Block(file, "BASE", nullptr, [&] {
                    for (int m = 0; m < models; ++m) {
                        Block(file, "LINK", GetCharacterLinkName(0, m), [&] {
                            Field(file, "MODEL", model(m).c_str());
                            file.FieldWriteBegin("TOFFSETY");
                            file.FieldWriteD(1.5);
                            file.FieldWriteEnd();
                        });
                    }
                });
                Block(file, "CONTROLSET", nullptr, [&] {
                    Field(file, "TYPE", 1);
                    Block(file, "BASE", nullptr, [&] {
                        for (int m = 0; m < models; ++m) {
                            Block(file, "LINK", GetCharacterLinkName(0, m),
                                  [&] { Field(file, "MODEL", model(m).c_str()); });
                        }
                    });
                    Block(file, "EFFECTOR", nullptr, [&] {
                        for (int e = 0; e < effectors; ++e) {
                            Block(file, "LINK", nullptr, [&] {
                                Field(file, "NAME", GetControlSetEffectorName(e));
                                Field(file, "MODEL", model(e).c_str());
                                Field(file, "TACTIVE", 1);
                            });
                        }
                    });
                });
            });
        }
        file.Close();
    } else if (content == Content::Cameras) {
        NZynFile file;
        NZynHeaderInfo info;
        info.version = 5800;
        if (!file.Create(NString(path.c_str()), true, false, &info)) {
            return bytes;
        }
        for (int i = 0; i < n; ++i) {
            std::string name = "Model::camera" + std::to_string(i);
            file.FieldWriteBegin("Model");
            file.FieldWriteS(name.c_str());
            file.FieldWriteBlockBegin();
            Field(file, "Version", 194);
            Field(file, "Type", "Camera");
            Field(file, "Version", 220);
            Field(file, "FormatName", "NTSC");
            Field(file, "ApertureFormat", "35mm Full Aperture");
            Field(file, "Media", "background.avi");
            file.FieldWriteBegin("CameraAndLens");
            file.FieldWriteBlockBegin();
            file.FieldWriteBegin("DepthOfField");
            file.FieldWriteI(1);
            file.FieldWriteI(0);
            file.FieldWriteD(3.5);
            file.FieldWriteD(200.0);
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
            file.FieldWriteBlockEnd();
            file.FieldWriteEnd();
        }
        file.Close();
    } else {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* node = manager.CreateNode("mesh");
        scene->GetRootNode()->AddChild(node);
        NZynMesh* mesh = manager.CreateMesh();
        node->SetNodeAttribute(mesh);
        if (content == Content::Quads) {
            // A grid of quads: (n + 1) x 2 points.
            mesh->InitControlPoints(2 * (n + 1));
            for (int i = 0; i <= n; ++i) {
                mesh->GetControlPoints()[2 * i] = NZynVector4(i, 0.0, 0.0, 0.0);
                mesh->GetControlPoints()[2 * i + 1] = NZynVector4(i, 1.0, 0.0, 0.0);
            }
            for (int q = 0; q < n; ++q) {
                mesh->BeginPolygon();
                for (int v : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) {
                    mesh->AddPolygon(v);
                }
            }
            mesh->InitNormals(mesh->GetControlPointsCount());
        } else if (content == Content::Cluster) {
            mesh->InitControlPoints(n);
            NZynNode* bone = manager.CreateNode("bone");
            scene->GetRootNode()->AddChild(bone);
            NZynCluster* cluster = manager.CreateCluster();
            cluster->SetLink(bone);
            for (int i = 0; i < n; ++i) {
                cluster->AddControlPointIndex(i, 0.5);
            }
            mesh->AddCluster(cluster);
        } else {
            mesh->InitControlPoints(4);
            for (int i = 0; i < n; ++i) {
                mesh->AddMaterial(manager.CreateMaterial(("m" + std::to_string(i)).c_str()));
                NZynTexture* texture = manager.CreateTexture(("t" + std::to_string(i)).c_str());
                texture->SetFileName(("t" + std::to_string(i) + ".png").c_str());
                mesh->AddTexture(texture);
            }
        }
        NWriterZyn6 writer(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        if (!writer.Open(path.c_str()) || !writer.Write(scene, options.get()) || !writer.Close()) {
            return bytes;
        }
    }
    bytes = ReadWhole(path);
    std::filesystem::remove(path);
    return bytes;
}

Content ContentOf(benchmark::State& state) {
    return static_cast<Content>(state.range(1));
}

void BM_ContentBaseline(benchmark::State& state) {
    WalkImage(state, ContentImage(ContentOf(state), static_cast<int>(state.range(0))));
}

// Reads the open file whole with every flag set; takes are read only when the options list them, so with
// takes the list comes from the file's summary.
bool ReadOpened(NReaderZyn& reader, NZynScene* scene, NStreamOptionsZyn& options, bool takes) {
    if (takes) {
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read.get())) {
            options.CopyFrom(*zyn);
        }
    }
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        options.SetFlag(i, true);
    }
    return reader.Read(scene, &options);
}

// One whole read into the scene: the reader opens its file and reads it.
using ReadFunction = std::function<bool(NReaderZyn&, NZynScene*, NStreamOptionsZyn&)>;

// Times whole reads; closing the file and destroying the scene are not timed. Counts the nodes and the
// polygons of the meshes read, so that a read that misses its content shows.
void TimeReads(benchmark::State& state, const ReadFunction& read) {
    int64_t nodes = 0;
    int64_t polygons = 0;
    bool warm = true;
    for (auto _ : state) {
        if (warm) {
            // One untimed read first, so that the timed ones reuse the heap it touched.
            state.PauseTiming();
            NZynObjectManager manager;
            NZynScene* scene = manager.CreateScene();
            NReaderZyn reader(&manager, nullptr);
            std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
            read(reader, scene, *options);
            reader.FileClose();
            manager.DestroyScene(scene, true);
            warm = false;
            state.ResumeTiming();
        }
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        if (!read(reader, scene, *options)) {
            state.SkipWithError("read failed");
            break;
        }
        state.PauseTiming();
        nodes = manager.GetNodeCount();
        polygons = 0;
        for (int i = 0; i < manager.GetNodeCount(); ++i) {
            if (auto* mesh = dynamic_cast<NZynMesh*>(manager.GetNode(i)->GetNodeAttribute())) {
                polygons += mesh->GetPolygonCount();
            }
        }
        reader.FileClose();
        manager.DestroyScene(scene, true);
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["polygons"] = static_cast<double>(polygons);
}

// One read with free heap memory given back before and after: its peak resident memory above the start, the
// scene it kept and the image's size, against the bound scene + image + 16 MB, where the scene is the one
// built directly when its size is given (sceneBuilt >= 0), else the one the read kept.
void MeasureReadPeak(benchmark::State& state, const ReadFunction& read, double imageBytes,
                     double sceneBuilt) {
    double before = 0, peak = 0, after = 0, ignored = 0;
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        ::zynbench::ResidentSizes(before, ignored);
        ::zynbench::ResetPeak();
        {
            NReaderZyn reader(&manager, nullptr);
            if (!read(reader, scene, *options)) {
                state.SkipWithError("read failed");
            }
            reader.FileClose();
        }
        ::zynbench::ResidentSizes(after, peak);
        manager.DestroyScene(scene, true);
    }
    const double kept = after - before;
    state.counters["peak_MB"] = (peak - before) / 1e6;
    state.counters["scene_MB"] = kept / 1e6;
    if (sceneBuilt >= 0) {
        state.counters["built_MB"] = sceneBuilt / 1e6;
    }
    state.counters["image_MB"] = imageBytes / 1e6;
    state.counters["bound_MB"] = ((sceneBuilt >= 0 ? sceneBuilt : kept) + imageBytes) / 1e6 + 16.0;
}

// Reads a content image from memory.
ReadFunction ReadContentImage(const std::vector<char>& image, Content content) {
    const bool takes =
        content == Content::Takes || content == Content::Characters || content == Content::BakedWarp;
    return [&image, takes](NReaderZyn& reader, NZynScene* scene, NStreamOptionsZyn& options) {
        return reader.FileOpenMemory(image.data(), image.size()) && ReadOpened(reader, scene, options, takes);
    };
}

void BM_ReadContent(benchmark::State& state) {
    const std::vector<char>& image = ContentImage(ContentOf(state), static_cast<int>(state.range(0)));
    TimeReads(state, ReadContentImage(image, ContentOf(state)));
    state.counters["bytes"] = static_cast<double>(image.size());
}

// The reader's peak memory over a content image, the bound made with the scene the read kept.
void BM_ReadContentPeakMemory(benchmark::State& state) {
    const std::vector<char>& image = ContentImage(ContentOf(state), static_cast<int>(state.range(0)));
    MeasureReadPeak(state, ReadContentImage(image, ContentOf(state)), static_cast<double>(image.size()), -1);
}

void ContentArgs(benchmark::internal::Benchmark* bench) {
    const struct {
        Content content;
        int small;
    } sizes[] = {{Content::Quads, 1000000},   {Content::Cluster, 100000}, {Content::Textures, 1000},
                 {Content::Textures, 5000},   {Content::Cameras, 10000},  {Content::Takes, 10000},
                 {Content::Characters, 1000}, {Content::BakedWarp, 10},   {Content::ControlSets, 1000}};
    for (const auto& size : sizes) {
        bench->Args({size.small, static_cast<int>(size.content)});
        bench->Args({2 * size.small, static_cast<int>(size.content)});
    }
}

// ---- The writer benchmark's scenes ----

// The file the version-6 writer makes of one of the writer benchmark's scenes (binary; written once per
// case and removed with the next case's or at the end of the run), its bytes, and the resident memory the
// scene took when built directly.
struct WriterSceneFile {
    ~WriterSceneFile() {
        if (!path.empty()) {
            std::filesystem::remove(path);
        }
    }
    std::string path;
    std::vector<char> bytes;
    double sceneBuilt = 0;
};

// One file at a time: the benchmarks of one case run back to back, and a new case's file replaces the last.
const WriterSceneFile& WriterSceneFileOf(const zyn::zynbench::BenchCase& c) {
    static std::unique_ptr<WriterSceneFile> file;
    static const zyn::zynbench::BenchCase* madeFor = nullptr;
    if (madeFor == &c) {
        return *file;
    }
    file.reset();
    file = std::make_unique<WriterSceneFile>();
    madeFor = &c;
    file->path = ::zynbench::benchFile("zyn_bench_writer_" + std::string(c.name) + "_" +
                                       std::to_string(c.size) + ".zyn");
    double before = 0, built = 0, ignored = 0;
    ::zynbench::ResidentSizes(before, ignored);
    {
        zyn::zynbench::BenchScene scene(c.kind, c.size);
        ::zynbench::ResidentSizes(built, ignored);
        NWriterZyn6 writer(scene.manager, nullptr);
        const bool written = writer.Open(file->path.c_str()) && writer.Write(scene.scene, scene.options);
        if (!writer.Close() || !written) {
            return *file;
        }
    }
    file->sceneBuilt = built - before;
    file->bytes = ReadWhole(file->path);
    return *file;
}

// Reads the writer's file from memory (a store on the image) or from the file, the take list from its
// summary.
ReadFunction ReadWriterScene(const WriterSceneFile& file, bool fromFile) {
    return [&file, fromFile](NReaderZyn& reader, NZynScene* scene, NStreamOptionsZyn& options) {
        const bool opened = fromFile ? reader.OpenInput(file.path.c_str())
                                     : reader.FileOpenMemory(file.bytes.data(), file.bytes.size());
        return opened && ReadOpened(reader, scene, options, true);
    };
}

void WriterSceneBaseline(benchmark::State& state, const zyn::zynbench::BenchCase* c) {
    WalkImage(state, WriterSceneFileOf(*c).bytes);
}

void WriterSceneRead(benchmark::State& state, const zyn::zynbench::BenchCase* c, bool fromFile) {
    const WriterSceneFile& file = WriterSceneFileOf(*c);
    if (file.bytes.empty()) {
        state.SkipWithError("write failed");
        return;
    }
    TimeReads(state, ReadWriterScene(file, fromFile));
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

void WriterScenePeakMemory(benchmark::State& state, const zyn::zynbench::BenchCase* c) {
    const WriterSceneFile& file = WriterSceneFileOf(*c);
    if (file.bytes.empty()) {
        state.SkipWithError("write failed");
        return;
    }
    MeasureReadPeak(state, ReadWriterScene(file, false), static_cast<double>(file.bytes.size()),
                    file.sceneBuilt);
}

// Each case's baseline, reads and peak run back to back on one file.
const bool writerScenesRegistered = [] {
    for (const zyn::zynbench::BenchCase& c : zyn::zynbench::WriterBenchCases) {
        const std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("WriterScene_FieldReaderBaseline" + suffix).c_str(),
                                     WriterSceneBaseline, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("WriterScene_ReadFromMemory" + suffix).c_str(), WriterSceneRead, &c,
                                     false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("WriterScene_ReadFromCachedFile" + suffix).c_str(), WriterSceneRead, &c,
                                     true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("WriterScene_PeakMemory" + suffix).c_str(), WriterScenePeakMemory, &c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

BENCHMARK(BM_ContentBaseline)->Apply(ContentArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadContent)->Apply(ContentArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadContentPeakMemory)->Apply(ContentArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LayerImageBaseline)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerElementUVIndices)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureLayerByPolygon)->Arg(4000000)->Arg(8000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldReaderBaseline)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSceneFromMemory)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSceneFromCachedFile)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVersion5Models)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
