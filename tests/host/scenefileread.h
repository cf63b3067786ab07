// A scene file read back through the importer front end with every take, for tests that compare files the
// plug-in wrote.
#pragma once

#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

#include <memory>
#include <string>

namespace zyn::zyntest {

struct SceneFileRead {
    explicit SceneFileRead(const std::string& path) {
        StartIoLayer();
        manager.reset(CreateObjectManager());
        scene = manager->CreateScene();
        NZynImporter* importer = manager->CreateImporter();
        ok = importer != nullptr && importer->Initialize(path.c_str()) && importer->Import(scene, nullptr);
    }
    NZynNode* Find(const char* name) const { return scene->GetRootNode()->FindChild(name, true, false); }

    std::unique_ptr<NZynObjectManager> manager;
    NZynScene* scene = nullptr;
    bool ok = false;
};

} // namespace zyn::zyntest
