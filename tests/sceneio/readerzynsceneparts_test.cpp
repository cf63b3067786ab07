// The parts of a scene beside its content that a scene read makes: the producer cameras and the
// camera-switcher node are made only when the file sets them, a caller's scene keeps its own where they
// show what new ones show, and takes new ones where its own were changed, in every layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "common/filebytes.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scenefilelayouts.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

constexpr const char* PartsPassword = "pw";
constexpr int Views = NZynGlobalCameraSettings::ProducerCount;

// Counts the nodes and cameras it constructs.
class CountingManager : public NZynObjectManager {
public:
    NZynNode* NewNode(const char* name) override {
        ++nodes;
        return NZynObjectManager::NewNode(name);
    }
    NZynCamera* NewCamera() override {
        ++cameras;
        return NZynObjectManager::NewCamera();
    }
    int nodes = 0;
    int cameras = 0;
};

class ReaderZynScenePartsTest : public zyntest::BoxFileTest {};

// The reader's read of the bytes into the scene with every flag set and the password; whether it succeeded.
bool ReadParts(const Bytes& bytes, NZynObjectManager& manager, NZynScene* scene) {
    NReaderZyn reader(&manager, nullptr);
    if (!reader.FileOpenMemory(bytes.data(), bytes.size())) {
        return false;
    }
    std::unique_ptr<NStreamOptions> options(reader.GetReadOptions(true));
    auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get());
    if (zyn == nullptr) {
        return false;
    }
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        zyn->SetFlag(i, true);
    }
    zyn->SetPassword(PartsPassword);
    const bool read = reader.Read(scene, zyn);
    reader.FileClose();
    return read;
}

// What the scene's switcher and producer cameras show, to compare two scenes by.
struct PartValues {
    explicit PartValues(NZynScene* scene) {
        NZynNode* node = scene->GetCameraSwitcher();
        NZynCameraSwitcher* switcher = scene->GetCameraSwitcherAttribute();
        visible = node != nullptr && node->GetVisibility();
        takes = node != nullptr ? node->GetTakeNodeCount() : -1;
        index = switcher != nullptr ? switcher->GetDefaultCameraIndex() : -1;
        names = switcher != nullptr ? switcher->GetCameraNameCount() : -1;
        for (int view = 0; view < Views; ++view) {
            NZynCamera* camera = scene->GetGlobalCameraSettings()->GetProducerCamera(view);
            nearPlanes.push_back(camera != nullptr ? camera->GetNearPlane() : -1.0);
        }
    }
    bool operator==(const PartValues&) const = default;

    bool visible;
    int takes;
    int index;
    int names;
    std::vector<double> nearPlanes;
};

void PrintTo(const PartValues& values, std::ostream* out) {
    *out << "visible " << values.visible << ", takes " << values.takes << ", index " << values.index
         << ", names " << values.names << ", top near plane " << values.nearPlanes[1];
}

} // namespace

// A read into a new scene constructs the file's nodes and the root it reads them under, and no producer
// camera or switcher node for a file that sets none (the version-6 files; version-5 files set the producer
// cameras): the scene's own stay, the same objects, also once handed out.
TEST_F(ReaderZynScenePartsTest, ReadMakesOnlyThePartsTheFileSets) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes bytes = WriteBox(layout, PartsPassword);
        CountingManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* switcher = scene->GetCameraSwitcher();
        std::vector<NZynCamera*> cameras;
        for (int view = 0; view < Views; ++view) {
            cameras.push_back(scene->GetGlobalCameraSettings()->GetProducerCamera(view));
        }
        manager.nodes = 0;
        manager.cameras = 0;
        // The parts were handed out above: a second scene shows the count of one never asked for.
        NZynScene* untouched = manager.CreateScene();
        const int madeByScene = manager.nodes;
        manager.nodes = 0;
        manager.cameras = 0;
        ASSERT_TRUE(ReadParts(bytes, manager, untouched));
        EXPECT_EQ(madeByScene, 2);
        EXPECT_EQ(manager.nodes, 2) << "the root read under and Box";
        EXPECT_EQ(manager.cameras, layout.legacy ? Views : 0);
        EXPECT_EQ(untouched->GetRootNode()->GetChildCount(), 1);

        // Parts handed out may have changed, and the caller may hold them: they stay the same objects, with
        // the values of a new scene's.
        ASSERT_TRUE(ReadParts(bytes, manager, scene));
        EXPECT_EQ(scene->GetCameraSwitcher(), switcher);
        for (int view = 0; view < Views; ++view) {
            EXPECT_EQ(scene->GetGlobalCameraSettings()->GetProducerCamera(view), cameras[view]) << view;
        }
        EXPECT_EQ(PartValues(scene), PartValues(untouched));
    }
}

// A caller that changed its switcher or a producer camera gets, from a whole read, what a new scene gets
// from it; a failed read leaves the changes.
TEST_F(ReaderZynScenePartsTest, ChangedPartsBecomeWhatANewSceneReads) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes bytes = WriteBox(layout, PartsPassword);
        NZynObjectManager manager;
        NZynScene* fresh = manager.CreateScene();
        ASSERT_TRUE(ReadParts(bytes, manager, fresh));
        const PartValues expected(fresh);
        const struct {
            const char* name;
            void (*change)(NZynScene*);
        } changes[] = {
            {"camera name", [](NZynScene* s) { s->GetCameraSwitcherAttribute()->AddCameraName("Held"); }},
            {"camera index", [](NZynScene* s) { s->GetCameraSwitcherAttribute()->SetDefaultCameraIndex(3); }},
            {"switcher shown", [](NZynScene* s) { s->GetCameraSwitcher()->SetVisibility(true); }},
            {"switcher take", [](NZynScene* s) { s->AddTake("Held take"); }},
            {"near plane",
             [](NZynScene* s) { s->GetGlobalCameraSettings()->GetProducerCamera(1)->SetNearPlane(123.0); }},
        };
        for (const auto& change : changes) {
            SCOPED_TRACE(change.name);
            NZynScene* scene = manager.CreateScene();
            change.change(scene);
            const PartValues changed(scene);
            ASSERT_FALSE(changed == expected);
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
            EXPECT_FALSE(ReadParts(cut, manager, scene));
            EXPECT_EQ(PartValues(scene), changed);
            ASSERT_TRUE(ReadParts(bytes, manager, scene));
            EXPECT_EQ(PartValues(scene), expected);
        }
    }
}
