// Materials merged on read: two equal materials of one name, which the writers keep apart as "Gold" and
// "Gold 1", read back as one material that both meshes share; two different materials of one name stay two.
// Both layouts, binary and ASCII.
#include <gtest/gtest.h>

#include <string>

#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "scene/sceneregistry.h"
#include "writerzyn5fixture.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

class MaterialMergeTest : public WriterZyn5Fixture {
protected:
    // A one-triangle mesh under the root holding the material.
    NZynMesh* TriangleWith(const char* name, NZynMaterial* material) {
        NZynMesh* mesh = manager->CreateMesh();
        AddNode(name)->SetNodeAttribute(mesh);
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int v : {0, 1, 2}) {
            mesh->AddPolygon(v);
        }
        mesh->AddMaterial(material);
        SetIndexed(*mesh->GetLayer(0)->GetMaterials(), MappingAllSame, ReferenceIndexToDirect, {0});
        return mesh;
    }
};

// The scene of an image read with every option flag on.
struct MergeRead {
    explicit MergeRead(const Bytes& image) {
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        readOk = reader.FileOpenMemory(image.data(), image.size()) && reader.Read(scene, all.get());
    }
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool readOk = false;
};

NZynMaterial* MaterialOfMesh(NZynScene* scene, const char* node) {
    NZynNode* found = scene->GetRootNode()->FindChild(node, true, false);
    auto* mesh = found != nullptr ? dynamic_cast<NZynMesh*>(found->GetNodeAttribute()) : nullptr;
    return mesh != nullptr ? mesh->GetMaterial(0) : nullptr;
}

TEST_F(MaterialMergeTest, EqualMaterialsOfOneNameReadBackAsOne) {
    struct Case {
        const char* name;
        const char* meshes[2];
        double blues[2];
    };
    const Case cases[] = {{"Gold", {"left", "right"}, {0.2, 0.2}}, {"Silver", {"up", "down"}, {0.7, 0.75}}};
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            NZynMaterial* material = manager->CreateMaterial(c.name);
            material->SetDiffuse(NZynColor(0.8, 0.6, c.blues[i], 1.0));
            TriangleWith(c.meshes[i], material);
        }
    }
    scene->ConnectLayerMaterials();
    for (bool legacy : {false, true}) {
        for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
            SCOPED_TRACE(std::string(legacy ? "version 5 " : "version 6 ") +
                         (mode == NSceneWriter::ModeAscii ? "ASCII" : "binary"));
            const Bytes image = legacy ? WriteLegacyImage(mode) : WriteImage(mode);
            MergeRead back(image);
            ASSERT_TRUE(back.readOk);
            // The two equal golds are one; the two silvers differ and stay two.
            EXPECT_EQ(back.scene->GetSceneRegistry()->GetMaterialCount(), 3);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                NZynMaterial* first = MaterialOfMesh(back.scene, c.meshes[0]);
                NZynMaterial* second = MaterialOfMesh(back.scene, c.meshes[1]);
                ASSERT_NE(first, nullptr);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(first == second, c.blues[0] == c.blues[1]);
                EXPECT_NEAR(first->GetDiffuse()[2], c.blues[0], 1e-6);
                EXPECT_NEAR(second->GetDiffuse()[2], c.blues[1], 1e-6);
            }
        }
    }
}

} // namespace
