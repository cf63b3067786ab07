// Tests of the 3DS file toolkit over lib3ds: parent references resolved at write time, parents first and
// cycles cut, the error state, and the defaults of new records.
#include "formats/geometry/toolkit3ds.h"

#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zyn;

namespace {

// Fills a toolkit database through its Put calls and, where the written result matters, saves it
// into a fresh temporary folder and loads it with lib3ds directly, so those checks do not lean on
// the toolkit's own reader. SetUp gives each test its own folder and a created database, and
// TearDown removes the folder. The error test drives the same database through refusals instead,
// so the order of its calls matters.
class Toolkit3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/toolkit3ds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/t.3ds";
        ASSERT_TRUE(database.Create());
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    void PutNode(const char* name, const char* parent, const char* instance = "") {
        N3dsTrackCounts counts;
        counts.position = counts.rotation = counts.scale = 1;
        N3dsMotion motion;
        motion.Init(N3dsMotionKind::Mesh, counts);
        motion.name = name;
        motion.parent = parent;
        motion.instance = instance;
        EXPECT_TRUE(database.PutMotion(motion));
    }

    // The file is closed before lib3ds opens the same path, so the load sees finished output. The
    // caller owns the result, must check it for null and must free it with lib3ds_file_free.
    Lib3dsFile* WriteAndLoad() {
        NToolkitFile3ds file;
        EXPECT_TRUE(file.Create(path.c_str()));
        EXPECT_TRUE(database.Write(file));
        EXPECT_TRUE(file.Close());
        return lib3ds_file_load(path.c_str());
    }

    std::string folder;
    std::string path;
    NToolkit3ds database;
};

TEST_F(Toolkit3dsTest, ParentsResolveByNameAndDummyReferenceWithCyclesCut) {
    // The reference joins the dummy's name and instance with a dot. As the dummy is put
    // afterwards, the name cannot be resolved at this point.
    PutNode("Child", "$$$DUMMY.Grp"); // its parent comes later
    PutNode("$$$DUMMY", "", "Grp");
    PutNode("A", "B");
    PutNode("B", "A"); // a cycle: cut at its top
    // An unknown parent must not fail the write; the node just ends up without one.
    PutNode("C", "Nowhere");
    PutNode("D", "D"); // itself
    Lib3dsFile* file = WriteAndLoad();
    ASSERT_NE(file, nullptr);
    Lib3dsNode* child = lib3ds_file_node_by_name(file, "Child", LIB3DS_OBJECT_NODE);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->parent, nullptr);
    EXPECT_STREQ(child->parent->data.object.instance, "Grp");
    Lib3dsNode* a = lib3ds_file_node_by_name(file, "A", LIB3DS_OBJECT_NODE);
    Lib3dsNode* b = lib3ds_file_node_by_name(file, "B", LIB3DS_OBJECT_NODE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Either node may end up on top, but exactly one of the two links must survive.
    EXPECT_TRUE((a->parent == b && b->parent == nullptr) || (b->parent == a && a->parent == nullptr));
    EXPECT_EQ(lib3ds_file_node_by_name(file, "C", LIB3DS_OBJECT_NODE)->parent, nullptr);
    EXPECT_EQ(lib3ds_file_node_by_name(file, "D", LIB3DS_OBJECT_NODE)->parent, nullptr);
    lib3ds_file_free(file);
}

TEST_F(Toolkit3dsTest, DefaultsOfANewFileAndOfNewRecords) {
    // lib3ds writes the keyframer section, and with it the length, only when there are nodes.
    PutNode("One", "");
    Lib3dsFile* file = WriteAndLoad();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->master_scale, 1.0f);
    EXPECT_EQ(file->shadow.lo_bias, 1.0f);
    EXPECT_EQ(file->shadow.ray_bias, 1.0f);
    EXPECT_EQ(file->shadow.map_size, 512);
    EXPECT_EQ(file->shadow.filter, 3.0f);
    EXPECT_FLOAT_EQ(file->ambient[0], 0.39216f);
    EXPECT_EQ(file->frames, 30);
    lib3ds_file_free(file);
    N3dsLight spot;
    spot.Init(true);
    EXPECT_TRUE(spot.spot);
    EXPECT_EQ(spot.falloff, 45.0f);
    EXPECT_EQ(spot.target[2], 1.0f);
    N3dsCamera camera;
    EXPECT_EQ(camera.fov, 45.0f);
    EXPECT_EQ(camera.nearRange, 10.0f);
    EXPECT_EQ(camera.farRange, 1000.0f);
    N3dsTrackCounts counts;
    // Two keys a track, so that the checks on index 1 show the defaults reach keys after the
    // first.
    counts.rotation = counts.scale = counts.fov = 2;
    N3dsMotion motion;
    motion.Init(N3dsMotionKind::Camera, counts);
    EXPECT_EQ(motion.rotation[1].axis[2], 1.0f);
    EXPECT_EQ(motion.scale[1].value[0], 1.0f);
    EXPECT_EQ(motion.fov[1].value, 60.0f);
}

TEST_F(Toolkit3dsTest, ErrorsStayUntilCleared) {
    N3dsMesh mesh;
    // One vertex past the limit. The refusal is expected from PutMesh, and its text must name the
    // limit.
    mesh.Init(ToolkitMaxCount + 1, 1, false);
    EXPECT_FALSE(database.PutMesh(mesh));
    EXPECT_TRUE(database.HasError());
    EXPECT_NE(std::strstr(database.GetErrorText(), "65535"), nullptr);
    // A later success does not clear it.
    N3dsMaterial material;
    EXPECT_TRUE(database.PutMaterial(material));
    EXPECT_TRUE(database.HasError());
    database.ClearError();
    EXPECT_FALSE(database.HasError());
    // Writing needs an open file, and happens once.
    NToolkitFile3ds closed;
    EXPECT_FALSE(database.Write(closed));
    database.ClearError();
    NToolkitFile3ds file;
    ASSERT_TRUE(file.Create(path.c_str()));
    EXPECT_TRUE(database.Write(file));
    // The file is still open here, so it is the repeated write that is refused.
    EXPECT_FALSE(database.Write(file));
    database.Release();
    // This same material was accepted earlier even with an error pending, so the refusal comes
    // from the release.
    EXPECT_FALSE(database.PutMaterial(material));
}

} // namespace
