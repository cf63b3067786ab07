// Tests of the 3DS writer. lib3ds is the independent judge: every file written is loaded with
// lib3ds_file_load and compared with what the scene holds.
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/texture.h"
#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedswriter.h"
#include "foundation/matrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/scenelightsettings.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Exports a small scene through the 3DS writer and checks the file by loading it with lib3ds, so
// the writer is never judged by its own code. The fixture gives each test a new temporary folder
// and scene; a test builds nodes under the root, calls Export, then Load, and compares the lib3ds
// structures with the values it set. Export must come first, because Load reads whatever lies at
// the fixture's path. The loaded file is held by a smart pointer whose deleter frees it through
// lib3ds.
struct FileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using LoadedFile = std::unique_ptr<Lib3dsFile, FileDeleter>;

[[maybe_unused]] void AddKey(NFCurve* curve, NTime time, float value) {
    NFCurveKey key;
    key.SetTCB(time, value);
    curve->KeyAdd(time, key);
}

int CountList(Lib3dsNode* node) {
    int count = 0;
    for (; node != nullptr; node = node->next) {
        count += 1 + CountList(node->childs);
    }
    return count;
}

// A template because the position, rotation and scale tracks need not share a key type; it relies
// only on a next pointer. An empty track (null) counts as 0.
template <class Key> int CountKeys(Key* key) {
    int count = 0;
    for (; key != nullptr; key = key->next) {
        ++count;
    }
    return count;
}

class Writer3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        // mkdtemp replaces the X's in the buffer itself, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/threeds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/scene.3ds";
        scene = manager.CreateScene();
        root = scene->GetRootNode();
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // A square of side 2 in the XY plane at z = 0: points (0,0), (2,0), (2,2), (0,2).
    NZynMesh* Square() {
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(4);
        NZynVector4* p = mesh->GetControlPoints();
        p[0] = NZynVector4(0, 0, 0, 1);
        p[1] = NZynVector4(2, 0, 0, 1);
        p[2] = NZynVector4(2, 2, 0, 1);
        p[3] = NZynVector4(0, 2, 0, 1);
        // All four corners go between one begin and one end, so the mesh holds a single quad and
        // the split into triangles is left to the export.
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) {
            mesh->AddPolygon(i);
        }
        mesh->EndPolygon();
        return mesh;
    }

    // A null attribute gives a node that carries only a name and a transform.
    NZynNode* AddNode(NZynNode* parent, const char* name, NZynNodeAttribute* attribute) {
        NZynNode* node = manager.CreateNode(name);
        if (attribute != nullptr) {
            node->SetNodeAttribute(attribute);
        }
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a node, so a failed AddChild is recorded and the node is still returned.
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }

    // When Open fails, status and lastError keep their earlier values; they describe only an
    // export that got as far as writing.
    bool Export(NStreamOptions* options = nullptr) {
        NWriter3ds writer(&manager);
        if (!writer.Open(path.c_str())) {
            return false;
        }
        bool written = writer.Write(scene, options);
        // Closed before the function returns, so that a following Load does not read a file the
        // writer still has open.
        writer.Close();
        writer.GetStatusText(status);
        lastError = writer.GetLastErrorID();
        return written;
    }

    // The result is null when lib3ds cannot read the file, so callers check it before use.
    LoadedFile Load() { return LoadedFile(lib3ds_file_load(path.c_str())); }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynNode* root = nullptr;
    std::string folder;
    std::string path;
    NString status;
    // Stays -1 until an Export has got past Open.
    int lastError = -1;
};

TEST_F(Writer3dsTest, QuadBecomesTwoFacesPlacedByTheNodeTransform) {
    NZynNode* node = AddNode(root, "Square", Square());
    node->SetDefaultT(NZynVector4(1, 2, 3, 0));
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    // This pointer, like the node and key pointers below, points into the loaded file and is valid
    // only while that file is held.
    Lib3dsMesh* mesh = file->meshes;
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "Square");
    // Fatal on a mismatch, since the lines below index the point array.
    ASSERT_EQ(mesh->points, 4u);
    // Control point (0, 0, 0) moved by (1, 2, 3) and turned to Z-up: (1, -3, 2).
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[1], -3.0f);
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[2], 2.0f);
    // Row 3 of the matrix is the translation. It equals point 0 because that control point lies at
    // the node's origin.
    EXPECT_FLOAT_EQ(mesh->matrix[3][0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->matrix[3][1], -3.0f);
    EXPECT_FLOAT_EQ(mesh->matrix[3][2], 2.0f);
    ASSERT_EQ(mesh->faces, 2u);
    // The quad 0, 1, 2, 3 is cut along the diagonal from 0 to 2, and both triangles keep the
    // corner order of the polygon.
    const Lib3dsWord expected[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(mesh->faceL[f].points[c], expected[f][c]) << f << " " << c;
        }
        EXPECT_EQ(mesh->faceL[f].flags, 7);
        EXPECT_EQ(mesh->faceL[f].smoothing, 1u);
    }
    // Only this bit is tested; other object flags may be set as well.
    EXPECT_NE(mesh->object_flags & LIB3DS_OBJECT_FAST, 0u);
    // Mesh settings as the writer states them, master scale 1/2.54 (rescale is on by default).
    EXPECT_FLOAT_EQ(file->master_scale, 0.39370078f);
    EXPECT_FLOAT_EQ(file->shadow.ray_bias, 3.0f);
    EXPECT_EQ(file->shadow.map_size, 500);
    EXPECT_FLOAT_EQ(file->shadow.filter, 3.0f);
    EXPECT_FLOAT_EQ(file->shadow.lo_bias, 1.0f);
    // No keys: 100 frames and one key a track.
    EXPECT_EQ(file->frames, 100);
    ASSERT_NE(file->nodes, nullptr);
    Lib3dsNode* motion = lib3ds_file_node_by_name(file.get(), "Square", LIB3DS_OBJECT_NODE);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->parent, nullptr); // under the scene root without the reference node
    EXPECT_EQ(CountKeys(motion->data.object.pos_track.keyL), 1);
    EXPECT_EQ(CountKeys(motion->data.object.rot_track.keyL), 1);
    EXPECT_EQ(CountKeys(motion->data.object.scl_track.keyL), 1);
    const Lib3dsLin3Key* position = motion->data.object.pos_track.keyL;
    // The motion key has to agree with the mesh matrix: (x, y, z) becomes (x, -z, y), so (1, 2, 3)
    // gives (1, -3, 2).
    EXPECT_FLOAT_EQ(position->value[0], 1.0f);
    EXPECT_FLOAT_EQ(position->value[1], -3.0f);
    EXPECT_FLOAT_EQ(position->value[2], 2.0f);
    EXPECT_EQ(position->tcb.flags, 7);
}

} // namespace
