// The scene a scene file's bytes read back to, with every option flag on: for tests that compare what a
// write left, or what a read merged, with the scene they expect.
#pragma once

#include <cstddef>
#include <memory>

#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn::zyntest {

struct SceneReadBack {
    SceneReadBack(const void* data, std::size_t size) {
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        readOk = reader.FileOpenMemory(data, size) && reader.Read(scene, all.get());
        reader.FileClose();
    }
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool readOk = false;
};

} // namespace zyn::zyntest
