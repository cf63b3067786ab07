// Tests of the names a 3DS file is written with: node and material names shortened to the file's fields
// stay distinct from every other name written, and the status text tells each shortened name.
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "formats/geometry/threedsnames.h"
#include "formats/geometry/threedswriter.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

#include "common/programtempfolder.h"

#include <gtest/gtest.h>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zyn;

namespace {

struct NamesFileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using NamesLoadedFile = std::unique_ptr<Lib3dsFile, NamesFileDeleter>;

class Names3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = (zyn::zyntest::ProgramTempFolder() / "threedsnames").string();
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        path = folder + "/names.3ds";
        scene = manager.CreateScene();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A strip of the given number of quads: twice as many triangles in the file.
    NZynMesh* Strip(int quads) {
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(2 * (quads + 1));
        NZynVector4* p = mesh->GetControlPoints();
        for (int i = 0; i <= quads; ++i) {
            p[2 * i] = NZynVector4(i, 0, 0, 1);
            p[2 * i + 1] = NZynVector4(i, 1, 0, 1);
        }
        for (int i = 0; i < quads; ++i) {
            mesh->BeginPolygon();
            for (int corner : {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}) {
                mesh->AddPolygon(corner);
            }
            mesh->EndPolygon();
        }
        return mesh;
    }

    NZynNode* AddNode(const std::string& name, int quads) {
        NZynNode* node = manager.CreateNode(("Model::" + name).c_str());
        node->SetNodeAttribute(Strip(quads));
        EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
        return node;
    }

    bool Export() {
        NWriter3ds writer(&manager);
        if (!writer.Open(path.c_str())) {
            return false;
        }
        const bool written = writer.Write(scene, nullptr);
        writer.Close();
        writer.GetStatusText(status);
        return written;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::string folder;
    std::string path;
    NString status;
};

// The pairs (own name, written name) the status text tells, in its lines "Kind "own" is written as
// "written"". A line that starts so and does not end so fails the test.
std::map<std::string, std::string> ToldPairs(const std::string& text, const std::string& kind) {
    std::map<std::string, std::string> pairs;
    const std::string head = kind + " \"";
    const std::string middle = "\" is written as \"";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const std::size_t ownBegin = at + head.size();
        const std::size_t ownEnd = text.find(middle, ownBegin);
        const std::size_t writtenBegin = ownEnd == std::string::npos ? ownEnd : ownEnd + middle.size();
        const std::size_t writtenEnd = text.find('"', writtenBegin);
        if (writtenEnd == std::string::npos || text.find('\n', ownBegin) < writtenEnd) {
            ADD_FAILURE() << "a " << kind << " line the status text does not finish: " << text.substr(at);
            break;
        }
        pairs[text.substr(ownBegin, ownEnd - ownBegin)] =
            text.substr(writtenBegin, writtenEnd - writtenBegin);
    }
    return pairs;
}

// Nodes object1 .. object13, which the seven-byte cut shortens onto one another, and long names that shorten
// onto them, met first. Read back with lib3ds: every node is a mesh of its own name with its own faces, and
// no name written shortened is the name another node has; the status text names each pair.
TEST_F(Names3dsTest, ShortenedNodeNamesNeverBecomeAnotherNodesName) {
    const std::vector<std::string> names = {"object1_long", "object12_long", "object1x", "object1",
                                            "object2",      "object3",       "object4",  "object5",
                                            "object6",      "object7",       "object8",  "object9",
                                            "object10",     "object11",      "object12", "object13"};
    std::map<std::string, unsigned> faces;
    unsigned quads = 1;
    for (const std::string& name : names) {
        AddNode(name, static_cast<int>(quads));
        faces[name] = 2 * quads++;
    }
    ASSERT_TRUE(Export()) << status.Buffer();
    const std::map<std::string, std::string> told = ToldPairs(status.Buffer(), "Node");
    NamesLoadedFile file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    std::map<std::string, unsigned> written;
    for (Lib3dsMesh* mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
        EXPECT_TRUE(written.emplace(mesh->name, mesh->faces).second) << "two meshes " << mesh->name;
    }
    ASSERT_EQ(written.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto pair = told.find(name);
        // A name written as it stands is not told; a shortened one is, once.
        const std::string writtenName = pair != told.end() ? pair->second : name;
        EXPECT_LE(writtenName.size(), 10u);
        const auto found = written.find(writtenName);
        ASSERT_NE(found, written.end());
        EXPECT_EQ(found->second, faces[name]);
        if (writtenName != name) {
            EXPECT_EQ(faces.count(writtenName), 0u) << "written as another node's name";
        }
    }
    // object1_long, object12_long, object1x, object10 .. object13.
    EXPECT_EQ(told.size(), 7u) << status.Buffer();
}

// Materials are a name space of their own, with the same rule within their fifteen bytes.
TEST_F(Names3dsTest, ShortenedMaterialNamesNeverBecomeAnotherMaterialsName) {
    const std::vector<std::string> names = {"VeryLongMaterialA", "VeryLongMaterialB", "VeryLongMate",
                                            "VeryLongMate1", "VeryLongMate2"};
    int index = 0;
    std::map<std::string, float> reds;
    for (const std::string& name : names) {
        NZynMaterial* material = manager.CreateMaterial(("Material::" + name).c_str());
        const float red = 0.1f * static_cast<float>(++index);
        material->SetDiffuse(NZynColor(red, 0.0, 0.0, 1.0));
        reds[name] = red;
        NZynNode* node = AddNode("node" + std::to_string(index), 1);
        auto* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        mesh->AddMaterial(material);
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        NBlockArray<int>& indices = mesh->GetLayer(0)->GetMaterials()->GetIndexArray();
        indices.SetCount(1);
        indices[0] = 0;
    }
    ASSERT_TRUE(Export()) << status.Buffer();
    const std::map<std::string, std::string> told = ToldPairs(status.Buffer(), "Material");
    NamesLoadedFile file(lib3ds_file_load(path.c_str()));
    ASSERT_NE(file, nullptr);
    std::map<std::string, float> written;
    for (Lib3dsMaterial* material = file->materials; material != nullptr; material = material->next) {
        EXPECT_TRUE(written.emplace(material->name, material->diffuse[0]).second)
            << "two materials " << material->name;
    }
    ASSERT_EQ(written.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto pair = told.find(name);
        const std::string writtenName = pair != told.end() ? pair->second : name;
        EXPECT_LE(writtenName.size(), 15u);
        const auto found = written.find(writtenName);
        ASSERT_NE(found, written.end());
        // lib3ds keeps material colours in 8 bits a component.
        EXPECT_NEAR(found->second, reds[name], 1.0 / 255);
        if (writtenName != name) {
            EXPECT_EQ(reds.count(writtenName), 0u) << "written as another material's name";
        }
    }
}

// The shortener alone: a name reserved as an entry's own is handed to that entry only.
TEST(NameUniquifier3dsTest, ReservedNamesGoToTheirOwnersOnly) {
    NNameUniquifier3ds uniquifier;
    for (const char* own : {"Model::object1", "Model::object11", "Model::object12"}) {
        uniquifier.Reserve(NString(own));
    }
    const struct {
        const char* name;
        const char* written;
    } steps[] = {{"Model::object1_long", "object13"},
                 {"Model::object11", "object14"},
                 {"Model::object1", "object1"},
                 {"Model::object12", "object15"},
                 {"Model::object1", "object16"}};
    for (const auto& step : steps) {
        NZynObjectName name(step.name);
        uniquifier.MakeUniqueWithin(name, NNameUniquifier3ds::ObjectNameBound);
        EXPECT_STREQ(name.GetName(), step.written) << step.name;
    }
    uniquifier.Clear();
    NZynObjectName again("Model::object1_long");
    EXPECT_FALSE(uniquifier.MakeUnique(again));
    EXPECT_STREQ(again.GetName(), "object1");
}

} // namespace
