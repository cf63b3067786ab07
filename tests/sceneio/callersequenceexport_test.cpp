// Caller sequences over the front ends that end in an export: a file imported and then exported to its own
// path, on either road a write puts a file in place by (a rename, or in place where the target has a second
// hard link in a folder only its owner writes), and a scene exported with each exporter option off, then
// read back whole with nothing told. Each sequence is what a caller does with the public entries alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/heldscene.h"
#include "foundation/nstring.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// The writer rows of the scene formats a caller exports to: version 6 and 5, binary and text.
struct SceneRow {
    const char* what;
    int row;
};
constexpr SceneRow SceneRows[] = {
    {"version 6 binary", 0}, {"version 6 text", 1}, {"version 5 binary", 3}, {"version 5 text", 4}};

// The names of the root's children, in order.
std::vector<std::string> ChildNames(NZynScene* scene) {
    std::vector<std::string> names;
    NZynNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        names.emplace_back(root->GetChild(i)->GetNameWithoutPrefix().Buffer());
    }
    return names;
}

// Exports the scene to the path through a new exporter of the manager with its own default options, or with
// the options given; the exporter's error text when it fails.
bool ExportTo(NZynObjectManager& manager, NZynScene* scene, const std::string& path, int row,
              std::string& error, NStreamOptions* given = nullptr) {
    NZynExporter* exporter = manager.CreateExporter();
    if (!exporter->Initialize(path.c_str())) {
        error = exporter->GetLastErrorString();
        return false;
    }
    exporter->SetFileFormat(row);
    NStreamOptions* options = given != nullptr ? given : exporter->GetStreamOptions();
    const bool written = exporter->Export(scene, options);
    if (given == nullptr) {
        NIOBase::DestroyStreamOptions(options);
    }
    if (!written) {
        error = exporter->GetLastErrorString();
    }
    return written;
}

// Imports the path into a new scene of a new manager; the root's children, the importer's status text and
// error text.
struct ReadBack {
    bool read = false;
    std::vector<std::string> children;
    std::string status;
    std::string error;
};
ReadBack ImportWhole(const std::string& path) {
    ReadBack back;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    back.read = importer->Initialize(path.c_str()) && importer->Import(scene, nullptr);
    NString status;
    importer->GetStatusText(status);
    back.status = status.Buffer();
    back.error = importer->GetLastErrorString();
    back.children = ChildNames(scene);
    return back;
}

// A file imported, then the same scene exported to the same path by the same manager (the importer still
// alive, as a caller keeps it): the export puts the file in place, on the rename road and in place, never
// refused for a lock of the program's own import, and the file reads back as the scene.
TEST(CallerSequenceExportTest, ImportThenExportToTheSamePathOnBothRoads) {
    StartIoLayer();
    for (const SceneRow& format : SceneRows) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(format.what) + (inPlace ? ", in place" : ", by a rename"));
            TempFolder folder;
            const std::string path = folder.File("scene.zyn");
            {
                NZynObjectManager writer;
                NZynScene* scene = CreateHeldScene(writer, false);
                std::string error;
                ASSERT_TRUE(ExportTo(writer, scene, path, format.row, error)) << error;
            }
            // A second hard link in a folder only its owner writes: the write keeps it by writing in place.
            const std::string link = folder.File("link.zyn");
            if (inPlace) {
                ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            }
            NZynObjectManager manager;
            NZynScene* scene = manager.CreateScene();
            NZynImporter* importer = manager.CreateImporter();
            ASSERT_TRUE(importer->Initialize(path.c_str()));
            ASSERT_TRUE(importer->Import(scene, nullptr)) << importer->GetLastErrorString();
            ASSERT_EQ(ChildNames(scene), std::vector<std::string>{HeldNodeName});
            scene->GetRootNode()->AddChild(manager.CreateNode("Added"));

            std::string error;
            EXPECT_TRUE(ExportTo(manager, scene, path, format.row, error)) << error;

            const ReadBack back = ImportWhole(path);
            EXPECT_TRUE(back.read) << back.error;
            std::vector<std::string> children = back.children;
            std::sort(children.begin(), children.end());
            EXPECT_EQ(children, (std::vector<std::string>{"Added", HeldNodeName}));
            if (inPlace) {
                EXPECT_EQ(ReadAll(link), ReadAll(path)) << "the hard link was split";
            }
        }
    }
}

// Each exporter option of the scene formats turned off alone: the file written reads back whole, with no
// notice (nothing said cut or missing), in each layout and encoding. Awaiting its mend: a text file written
// with the global settings off reads as cut ("The file ends before the blocks it always holds ...").
TEST(CallerSequenceExportTest, EachExporterOptionOffReadsBackWithoutANotice) {
    StartIoLayer();
    const struct {
        const char* what;
        int flag;
    } flags[] = {
        {"geometry", NStreamOptionsZyn::GeometryFlag},
        {"materials", NStreamOptionsZyn::MaterialsFlag},
        {"textures", NStreamOptionsZyn::TexturesFlag},
        {"videos", NStreamOptionsZyn::VideosFlag},
        {"deformers", NStreamOptionsZyn::DeformersFlag},
        {"shapes", NStreamOptionsZyn::ShapesFlag},
        {"gobos", NStreamOptionsZyn::GobosFlag},
        {"animation", NStreamOptionsZyn::AnimationFlag},
        {"characters", NStreamOptionsZyn::CharactersFlag},
        {"global settings", NStreamOptionsZyn::GlobalSettingsFlag},
        {"older pivots", NStreamOptionsZyn::OlderPivotsFlag},
    };
    for (const SceneRow& format : SceneRows) {
        for (const auto& flag : flags) {
            SCOPED_TRACE(std::string(format.what) + ", " + flag.what + " off");
            TempFolder folder;
            const std::string path = folder.File("scene.zyn");
            NZynObjectManager manager;
            NZynScene* scene = CreateHeldScene(manager, true);
            NZynExporter* exporter = manager.CreateExporter();
            ASSERT_TRUE(exporter->Initialize(path.c_str()));
            exporter->SetFileFormat(format.row);
            NStreamOptions* options = exporter->GetStreamOptions();
            auto* sceneOptions = dynamic_cast<NStreamOptionsZyn*>(options);
            ASSERT_NE(sceneOptions, nullptr);
            sceneOptions->SetFlag(flag.flag, false);
            const bool written = exporter->Export(scene, options);
            NIOBase::DestroyStreamOptions(options);
            ASSERT_TRUE(written) << exporter->GetLastErrorString();

            const ReadBack back = ImportWhole(path);
            EXPECT_TRUE(back.read) << back.error;
            EXPECT_EQ(back.status, "");
            if (flag.flag != NStreamOptionsZyn::GeometryFlag) {
                EXPECT_EQ(back.children, std::vector<std::string>{HeldNodeName});
            }
        }
    }
}

} // namespace
