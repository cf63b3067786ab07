// What a caller does through the front ends, step after step, and what it may count on between the steps:
// a table of caller sequences, each run over the scene-file layouts and the import roads it applies to. A
// row holds its name, the layouts and roads it runs on and its steps; a new sequence is one more row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "common/heldscene.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scenefilelayouts.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

constexpr const char* FilePassword = "sesame";
// The node the written file holds under its root.
constexpr const char* FileNodeName = zyntest::BoxNodeName;

// The importer's import of the file into the scene, the password given to the importer.
bool ImportFile(NZynObjectManager& manager, NZynScene* scene, const std::string& path, const char* password) {
    NZynImporter* importer = manager.CreateImporter();
    importer->Initialize(path.c_str());
    importer->SetPassword(password);
    return importer->Import(scene, nullptr);
}

// The store road: a reader of the caller's opens the file; the front end reads the options from its store
// and the scene from it with those options (or, when otherOptions, with options of another class).
bool ImportStore(NZynObjectManager& manager, NZynScene* scene, const Bytes& bytes, const char* password,
                 bool otherOptions) {
    NReaderZyn opener(&manager, nullptr);
    if (!opener.FileOpenMemory(bytes.data(), bytes.size())) {
        return false;
    }
    NZynImporter* importer = manager.CreateImporter();
    NStreamOptions* options = importer->GetStoreImportOptions(opener.GetStore());
    if (options == nullptr) {
        return false;
    }
    static_cast<NStreamOptionsZyn*>(options)->SetPassword(password);
    std::unique_ptr<NStreamOptions> other(otherOptions ? NStreamOptionsObj::Create() : nullptr);
    const bool done =
        importer->ImportFromStore(scene, otherOptions ? other.get() : options, opener.GetStore());
    NIOBase::DestroyStreamOptions(options);
    return done;
}

// The road a scene import takes: the importer opens the file by its name, or a caller's reader opens it
// and the importer reads the scene from that reader's store.
enum class Road { File, Store };

// What one row is given: the layout, a folder of its own, the whole scene file written in the layout (with
// the password when encrypted), the same file cut in the middle of its objects, and the road.
struct SequenceContext {
    const zyntest::SceneFileLayout& layout;
    TempFolder& folder;
    std::string wholePath;
    std::string cutPath;
    Bytes whole;
    Road road;

    bool Encrypted() const { return layout.mode == NSceneWriter::ModeEncrypted; }
    const char* Password() const { return Encrypted() ? FilePassword : ""; }
    const char* RoadName() const { return road == Road::File ? "file road" : "store road"; }

    // An import of the whole file on the road, with the layout's password.
    bool ImportWhole(NZynObjectManager& manager, NZynScene* scene) const {
        return road == Road::File ? ImportFile(manager, scene, wholePath, Password())
                                  : ImportStore(manager, scene, whole, Password(), false);
    }
    // An import that fails on the road: of the cut file by name, or from the store with options of another
    // class.
    bool ImportFailing(NZynObjectManager& manager, NZynScene* scene) const {
        return road == Road::File ? ImportFile(manager, scene, cutPath, Password())
                                  : ImportStore(manager, scene, whole, Password(), true);
    }
};

// Which layouts a row runs in.
enum class Layouts { Every, Encrypted };
// Which roads a row runs on: both, or the importer opening the file by name alone.
enum class Roads { Both, File };

struct CallerSequence {
    const char* name;
    Layouts layouts;
    Roads roads;
    std::function<void(SequenceContext&)> run;
};

// The objects of a scene a caller may hold across a call, taken before it.
struct HeldObjects {
    explicit HeldObjects(NZynScene* scene)
        : root(scene->GetRootNode()), registry(scene->GetSceneRegistry()),
          time(scene->GetGlobalTimeSettings()), camera(scene->GetGlobalCameraSettings()),
          light(scene->GetLightSettings()) {}

    // Each is still the scene's, and the held root answers as the scene's root does (a freed root would
    // be read here).
    void ExpectStillThe(NZynScene* scene, const char* after) const {
        ExpectSettingsStillThe(scene, after);
        SCOPED_TRACE(after);
        EXPECT_EQ(scene->GetRootNode(), root);
        EXPECT_EQ(scene->GetSceneRegistry(), registry);
        EXPECT_EQ(registry->GetRootNode(), root);
        EXPECT_EQ(ChildNames(root), ChildNames(scene->GetRootNode()));
    }

    // The file's node hangs under the held root alone and belongs to the held registry, as do its mesh and
    // every node the registry lists.
    void ExpectFileNodeHeld(const char* after) const {
        SCOPED_TRACE(after);
        ASSERT_EQ(ChildNames(root), std::vector<std::string>{FileNodeName});
        NZynNode* box = root->GetChild(0);
        EXPECT_EQ(box->GetParent(), root);
        EXPECT_EQ(box->GetSceneRegistry(), registry);
        EXPECT_TRUE(registry->ContainsNode(box));
        EXPECT_TRUE(registry->ContainsNode(root));
        for (int i = 0; i < registry->GetNodeCount(); ++i) {
            EXPECT_EQ(registry->GetNode(i)->GetSceneRegistry(), registry) << i;
        }
        auto* mesh = dynamic_cast<NZynMesh*>(box->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetSceneRegistry(), registry);
    }

    // The settings objects are still the scene's and answer (freed ones would be read here).
    void ExpectSettingsStillThe(NZynScene* scene, const char* after) const {
        SCOPED_TRACE(after);
        EXPECT_EQ(scene->GetGlobalTimeSettings(), time);
        EXPECT_EQ(scene->GetGlobalCameraSettings(), camera);
        EXPECT_EQ(scene->GetLightSettings(), light);
        EXPECT_NE(camera->GetProducerCamera(0), nullptr);
        EXPECT_EQ(time->GetTimeMarkerCount(), scene->GetGlobalTimeSettings()->GetTimeMarkerCount());
        EXPECT_EQ(light->GetShadowPlaneCount(), scene->GetLightSettings()->GetShadowPlaneCount());
    }

    // Settings values the files of the table never hold: a time marker and a shadow plane.
    static void MarkSettings(NZynScene* scene) {
        NZynTimeMarker marker;
        marker.name = "Held marker";
        scene->GetGlobalTimeSettings()->AddTimeMarker(marker);
        scene->GetLightSettings()->AddShadowPlane(NZynShadowPlane());
    }

    static std::vector<std::string> ChildNames(NZynNode* node) {
        std::vector<std::string> names;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            names.emplace_back(node->GetChild(i)->GetNameWithoutPrefix().Buffer());
        }
        return names;
    }

    NZynNode* root;
    NZynSceneRegistry* registry;
    NZynGlobalTimeSettings* time;
    NZynGlobalCameraSettings* camera;
    NZynSceneLightSettings* light;
};

// One call of a caller that sets up an import with options: the options taken from the importer, a
// password or option given to the importer or to the options, the take list asked.
enum class Call {
    TakeOptions,
    ImporterPassword,
    OptionsPassword,
    ImporterGlobalSettingsOff,
    OptionsGlobalSettingsOff,
    AskTakeList
};

struct CallStep {
    Call call;
    // The password given: the right one or not.
    bool right = true;
};

// An order of calls before Import(scene, options), and whether the file is read (else code 9) and with its
// global settings (its ambient light).
struct CallOrder {
    const char* name;
    std::vector<CallStep> steps;
    bool read;
    bool globalSettings;
};

// The importer's option byte for the scene's global settings.
constexpr int GlobalSettingsOption = NStreamOptionsZyn::GlobalSettingsFlag - 1;

const std::vector<CallOrder> CallOrders = {
    {"password, options", {{Call::ImporterPassword}, {Call::TakeOptions}}, true, true},
    {"options, password", {{Call::TakeOptions}, {Call::ImporterPassword}}, true, true},
    {"options, password, take list",
     {{Call::TakeOptions}, {Call::ImporterPassword}, {Call::AskTakeList}},
     true,
     true},
    {"wrong password, options, right password",
     {{Call::ImporterPassword, false}, {Call::TakeOptions}, {Call::ImporterPassword}},
     true,
     true},
    {"right password, options, wrong password",
     {{Call::ImporterPassword}, {Call::TakeOptions}, {Call::ImporterPassword, false}},
     false,
     true},
    {"options, password on the options", {{Call::TakeOptions}, {Call::OptionsPassword}}, true, true},
    {"options, wrong password on the options, right password",
     {{Call::TakeOptions}, {Call::OptionsPassword, false}, {Call::ImporterPassword}},
     true,
     true},
    {"options, password, option off",
     {{Call::TakeOptions}, {Call::ImporterPassword}, {Call::ImporterGlobalSettingsOff}},
     true,
     false},
    {"option off, password, options",
     {{Call::ImporterGlobalSettingsOff}, {Call::ImporterPassword}, {Call::TakeOptions}},
     true,
     true},
    {"options, option off, take list, password",
     {{Call::TakeOptions}, {Call::ImporterGlobalSettingsOff}, {Call::AskTakeList}, {Call::ImporterPassword}},
     true,
     false},
    {"options, option off on the options, password",
     {{Call::TakeOptions}, {Call::OptionsGlobalSettingsOff}, {Call::ImporterPassword}},
     true,
     false},
};

// The ambient light of the file's global settings, which a new scene does not have.
constexpr double FileAmbient = 0.25;

// The file with its ambient light, written in the layout (encrypted with the file's password).
std::string WriteMarkedScene(const SequenceContext& context) {
    const std::string path = context.folder.File("marked.zyn");
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    scene->GetRootNode()->AddChild(manager.CreateNode(FileNodeName));
    scene->GetLightSettings()->SetAmbientColor(NZynColor(FileAmbient, FileAmbient, FileAmbient, 1.0));
    EXPECT_TRUE(WriteInLayout(manager, scene, context.layout, path, FilePassword));
    return path;
}

const CallerSequence CallerSequences[] = {
    {"the password and options given last to the importer are those of the import, in every order of the "
     "calls",
     Layouts::Every, Roads::File,
     [](SequenceContext& context) {
         const std::string path = WriteMarkedScene(context);
         for (const CallOrder& order : CallOrders) {
             SCOPED_TRACE(order.name);
             NZynObjectManager manager;
             NZynScene* scene = manager.CreateScene();
             NZynImporter* importer = manager.CreateImporter();
             ASSERT_TRUE(importer->Initialize(path.c_str()));
             NStreamOptions* options = nullptr;
             for (const CallStep& step : order.steps) {
                 const char* password = step.right ? context.Password() : "not it";
                 switch (step.call) {
                 case Call::TakeOptions:
                     options = importer->GetImportOptions(false);
                     ASSERT_NE(options, nullptr) << importer->GetLastErrorString();
                     break;
                 case Call::ImporterPassword:
                     importer->SetPassword(password);
                     break;
                 case Call::OptionsPassword:
                     static_cast<NStreamOptionsZyn*>(options)->SetPassword(password);
                     break;
                 case Call::ImporterGlobalSettingsOff:
                     importer->SetOption(GlobalSettingsOption, false);
                     break;
                 case Call::OptionsGlobalSettingsOff:
                     static_cast<NStreamOptionsZyn*>(options)->SetFlag(NStreamOptionsZyn::GlobalSettingsFlag,
                                                                       false);
                     break;
                 case Call::AskTakeList:
                     importer->GetTakeCount();
                     break;
                 }
             }
             // A wrong password is only wrong for an encrypted file.
             const bool read = order.read || !context.Encrypted();
             EXPECT_EQ(importer->Import(scene, options), read) << importer->GetLastErrorString();
             if (read) {
                 EXPECT_EQ(HeldObjects::ChildNames(scene->GetRootNode()),
                           std::vector<std::string>{FileNodeName});
                 EXPECT_EQ(scene->GetLightSettings()->GetAmbientColor()[0] == FileAmbient,
                           order.globalSettings);
             } else {
                 EXPECT_EQ(importer->GetLastErrorID(), NZynImporter::ErrorPassword);
             }
             NIOBase::DestroyStreamOptions(options);
         }
     }},
    {"light, time and camera settings kept across a failed and a successful import", Layouts::Every,
     Roads::Both,
     [](SequenceContext& context) {
         NZynObjectManager manager;
         NZynScene* scene = zyntest::CreateHeldScene(manager, false);
         HeldObjects::MarkSettings(scene);
         const HeldObjects held(scene);
         EXPECT_FALSE(context.ImportFailing(manager, scene));
         held.ExpectSettingsStillThe(scene, "the failed import");
         EXPECT_EQ(held.time->GetTimeMarkerCount(), 1);
         EXPECT_EQ(held.light->GetShadowPlaneCount(), 1);
         ASSERT_TRUE(context.ImportWhole(manager, scene));
         held.ExpectSettingsStillThe(scene, "the successful import");
         // The file's values replace the held ones.
         EXPECT_EQ(held.time->GetTimeMarkerCount(), 0);
         EXPECT_EQ(held.light->GetShadowPlaneCount(), 0);
     }},
    {"root, settings and registry kept across a failed and a successful import", Layouts::Every, Roads::Both,
     [](SequenceContext& context) {
         NZynObjectManager manager;
         NZynScene* scene = zyntest::CreateHeldScene(manager, false);
         const HeldObjects held(scene);
         EXPECT_FALSE(context.ImportFailing(manager, scene));
         held.ExpectStillThe(scene, "the failed import");
         EXPECT_EQ(HeldObjects::ChildNames(held.root), std::vector<std::string>{zyntest::HeldNodeName});
         ASSERT_TRUE(context.ImportWhole(manager, scene));
         held.ExpectStillThe(scene, "the successful import");
         held.ExpectFileNodeHeld("the successful import");
         // A second read into the same scene keeps them too.
         ASSERT_TRUE(context.ImportWhole(manager, scene));
         held.ExpectStillThe(scene, "a second successful import");
         held.ExpectFileNodeHeld("a second successful import");
     }},
    {"the password given to the importer reads the file", Layouts::Encrypted, Roads::File,
     [](SequenceContext& context) {
         NZynObjectManager manager;
         NZynScene* scene = manager.CreateScene();
         EXPECT_TRUE(ImportFile(manager, scene, context.wholePath, FilePassword));
         EXPECT_EQ(HeldObjects::ChildNames(scene->GetRootNode()), std::vector<std::string>{FileNodeName});
     }},
    {"the password given to the importer reads the file after the take list was asked", Layouts::Encrypted,
     Roads::File,
     [](SequenceContext& context) {
         NZynObjectManager manager;
         NZynScene* scene = manager.CreateScene();
         NZynImporter* importer = manager.CreateImporter();
         importer->Initialize(context.wholePath.c_str());
         importer->SetPassword(FilePassword);
         importer->GetTakeCount();
         EXPECT_TRUE(importer->Import(scene, nullptr)) << importer->GetLastErrorString();
         EXPECT_EQ(HeldObjects::ChildNames(scene->GetRootNode()), std::vector<std::string>{FileNodeName});
     }},
    {"the password given to the importer before the take list was asked and the options taken",
     Layouts::Encrypted, Roads::File,
     [](SequenceContext& context) {
         NZynObjectManager manager;
         NZynScene* scene = manager.CreateScene();
         NZynImporter* importer = manager.CreateImporter();
         importer->Initialize(context.wholePath.c_str());
         importer->SetPassword(FilePassword);
         importer->GetTakeCount();
         NStreamOptions* options = importer->GetImportOptions(false);
         ASSERT_NE(options, nullptr);
         EXPECT_TRUE(importer->Import(scene, options)) << importer->GetLastErrorString();
         NIOBase::DestroyStreamOptions(options);
     }},
    {"a wrong password given to the importer is code 9, with and without the take list asked",
     Layouts::Encrypted, Roads::File,
     [](SequenceContext& context) {
         for (bool takeListFirst : {false, true}) {
             SCOPED_TRACE(takeListFirst ? "take list asked first" : "take list not asked");
             NZynObjectManager manager;
             NZynScene* scene = zyntest::CreateHeldScene(manager, false);
             const HeldObjects held(scene);
             NZynImporter* importer = manager.CreateImporter();
             importer->Initialize(context.wholePath.c_str());
             importer->SetPassword("not it");
             if (takeListFirst) {
                 importer->GetTakeCount();
             }
             EXPECT_FALSE(importer->Import(scene, nullptr));
             EXPECT_EQ(importer->GetLastErrorID(), NZynImporter::ErrorPassword);
             held.ExpectStillThe(scene, "the refused import");
             EXPECT_EQ(HeldObjects::ChildNames(held.root), std::vector<std::string>{zyntest::HeldNodeName});
         }
     }},
};

class CallerSequenceTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    // Every row of the table in every layout and on every road it applies to.
    void RunRows() {
        int files = 0;
        for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
            const std::string wholePath = folder.File("whole" + std::to_string(++files) + ".zyn");
            ASSERT_TRUE(zyntest::WriteBoxInLayout(layout, wholePath, FilePassword));
            const Bytes whole = ReadAll(wholePath);
            const std::string cutPath = folder.File("cut" + std::to_string(files) + ".zyn");
            WriteAll(cutPath,
                     Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
            for (Road road : {Road::File, Road::Store}) {
                SequenceContext context{layout, folder, wholePath, cutPath, whole, road};
                for (const CallerSequence& sequence : CallerSequences) {
                    if ((sequence.layouts == Layouts::Encrypted && !context.Encrypted()) ||
                        (sequence.roads == Roads::File && road != Road::File)) {
                        continue;
                    }
                    SCOPED_TRACE(std::string(layout.name) + ", " + context.RoadName() + ": " + sequence.name);
                    sequence.run(context);
                }
            }
        }
    }

    TempFolder folder;
};

} // namespace

// Every row of the table in every layout and on every road it applies to.
TEST_F(CallerSequenceTest, EveryRowInEveryLayout) {
    RunRows();
}
