// A mesh with several materials and no material mapping, written through every writer that takes meshes
// with materials and read back through the front ends: the scene formats keep the whole list with the last
// material on the whole mesh; OBJ and 3DS, which keep no material that no face uses, give the whole mesh the
// last one and say so in the status text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/programtempfolder.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

struct FormatCase {
    const char* what;
    int writer;
    int reader;
    const char* file;
    // The file holds a material that no polygon uses.
    bool keepsUnused;
};

const FormatCase FormatCases[] = {
    {"version 6, binary", 0, 1, "v6binary.zyn", true},
    {"version 6, ASCII", 1, 0, "v6ascii.zyn", true},
    {"version 5, binary", 3, 1, "v5binary.zyn", true},
    {"version 5, ASCII", 4, 0, "v5ascii.zyn", true},
    {"3DS", 17, 15, "painted.3ds", false},
    {"OBJ", 18, 16, "painted.obj", false},
};

const char* const MaterialNames[] = {"Red", "Green", "Blue"};

// The name of the mesh's material at the index of layer 0, "(none)" when there is none.
std::string MaterialName(NZynMesh* mesh, int index) {
    NZynMaterial* material =
        index >= 0 && index < mesh->GetMaterialCount(0) ? mesh->GetMaterial(index, 0) : nullptr;
    return material != nullptr ? material->GetNameWithoutPrefix().Buffer() : "(none)";
}

class UnmappedMaterialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = zyn::zyntest::ProgramTempFolder() / ("unmapped." + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Two quads named "Painted" with the materials added one after the other, nothing mapping them.
    NZynScene* BuildScene(NZynObjectManager& manager, int materials) {
        NZynScene* scene = manager.CreateScene();
        NZynNode* node = manager.CreateNode("Painted");
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(6);
        for (int i = 0; i < 6; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i / 2, i % 2, 0.0, 1.0);
        }
        for (const auto& quad : {std::vector<int>{0, 2, 3, 1}, std::vector<int>{2, 4, 5, 3}}) {
            mesh->BeginPolygon();
            for (int corner : quad) {
                mesh->AddPolygon(corner);
            }
            mesh->EndPolygon();
        }
        for (int m = 0; m < materials; ++m) {
            NZynMaterial* material = manager.CreateMaterial(MaterialNames[m]);
            material->SetDefaultDiffuse(NZynColor(m == 0, m == 1, m == 2, 1.0));
            EXPECT_GE(mesh->AddMaterial(material), 0);
        }
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        return scene;
    }

    // Writes the scene through the case's writer, reads it back through its reader and checks the mesh.
    void RoundTrip(const FormatCase& c, int count) {
        const fs::path path = folder / c.file;
        const std::string last = MaterialNames[count - 1];
        std::string status;
        {
            NZynObjectManager manager;
            NZynScene* scene = BuildScene(manager, count);
            NZynExporter* exporter = manager.CreateExporter();
            exporter->SetFileFormat(c.writer);
            ASSERT_TRUE(exporter->Initialize(path.c_str()));
            std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(nullptr,
                                                                               NIOBase::DestroyStreamOptions);
            if (c.writer > 4) {
                options.reset(exporter->GetStreamOptions());
            }
            ASSERT_TRUE(exporter->Export(scene, options.get())) << exporter->GetLastErrorString();
            NString text;
            exporter->GetStatusText(text);
            status = text.Buffer();
            manager.DestroyExporter(exporter);
        }
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(c.reader);
        ASSERT_TRUE(importer->Initialize(path.c_str()));
        // The scene reader fills its own options; the side readers take theirs.
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(nullptr,
                                                                           NIOBase::DestroyStreamOptions);
        if (c.reader > 2) {
            options.reset(importer->GetImportOptions(true));
            ASSERT_NE(options, nullptr);
        }
        ASSERT_TRUE(importer->Import(scene, options.get())) << importer->GetLastErrorString();
        manager.DestroyImporter(importer);
        NZynNode* node = scene->GetRootNode()->FindChild("Painted", true, false);
        ASSERT_NE(node, nullptr);
        auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), c.writer == 17 ? 4 : 2);
        NZynLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
        ASSERT_NE(element, nullptr);
        const NBlockArray<int>& indices = element->GetIndexArray();
        ASSERT_GT(indices.GetCount(), 0);
        const std::string note = "Mesh \"Painted\" has " + std::to_string(count) +
                                 " materials without a mapping: the whole mesh takes the last, \"" + last +
                                 "\"; left out: \"Red\"" + (count == 3 ? ", \"Green\"" : "") + ".\n";
        if (c.keepsUnused) {
            // Every material in its order; the whole geometry on the last.
            ASSERT_EQ(mesh->GetMaterialCount(0), count);
            for (int m = 0; m < count; ++m) {
                EXPECT_EQ(MaterialName(mesh, m), MaterialNames[m]);
            }
            EXPECT_EQ(mesh->GetMaterialMappingMode(), MeshMappingAllSame);
            EXPECT_EQ(MaterialName(mesh, indices[0]), last);
            EXPECT_EQ(status.find("without a mapping"), std::string::npos) << status;
        } else {
            ASSERT_EQ(mesh->GetMaterialCount(0), 1);
            EXPECT_EQ(MaterialName(mesh, 0), last);
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                EXPECT_EQ(MaterialName(mesh, indices[p]), last) << "polygon " << p;
            }
            EXPECT_NE(status.find(note), std::string::npos) << status;
        }
    }

    fs::path folder;
};

TEST_F(UnmappedMaterialsTest, EveryWriterKeepsTheListOrGivesTheWholeMeshTheLastAndSaysSo) {
    for (int count : {2, 3}) {
        for (const FormatCase& c : FormatCases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " materials");
            RoundTrip(c, count);
        }
    }
}

} // namespace
