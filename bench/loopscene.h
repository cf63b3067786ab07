// The host scene of the plug-in loop benchmarks, built once per size and kept: items of a kind in a random
// hierarchy (nulls, lights, cameras and bones, each with keys on two channels) and, with the mesh, one
// textured object of 1,000,000 quads with a UV map; the plug-in's export of it written beside it.
#pragma once

#include "benchfolder.h"
#include "host/standinhost.h"
#include "peakmemory.h"
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace zynbench {

using namespace zyn;
namespace fs = std::filesystem;

inline constexpr int GridQuads = 1000; // 1000 x 1000 quads

// Items of a kind in a random hierarchy: a quarter each of nulls, lights and cameras at the top or below an
// earlier null, and every tenth item a bone of the null before it; keys at 0 and 1 s on two channels.
inline void addLoopItems(HostScene& s, int count) {
    std::mt19937 random(11);
    std::vector<LwItemId> nulls;
    for (int i = 0; i < count; ++i) {
        LwItemId id = LwItemNone;
        const std::string name = "Item " + std::to_string(i);
        if (i % 10 == 9 && !nulls.empty()) {
            id = s.AddBone(nulls.back(), name);
        } else {
            const int type = int(random() % 3);
            LwItemId parent =
                nulls.empty() || random() % 3 == 0 ? LwItemNone : nulls[random() % nulls.size()];
            id = s.AddItem(type, name, type == LwItemObject ? parent : LwItemNone);
            if (type == LwItemObject) {
                nulls.push_back(id);
            }
        }
        HostItem* item = s.GetItem(id);
        for (HostStandardChannel channel : {HostPositionX, HostRotationH}) {
            item->standard[channel]->envelope.CreateKey(0, 0.5);
            item->standard[channel]->envelope.CreateKey(1, 0.25 + 0.001 * (i % 100));
        }
    }
}

// One object of GridQuads^2 quads on a grid, its surface textured through a UV map.
inline void addLoopMesh(HostScene& s, const std::string& folder) {
    LwItemId id = s.AddItem(LwItemObject, "Ground");
    HostObject& object = *s.GetItem(id)->object;
    object.fileName = folder + "/Ground.lwo";
    const int side = GridQuads + 1;
    std::vector<float> points;
    points.reserve(size_t(side) * side * 3);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            points.insert(points.end(), {float(x) * 0.01f, 0.0f, float(z) * 0.01f});
        }
    }
    object.AddPoints(points.data(), points.size() / 3);
    object.ReservePolygons(size_t(GridQuads) * GridQuads, size_t(GridQuads) * GridQuads * 4);
    for (int z = 0; z < GridQuads; ++z) {
        for (int x = 0; x < GridQuads; ++x) {
            const uint32_t a = uint32_t(z * side + x);
            const uint32_t quad[4] = {a, a + uint32_t(side), a + uint32_t(side) + 1, a + 1};
            object.AddPolygon(LwPolyFace, quad, 4, "Grass");
        }
    }
    HostVMap& uv = s.AddMap(object, LwMapUV, "GrassUV", 2);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const float value[2] = {float(x) / GridQuads, float(z) / GridQuads};
            object.SetPointValue(uv, uint32_t(z * side + x), value);
        }
    }
    std::vector<uint8_t> pixels(size_t(16) * 16 * 3, 128);
    LwImageId image = s.AddImage(folder + "/grass.tif", 16, 16, 3, std::move(pixels));
    HostSurface& surface = s.GetSurface(object.fileName, "Grass");
    HostTextureLayer layer;
    layer.image = image;
    layer.uvMap = uv.handle;
    surface.layers.push_back(layer);
    surface.hasTexture = true;
}

struct LoopBenchScene {
    std::unique_ptr<StandInHost> host;
    std::string file; // the plug-in's export of it
    size_t hostBytes = 0;
};

inline size_t residentNow() {
    double resident = 0;
    double peak = 0;
    zynbench::ResidentSizes(resident, peak);
    return resident > 0 ? size_t(resident) : 0;
}

inline LoopBenchScene& loopBenchScene(int items, bool mesh) {
    static std::unique_ptr<LoopBenchScene> scenes[3];
    std::unique_ptr<LoopBenchScene>& made = scenes[mesh ? 2 : items > 10'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<LoopBenchScene>();
        const size_t before = residentNow();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        addLoopItems(s, items);
        if (mesh) {
            addLoopMesh(s, benchFolder());
        }
        made->hostBytes = residentNow() - before;
        made->file = benchFolder() + "/scene-" + std::to_string(items) + (mesh ? "-mesh" : "") + ".zyn";
        made->host->MakeCurrent();
        SceneExporter exporter;
        if (!exporter.Initialize(StandInHost::GetGlobalFunc(), made->host->GetLocalData()) ||
            exporter.Run(ExportAll, made->file.c_str(), "Take 001") != 1) {
            std::fprintf(stderr, "the export of the bench scene failed\n");
            std::abort();
        }
    }
    made->host->MakeCurrent();
    return *made;
}

} // namespace zynbench
