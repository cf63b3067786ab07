// Scene reads into a scene that holds content: a read that fails (a wrong password, options of another
// class, a file cut inside its objects, a corrupted block) answers its code and leaves the scene equal to
// its untouched twin, and a read that succeeds replaces the whole content, in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "common/filebytes.h"
#include "common/heldscene.h"
#include "common/readcalls.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "scenefilelayouts.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

constexpr const char* KeptPassword = "pw";

// What a failing read is given.
enum class Fault { WrongPassword, OtherOptions, CutInsideObjects, CorruptedBlock };

struct FailedRead {
    const char* name;
    Fault fault;
    int code;
};

const FailedRead FailedReads[] = {
    {"wrong password", Fault::WrongPassword, NReader::ErrorWrongPassword},
    {"options of another class", Fault::OtherOptions, NReader::ErrorOptionsNotSet},
    {"cut inside its objects", Fault::CutInsideObjects, NReader::ErrorFileCorrupted},
    {"corrupted block", Fault::CorruptedBlock, NReader::ErrorFileCorrupted},
};

class ReaderZynKeepsSceneTest : public zyntest::BoxFileTest {};

// The reader's read of the bytes into the scene with every flag and the password given, with the options
// of the whole file (as a caller that took them before the file changed) or options of another class; the
// reader's code (-1 when the read succeeded, -2 when the whole file gave no options).
int KeepsSceneRead(const Bytes& whole, const Bytes& bytes, NZynObjectManager& manager, NZynScene* scene,
                   const char* password, bool otherOptions) {
    NReaderZyn first(&manager, nullptr);
    std::unique_ptr<NStreamOptions> options(
        first.FileOpenMemory(whole.data(), whole.size()) ? first.GetReadOptions(true) : nullptr);
    first.FileClose();
    if (options == nullptr) {
        return -2;
    }
    auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get());
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        zyn->SetFlag(i, true);
    }
    zyn->SetPassword(password);
    NReaderZyn reader(&manager, nullptr);
    if (!reader.FileOpenMemory(bytes.data(), bytes.size())) {
        return reader.GetLastErrorID();
    }
    std::unique_ptr<NStreamOptions> other(NStreamOptionsObj::Create());
    const bool read = reader.Read(scene, otherOptions ? other.get() : options.get());
    reader.FileClose();
    return read ? -1 : reader.GetLastErrorID();
}

// The bytes with the fault: cut in the middle of the file (where the objects lie), or every byte from the
// middle on set to 0xFF.
Bytes FaultyBytes(Bytes bytes, Fault fault) {
    const size_t middle = bytes.size() / 2;
    if (fault == Fault::CutInsideObjects) {
        bytes.resize(middle);
    } else if (fault == Fault::CorruptedBlock) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(middle), bytes.end(), 0xFF);
    }
    return bytes;
}

// An object the scene makes itself and hands out, reached from the scene: each getter of the scene and of
// the objects it holds that answers such an object (the scene's own and its settings' getters, and what
// their answers hold: properties, attribute, the switcher node's "Default" take).
struct HeldObject {
    std::string name;
    std::function<const void*(NZynScene*)> get;
};

std::vector<HeldObject> HeldObjects() {
    std::vector<HeldObject> rows = {
        {"root node", [](NZynScene* s) { return s->GetRootNode(); }},
        {"root node's properties", [](NZynScene* s) { return s->GetRootNode()->GetProperties(); }},
        {"root node's Default take", [](NZynScene* s) { return s->GetRootNode()->GetDefaultTakeNode(); }},
        {"scene registry", [](NZynScene* s) { return s->GetSceneRegistry(); }},
        {"scene registry's root", [](NZynScene* s) { return s->GetSceneRegistry()->GetRootNode(); }},
        {"light settings", [](NZynScene* s) { return s->GetLightSettings(); }},
        {"time settings", [](NZynScene* s) { return s->GetGlobalTimeSettings(); }},
        {"camera settings", [](NZynScene* s) { return s->GetGlobalCameraSettings(); }},
        {"camera-switcher node", [](NZynScene* s) { return s->GetCameraSwitcher(); }},
        {"camera-switcher node's properties",
         [](NZynScene* s) { return s->GetCameraSwitcher()->GetProperties(); }},
        {"camera-switcher node's Default take",
         [](NZynScene* s) { return s->GetCameraSwitcher()->GetDefaultTakeNode(); }},
        {"camera-switcher node's attribute",
         [](NZynScene* s) { return s->GetCameraSwitcher()->GetNodeAttribute(); }},
        {"switcher", [](NZynScene* s) { return s->GetCameraSwitcherAttribute(); }},
    };
    using Getter = NZynCamera* (NZynGlobalCameraSettings::*)() const;
    const Getter named[NZynGlobalCameraSettings::ProducerCount] = {
        &NZynGlobalCameraSettings::GetCameraProducerPerspective,
        &NZynGlobalCameraSettings::GetCameraProducerTop,
        &NZynGlobalCameraSettings::GetCameraProducerBottom,
        &NZynGlobalCameraSettings::GetCameraProducerFront,
        &NZynGlobalCameraSettings::GetCameraProducerBack,
        &NZynGlobalCameraSettings::GetCameraProducerRight,
        &NZynGlobalCameraSettings::GetCameraProducerLeft};
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        const std::string camera = NZynGlobalCameraSettings::ProducerNames[view];
        const Getter getter = named[view];
        rows.push_back(
            {camera, [view](NZynScene* s) { return s->GetGlobalCameraSettings()->GetProducerCamera(view); }});
        rows.push_back({camera + " by name",
                        [getter](NZynScene* s) { return (s->GetGlobalCameraSettings()->*getter)(); }});
        rows.push_back({camera + "'s properties", [view](NZynScene* s) {
                            return s->GetGlobalCameraSettings()->GetProducerCamera(view)->GetProperties();
                        }});
        rows.push_back({camera + "'s node", [view](NZynScene* s) {
                            return s->GetGlobalCameraSettings()->GetProducerCamera(view)->GetNode();
                        }});
    }
    return rows;
}

// What a caller changed on the objects it holds, and what they show: the switcher's camera names and
// default camera, its node's visibility, and the perspective camera's near plane and field of view.
struct HeldValues {
    int cameraNames;
    int defaultCamera;
    bool switcherVisible;
    int takes;
    double nearPlane;
    double fieldOfView;
    bool operator==(const HeldValues&) const = default;
};

HeldValues ValuesOf(NZynScene* scene) {
    NZynCamera* camera = scene->GetGlobalCameraSettings()->GetCameraProducerPerspective();
    return {scene->GetCameraSwitcherAttribute()->GetCameraNameCount(),
            scene->GetCameraSwitcherAttribute()->GetDefaultCameraIndex(),
            scene->GetCameraSwitcher()->GetVisibility(),
            scene->GetCameraSwitcher()->GetTakeNodeCount(),
            camera->GetNearPlane(),
            camera->GetDefaultFieldOfView()};
}

void ChangeHeldValues(NZynScene* scene) {
    scene->GetCameraSwitcherAttribute()->AddCameraName("Held camera");
    scene->GetCameraSwitcherAttribute()->SetDefaultCameraIndex(4);
    scene->GetCameraSwitcher()->SetVisibility(true);
    NZynCamera* camera = scene->GetGlobalCameraSettings()->GetCameraProducerPerspective();
    camera->SetNearPlane(11.0);
    camera->SetDefaultFieldOfView(70.0);
}

} // namespace

// Every object the scene makes itself and hands out through a getter (root, registry, settings, the
// camera-switcher node, its properties, "Default" take and switcher, each producer camera with its
// properties) is the same object after an import, successful or failed, in every layout: what the caller
// holds is still there (the sanitizers see any use of a freed one), its values those a new scene reads from
// the file after a successful import and the caller's own after a failed one.
TEST_F(ReaderZynKeepsSceneTest, EveryObjectTheSceneMadeStaysThroughAnImport) {
    const std::vector<HeldObject> rows = HeldObjects();
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        const Bytes whole = WriteBox(layout, KeptPassword);
        const bool encrypted = layout.mode == NSceneWriter::ModeEncrypted;
        const char* password = encrypted ? KeptPassword : "";
        HeldValues read{};
        {
            NZynObjectManager manager;
            NZynScene* fresh = manager.CreateScene();
            ASSERT_EQ(KeepsSceneRead(whole, whole, manager, fresh, password, false), -1);
            read = ValuesOf(fresh);
        }
        for (const FailedRead* failed = nullptr; failed != std::end(FailedReads);
             failed = failed == nullptr ? std::begin(FailedReads) : failed + 1) {
            if (failed != nullptr && failed->fault == Fault::WrongPassword && !encrypted) {
                continue;
            }
            SCOPED_TRACE(std::string(layout.name) + ", " + (failed != nullptr ? failed->name : "whole file"));
            NZynObjectManager manager;
            NZynScene* scene = zyntest::CreateHeldScene(manager, false);
            ChangeHeldValues(scene);
            const HeldValues before = ValuesOf(scene);
            std::vector<const void*> held;
            for (const HeldObject& row : rows) {
                held.push_back(row.get(scene));
            }
            NZynNode* switcherNode = scene->GetCameraSwitcher();
            NZynCameraSwitcher* switcher = scene->GetCameraSwitcherAttribute();
            NZynCamera* perspective = scene->GetGlobalCameraSettings()->GetCameraProducerPerspective();
            const int code = KeepsSceneRead(
                whole, failed != nullptr ? FaultyBytes(whole, failed->fault) : whole, manager, scene,
                failed != nullptr && failed->fault == Fault::WrongPassword ? "not it" : password,
                failed != nullptr && failed->fault == Fault::OtherOptions);
            EXPECT_EQ(code, failed != nullptr ? failed->code : -1);
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].get(scene), held[i]) << rows[i].name;
            }
            // The objects held, used: a freed one is a use after free.
            EXPECT_STREQ(switcherNode->GetNameWithoutPrefix().Buffer(), NZynScene::CameraSwitcherName);
            EXPECT_EQ(switcher->GetAttributeType(), AttributeTypeCameraSwitcher);
            EXPECT_EQ(perspective->GetAttributeType(), AttributeTypeCamera);
            EXPECT_EQ(ValuesOf(scene), failed != nullptr ? before : read);
        }
    }
}

// Every way a read fails, in every layout where it can: the reader's code, and the scene read into equal to
// its untouched twin (nodes, meshes, materials, takes and their information, characters, scene information).
TEST_F(ReaderZynKeepsSceneTest, FailedReadLeavesTheSceneAsItWas) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        const Bytes whole = WriteBox(layout, KeptPassword);
        const bool encrypted = layout.mode == NSceneWriter::ModeEncrypted;
        for (const FailedRead& failed : FailedReads) {
            if (failed.fault == Fault::WrongPassword && !encrypted) {
                continue;
            }
            SCOPED_TRACE(std::string(layout.name) + ", " + failed.name);
            NZynObjectManager manager;
            NZynScene* untouched = zyntest::CreateHeldScene(manager, true);
            NZynScene* scene = zyntest::CreateHeldScene(manager, true);
            const Bytes bytes = FaultyBytes(whole, failed.fault);
            const char* password = failed.fault == Fault::WrongPassword ? "not it"
                                   : encrypted                          ? KeptPassword
                                                                        : "";
            EXPECT_EQ(
                KeepsSceneRead(whole, bytes, manager, scene, password, failed.fault == Fault::OtherOptions),
                failed.code);
            EXPECT_EQ(zyntest::HeldDifferences(untouched, scene), std::vector<std::string>());
        }
    }
}

// A whole file read into a scene with content gives what it gives read into a fresh scene: nothing of the
// old content is left.
TEST_F(ReaderZynKeepsSceneTest, SucceededReadReplacesTheWholeContent) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteBox(layout, KeptPassword);
        const char* password = layout.mode == NSceneWriter::ModeEncrypted ? KeptPassword : "";
        NZynObjectManager manager;
        NZynScene* fresh = manager.CreateScene();
        ASSERT_EQ(KeepsSceneRead(whole, whole, manager, fresh, password, false), -1);
        NZynScene* scene = zyntest::CreateHeldScene(manager, true);
        ASSERT_EQ(KeepsSceneRead(whole, whole, manager, scene, password, false), -1);
        EXPECT_EQ(zyntest::HeldDifferences(fresh, scene), std::vector<std::string>());
        NZynNode* root = scene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i) {
            EXPECT_STRNE(root->GetChild(i)->GetNameWithoutPrefix().Buffer(), zyntest::HeldNodeName);
        }
        EXPECT_EQ(scene->GetCharacterCount(), 0);
    }
}

// A small scene file is read from the disk once for an import, in every layout: the reader moves between its
// header, sections and footers in memory. (Read block by block, one import of a 7 KB file made 16 read calls
// and 20 seeks.)
TEST_F(ReaderZynKeepsSceneTest, ASmallFileIsReadFromTheDiskOnceForAnImport) {
    for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteBox(layout, KeptPassword);
        ASSERT_LT(whole.size(), 64u * 1024);
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynImporter* importer = manager.CreateImporter();
        importer->SetPassword(layout.mode == NSceneWriter::ModeEncrypted ? KeptPassword : "");
        // What telling the count costs itself.
        const int64_t first = zyntest::ReadCallsSoFar();
        const int64_t counting = zyntest::ReadCallsSoFar() - first;
        const int64_t before = zyntest::ReadCallsSoFar();
        EXPECT_TRUE(importer->Initialize(folder.File("box.zyn").c_str()));
        EXPECT_TRUE(importer->Import(scene, nullptr)) << importer->GetLastErrorString();
        const int64_t after = zyntest::ReadCallsSoFar();
        manager.DestroyImporter(importer);
        ASSERT_NE(scene->GetRootNode()->FindChild(zyntest::BoxNodeName, true, false), nullptr);
        if (before >= 0) {
            // One read of the whole file and one that finds its end.
            EXPECT_LE(after - before - counting, 2);
        }
    }
}

namespace {

// The public getters that answer an object of this SDK (a pointer to an N... class), as the class's header
// declares them: "NZynScene::GetRootNode", ...
std::set<std::string> ObjectGetters(const char* header, const char* className) {
    std::ifstream in(std::string(ZYN_TEST_DATA_DIR) + "/../../src/" + header);
    const std::regex getter(R"(^\s+(?:virtual\s+)?N\w+\s*\*\s*(Get\w+)\()");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::smatch found;
        if (std::regex_search(line, found, getter)) {
            names.insert(std::string(className) + "::" + found[1].str());
        }
    }
    return names;
}

} // namespace

// Every getter of the scene and of its camera settings that answers an object is either one whose answer an
// import keeps (a row of the held-objects table above) or one whose answer an import replaces (the objects
// docs/errors.md lists as replaced), read from the headers: a getter added later fails this test until it is
// placed in one or the other. The object manager is the caller's, not the scene's.
TEST_F(ReaderZynKeepsSceneTest, EveryObjectGetterOfTheSceneIsHeldOrReplaced) {
    const std::set<std::string> held = {
        "NZynScene::GetRootNode",
        "NZynScene::GetSceneRegistry",
        "NZynScene::GetLightSettings",
        "NZynScene::GetGlobalTimeSettings",
        "NZynScene::GetGlobalCameraSettings",
        "NZynScene::GetCameraSwitcher",
        "NZynScene::GetCameraSwitcherAttribute",
        "NZynGlobalCameraSettings::GetProducerCamera",
        "NZynGlobalCameraSettings::GetCameraProducerPerspective",
        "NZynGlobalCameraSettings::GetCameraProducerTop",
        "NZynGlobalCameraSettings::GetCameraProducerBottom",
        "NZynGlobalCameraSettings::GetCameraProducerFront",
        "NZynGlobalCameraSettings::GetCameraProducerBack",
        "NZynGlobalCameraSettings::GetCameraProducerRight",
        "NZynGlobalCameraSettings::GetCameraProducerLeft",
    };
    const std::set<std::string> replaced = {
        "NZynScene::GetSceneInfo",     "NZynScene::GetTakeInfo",  "NZynScene::GetMarkerSet",
        "NZynScene::GetActor",         "NZynScene::GetCharacter", "NZynScene::GetControlSetPlug",
        "NZynScene::GetCharacterPose", "NZynScene::GetPose",      "NZynScene::GetGenericNode",
    };
    const std::string callersOwn = "NZynScene::GetObjectManager";
    std::set<std::string> declared = ObjectGetters("scene/scene.h", "NZynScene");
    const std::set<std::string> settings =
        ObjectGetters("scene/globalcamerasettings.h", "NZynGlobalCameraSettings");
    declared.insert(settings.begin(), settings.end());
    ASSERT_TRUE(declared.contains("NZynScene::GetCameraSwitcher")) << "the headers were not read";
    std::vector<std::string> unplaced;
    for (const std::string& name : declared) {
        if (!held.contains(name) && !replaced.contains(name) && name != callersOwn) {
            unplaced.push_back(name);
        }
    }
    EXPECT_EQ(unplaced, std::vector<std::string>{});
    // Each getter placed is still declared: the lists follow the headers.
    for (const std::string& name : held) {
        EXPECT_TRUE(declared.contains(name)) << name << " is no longer declared";
    }
}
