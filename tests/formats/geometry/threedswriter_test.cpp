// Tests of the 3DS writer. lib3ds is the independent judge: every file written is loaded with
// lib3ds_file_load and compared with what the scene holds.
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/texture.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedsnames.h"
#include "formats/geometry/threedswriter.h"
#include "foundation/matrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "scene/scenelightsettings.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

#include "common/childprocess.h"
#include "nurbsurface.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// unique_ptr skips its deleter for a null pointer, so a file lib3ds could not load stays a null
// LoadedFile that the tests check before use. Pointers taken out of the loaded file (meshes,
// nodes, keys, materials) die with this handle.
struct FileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using LoadedFile = std::unique_ptr<Lib3dsFile, FileDeleter>;

// A file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& file) {
    // A stream that failed to open gives an end-of-stream iterator at once, which is how the empty
    // string comes about. Binary mode keeps the bytes as they are, so two calls can be compared
    // for equality.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The time goes in twice: once inside the key with its value, once as the place where the curve
// inserts it. Both must be the same time.
void AddKey(NFCurve* curve, NTime time, float value) {
    NFCurveKey key;
    key.SetTCB(time, value);
    curve->KeyAdd(time, key);
}

// Walks siblings in the loop and children by recursion, so a whole forest is counted from its
// first top node. A group holding a child that holds a leaf gives 1 + (1 + (1)) = 3; a null list
// gives 0.
int CountList(Lib3dsNode* node) {
    int count = 0;
    for (; node != nullptr; node = node->next) {
        count += 1 + CountList(node->childs);
    }
    return count;
}

// A template because lib3ds has a separate key struct for one number, three numbers and rotations,
// with nothing in common but the next link this loop follows. An empty track gives 0.
template <class Key> int CountKeys(Key* key) {
    int count = 0;
    for (; key != nullptr; key = key->next) {
        ++count;
    }
    return count;
}

// Each test builds a scene under root, calls Export, which writes to path and checks the counts by
// itself, and then calls Load to compare the details. The scene and root pointers belong to the
// manager: a test that destroys the scene has to set both again before it adds nodes.
class Writer3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
        // and not a pointer to a literal. A failed assertion here makes gtest skip the test body,
        // so no test runs without its own folder.
        char pattern[] = "/tmp/threeds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/scene.3ds";
        scene = manager.CreateScene();
        root = scene->GetRootNode();
    }
    void TearDown() override {
        // Setting KEEP3DS in the environment leaves the folder and its files behind for a look
        // with other tools. Otherwise the folder goes with everything in it, the copied textures
        // and links included.
        if (!std::getenv("KEEP3DS"))
            std::system(("rm -rf '" + folder + "'").c_str());
    }

    // A square of side 2 in the XY plane at z = 0: points (0,0), (2,0), (2,2), (0,2).
    NZynMesh* Square() {
        // The corners run counter-clockwise seen from +Z. One polygon of four corners is enough to
        // show the split into two triangles. The mesh belongs to no node until the caller hands it
        // to AddNode.
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(4);
        NZynVector4* p = mesh->GetControlPoints();
        p[0] = NZynVector4(0, 0, 0, 1);
        p[1] = NZynVector4(2, 0, 0, 1);
        p[2] = NZynVector4(2, 2, 0, 1);
        p[3] = NZynVector4(0, 2, 0, 1);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) {
            mesh->AddPolygon(i);
        }
        mesh->EndPolygon();
        return mesh;
    }

    // A null attribute makes a plain node, which the writer turns into a dummy unless it is a
    // root. The child is checked with EXPECT, since the ASSERT macros return without a value and
    // cannot stand in a function that returns a node.
    NZynNode* AddNode(NZynNode* parent, const char* name, NZynNodeAttribute* attribute) {
        NZynNode* node = manager.CreateNode(name);
        if (attribute != nullptr) {
            node->SetNodeAttribute(attribute);
        }
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }

    // Runs one whole write: Open, Write, Close, then the status text and error code copied out
    // before the writer goes. When Open fails, status and lastError keep what the previous export
    // left. A true result does not mean a zero code: options of another format leave one although
    // the file is written.
    bool Export(NStreamOptions* options = nullptr) {
        NWriter3ds writer(&manager);
        if (!writer.Open(path.c_str())) {
            return false;
        }
        // Close stands first in the next expression so that it runs after a failed Write as well;
        // with the operands turned round, the short circuit would skip it. The result is true when
        // both succeeded.
        bool written = writer.Write(scene, options);
        // The file is put in place at Close.
        written = writer.Close() && written;
        writer.GetStatusText(status);
        lastError = writer.GetLastErrorID();
        // A failed assertion in CheckCounts leaves that function alone: the test is marked failed,
        // but Export still answers true and the test body goes on.
        if (written) {
            CheckCounts();
        }
        return written;
    }

    // lib3ds loads every file written, and each mesh it finds has the points (one a polygon corner when
    // UVs are split per polygon) and triangles of the scene's mesh whose name the file gives (the manager's
    // node names shortened in its order, as the writer does for the file alone); a surface written as a
    // triangulated copy is only found.
    void CheckCounts() {
        // Rebuilds the file's names from the scene, then checks each mesh record against the node
        // that should have given it. This depends on the shortening here following the manager's
        // node order; in another order, repeated names would take other numbers and the lookup
        // would find the wrong mesh or none.
        LoadedFile file = Load();
        ASSERT_NE(file, nullptr) << path;
        std::map<std::string, NZynNodeAttribute*> meshes;
        NNameUniquifier3ds names;
        for (int i = 0; i < manager.GetNodeCount(); ++i) {
            NZynNode* node = manager.GetNode(i);
            NZynObjectName name(node->GetName());
            // Nodes without an attribute pass through here too, because they use up names: a later
            // node with the same short name gets a number on their account. They are left out of
            // the map, so a mesh record carrying a dummy's name is reported as a failure.
            names.MakeUniqueWithin(name, NNameUniquifier3ds::ObjectNameBound);
            if (node->GetNodeAttribute() != nullptr) {
                meshes[name.GetName()] = node->GetNodeAttribute();
            }
        }
        for (Lib3dsMesh* mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
            const auto found = meshes.find(mesh->name);
            ASSERT_NE(found, meshes.end()) << mesh->name;
            // For a NURBS surface the number of points and triangles depends on the triangulation,
            // so the scene gives nothing to compare with. Finding the name is the whole check.
            if (found->second->GetAttributeType() != AttributeTypeMesh) {
                continue;
            }
            auto* source = static_cast<NZynMesh*>(found->second);
            int triangles = 0;
            for (int i = 0; i < source->GetPolygonCount(); ++i) {
                // A polygon of n corners fans into n - 2 triangles: a square gives 2. The lower
                // bound of 0 keeps polygons of one corner or none from taking triangles off the
                // sum.
                triangles += std::max(source->GetPolygonSize(i) - 2, 0);
            }
            const int points = static_cast<int>(mesh->points);
            EXPECT_TRUE(points == source->GetControlPointsCount() ||
                        points == source->GetPolygonVertexCount())
                << mesh->name;
            EXPECT_EQ(static_cast<int>(mesh->faces), triangles) << mesh->name;
        }
    }

    LoadedFile Load() { return LoadedFile(lib3ds_file_load(path.c_str())); }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynNode* root = nullptr;
    std::string folder;
    std::string path;
    NString status;
    // Stays -1 until an export gets past Open, so a test cannot take an untouched value for a code
    // the writer gave.
    int lastError = -1;
};

// The plain case: one square, one moved node, no keys. It pins the axis turn (x, y, z) to (x, -z,
// y), the fan of a quad, the settings written when no options are given and the single key a still
// node gets in each track.
TEST_F(Writer3dsTest, QuadBecomesTwoFacesPlacedByTheNodeTransform) {
    NZynNode* node = AddNode(root, "Square", Square());
    node->SetDefaultT(NZynVector4(1, 2, 3, 0));
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* mesh = file->meshes;
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "Square");
    ASSERT_EQ(mesh->points, 4u);
    // Control point (0, 0, 0) moved by (1, 2, 3) and turned to Z-up: (1, -3, 2).
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[1], -3.0f);
    EXPECT_FLOAT_EQ(mesh->pointL[0].pos[2], 2.0f);
    // Control point 0 is the mesh's local origin, so the translation row of the matrix must hold
    // the same three numbers as the point. Points are stored already moved, and the matrix repeats
    // the placement beside them.
    EXPECT_FLOAT_EQ(mesh->matrix[3][0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->matrix[3][1], -3.0f);
    EXPECT_FLOAT_EQ(mesh->matrix[3][2], 2.0f);
    ASSERT_EQ(mesh->faces, 2u);
    // The second triangle starts at the last corner of the first and closes on corner 0. Both keep
    // the polygon's own direction, so the faces look the same way as the square.
    const Lib3dsWord expected[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(mesh->faceL[f].points[c], expected[f][c]) << f << " " << c;
        }
        EXPECT_EQ(mesh->faceL[f].flags, 7);
        EXPECT_EQ(mesh->faceL[f].smoothing, 1u);
    }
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
    // The lookup takes the node type as well as the name, because several keyframer nodes may
    // share a name: a spot light and its target do.
    Lib3dsNode* motion = lib3ds_file_node_by_name(file.get(), "Square", LIB3DS_OBJECT_NODE);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->parent, nullptr); // under the scene root without the reference node
    EXPECT_EQ(CountKeys(motion->data.object.pos_track.keyL), 1);
    EXPECT_EQ(CountKeys(motion->data.object.rot_track.keyL), 1);
    EXPECT_EQ(CountKeys(motion->data.object.scl_track.keyL), 1);
    const Lib3dsLin3Key* position = motion->data.object.pos_track.keyL;
    EXPECT_FLOAT_EQ(position->value[0], 1.0f);
    EXPECT_FLOAT_EQ(position->value[1], -3.0f);
    EXPECT_FLOAT_EQ(position->value[2], 2.0f);
    EXPECT_EQ(position->tcb.flags, 7);
}

// Group, Child and Leaf cover the three places a node can have: a dummy at the top, a mesh below a
// dummy and a dummy below a mesh. Keys exist on Child alone, which shows that sampling is decided
// node by node and not for the whole scene.
TEST_F(Writer3dsTest, AnimatedHierarchyHangsFromDummiesWithEveryKey) {
    NZynNode* group = AddNode(root, "Model::Group", nullptr);
    NZynNode* child = AddNode(group, "Model::Child", Square());
    AddNode(child, "Model::Leaf", nullptr);
    NZynTakeNode* take = child->GetCurrentTakeNode();
    ASSERT_NE(take, nullptr);
    AddKey(take->GetTranslationX(), NTime(0), 0.0f);
    // One second is frame 30, so the keys written run from frame 0 to frame 30, both ends
    // included: 31 keys, while the file's frames field holds the last frame number, 30.
    AddKey(take->GetTranslationX(), NTime(NTime::TicksPerSecond), 30.0f);
    // Scaling curves at 0: the scale keys become (1, 1, 1).
    AddKey(take->GetScalingX(), NTime(0), 0.0f);
    AddKey(take->GetScalingY(), NTime(0), 0.0f);
    AddKey(take->GetScalingZ(), NTime(0), 0.0f);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frames, 30);
    // The group (under the scene root) is a dummy without parent; the child hangs from it; the leaf, a
    // node without attribute below a mesh, is a dummy under the mesh.
    Lib3dsNode* dummyGroup = nullptr;
    // Dummies share the name $$$DUMMY, and the scene's name stands in the instance field. A lookup
    // by name cannot tell them apart, so the list is searched by hand. This loop sees the top
    // level alone, which suffices for a dummy without parent.
    for (Lib3dsNode* n = file->nodes; n != nullptr; n = n->next) {
        if (std::strcmp(n->name, "$$$DUMMY") == 0 && std::strcmp(n->data.object.instance, "Group") == 0) {
            dummyGroup = n;
        }
    }
    ASSERT_NE(dummyGroup, nullptr);
    EXPECT_EQ(dummyGroup->parent, nullptr);
    EXPECT_FLOAT_EQ(dummyGroup->data.object.bbox_min[0], -0.5f);
    EXPECT_FLOAT_EQ(dummyGroup->data.object.bbox_max[2], 0.5f);
    Lib3dsNode* childNode = lib3ds_file_node_by_name(file.get(), "Child", LIB3DS_OBJECT_NODE);
    ASSERT_NE(childNode, nullptr);
    EXPECT_EQ(childNode->parent, dummyGroup);
    Lib3dsNode* dummyLeaf = nullptr;
    for (Lib3dsNode* n = childNode->childs; n != nullptr; n = n->next) {
        if (std::strcmp(n->data.object.instance, "Leaf") == 0) {
            dummyLeaf = n;
        }
    }
    ASSERT_NE(dummyLeaf, nullptr);
    // The count takes in children, so it rules out extra nodes at any depth: a dummy for the scene
    // root would make it 4.
    EXPECT_EQ(CountList(file->nodes), 3);
    // Keys every frame from 0 to 30, positions sampled from the curve.
    Lib3dsObjectData& data = childNode->data.object;
    ASSERT_EQ(CountKeys(data.pos_track.keyL), 31);
    ASSERT_EQ(CountKeys(data.rot_track.keyL), 31);
    ASSERT_EQ(CountKeys(data.scl_track.keyL), 31);
    int frame = 0;
    // X is the axis the turn to Z-up leaves alone, so the value can be compared with the curve
    // directly. ThreedsFrameTime turns the frame number back into the time at which the curve is
    // evaluated.
    for (Lib3dsLin3Key* key = data.pos_track.keyL; key != nullptr; key = key->next, ++frame) {
        EXPECT_EQ(key->tcb.frame, frame);
        EXPECT_NEAR(key->value[0], take->GetTranslationX()->Evaluate(ThreedsFrameTime(frame)), 1e-4);
    }
    for (Lib3dsLin3Key* key = data.scl_track.keyL; key != nullptr; key = key->next) {
        EXPECT_FLOAT_EQ(key->value[0], 1.0f);
        EXPECT_FLOAT_EQ(key->value[1], 1.0f);
        EXPECT_FLOAT_EQ(key->value[2], 1.0f);
    }
    // The leaf has no keys of its own: one key.
    EXPECT_EQ(CountKeys(dummyLeaf->data.object.pos_track.keyL), 1);
}

// The node stands at 90 degrees from frame 0 to frame 3, which gives four keys. The first has no
// key before it and holds the full turn, -π/2 about +X. The others hold the change since the
// previous key, which is none.
TEST_F(Writer3dsTest, RotationKeysHoldTheTurnFromTheKeyBefore) {
    NZynNode* node = AddNode(root, "Turned", Square());
    NZynTakeNode* take = node->GetCurrentTakeNode();
    AddKey(take->GetRotationX(), NTime(0), 90.0f);
    AddKey(take->GetRotationX(), ThreedsFrameTime(3), 90.0f);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    Lib3dsNode* motion = lib3ds_file_node_by_name(file.get(), "Turned", LIB3DS_OBJECT_NODE);
    ASSERT_NE(motion, nullptr);
    Lib3dsQuatKey* key = motion->data.object.rot_track.keyL;
    ASSERT_EQ(CountKeys(key), 4);
    EXPECT_NEAR(key->angle, -M_PI / 2, 1e-5);
    EXPECT_NEAR(key->axis[0], 1.0, 1e-5);
    EXPECT_NEAR(key->axis[1], 0.0, 1e-5);
    EXPECT_NEAR(key->axis[2], 0.0, 1e-5);
    // A zero turn does not determine an axis, so the axis written for it is pinned here. The angle
    // is compared exactly: equal orientations must give 0 and not a small remainder.
    for (key = key->next; key != nullptr; key = key->next) {
        EXPECT_EQ(key->angle, 0.0f);
        EXPECT_FLOAT_EQ(key->axis[0], -1.0f);
    }
}

// The scale of 2 on the plug-in root goes into the master scale, 2 / 2.54 = 0.7874, where the
// plain scene has 1 / 2.54 = 0.3937. Body moves up to the top level, since its parent has no node
// in the file.
TEST_F(Writer3dsTest, PluginRootSetsTheMasterScaleAndGetsNoDummy) {
    NZynNode* pluginRoot = AddNode(root, "Zyn_Root", nullptr);
    pluginRoot->SetDefaultS(NZynVector4(2, 2, 2, 0));
    AddNode(pluginRoot, "Body", Square());
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    // Master scale from the plug-in root's scaling, stored as a float.
    EXPECT_FLOAT_EQ(file->master_scale, 0.78740156f);
    // Neither the scene root nor the plug-in root gets a dummy; the mesh has no parent.
    EXPECT_EQ(CountList(file->nodes), 1);
    Lib3dsNode* body = lib3ds_file_node_by_name(file.get(), "Body", LIB3DS_OBJECT_NODE);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->parent, nullptr);
}

// Each row feeds one uniquifier its names in order. With a bound of 3 or more, the base is cut to
// the bound less 3, which leaves room for three digits: at 10, LongName and LongNameB both become
// LongNam, so the second gets LongNam1; at 15, twelve characters stay.
TEST(NameUniquifier3dsTest, ShortensAndNumbersAsTheFormatNeeds) {
    struct Case {
        int bound;
        std::vector<const char*> names;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {10, {"Model::Sphere", "Model::Sphere", "Model::Sphere"}, {"Sphere", "Sphere1", "Sphere2"}},
        {10, {"Model::LongName", "Model::LongNameB"}, {"LongNam", "LongNam1"}},
        {10, {"Zyn_Root", "RootNode"}, {"Zyn_Roo", "RootNod"}},
        {15, {"Material::VeryLongMaterialName"}, {"VeryLongMate"}},
        // Numbered names are remembered: a later plain "Ab1" does not meet the numbered one.
        {10, {"Ab", "Ab", "Ab1"}, {"Ab", "Ab1", "Ab11"}},
        // A number whose name is taken is passed over.
        {10, {"Ab1", "Ab", "Ab"}, {"Ab1", "Ab", "Ab2"}},
        {10, {"NoPrefixTooLong"}, {"NoPrefi"}},
        // Below a bound of 3 nothing is cut.
        {2, {"A::Longer", "A::Longer"}, {"Longer", "Longer1"}},
    };
    for (const Case& c : cases) {
        // A new uniquifier for each row, since it remembers the names it gave out; shared between
        // rows, the second row's results would depend on the first.
        NNameUniquifier3ds uniquifier;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            NZynObjectName name(c.names[i]);
            const bool numbered = uniquifier.MakeUniqueWithin(name, c.bound);
            EXPECT_STREQ(name.GetName(), c.expected[i]) << c.names[i] << " #" << i;
            // Works out the name as it would be without a number. The returned flag must be true
            // exactly when the result differs from that: a name that was merely cut, such as
            // LongNam, answers false. The 1000 stands for no cut when the bound is below 3.
            const NString base = NNameUniquifier3ds::Truncate(
                NNameUniquifier3ds::StripNamespace(NString(c.names[i])), c.bound >= 3 ? c.bound - 3 : 1000);
            EXPECT_EQ(numbered, base != c.expected[i]) << c.names[i] << " #" << i;
        }
    }
}

TEST(NameUniquifier3dsTest, NumbersPastTheBoundCutTheBaseFurther) {
    NNameUniquifier3ds uniquifier;
    std::set<std::string> seen;
    // The first name is the plain Abcdefg, then come Abcdefg1 to Abcdefg999, which fill the ten
    // characters. From 1000 on the base gives up one more letter, Abcdef1000, and the last of the
    // 1200 is Abcdef1199. Hence the next request yields Abcdef1200.
    for (int i = 0; i < 1200; ++i) {
        NZynObjectName name("Model::Abcdefghij");
        uniquifier.MakeUnique(name);
        EXPECT_LE(std::strlen(name.GetName()), 10u);
        EXPECT_TRUE(seen.insert(name.GetName()).second) << name.GetName();
    }
    NZynObjectName last("Abcdefg");
    EXPECT_TRUE(uniquifier.MakeUnique(last));
    EXPECT_STREQ(last.GetName(), "Abcdef1200");
    // The clone is taken after Clear, so it starts with no names and lets Sphere through
    // unnumbered. Clone hands over a raw pointer that the caller owns.
    uniquifier.Clear();
    EXPECT_EQ(uniquifier.GetEntryCount(), 0);
    std::unique_ptr<NNameUniquifier> clone(uniquifier.Clone());
    ASSERT_NE(dynamic_cast<NNameUniquifier3ds*>(clone.get()), nullptr);
    NZynObjectName fresh("Model::Sphere");
    EXPECT_FALSE(clone->MakeUnique(fresh));
    EXPECT_STREQ(fresh.GetName(), "Sphere");
}

// Three lights, one of each kind. The light record and the keyframer tracks are compared
// separately because they do not hold the same numbers: the spot's fall_off is 45 in the record
// and 30 in the track, and its target is (1, 1, 1) in the record and ten units away in the track.
TEST_F(Writer3dsTest, LightsGiveOmniAndSpotRecordsAndInfiniteLightsNothing) {
    NZynLight* omni = manager.CreateLight();
    NZynNode* omniNode = AddNode(root, "Lamp", omni);
    omniNode->SetDefaultT(NZynVector4(1, 2, 3, 0));
    omni->SetDefaultColor(NZynColor(0.5, 0.25, 1.0, 1.0));
    // Intensity is a percentage in the scene and a factor in the file: 80 becomes a multiplier of
    // 0.8. The comparison has a tolerance because 0.8 has no exact binary form.
    omni->SetDefaultIntensity(80.0);
    NZynLight* spot = manager.CreateLight();
    spot->SetLightType(NZynLight::LightSpot);
    AddNode(root, "Spot", spot);
    spot->SetDefaultConeAngle(30.0);
    NZynLight* sun = manager.CreateLight();
    sun->SetLightType(NZynLight::LightInfinite);
    AddNode(root, "Sun", sun);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    Lib3dsLight* lamp = lib3ds_file_light_by_name(file.get(), "Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->spot_light);
    EXPECT_FLOAT_EQ(lamp->position[0], 1.0f);
    EXPECT_FLOAT_EQ(lamp->position[1], -3.0f);
    EXPECT_FLOAT_EQ(lamp->position[2], 2.0f);
    EXPECT_FLOAT_EQ(lamp->color[0], 0.5f);
    EXPECT_FLOAT_EQ(lamp->color[1], 0.25f);
    EXPECT_FLOAT_EQ(lamp->color[2], 1.0f);
    EXPECT_NEAR(lamp->multiplier, 0.8f, 1e-6);
    Lib3dsLight* spotRecord = lib3ds_file_light_by_name(file.get(), "Spot");
    ASSERT_NE(spotRecord, nullptr);
    EXPECT_TRUE(spotRecord->spot_light);
    EXPECT_FLOAT_EQ(spotRecord->hot_spot, 30.0f);
    EXPECT_FLOAT_EQ(spotRecord->fall_off, 45.0f);
    EXPECT_FLOAT_EQ(spotRecord->spot[0], 1.0f);
    EXPECT_FLOAT_EQ(spotRecord->spot[1], 1.0f);
    EXPECT_FLOAT_EQ(spotRecord->spot[2], 1.0f);
    EXPECT_EQ(lib3ds_file_light_by_name(file.get(), "Sun"), nullptr);
    // Keyframer: the omni's position and colour, the spot's tracks and its target ten units down its -Y
    // axis, (0, -10, 0) in the scene, (0, 0, -10) in the file.
    Lib3dsNode* lampNode = lib3ds_file_node_by_name(file.get(), "Lamp", LIB3DS_LIGHT_NODE);
    ASSERT_NE(lampNode, nullptr);
    ASSERT_EQ(CountKeys(lampNode->data.light.col_track.keyL), 1);
    EXPECT_FLOAT_EQ(lampNode->data.light.col_track.keyL->value[1], 0.25f);
    Lib3dsNode* spotNode = lib3ds_file_node_by_name(file.get(), "Spot", LIB3DS_LIGHT_NODE);
    ASSERT_NE(spotNode, nullptr);
    ASSERT_EQ(CountKeys(spotNode->data.light.hotspot_track.keyL), 1);
    EXPECT_FLOAT_EQ(spotNode->data.light.hotspot_track.keyL->value, 30.0f);
    EXPECT_FLOAT_EQ(spotNode->data.light.falloff_track.keyL->value, 30.0f);
    ASSERT_EQ(CountKeys(spotNode->data.light.roll_track.keyL), 1);
    EXPECT_EQ(spotNode->data.light.roll_track.keyL->value, 0.0f);
    // The target carries the light's own name, so the node type is what separates it from the
    // light node found above.
    Lib3dsNode* spotTarget = lib3ds_file_node_by_name(file.get(), "Spot", LIB3DS_SPOT_NODE);
    ASSERT_NE(spotTarget, nullptr);
    ASSERT_EQ(CountKeys(spotTarget->data.spot.pos_track.keyL), 1);
    EXPECT_NEAR(spotTarget->data.spot.pos_track.keyL->value[0], 0.0f, 1e-6);
    EXPECT_NEAR(spotTarget->data.spot.pos_track.keyL->value[1], 0.0f, 1e-6);
    EXPECT_NEAR(spotTarget->data.spot.pos_track.keyL->value[2], -10.0f, 1e-6);
}

// The file has room for one background colour, and both cameras set one. The second camera's
// colour is expected, so the order of the cameras in the scene decides. Target distances differ by
// place: 1 unit along X in the camera record, 10 in the keyframer's target track.
TEST_F(Writer3dsTest, CamerasWithoutTargetLookDownTheirXAxisAndTheLastBackgroundStays) {
    NZynCamera* first = manager.CreateCamera();
    AddNode(root, "CamA", first);
    first->SetDefaultBackgroundColor(NZynColor(1, 0, 0, 1));
    NZynCamera* second = manager.CreateCamera();
    NZynNode* secondNode = AddNode(root, "CamB", second);
    second->SetDefaultBackgroundColor(NZynColor(0, 0.5, 1, 1));
    second->SetDefaultRoll(5.0);
    secondNode->SetDefaultT(NZynVector4(0, 0, 0, 0));
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->background.solid.use);
    EXPECT_FLOAT_EQ(file->background.solid.col[0], 0.0f);
    EXPECT_FLOAT_EQ(file->background.solid.col[1], 0.5f);
    EXPECT_FLOAT_EQ(file->background.solid.col[2], 1.0f);
    Lib3dsCamera* record = lib3ds_file_camera_by_name(file.get(), "CamA");
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->target[0], 1.0f);
    EXPECT_NEAR(record->fov, 45.0f, 1e-3);
    EXPECT_FLOAT_EQ(record->near_range, 10.0f);
    EXPECT_FLOAT_EQ(record->far_range, 1000.0f);
    EXPECT_EQ(record->roll, 0.0f);
    Lib3dsNode* camB = lib3ds_file_node_by_name(file.get(), "CamB", LIB3DS_CAMERA_NODE);
    ASSERT_NE(camB, nullptr);
    // The excess expected below equals 90 × (3.1416 / π - 1), about 0.00021 degrees. The tolerance
    // of 1e-5 is smaller than that, so a change to an exact π in the conversion makes this test
    // fail.
    ASSERT_EQ(CountKeys(camB->data.camera.roll_track.keyL), 1);
    // The roll's 3.1416 factor leaves 0.00021045865756263993 degrees over the roll property.
    EXPECT_NEAR(camB->data.camera.roll_track.keyL->value, 5.0 + 0.00021045865756263993, 1e-5);
    Lib3dsNode* target = lib3ds_file_node_by_name(file.get(), "CamB", LIB3DS_TARGET_NODE);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(CountKeys(target->data.target.pos_track.keyL), 1);
    EXPECT_FLOAT_EQ(target->data.target.pos_track.keyL->value[0], 10.0f);
    EXPECT_NEAR(target->data.target.pos_track.keyL->value[1], 0.0f, 1e-6);
    EXPECT_NEAR(target->data.target.pos_track.keyL->value[2], 0.0f, 1e-6);
}

// The file's angle is the horizontal one. The vertical mode converts the 45 degrees with the
// aperture's width over height, 1.5: tan(22.5°) × 1.5 = 0.62132, whose arctangent doubled is
// 63.707. With both apertures given, the X angle of 50 is taken as it is.
TEST_F(Writer3dsTest, FieldOfViewFollowsTheApertureMode) {
    // A moving node makes the scene animated; the cameras have no field-of-view keys.
    NZynNode* mover = AddNode(root, "Mover", nullptr);
    // The key at frame 2 gives the scene a length. Without it the tracks would be written for a
    // still scene, a case the camera test above covers.
    AddKey(mover->GetCurrentTakeNode()->GetTranslationX(), ThreedsFrameTime(2), 1.0f);
    struct Case {
        const char* name;
        int mode;
        double expected; // <0: ComputeFieldOfView
    };
    const Case cases[] = {
        {"Vert", NZynCamera::ApertureVertical, 63.707050416224},
        {"Horz", NZynCamera::ApertureHorizontal, -1},
        {"Both", NZynCamera::ApertureHorizontalAndVertical, 50.0},
    };
    // Runs parallel to the table of cases, so the index finds the camera whose own
    // ComputeFieldOfView gives the expected value where the table holds a negative number.
    std::vector<NZynCamera*> cameras;
    for (const Case& c : cases) {
        NZynCamera* camera = manager.CreateCamera();
        AddNode(root, c.name, camera);
        camera->SetApertureMode(c.mode);
        camera->SetApertureWidth(1.5);
        camera->SetApertureHeight(1.0);
        camera->SetSqueezeRatio(1.0);
        camera->SetDefaultFieldOfView(45.0);
        camera->SetDefaultFieldOfViewX(50.0);
        cameras.push_back(camera);
    }
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Lib3dsNode* node = lib3ds_file_node_by_name(file.get(), cases[i].name, LIB3DS_CAMERA_NODE);
        ASSERT_NE(node, nullptr) << cases[i].name;
        Lib3dsLin1Key* key = node->data.camera.fov_track.keyL;
        ASSERT_NE(key, nullptr);
        const double expected = cases[i].expected < 0 ? cameras[i]->ComputeFieldOfView() : cases[i].expected;
        EXPECT_NEAR(key->value, expected, 1e-4) << cases[i].name;
    }
}

// The aperture mode is left at its default, for which the same conversion from 45 to 63.707 is
// expected as in the vertical mode. The keys at frames 0 and 10 have equal values, so the 11
// sampled keys must agree.
TEST_F(Writer3dsTest, AnimatedFieldOfViewIsConvertedWithoutChangingTheScene) {
    NZynCamera* camera = manager.CreateCamera();
    NZynNode* node = AddNode(root, "Cam", camera);
    camera->SetApertureWidth(1.5);
    camera->SetApertureHeight(1.0);
    camera->SetSqueezeRatio(1.0);
    NFCurve* fov = node->GetCurrentTakeNode()->GetFieldOfView();
    ASSERT_NE(fov, nullptr);
    AddKey(fov, NTime(0), 45.0f);
    AddKey(fov, ThreedsFrameTime(10), 45.0f);
    // The second pass would show a conversion written back into the curve: 63.707 converted again
    // comes to about 86 degrees. The curve's own key is also read after each export.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Export());
        LoadedFile file = Load();
        ASSERT_NE(file, nullptr);
        Lib3dsNode* motion = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_CAMERA_NODE);
        ASSERT_NE(motion, nullptr);
        ASSERT_EQ(CountKeys(motion->data.camera.fov_track.keyL), 11);
        for (Lib3dsLin1Key* key = motion->data.camera.fov_track.keyL; key != nullptr; key = key->next) {
            EXPECT_NEAR(key->value, 63.707050416224, 1e-4) << "pass " << pass;
        }
        EXPECT_FLOAT_EQ(fov->KeyAt(0).GetValue(), 45.0f);
    }
}

// Two exports of one scene. The first uses the writer's own options, each set away from what a
// write without options does; the second passes options of another class and must fall back to
// those values, so the master scale and the lights return.
TEST_F(Writer3dsTest, OptionsOfTheWriterAndOfAnotherFormat) {
    NZynNode* pluginRoot = AddNode(root, "Zyn_Root", nullptr);
    pluginRoot->SetDefaultS(NZynVector4(2, 2, 2, 0));
    AddNode(pluginRoot, "Body", Square());
    AddNode(root, "Lamp", manager.CreateLight());
    scene->GetLightSettings()->SetAmbientColor(NZynColor(0.25, 0.5, 0.75, 1));
    NWriter3ds maker(&manager);
    std::unique_ptr<NStreamOptions> options(maker.CreateStreamOptions());
    ASSERT_NE(dynamic_cast<NStreamOptions3ds*>(options.get()), nullptr);
    auto* own = static_cast<NStreamOptions3ds*>(options.get());
    own->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 1);
    // Any value but 1 is off.
    own->SetOptionValue(NStreamOptionsBase::OptionRescale, 2);
    own->SetOptionValue(NStreamOptionsBase::OptionLights, 0);
    ASSERT_TRUE(Export(options.get()));
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    // The plug-in root still has its scale of 2. With rescaling off it no longer reaches the
    // master scale, which is exactly 1.
    EXPECT_EQ(file->master_scale, 1.0f);
    EXPECT_EQ(file->lights, nullptr);
    EXPECT_FLOAT_EQ(file->ambient[0], 0.25f);
    EXPECT_FLOAT_EQ(file->ambient[2], 0.75f);
    // The scene's root gets the reference dummy, and the mesh below the plug-in root hangs from it.
    Lib3dsNode* reference = file->nodes;
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(reference->name, "$$$DUMMY");
    // RootNode is cut to seven characters like any other node name. Without the reference node it
    // would not be in the file at all.
    EXPECT_STREQ(reference->data.object.instance, "RootNod");
    Lib3dsNode* body = lib3ds_file_node_by_name(file.get(), "Body", LIB3DS_OBJECT_NODE);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->parent, reference);

    // Options of another format: code 4, and the write goes on with the constructor's flags.
    std::unique_ptr<NStreamOptionsObj> obj(NStreamOptionsObj::Create());
    ASSERT_TRUE(Export(obj.get()));
    EXPECT_EQ(lastError, NWriter::ErrorOptionsNotSet);
    // Assigning to the handle frees the first loaded file, so reference and body point at released
    // memory from here on and must not be read again.
    file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_FLOAT_EQ(file->master_scale, 0.78740156f);
    EXPECT_NE(file->lights, nullptr);
}

// Turning geometry off must drop the mesh record without ending the walk at its node; otherwise
// the lamp below would vanish with it. CheckCounts has no meshes to compare in this file, so the
// test's own checks carry the result.
TEST_F(Writer3dsTest, GeometriesOffSkipsMeshesButWalksTheirChildren) {
    NZynNode* body = AddNode(root, "Body", Square());
    AddNode(body, "Lamp", manager.CreateLight());
    std::unique_ptr<NStreamOptions3ds> options(NStreamOptions3ds::Create());
    options->SetOptionValue(NStreamOptionsBase::OptionGeometries, 0);
    ASSERT_TRUE(Export(options.get()));
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->meshes, nullptr);
    EXPECT_NE(lib3ds_file_light_by_name(file.get(), "Lamp"), nullptr);
    // The light names its parent mesh, which is not in the file: it stands at the top.
    Lib3dsNode* lamp = lib3ds_file_node_by_name(file.get(), "Lamp", LIB3DS_LIGHT_NODE);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->parent, nullptr);
}

// A textured mesh: UVs by polygon vertex through an index array, a material and two textures.
struct TexturedMesh {
    // The pointers are borrowed: the manager owns what they point to, and the struct lets a test
    // change the parts before it exports.
    NZynMesh* mesh;
    NZynMaterial* material;
    NZynTexture* textures[2];
};

// Builds a mesh whose two triangles use one material but different textures, and whose shared
// points have different UVs in each triangle. The file names need not exist: a texture that cannot
// be found adds a message and the write goes on.
TexturedMesh MakeTextured(NZynObjectManager& manager, const char* firstFile, const char* secondFile) {
    TexturedMesh made;
    NZynMesh* mesh = manager.CreateMesh();
    made.mesh = mesh;
    // Two triangles sharing the edge 1-2.
    mesh->InitControlPoints(4);
    NZynVector4* p = mesh->GetControlPoints();
    p[0] = NZynVector4(0, 0, 0, 1);
    p[1] = NZynVector4(1, 0, 0, 1);
    p[2] = NZynVector4(0, 1, 0, 1);
    p[3] = NZynVector4(1, 1, 0, 1);
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    const double uvs[6][2] = {{0, 0}, {0.5, 0}, {0, 0.5}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    for (const auto& uv : uvs) {
        mesh->AddTextureUV(NZynVector2(uv[0], uv[1]));
    }
    made.material = manager.CreateMaterial("Shiny");
    made.material->SetDefaultDiffuse(NZynColor(0.2, 0.4, 0.6, 1));
    made.material->SetDefaultSpecular(NZynColor(0.4, 0.4, 0.4, 1));
    made.material->SetDefaultEmissive(NZynColor(0.3, 0.3, 0.3, 1));
    made.material->SetDefaultShininess(0.5); // a curve value of 64
    made.material->SetDefaultOpacity(0.75);
    mesh->AddMaterial(made.material, 0);
    const char* files[2] = {firstFile, secondFile};
    for (int i = 0; i < 2; ++i) {
        NZynTexture* texture = manager.CreateTexture(i == 0 ? "First" : "Second");
        texture->SetFileName(files[i]);
        texture->SetMappingType(TextureMappingUV);
        texture->SetTextureUse(TextureUseStandard);
        made.textures[i] = texture;
        mesh->AddTexture(texture, 0);
    }
    // Both index arrays are set up by polygon before the polygons are made, since BeginPolygon
    // below stores a material index and a texture index for each of them.
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    mesh->InitTextureIndices(MeshMappingByPolygon);
    const int triangles[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (int t = 0; t < 2; ++t) {
        // Polygon t takes material 0 and texture t, and its corners take UV indices 3t to 3t + 2.
        // Point 1 thus has UV 1, (0.5, 0), in the first triangle and UV 3, (0.9, 0.1), in the
        // second, the clash the tests of merged and split points rely on.
        mesh->BeginPolygon(0, t, -1);
        for (int c = 0; c < 3; ++c) {
            mesh->AddPolygon(triangles[t][c], 3 * t + c);
        }
        mesh->EndPolygon();
    }
    return made;
}

// Exports without options, where points are not split by UV, so the mesh keeps four points.
// Options made by NStreamOptions3ds::Create have the split switched on, as the test of split
// points checks; the two ways of calling are not equal.
TEST_F(Writer3dsTest, MaterialPerTextureCombinationWithMapsAndCopiedFiles) {
    const std::string source = folder + "/maps";
    // The source files lie in a folder of their own, because the writer copies them beside the
    // .3ds file. Had they been there from the start, the check for the copies would prove nothing.
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the export reads it.
    std::ofstream(source + "/brick.bmp") << "brick bytes";
    const std::string longName = source + "/averylongname.tga";
    std::ofstream(longName) << "long bytes";
    TexturedMesh textured = MakeTextured(manager, (source + "/brick.bmp").c_str(), longName.c_str());
    textured.textures[0]->SetScaleUV(2.0, 2.0);
    textured.textures[1]->SetWrapMode(TextureWrapClamp, TextureWrapRepeat);
    AddNode(root, "Box", textured.mesh);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* mesh = file->meshes;
    ASSERT_NE(mesh, nullptr);
    // UVs by polygon vertex: the later polygon wins the shared points 1 and 2.
    ASSERT_EQ(mesh->texels, 4u);
    EXPECT_FLOAT_EQ(mesh->texelL[0][0], 0.0f);
    EXPECT_FLOAT_EQ(mesh->texelL[1][0], 0.9f);
    EXPECT_FLOAT_EQ(mesh->texelL[1][1], 0.1f);
    EXPECT_FLOAT_EQ(mesh->texelL[2][0], 0.1f);
    EXPECT_FLOAT_EQ(mesh->texelL[3][1], 0.9f);
    // One group a texture: 1.Mat0Tex0 for face 0, 1.Mat0Tex1 for face 1.
    EXPECT_STREQ(mesh->faceL[0].material, "1.Mat0Tex0");
    EXPECT_STREQ(mesh->faceL[1].material, "1.Mat0Tex1");
    Lib3dsMaterial* first = lib3ds_file_material_by_name(file.get(), "1.Mat0Tex0");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->diffuse[1], 0.4f);
    // The tolerances of half a percentage point allow for fractions rounded to whole percents.
    // Transparency is one less the opacity, 1 - 0.75 = 0.25, and self-illumination follows the
    // emissive colour, 0.3.
    EXPECT_NEAR(first->shininess, 0.25f, 0.005);
    EXPECT_NEAR(first->shin_strength, 0.3f, 0.005);
    EXPECT_NEAR(first->transparency, 0.25f, 0.005);
    EXPECT_NEAR(first->self_ilpct, 0.3f, 0.005);
    EXPECT_TRUE(first->two_sided);
    EXPECT_STREQ(first->texture1_map.name, "brick.bmp");
    EXPECT_NEAR(first->texture1_map.percent, 1.0f, 0.005);
    EXPECT_FLOAT_EQ(first->texture1_map.scale[0], 2.0f);
    EXPECT_FLOAT_EQ(first->texture1_map.offset[0], -0.25f);
    EXPECT_FLOAT_EQ(first->texture1_map.offset[1], 0.25f);
    EXPECT_EQ(first->texture1_map.flags & (LIB3DS_DECALE | LIB3DS_NO_TILE), 0u);
    Lib3dsMaterial* second = lib3ds_file_material_by_name(file.get(), "1.Mat0Tex1");
    ASSERT_NE(second, nullptr);
    // brick.bmp fits the format's short file names, averylongname.tga does not, so the map is
    // called Tex1 and a warning tells the user what to change by hand. The file itself is still
    // copied under its full name.
    EXPECT_STREQ(second->texture1_map.name, "Tex1");
    // Clamping in one direction is enough to set both flags: U is clamped here while V repeats.
    // The first texture, left at its default wrapping, has neither.
    EXPECT_EQ(second->texture1_map.flags & (LIB3DS_DECALE | LIB3DS_NO_TILE), LIB3DS_DECALE | LIB3DS_NO_TILE);
    const std::string expectedWarning =
        "Texture name file: \"averylongname.tga\" is too long.\n"
        "Change manually texture name: \"Tex1\" in material \"1.Mat0Tex1\" by \"" +
        longName + "\" for proper work\n\n";
    EXPECT_NE(std::string(status.Buffer()).find(expectedWarning), std::string::npos) << status.Buffer();
    // Both files copied beside the .3ds file.
    std::ifstream copied(folder + "/brick.bmp");
    std::string content;
    std::getline(copied, content);
    EXPECT_EQ(content, "brick bytes");
    struct stat info;
    EXPECT_EQ(stat((folder + "/averylongname.tga").c_str(), &info), 0);
}

// Both texture paths exist or fail in different ways, yet give the same message. The export must
// still answer true and write the materials with their map names.
TEST_F(Writer3dsTest, TexturesTheFileCannotCopyOnlyAddMessages) {
    // A missing source, and a source that is a folder: messages, the material is written all the same.
    const std::string dir = folder + "/sub";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
    TexturedMesh textured = MakeTextured(manager, "/nonexistent/x.bmp", (dir + "/adir").c_str());
    AddNode(root, "Box", textured.mesh);
    ASSERT_TRUE(Export());
    EXPECT_NE(std::string(status.Buffer()).find("Unable to locate texture file \"/nonexistent/x.bmp\".\n"),
              std::string::npos)
        << status.Buffer();
    EXPECT_NE(std::string(status.Buffer()).find("Unable to locate texture file \"" + dir + "/adir\".\n"),
              std::string::npos)
        << status.Buffer();
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_NE(lib3ds_file_material_by_name(file.get(), "1.Mat0Tex0"), nullptr);
}

TEST_F(Writer3dsTest, TextureCopyNeverWritesThroughALink) {
    const std::string source = folder + "/maps";
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    std::ofstream(source + "/a.bmp") << "data";
    std::ofstream(source + "/b.bmp") << "data";
    const std::string outside = folder + "/outside.bmp";
    // The link stands where the copy of a.bmp would go and points at a file that does not exist.
    // Opening it for writing in the usual way would follow it and create outside.bmp.
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/a.bmp").c_str()), 0);
    TexturedMesh textured = MakeTextured(manager, (source + "/a.bmp").c_str(), (source + "/b.bmp").c_str());
    AddNode(root, "Box", textured.mesh);
    ASSERT_TRUE(Export());
    struct stat info;
    // lstat must fail here: nothing was created at the link's far end. The check of b.bmp that
    // follows shows that copying did take place in this export, so the absence is not due to
    // copying being off.
    EXPECT_NE(lstat(outside.c_str(), &info), 0);
    EXPECT_EQ(lstat((folder + "/b.bmp").c_str(), &info), 0);
    // A destination that exists, link or file, is simply not copied: no message.
    EXPECT_EQ(std::string(status.Buffer()).find("Error writing texture file"), std::string::npos)
        << status.Buffer();
}

// The mesh has textures but no material, so the writer needs one of its own to hang the maps on.
// With materials switched off nothing of it shows in the file, and the counts before and after
// show that nothing of it stays in the scene.
TEST_F(Writer3dsTest, TexturedMeshWithoutMaterialGetsTheDefaultOne) {
    TexturedMesh textured = MakeTextured(manager, "a.bmp", "b.bmp");
    textured.mesh->ClearMaterials();
    AddNode(root, "Box", textured.mesh);
    std::unique_ptr<NStreamOptions3ds> options(NStreamOptions3ds::Create());
    options->SetOptionValue(NStreamOptionsBase::OptionMaterials, 0);
    const int materialCount = manager.GetMaterialCount();
    ASSERT_TRUE(Export(options.get()));
    // The material is the write's alone: the scene keeps the materials it had.
    EXPECT_EQ(manager.FindMaterialByName("Material::Default"), nullptr);
    EXPECT_EQ(manager.GetMaterialCount(), materialCount);
    EXPECT_EQ(textured.mesh->GetMaterialCount(0), 0);
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->materials, nullptr);
    EXPECT_STREQ(file->meshes->faceL[0].material, "");
}

// Names are shortened to the format's fields in the file only: the scene keeps its names (a later export to
// another format writes them whole), and the status text tells each name written shortened, once.
// A file written in place with no copy of its old content (a folder where the user may create no file):
// the status text says so once, at its head, and the lines the write adds follow it. Open then Close leaves
// the file's bytes as they were; the Write's file replaces them at Close. Run as a user without privileges.
TEST_F(Writer3dsTest, TheNoticeOfAWriteInPlaceStandsOnceBeforeTheWritesOwnLines) {
    AddNode(root, "Plain", Square());
    ASSERT_TRUE(Export());
    AddNode(root, "Infantry", Square());
    // A privileged user may create files in a folder whatever its mode bits say, so the write in
    // place would not come about. The folder and file go to the other user beforehand, because
    // changing the modes below needs ownership.
    if (zyn::zyntest::SwitchesToOtherUser()) {
        for (const std::string& owned : {folder, path}) {
            ASSERT_EQ(chown(owned.c_str(), zyn::zyntest::UnprivilegedUser, zyn::zyntest::UnprivilegedGroup),
                      0);
        }
    }
    // The outcome comes back as a plain number, so failures are gathered as text, printed to
    // stderr and turned into 1. The checks do not stop at the first failure, which lets one run
    // report them together.
    const int result = zyn::zyntest::RunAsOtherUser([&] {
        std::string failures;
        auto check = [&](bool held, const std::string& text) {
            if (!held) {
                failures += "\n  " + text;
            }
        };
        // The file may be written but the folder takes no new entries. That combination forces a
        // write in place, since a new file cannot be set beside the old one first.
        chmod(path.c_str(), 0600);
        chmod(folder.c_str(), 0555);
        const std::string old = ReadBytes(path);
        {
            // The writer lives in a block of its own, so it is gone before the bytes are read
            // again. Close without a Write answers false and must leave the file untouched.
            NWriter3ds writer(&manager);
            check(writer.Open(path.c_str()), "open");
            check(!writer.Close(), "Close without a Write answered true");
        }
        check(ReadBytes(path) == old, "Open then Close changed the file");
        const bool written = Export();
        check(written, "the export failed");
        const std::string text = status.Buffer();
        const std::string notice =
            "Writing " + path + " in place: a failed write cannot keep its old content\n";
        // Searching backwards from position 0 finds the notice only if the text begins with it.
        // The next check searches from position 1 and so finds a second copy but not this one.
        check(text.rfind(notice, 0) == 0, "no notice at the head: " + text);
        check(text.find(notice, 1) == std::string::npos, "the notice stands twice: " + text);
        check(text.find("Node \"Infantry\" is written as \"Infantr\"") != std::string::npos,
              "the write's own line is missing: " + text);
        const std::string bytes = ReadBytes(path);
        check(bytes != old && !bytes.empty(), "the export left the old bytes");
        chmod(folder.c_str(), 0755);
        if (!failures.empty()) {
            std::fprintf(stderr, "%s\n", failures.c_str());
            return 1;
        }
        return 0;
    });
    // Repeated outside the lambda in case its own reset was not reached: without write permission
    // on the folder, TearDown could not remove the files as an ordinary user.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(result, 0) << "the child's lines above say what failed";
}

TEST_F(Writer3dsTest, NamesAreShortenedInTheFileOnlyAndTheStatusTextSaysSo) {
    NZynMaterial* steel = manager.CreateMaterial("Brushed Steel");
    // A square whose one polygon takes the material.
    auto steelSquare = [&]() {
        NZynMesh* mesh = Square();
        mesh->AddMaterial(steel);
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        // The polygon was made before there were material indices, so its entry is set by hand:
        // one polygon, one index, pointing at material 0.
        NBlockArray<int>& indices = mesh->GetLayer(0)->GetMaterials()->GetIndexArray();
        indices.SetCount(1);
        indices[0] = 0;
        return mesh;
    };
    NZynNode* infantry = AddNode(root, "Infantry", steelSquare());
    NZynNode* short_ = AddNode(infantry, "Tank", steelSquare());
    // The second round would show a scene changed by the first, and names remembered from one
    // write to the next: Infantry must become Infantr again and not a numbered variant.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Export());
        LoadedFile file = Load();
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->meshes, nullptr);
        std::set<std::string> meshNames;
        for (Lib3dsMesh* written = file->meshes; written != nullptr; written = written->next) {
            meshNames.insert(written->name);
        }
        EXPECT_EQ(meshNames, (std::set<std::string>{"Infantr", "Tank"}));
        ASSERT_NE(file->materials, nullptr);
        EXPECT_STREQ(file->materials->name, "Brushed Stee");
        EXPECT_STREQ(infantry->GetNameWithoutPrefix().Buffer(), "Infantry");
        EXPECT_STREQ(short_->GetNameWithoutPrefix().Buffer(), "Tank");
        EXPECT_STREQ(steel->GetNameWithoutPrefix().Buffer(), "Brushed Steel");
        const std::string text = status.Buffer();
        const std::string node = "Node \"Infantry\" is written as \"Infantr\"";
        const std::string material = "Material \"Brushed Steel\" is written as \"Brushed Stee\"";
        EXPECT_NE(text.find(node), std::string::npos) << text;
        EXPECT_NE(text.find(material), std::string::npos) << text;
        // Two meshes use the material, but its line may appear once. The search starts one
        // character after the first hit, so it finds a second copy and not the same one.
        EXPECT_EQ(text.find(material, text.find(material) + 1), std::string::npos) << text;
        EXPECT_EQ(text.find("\"Tank\""), std::string::npos) << text;
        // The scene's root is written only with the reference node: nothing of it is told.
        EXPECT_EQ(text.find("RootNode"), std::string::npos) << text;
    }
}

// The mesh has 2 × 3 = 6 polygon corners on 4 control points. With the split, each corner becomes
// a point of its own and keeps its own UV, where the merged form loses those of the first triangle
// at the shared points.
TEST_F(Writer3dsTest, UVPerPolygonSplitsSharedPoints) {
    TexturedMesh textured = MakeTextured(manager, "a.bmp", "b.bmp");
    AddNode(root, "Box", textured.mesh);
    std::unique_ptr<NStreamOptions3ds> options(NStreamOptions3ds::Create());
    ASSERT_EQ(options->GetOptionValue(NStreamOptionsBase::OptionUVPerPolygon), 1);
    // Counts the manager's attributes before the write, so a split copy of the mesh that was made
    // there and not destroyed would show up as one more.
    const int meshCount = manager.GetNodeAttributeCount();
    ASSERT_TRUE(Export(options.get()));
    // The split is the file's: the scene's mesh keeps its four points, and no mesh is left behind.
    EXPECT_EQ(textured.mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(manager.GetNodeAttributeCount(), meshCount);
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    Lib3dsMesh* mesh = file->meshes;
    ASSERT_EQ(mesh->points, 6u);
    ASSERT_EQ(mesh->texels, 6u);
    ASSERT_EQ(mesh->faces, 2u);
    const double uvs[6][2] = {{0, 0}, {0.5, 0}, {0, 0.5}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(mesh->texelL[i][0], static_cast<float>(uvs[i][0])) << i;
        EXPECT_FLOAT_EQ(mesh->texelL[i][1], static_cast<float>(uvs[i][1])) << i;
        // Corners are numbered in polygon order, so face i / 3 holds point i at corner i % 3: the
        // faces read 0, 1, 2 and 3, 4, 5.
        EXPECT_EQ(mesh->faceL[i / 3].points[i % 3], i);
    }
    // Point 3 of the second triangle is control point 3 at (1, 1, 0): (1, 0, 1) in the file.
    EXPECT_FLOAT_EQ(mesh->pointL[4].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->pointL[4].pos[2], 1.0f);
    EXPECT_STREQ(mesh->faceL[1].material, "1.Mat0Tex1");
}

// Seventeen faces are the smallest number that shows two steps after the sequence of masks wraps
// round. The fan runs counter-clockwise, so the faces look along +Z like the normals given to the
// points.
TEST_F(Writer3dsTest, FlatFacesTakeTheRunningSmoothingMasks) {
    // A fan of 19 points: 17 triangles, all flat in the XY plane with normals (0, 0, 1)...
    NZynMesh* mesh = manager.CreateMesh();
    const int n = 19;
    mesh->InitControlPoints(n);
    NZynVector4* p = mesh->GetControlPoints();
    for (int i = 0; i < n; ++i) {
        const double angle = i * 2.0 * M_PI / n;
        p[i] = NZynVector4(std::cos(angle), std::sin(angle), 0, 1);
    }
    mesh->InitNormals(n);
    for (int i = 0; i < n; ++i) {
        mesh->GetNormals()[i] = NZynVector4(0, 0, 1, 1);
    }
    for (int t = 0; t < n - 2; ++t) {
        mesh->BeginPolygon();
        mesh->AddPolygon(0);
        mesh->AddPolygon(t + 1);
        mesh->AddPolygon(t + 2);
        mesh->EndPolygon();
    }
    AddNode(root, "Fan", mesh);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->meshes->faces, 17u);
    std::vector<Lib3dsDword> masks;
    for (unsigned f = 0; f < 17; ++f) {
        masks.push_back(file->meshes->faceL[f].smoothing);
    }
    std::vector<Lib3dsDword> expected;
    // Bits 2, 4 and so on to 30 make 15 masks. The sequence then goes on with the odd bits 1 and
    // 3, the values 2 and 8, for the last two faces.
    for (int bit = 2; bit <= 30; bit += 2) {
        expected.push_back(Lib3dsDword{1} << bit);
    }
    expected.push_back(2);
    expected.push_back(8);
    EXPECT_EQ(masks, expected);
    // The normals turned over match no face: every face in group 1.
    for (int i = 0; i < n; ++i) {
        mesh->GetNormals()[i] = NZynVector4(0, 0, -1, 1);
    }
    ASSERT_TRUE(Export());
    file = Load();
    ASSERT_NE(file, nullptr);
    for (unsigned f = 0; f < 17; ++f) {
        EXPECT_EQ(file->meshes->faceL[f].smoothing, 1u);
    }
}

// The node must still hold the same surface after the write, and the number of attributes must not
// grow: the triangle mesh exists for the file alone.
TEST_F(Writer3dsTest, NurbsAreWrittenAsTriangleMeshesAndTheNodeKeepsItsSurface) {
    NZynNurb* nurb = zyn::zyntest::OpenPeriodicSurface(manager);
    ASSERT_EQ(nurb->GetControlPointsCount(), 12);
    NZynNode* node = AddNode(root, "Surface", nurb);
    const int meshCount = manager.GetNodeAttributeCount();
    ASSERT_TRUE(Export());
    ASSERT_EQ(node->GetNodeAttribute(), nurb);
    EXPECT_EQ(nurb->GetControlPointsCount(), 12);
    EXPECT_EQ(manager.GetNodeAttributeCount(), meshCount);
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->meshes, nullptr);
    EXPECT_STREQ(file->meshes->name, "Surface");
    EXPECT_GE(file->meshes->faces, 2u);
    // Texture coordinates are off for the triangulated surface: (0, 0) throughout.
    ASSERT_EQ(file->meshes->texels, file->meshes->points);
    for (unsigned i = 0; i < file->meshes->texels; ++i) {
        EXPECT_EQ(file->meshes->texelL[i][0], 0.0f);
    }
}

// A target set on a node replaces the default point ten units away. Its track takes keys from the
// target node's curves, not from those of the light or camera: the resting aim gives one key, the
// moving mesh six, for frames 0 to 5.
TEST_F(Writer3dsTest, TargetsOfSpotsAndCamerasAreTheirTargetNodes) {
    NZynLight* spot = manager.CreateLight();
    spot->SetLightType(NZynLight::LightSpot);
    NZynNode* spotNode = AddNode(root, "Spot", spot);
    NZynNode* aim = AddNode(root, "Aim", nullptr);
    aim->SetDefaultT(NZynVector4(4, 5, 6, 0));
    ASSERT_TRUE(spotNode->SetTarget(aim));
    NZynCamera* camera = manager.CreateCamera();
    NZynNode* cameraNode = AddNode(root, "Cam", camera);
    NZynNode* look = AddNode(root, "Look", Square());
    ASSERT_TRUE(cameraNode->SetTarget(look));
    NZynTakeNode* lookTake = look->GetCurrentTakeNode();
    AddKey(lookTake->GetTranslationZ(), NTime(0), 0.0f);
    AddKey(lookTake->GetTranslationZ(), ThreedsFrameTime(5), 10.0f);
    AddKey(lookTake->GetTranslationX(), NTime(0), 0.0f);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    // The spot's target: the aim's default translation (4, 5, 6), (4, -6, 5) in the file, for the six
    // frames of the scene's span that the target... the aim has no keys: one key.
    Lib3dsNode* spotTarget = lib3ds_file_node_by_name(file.get(), "Spot", LIB3DS_SPOT_NODE);
    ASSERT_NE(spotTarget, nullptr);
    ASSERT_EQ(CountKeys(spotTarget->data.spot.pos_track.keyL), 1);
    EXPECT_FLOAT_EQ(spotTarget->data.spot.pos_track.keyL->value[0], 4.0f);
    EXPECT_FLOAT_EQ(spotTarget->data.spot.pos_track.keyL->value[1], -6.0f);
    EXPECT_FLOAT_EQ(spotTarget->data.spot.pos_track.keyL->value[2], 5.0f);
    // The aim is a dummy: the target hangs from it.
    ASSERT_NE(spotTarget->parent, nullptr);
    // The aim is a dummy, so its name is in the instance field; the mesh Look, further down, has
    // its name in the node's own name field.
    EXPECT_STREQ(spotTarget->parent->data.object.instance, "Aim");
    // The camera's target follows the mesh's curves frame by frame, and hangs from the mesh.
    Lib3dsNode* cameraTarget = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_TARGET_NODE);
    ASSERT_NE(cameraTarget, nullptr);
    ASSERT_EQ(CountKeys(cameraTarget->data.target.pos_track.keyL), 6);
    int frame = 0;
    for (Lib3dsLin3Key* key = cameraTarget->data.target.pos_track.keyL; key != nullptr;
         key = key->next, ++frame) {
        // The scene's Z becomes -Y in the file, hence the minus sign and the index 1.
        EXPECT_NEAR(key->value[1], -lookTake->GetTranslationZ()->Evaluate(ThreedsFrameTime(frame)), 1e-4);
    }
    ASSERT_NE(cameraTarget->parent, nullptr);
    EXPECT_STREQ(cameraTarget->parent->name, "Look");
    Lib3dsNode* cameraMotion = lib3ds_file_node_by_name(file.get(), "Cam", LIB3DS_CAMERA_NODE);
    ASSERT_NE(cameraMotion, nullptr);
    EXPECT_EQ(CountKeys(cameraMotion->data.camera.roll_track.keyL), 1);
}

// The refusals come one after another on the same scene, so each offending node is destroyed
// before the next step. If one were left in place, the later writes would fail for its reason and
// not for their own.
TEST_F(Writer3dsTest, RefusalsAndFailures) {
    // A file that cannot be created: code 1 at Open, as for every writer, with the system's reason.
    NWriter3ds writer(&manager);
    EXPECT_FALSE(writer.Open((folder + "/missing/x.3ds").c_str()));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    EXPECT_STREQ(writer.GetLastErrorString(),
                 ("Unable to create file " + folder + "/missing/x.3ds: No such file or directory").c_str());

    // More than 65535 control points: code 5 with the mesh's name.
    NZynMesh* big = manager.CreateMesh();
    // One more than a 16-bit count can hold: 65536 stored in such a field would read back as 0.
    // The single triangle uses the highest index, 65535, which would itself still fit.
    big->InitControlPoints(65536);
    big->BeginPolygon();
    big->AddPolygon(0);
    big->AddPolygon(1);
    big->AddPolygon(65535);
    big->EndPolygon();
    NZynNode* bigNode = AddNode(root, "Big", big);
    EXPECT_FALSE(Export());
    EXPECT_EQ(lastError, NWriter::ErrorUnidentified);
    manager.DestroyNode(bigNode, true);

    // A key count past the cap: code 5 naming the node, nothing allocated for it.
    NZynNode* late = AddNode(root, "Late", nullptr);
    // A key at 4000 seconds means frame 120000, so 120001 keys for a single track. A writer of its
    // own is used here because Export keeps the error code but not the message, and the message
    // must name the node.
    AddKey(late->GetCurrentTakeNode()->GetTranslationX(), NTime(NTime::TicksPerSecond * 4000), 1.0f);
    NWriter3ds capped(&manager);
    ASSERT_TRUE(capped.Open(path.c_str()));
    EXPECT_FALSE(capped.Write(scene, nullptr));
    EXPECT_EQ(capped.GetLastErrorID(), NWriter::ErrorUnidentified);
    EXPECT_NE(std::string(capped.GetLastErrorString()).find("Late"), std::string::npos);
    manager.DestroyNode(late, true);

    // A device that refuses the bytes: code 3.
    AddNode(root, "Body", Square());
    NWriter3ds full(&manager);
    // On Linux this device accepts an open and refuses writes for lack of space, which tests that
    // error without filling a disk. Where it cannot be opened, the step is passed over.
    if (full.Open("/dev/full")) {
        EXPECT_FALSE(full.Write(scene, nullptr));
        EXPECT_EQ(full.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    }
}

// Reaches the writer in two ways, from the format table and through an exporter. The format must
// be set before Initialize, and the options are asked for after it, when they can be of this
// format's class. The caller owns the writer and the options, while the exporter goes back to the
// manager.
TEST_F(Writer3dsTest, ExporterMakesTheWriterForFormat17) {
    AddNode(root, "Body", Square());
    const NWriterFormat* format = GetWriterFormat(17);
    ASSERT_NE(format, nullptr);
    ASSERT_NE(format->create, nullptr);
    std::unique_ptr<NWriter> made(format->create(&manager, nullptr));
    ASSERT_NE(dynamic_cast<NWriter3ds*>(made.get()), nullptr);
    NZynExporter* exporter = manager.CreateExporter();
    ASSERT_NE(exporter, nullptr);
    exporter->SetFileFormat(17);
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    std::unique_ptr<NStreamOptions> options(exporter->GetStreamOptions());
    ASSERT_NE(dynamic_cast<NStreamOptions3ds*>(options.get()), nullptr);
    EXPECT_TRUE(exporter->Export(scene, options.get()));
    manager.DestroyExporter(exporter);
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->meshes, nullptr);
}

// Chunk outline of a small scene, as lib3ds's own dump program prints it.
TEST_F(Writer3dsTest, GoldenChunkOutline) {
    if (access("/usr/bin/3dsdump", X_OK) != 0) {
        GTEST_SKIP() << "3dsdump is not installed";
    }
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = NZynVector4(1, 0, 0, 1);
    mesh->GetControlPoints()[2] = NZynVector4(0, 1, 0, 1);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) {
        mesh->AddPolygon(i);
    }
    mesh->EndPolygon();
    AddNode(root, "Tri", mesh);
    ASSERT_TRUE(Export());
    std::ifstream bytes(path, std::ios::binary);
    unsigned char head[16] = {};
    // The length is stored low byte first: 0x27, 0x02 is 0x0227 = 551. It covers the 6-byte chunk
    // header and the three chunks below it, 6 + 10 + 284 + 251.
    bytes.read(reinterpret_cast<char*>(head), sizeof head);
    // Main chunk 0x4D4D of 551 bytes, then the version chunk 0x0002 of length 10 holding 3.
    const unsigned char expectedHead[] = {0x4D, 0x4D, 0x27, 0x02, 0x00, 0x00, 0x02, 0x00,
                                          0x0A, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(head, expectedHead, sizeof head));
    FILE* pipe = popen(("/usr/bin/3dsdump -s '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string outline;
    char line[512];
    // A line longer than the buffer arrives in pieces, which appending puts together again, so the
    // buffer size does not affect the comparison.
    while (fgets(line, sizeof line, pipe) != nullptr) {
        outline += line;
    }
    pclose(pipe);
    // Sizes include the 6-byte header and the subchunks, so a change in one chunk alters its
    // parents as well. The point array is 6 + 2 + 3 × 12 = 44, the face array 6 + 2 + 8 + 10 = 26,
    // and the triangle object 6 + 44 + 32 + 54 + 26 = 162. The texture vertices are there although
    // the mesh has no UVs.
    const char* expected = R"(  LIB3DS_M3D_VERSION (0x2) size=10
  LIB3DS_MDATA (0x3D3D) size=284
    LIB3DS_MESH_VERSION (0x3D3E) size=10
    LIB3DS_MASTER_SCALE (0x100) size=10
    LIB3DS_AMBIENT_LIGHT (0x2100) size=42
      LIB3DS_COLOR_F (0x10) size=18
      LIB3DS_LIN_COLOR_F (0x13) size=18
    LIB3DS_LO_SHADOW_BIAS (0x1400) size=10
    LIB3DS_SHADOW_MAP_SIZE (0x1420) size=8
    LIB3DS_SHADOW_FILTER (0x1450) size=10
    LIB3DS_RAY_BIAS (0x1460) size=10
    LIB3DS_NAMED_OBJECT (0x4000) size=178
        NAME=Tri
      LIB3DS_N_TRI_OBJECT (0x4100) size=162
        LIB3DS_POINT_ARRAY (0x4110) size=44
        LIB3DS_TEX_VERTS (0x4140) size=32
        LIB3DS_MESH_MATRIX (0x4160) size=54
        LIB3DS_FACE_ARRAY (0x4120) size=26
          LIB3DS_SMOOTH_GROUP (0x4150) size=10
      LIB3DS_OBJ_FAST (0x4014) size=6
  LIB3DS_KFDATA (0xB000) size=251
    LIB3DS_KFHDR (0xB00A) size=19
    LIB3DS_KFSEG (0xB008) size=14
    LIB3DS_KFCURTIME (0xB009) size=10
    LIB3DS_OBJECT_NODE_TAG (0xB002) size=202
      LIB3DS_NODE_ID (0xB030) size=8
        ID = 0
      LIB3DS_NODE_HDR (0xB010) size=16
        NAME =Tri
        PARENT=-1
      LIB3DS_PIVOT (0xB013) size=18
      LIB3DS_POS_TRACK_TAG (0xB020) size=50
      LIB3DS_ROT_TRACK_TAG (0xB021) size=54
      LIB3DS_SCL_TRACK_TAG (0xB022) size=50
)";
    EXPECT_EQ(outline, expected);
}

// The mesh has a texture but no UVs, so the coordinates come from the points' extent in X and Y. X
// runs from 0 to 2, which gives 0, 1 and 0.5; Y has no extent, and dividing by it would give
// values that are not numbers, so V is 0.
TEST_F(Writer3dsTest, PlanarTextureCoordinatesOverAZeroWidthGiveZero) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[0] = NZynVector4(0, 0, 0, 1);
    mesh->GetControlPoints()[1] = NZynVector4(2, 0, 0, 1);
    mesh->GetControlPoints()[2] = NZynVector4(1, 0, 1, 1);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) {
        mesh->AddPolygon(i);
    }
    mesh->EndPolygon();
    NZynTexture* texture = manager.CreateTexture("Flat");
    texture->SetFileName("flat.bmp");
    mesh->AddTexture(texture, 0);
    AddNode(root, "Line", mesh);
    ASSERT_TRUE(Export());
    LoadedFile file = Load();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->meshes->texels, 3u);
    const float expected[3] = {0.0f, 1.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(file->meshes->texelL[i][0], expected[i]) << i;
        EXPECT_EQ(file->meshes->texelL[i][1], 0.0f) << i;
    }
}

TEST_F(Writer3dsTest, TwoTextureLayersGiveMaterialsWithTwoMaps) {
    // By polygon, layer 1 names the first texture of each face (1 then 0) and layer 0's entry becomes the
    // second; with one texture a layer for the whole mesh, the first map is layer 0's, the second layer 1's.
    const struct {
        int mapping;
        std::vector<int> layer0;
        std::vector<int> layer1;
        const char* faces[2];
    } cases[] = {{MappingByPolygon, {0, 1}, {1, 0}, {"1.Mat0T1T0", "1.Mat0T0T1"}},
                 {MappingAllSame, {0}, {1}, {"1.Mat0T0T1", "1.Mat0T0T1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping);
        // Each case gets a new scene, so nothing of the last one is written again. The root
        // pointer must be fetched anew, as the old one went with its scene.
        manager.DestroyScene(scene, true);
        scene = manager.CreateScene();
        root = scene->GetRootNode();
        TexturedMesh textured = MakeTextured(manager, "a.bmp", "b.bmp");
        NZynMesh* mesh = textured.mesh;
        const std::vector<int>* indices[2] = {&c.layer0, &c.layer1};
        for (int layer = 0; layer < 2; ++layer) {
            // MakeTextured has already used layer 0, so a new layer is needed for the second pass
            // alone. The indices it left in layer 0 are cleared below and replaced with the case's
            // own.
            NZynLayer* made = layer == 0 ? mesh->GetLayer(0) : mesh->GetLayer(mesh->CreateLayer());
            ASSERT_NE(made, nullptr);
            NZynLayerElementTexture* element = made->GetOrCreateTextures();
            element->SetMappingMode(static_cast<NZynMappingMode>(c.mapping));
            element->SetReferenceMode(ReferenceIndexToDirect);
            element->GetIndexArray().Clear();
            for (int index : *indices[layer]) {
                element->GetIndexArray().Add(index);
            }
        }
        textured.textures[0]->SetDefaultAlpha(0.5);
        textured.textures[0]->SetBlendMode(TextureBlendAdditive);
        textured.textures[1]->SetBlendMode(TextureBlendTranslucent);
        AddNode(root, "Box", mesh);
        std::unique_ptr<NStreamOptions3ds> options(NStreamOptions3ds::Create());
        // Options from Create split points by UV; that is switched off here to leave the layers as
        // the one thing under test.
        options->SetOptionValue(NStreamOptionsBase::OptionUVPerPolygon, 0);
        ASSERT_TRUE(Export(options.get()));
        LoadedFile file = Load();
        ASSERT_NE(file, nullptr);
        for (int f = 0; f < 2; ++f) {
            EXPECT_STREQ(file->meshes->faceL[f].material, c.faces[f]) << f;
            Lib3dsMaterial* material = lib3ds_file_material_by_name(file.get(), c.faces[f]);
            ASSERT_NE(material, nullptr);
            // The name tells the order of the maps: T0T1 has a.bmp first. When a.bmp is second,
            // its alpha of 0.5 is halved for additive blending to 0.25; when b.bmp is second, its
            // percentage stays 1.
            const bool aFirst = std::string(c.faces[f]) == "1.Mat0T0T1";
            EXPECT_STREQ(material->texture1_map.name, aFirst ? "a.bmp" : "b.bmp");
            EXPECT_STREQ(material->texture2_map.name, aFirst ? "b.bmp" : "a.bmp");
            // The second map's percentage: the texture's alpha, halved for additive blending.
            EXPECT_NEAR(material->texture2_map.percent, aFirst ? 1.0f : 0.25f, 0.005);
        }
    }
}

TEST_F(Writer3dsTest, NamesAndValuesComeBackOrAreRefused) {
    // The file holds single-precision numbers (a value comes back as its float rounding, a value beyond
    // float's range or not finite is refused) and names of at most ten bytes, which the writer shortens: the
    // kind prefix and a namespace dropped, seven bytes kept (never a part of a UTF-8 character) and a number
    // added on a repeat.
    const struct {
        std::string name;
        double x;
        bool written;
        std::string nameBack;
        float back;
    } cases[] = {{"with blank", 1.0, true, "with bl", 1.0f},
                 {"a\tb", 1.0, true, "a\tb", 1.0f},
                 {"with,comma", 1.0, true, "with,co", 1.0f},
                 {"q\"t", 1.0, true, "q\"t", 1.0f},
                 {std::string(300, 'n'), 1.0, true, "nnnnnnn", 1.0f},
                 {"gr\xC3\xBC\xC3\x9F"
                  "e",
                  1.0, true,
                  "gr\xC3\xBC\xC3\x9F"
                  "e",
                  1.0f},
                 {"abcdef\xC3\xA9", 1.0, true, "abcdef", 1.0f},
                 {"A::B", 1.0, true, "A::B", 1.0f},
                 {"Big", 1e308, false, "", 0.0f},
                 {"Tenth", 0.1, true, "Tenth", 0.1f},
                 {"Sub", 4.9e-324, true, "Sub", 0.0f},
                 {"NaN", std::nan(""), false, "", 0.0f},
                 {"Inf", HUGE_VAL, false, "", 0.0f}};
    // The name goes behind the prefix Model::, which is dropped, while the A:: of A::B stays. The
    // umlaut name is seven bytes and fits whole; in the name ending with an accented e, the
    // seventh byte would split the last character, so six bytes are kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.DestroyScene(scene, true);
        scene = manager.CreateScene();
        root = scene->GetRootNode();
        NZynMesh* mesh = Square();
        // The number under test is the X of point 1. The node has no transform and the axis turn
        // leaves X alone, so it can be compared exactly: 0.1 comes back as 0.1f, and 4.9e-324, too
        // small for a float, as 0.
        mesh->GetControlPoints()[1] = NZynVector4(c.x, 0, 0, 1);
        NZynNode* node = manager.CreateNode((NString("Model::") + c.name.c_str()).Buffer());
        node->SetNodeAttribute(mesh);
        root->AddChild(node);
        const bool written = Export();
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            EXPECT_EQ(lastError, NWriter::ErrorValueNotWritable);
            EXPECT_NE(std::string(status.Buffer()).find("vertex"), std::string::npos) << status.Buffer();
            // A refused write leaves nothing new to load; the path may still hold the file of an
            // earlier case, which would tell nothing about this one.
            continue;
        }
        LoadedFile file = Load();
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->meshes, nullptr);
        EXPECT_EQ(std::string(file->meshes->name), c.nameBack);
        EXPECT_EQ(file->meshes->pointL[1].pos[0], c.back);
    }
}

} // namespace
