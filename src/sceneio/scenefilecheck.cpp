// CheckSceneFileImage: the scene reader driven over a file image.
#include "sceneio/scenefilecheck.h"

#include <memory>
#include <vector>

#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn {

namespace {

int64_t CountNodes(NZynNode* root) {
    int64_t count = 0;
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        for (NZynNode* child : node->GetKeptChildren()) {
            stack.push_back(child);
            ++count;
        }
    }
    return count;
}

} // namespace

bool CheckSceneFileImage(const void* data, size_t size, const NZynSceneFileCheckLimits& limits,
                         NZynSceneFileCheckStats* stats) {
    NZynSceneFileCheckStats local;
    NZynSceneFileCheckStats& out = stats != nullptr ? *stats : local;
    out = NZynSceneFileCheckStats();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    if (scene == nullptr) {
        return false;
    }
    NReaderZyn reader(&manager, nullptr);
    NReaderZyn::Limits readerLimits;
    readerLimits.maxPasswordIterations = limits.maxPasswordIterations;
    reader.SetLimits(readerLimits);
    if (!reader.FileOpenMemory(data, size)) {
        manager.DestroyScene(scene, true);
        return false;
    }
    out.opened = true;
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    out.optionsRead = read != nullptr;
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    if (options != nullptr) {
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read.get())) {
            options->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            options->SetFlag(i, true);
        }
        out.read = reader.Read(scene, options.get());
        out.takes = options->GetTakeInfoCount();
        if (NZynNode* root = scene->GetRootNode()) {
            out.nodes = CountNodes(root);
        }
    }
    reader.FileClose();
    manager.DestroyScene(scene, true);
    return true;
}

} // namespace zyn
