// Round trips through the version-6 writer and the scene reader: a scene of every kind the two handle
// (nodes, attributes with their settings, meshes with every layer element, NURBS, patches, shapes, skin
// clusters, materials, textures, generic nodes, scene information) is written in binary, ASCII, encrypted
// and big-endian form, read back and compared field by field with the scene equality helper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/marker.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/pose.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/video.h"
#include "character/character.h"
#include "character/characterlinktable.h"
#include "character/characterpose.h"
#include "common/sceneequality.h"
#include "foundation/sortedmap.h"
#include "scene/globaltimesettings.h"
#include "scene/scenelightsettings.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "scene/thumbnail.h"
#include "sceneio/image.h"
#include "sceneio/mediahandler.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenefilecheck.h"
#include "sceneio/tiffimage.h"
#include "takechannels.h"
#include "wholeprefix.h"
#include "writerzyn6fixture.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

enum class Encoding { Binary, Ascii, Encrypted, BigEndian };

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Binary:
        return "binary";
    case Encoding::Ascii:
        return "ASCII";
    case Encoding::Encrypted:
        return "encrypted";
    default:
        return "big-endian";
    }
}

// A store that writes into memory in either byte order.
class SwappedStore : public NZynObjectStore {
public:
    using NZynObjectStore::AttachWriteStream;
};

// Reads the open file with every flag set and closes it.
bool ReadEveryFlag(NReaderZyn& reader, NZynScene* scene) {
    std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        all->SetFlag(i, true);
    }
    const bool read = reader.Read(scene, all.get());
    reader.FileClose();
    return read;
}

// The last video of the manager with the name, or null.
NZynVideo* VideoNamed(NZynObjectManager& manager, const char* name) {
    NZynVideo* found = nullptr;
    for (int i = 0; i < manager.GetVideoCount(); ++i) {
        if (std::string(manager.GetVideo(i)->GetName()) == name) {
            found = manager.GetVideo(i);
        }
    }
    return found;
}

class RoundTripTest : public WriterTest {
protected:
    NZynNode* AddAttributeNode(const char* name, NZynNodeAttribute* attribute, NZynNode* parent = nullptr) {
        NZynNode* node = AddNode(name, parent);
        node->SetNodeAttribute(attribute);
        return node;
    }

    // A cube with six quads and every kind of layer element, two materials and two textures by polygon, a
    // second layer of UVs, a shape and a skin cluster on a bone.
    NZynMesh* BuildCube(NZynNode* bone) {
        NZynMesh* mesh = manager->CreateMesh();
        AddAttributeNode("Cube", mesh);
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            mesh->GetControlPoints()[i] =
                NZynVector4(i & 1 ? 1.0 : -1.0, i & 2 ? 1.5 : -1.5, i & 4 ? 0.25 : -2.0, 0.0);
        }
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& face : faces) {
            mesh->BeginPolygon();
            for (int v : face) {
                mesh->AddPolygon(v);
            }
        }
        NZynMaterial* red = manager->CreateMaterial("Red");
        NZynMaterial* blue = manager->CreateMaterial("Blue");
        blue->SetShadingModel("lambert");
        blue->SetDefaultDiffuse(NZynColor(0.0, 0.25, 1.0, 1.0));
        mesh->AddMaterial(red);
        mesh->AddMaterial(blue);
        NZynTexture* wood = manager->CreateTexture("Wood");
        wood->SetFileName("/textures/wood.png");
        wood->SetUVTranslation(NZynVector2(0.25, 0.75));
        wood->SetCropping(1, 2, 3, 4);
        wood->SetAlphaSource(2);
        NZynTexture* stone = manager->CreateTexture("Stone");
        stone->SetFileName("/textures/stone.png");
        stone->SetUVScaling(NZynVector2(2.0, 0.5));
        mesh->AddTexture(wood);
        mesh->AddTexture(stone);
        NZynLayer* layer = mesh->GetLayer(0);
        NZynLayerElementMaterial* materials = layer->GetMaterials();
        materials->SetMappingMode(MappingByPolygon);
        materials->SetReferenceMode(ReferenceIndexToDirect);
        materials->GetIndexArray().Empty();
        NZynLayerElementTexture* textures = layer->GetTextures();
        textures->SetMappingMode(MappingByPolygon);
        textures->SetReferenceMode(ReferenceIndexToDirect);
        textures->SetBlendMode(2);
        textures->SetAlpha(0.5);
        textures->GetIndexArray().Empty();
        for (int p = 0; p < 6; ++p) {
            materials->GetIndexArray().Add(p % 2);
            textures->GetIndexArray().Add((p / 2) % 2);
        }
        NZynLayerElementNormal* normals = layer->GetOrCreateNormals();
        normals->SetMappingMode(MappingByPolygonVertex);
        normals->SetReferenceMode(ReferenceDirect);
        for (int i = 0; i < 24; ++i) {
            normals->GetDirectArray().Add(
                NZynVector4(0.0, i % 3 == 0 ? 1.0 : 0.0, i % 3 == 0 ? 0.0 : -1.0, 0.0));
        }
        NZynLayerElementUV* uvs = layer->GetOrCreateUVs();
        uvs->SetMappingMode(MappingByPolygonVertex);
        uvs->SetReferenceMode(ReferenceIndexToDirect);
        for (int i = 0; i < 4; ++i) {
            uvs->GetDirectArray().Add(NZynVector2(i & 1 ? 1.0 : 0.0, i & 2 ? 1.0 : 1.0 / 3.0));
        }
        for (int i = 0; i < 24; ++i) {
            uvs->GetIndexArray().Add(i % 4);
        }
        auto* colors = new NZynLayerElementVertexColor();
        colors->SetMappingMode(MappingByVertice);
        colors->SetReferenceMode(ReferenceDirect);
        for (int i = 0; i < 8; ++i) {
            colors->GetDirectArray().Add(NZynColor(i / 8.0, 0.5, 1.0 - i / 8.0, 1.0));
        }
        layer->SetVertexColors(colors);
        auto* groups = new NZynLayerElementPolygonGroup();
        groups->SetMappingMode(MappingByPolygon);
        groups->SetReferenceMode(ReferenceIndex);
        for (int p = 0; p < 6; ++p) {
            groups->GetIndexArray().Add(p / 3);
        }
        layer->SetPolygonGroups(groups);
        NZynLayer* second = mesh->GetLayer(mesh->CreateLayer());
        NZynLayerElementUV* flat = second->GetOrCreateUVs();
        flat->SetMappingMode(MappingByVertice);
        flat->SetReferenceMode(ReferenceDirect);
        for (int i = 0; i < 8; ++i) {
            flat->GetDirectArray().Add(NZynVector2(i * 0.125, 1.0 - i * 0.125));
        }

        NZynShape* shape = manager->CreateShape();
        shape->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        }
        shape->GetControlPoints()[5] = NZynVector4(2.0, -1.0, 0.5, 0.0);
        shape->GetControlPoints()[7][1] += 0.75;
        mesh->AddShape(shape, "Smile");

        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->SetLinkMode(2);
        cluster->AddControlPointIndex(1, 0.25);
        cluster->AddControlPointIndex(6, 0.75);
        cluster->SetTransformTranslation(NZynVector4(4.0, 6.0, 8.0, 1.0));
        cluster->SetTransformRotation(NZynVector4(10.0, 20.0, 30.0, 0.0));
        cluster->SetTransformLinkTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
        cluster->SetTransformLinkRotation(NZynVector4(0.0, 45.0, 0.0, 0.0));
        cluster->SetTransformParentTranslation(NZynVector4(0.0, 0.0, 9.0, 1.0));
        mesh->AddCluster(cluster);
        return mesh;
    }

    void BuildScene() {
        NZynSkeleton* root = manager->CreateSkeleton();
        root->SetSkeletonType(NZynSkeleton::SkeletonRoot);
        NZynNode* hips = AddAttributeNode("Hips", root);
        NZynSkeleton* limb = manager->CreateSkeleton();
        limb->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
        NZynNode* bone = AddAttributeNode("Bone", limb, hips);
        limb->SetSize(150.0);
        bone->SetDefaultT(NZynVector4(0.0, 2.0, 0.0, 0.0));
        BuildCube(bone);

        NZynNurb* surface = manager->CreateNurb();
        AddAttributeNode("Surface", surface);
        surface->SetOrder(3, 2);
        surface->InitControlPoints(4, 2, 3, 0);
        for (int i = 0; i < 12; ++i) {
            surface->GetControlPoints()[i] = NZynVector4(i, i * 0.5, -i, 0.5 + i);
        }
        for (int i = 0; i < surface->GetUKnotCount(); ++i) {
            surface->GetUKnotVector()[i] = i * 0.25;
        }
        surface->SetStep(5, 7);

        NZynPatch* patch = manager->CreatePatch();
        AddAttributeNode("Patch", patch);
        patch->InitControlPoints(4, 0, 4, 3);
        for (int i = 0; i < 16; ++i) {
            patch->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.125 * i, 1.0);
        }
        patch->SetClosed(true, false);
        patch->SetVCapped(false, true);
        patch->SetStep(3, 9);

        NZynCamera* camera = manager->CreateCamera();
        AddAttributeNode("Camera", camera);
        camera->SetFocalLength(50.0);
        camera->SetNearPlane(2.5);
        camera->SetApertureFormat(7);
        camera->SetShowInfoOnMoving(false);
        camera->SetShowAudio(true);
        camera->SetAudioColor(NZynColor(0.25, 0.5, 0.75, 1.0));

        NZynLight* light = manager->CreateLight();
        AddAttributeNode("Light", light);
        light->SetLightType(2);
        light->SetCastLight(false);

        NZynMarker* marker = manager->CreateMarker();
        marker->SetMarkerType(2);
        AddAttributeNode("Effector", marker);

        NZynGenericNode* generic = manager->CreateGenericNode("Settings");
        scene->AddGenericNode(generic);
        NZynSceneInfo* info = manager->CreateSceneInfo();
        info->title = "Round trip";
        info->author = "Reader";
        scene->SetSceneInfo(info);
    }

    // The scene written in the encoding (a file for ASCII and encrypted, memory for the others).
    Bytes Write(Encoding encoding) {
        if (encoding == Encoding::Binary) {
            return WriteImage();
        }
        if (encoding == Encoding::BigEndian) {
            Bytes image = Preamble(6000, true);
            Bytes records;
            NWriterZyn6 writer(manager, nullptr);
            auto* store = new SwappedStore();
            EXPECT_TRUE(store->AttachWriteStream(
                new MemoryStream(records, static_cast<int64_t>(image.size())), true, true, 6000, true));
            EXPECT_TRUE(writer.OpenStore(store));
            EXPECT_TRUE(writer.Write(scene, options));
            EXPECT_TRUE(writer.Close());
            image.insert(image.end(), records.begin(), records.end());
            return image;
        }
        std::string path = folder.File(std::string("scene-") + EncodingName(encoding) + ".zyn");
        NWriterZyn6 writer(manager, nullptr);
        writer.SetMode(encoding == Encoding::Ascii ? NSceneWriter::ModeAscii : NSceneWriter::ModeEncrypted);
        EXPECT_TRUE(writer.Open(path.c_str())) << writer.GetLastErrorString();
        EXPECT_TRUE(writer.Write(scene, options)) << writer.GetLastErrorString();
        EXPECT_TRUE(writer.Close());
        return ReadAll(path);
    }

    TempFolder folder;
};

// The scene of an image read with every option flag on.
struct ReadBack {
    // Every option flag on; bake off keeps layers and time warps as they were written.
    explicit ReadBack(const Bytes& image, bool bake = true) {
        StartIoLayer();
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        opened = reader.FileOpenMemory(image.data(), image.size());
        if (!opened) {
            return;
        }
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read.get())) {
            all->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        all->SetFlag(NStreamOptionsZyn::BakeTakesFlag, bake);
        readOk = reader.Read(scene, all.get());
        if (NZynSceneInfo* info = all->GetSceneInfo()) {
            sceneInfoTitle = info->title.Buffer();
        }
        errorCode = reader.GetStore() != nullptr ? reader.GetStore()->GetLastErrorID() : -1;
        reader.FileClose();
    }
    NZynNode* Find(const char* name) { return scene->GetRootNode()->FindChild(name, true, false); }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool opened = false;
    bool readOk = false;
    int errorCode = -1;
    // The scene information reaches the read options (the importer hands it on).
    std::string sceneInfoTitle;
};

// The scene read back equals the written one under the version-6 drops (and the scene information, which
// reaches the read options rather than the scene).
void ExpectSameScene(NZynScene* written, NZynScene* read, Encoding encoding) {
    sceneequality::Tolerance tolerance;
    tolerance.ascii = encoding == Encoding::Ascii;
    sceneequality::Drops drops = sceneequality::Version6Drops(tolerance.ascii);
    drops.sceneInfo = true;
    std::vector<std::string> differences = sceneequality::CompareScenes(written, read, tolerance, drops);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

TEST_F(RoundTripTest, EveryEncodingReadsBackEqual) {
    BuildScene();
    for (Encoding encoding : {Encoding::Binary, Encoding::Ascii, Encoding::Encrypted, Encoding::BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        Bytes image = Write(encoding);
        ReadBack back(image);
        ASSERT_TRUE(back.opened);
        ASSERT_TRUE(back.readOk);
        ExpectSameScene(scene, back.scene, encoding);
        EXPECT_EQ(back.sceneInfoTitle, encoding == Encoding::Ascii ? "" : "Round trip");

        // Attribute settings that live outside the property block.
        auto* camera = dynamic_cast<NZynCamera*>(back.Find("Camera")->GetNodeAttribute());
        ASSERT_NE(camera, nullptr);
        EXPECT_FALSE(camera->GetShowInfoOnMoving());
        EXPECT_TRUE(camera->GetShowAudio());
        EXPECT_EQ(camera->GetAudioColor()[2], 0.75);
        EXPECT_EQ(camera->GetFocalLength(), 50.0);
        EXPECT_EQ(camera->GetApertureFormat(), 7);
        auto* light = dynamic_cast<NZynLight*>(back.Find("Light")->GetNodeAttribute());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetLightType(), 2);
        EXPECT_FALSE(light->GetCastLight());
        auto* marker = dynamic_cast<NZynMarker*>(back.Find("Effector")->GetNodeAttribute());
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetMarkerType(), 2);
        auto* limb = dynamic_cast<NZynSkeleton*>(back.Find("Bone")->GetNodeAttribute());
        ASSERT_NE(limb, nullptr);
        EXPECT_EQ(limb->GetSkeletonType(), NZynSkeleton::SkeletonLimbNode);
        EXPECT_EQ(limb->GetSize(), 150.0);
        auto* mesh = dynamic_cast<NZynMesh*>(back.Find("Cube")->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetClusterCount(), 1);
        EXPECT_EQ(mesh->GetCluster(0)->GetLink(), back.Find("Bone"));
    }
}

// The helper sees what a faulty reader would lose: it is not blind to geometry.
TEST_F(RoundTripTest, TheComparisonSeesChangedGeometry) {
    BuildScene();
    Bytes image = Write(Encoding::Binary);
    struct Case {
        const char* what;
        std::function<void(NZynMesh*)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"point", [](NZynMesh* mesh) { mesh->GetControlPoints()[3][1] += 1e-9; }, "point 3"},
        {"polygon", [](NZynMesh* mesh) { mesh->GetPolygonVertices()[5] = 0; }, "polygon 1"},
        {"uv index", [](NZynMesh* mesh) { mesh->GetLayer(0)->GetUVs()->GetIndexArray()[7] = 0; }, "index 7"},
        {"colour",
         [](NZynMesh* mesh) { mesh->GetLayer(0)->GetVertexColors()->GetDirectArray()[2] = NZynColor(); },
         "item 2"},
        {"cluster weight", [](NZynMesh* mesh) { mesh->GetCluster(0)->GetControlPointWeights()[1] = 0.5; },
         "pair 1"},
        {"shape", [](NZynMesh* mesh) { mesh->GetShape(0)->GetControlPoints()[5][0] = 0.0; }, "shape 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadBack back(image);
        ASSERT_TRUE(back.readOk);
        c.change(dynamic_cast<NZynMesh*>(back.Find("Cube")->GetNodeAttribute()));
        std::string differences = ::testing::PrintToString(
            sceneequality::CompareScenes(scene, back.scene, {}, sceneequality::Version6Drops(false)));
        EXPECT_NE(differences.find(c.expected), std::string::npos) << differences;
    }
}

// A surface flipped on writing reads back with U and V exchanged: counts, orders, forms, knots and every
// point moved from (u, v) to (v, u) with its weight; the surface in the scene stays as it was.
TEST_F(RoundTripTest, SurfaceFlippedOnWritingReadsBackExchanged) {
    NZynNurb* surface = manager->CreateNurb();
    AddAttributeNode("Surface", surface);
    surface->SetOrder(2, 3);
    ASSERT_TRUE(surface->InitControlPoints(4, 0, 3, 1));
    for (int i = 0; i < 12; ++i) {
        surface->GetControlPoints()[i] = NZynVector4(i, -i, 2.0 * i, 0.5 + i);
    }
    surface->SetSwapUVOnWrite(true);
    Bytes image = Write(Encoding::Binary);
    EXPECT_EQ(surface->GetUCount(), 4);
    ReadBack back(image);
    ASSERT_TRUE(back.readOk);
    auto* read = dynamic_cast<NZynNurb*>(back.Find("Surface")->GetNodeAttribute());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetUCount(), 3);
    EXPECT_EQ(read->GetVCount(), 4);
    EXPECT_EQ(read->GetUOrder(), 3);
    EXPECT_EQ(read->GetVOrder(), 2);
    EXPECT_EQ(read->GetUForm(), surface->GetVForm());
    EXPECT_EQ(read->GetVForm(), surface->GetUForm());
    ASSERT_EQ(read->GetUKnotCount(), surface->GetVKnotCount());
    ASSERT_EQ(read->GetVKnotCount(), surface->GetUKnotCount());
    for (int k = 0; k < read->GetUKnotCount(); ++k) {
        EXPECT_EQ(read->GetUKnotVector()[k], surface->GetVKnotVector()[k]) << k;
    }
    for (int k = 0; k < read->GetVKnotCount(); ++k) {
        EXPECT_EQ(read->GetVKnotVector()[k], surface->GetUKnotVector()[k]) << k;
    }
    for (int v = 0; v < 3; ++v) {
        for (int u = 0; u < 4; ++u) {
            const NZynVector4& original = surface->GetControlPoints()[v * 4 + u];
            const NZynVector4& moved = read->GetControlPoints()[u * 3 + v];
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(moved[c], original[c]) << "u " << u << " v " << v << " component " << c;
            }
        }
    }
}

// The image check writes what it read once more and reads that back.
TEST_F(RoundTripTest, ImageCheckWritesTheSceneAgain) {
    BuildScene();
    Bytes image = Write(Encoding::Binary);
    NZynSceneFileCheckLimits limits;
    NZynSceneFileCheckStats stats;
    ASSERT_TRUE(CheckSceneFileImage(image.data(), image.size(), limits, &stats));
    EXPECT_TRUE(stats.read);
    EXPECT_TRUE(stats.rewritten);
    EXPECT_TRUE(stats.readAgain);
    EXPECT_EQ(stats.nodes, stats.nodesAgain);
    EXPECT_EQ(stats.nodes, 8);
}

// A small scene of every geometry kind for the fuzz seeds and the truncation sweep.
TEST_F(RoundTripTest, GeometrySeedsAndEveryPrefix) {
    NZynSkeleton* limb = manager->CreateSkeleton();
    NZynNode* bone = AddAttributeNode("Bone", limb);
    NZynMesh* mesh = manager->CreateMesh();
    AddAttributeNode("Tri", mesh);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, i & 1, 0.0, 0.0);
    }
    for (int p = 0; p < 2; ++p) {
        mesh->BeginPolygon();
        for (int v = 0; v < 3; ++v) {
            mesh->AddPolygon((p + v) % 4);
        }
    }
    mesh->InitNormals(4);
    mesh->AddMaterial(manager->CreateMaterial("M"));
    mesh->AddTexture(manager->CreateTexture("T"));
    NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetOrCreateUVs();
    uvs->SetMappingMode(MappingByPolygonVertex);
    uvs->SetReferenceMode(ReferenceIndexToDirect);
    uvs->GetDirectArray().Add(NZynVector2(0.5, 0.5));
    for (int i = 0; i < 6; ++i) {
        uvs->GetIndexArray().Add(0);
    }
    NZynShape* shape = manager->CreateShape();
    shape->InitControlPoints(4);
    shape->GetControlPoints()[2] = NZynVector4(1.0, 1.0, 1.0, 0.0);
    mesh->AddShape(shape, "S");
    NZynCluster* cluster = manager->CreateCluster();
    cluster->SetLink(bone);
    cluster->AddControlPointIndex(2, 1.0);
    mesh->AddCluster(cluster);
    NZynNurb* surface = manager->CreateNurb();
    AddAttributeNode("Surface", surface);
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, 2, 2, 2);
    for (int i = 0; i < 4; ++i) {
        surface->GetControlPoints()[i] = NZynVector4(i, 0.0, 0.0, 1.0);
    }
    NZynPatch* patch = manager->CreatePatch();
    AddAttributeNode("Patch", patch);
    patch->InitControlPoints(2, 4, 2, 4);

    const fs::path corpus =
        fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/corpus/scenereader_fuzz").lexically_normal();
    for (Encoding encoding : {Encoding::Binary, Encoding::BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        Bytes image = Write(encoding);
        // The fuzz corpus holds such an image as a seed (written by an earlier build of the writer); it reads
        // whole as the image does.
        Bytes seed =
            ReadAll((corpus / (std::string("geometry-") + EncodingName(encoding) + ".zyn")).string());
        for (const Bytes* whole : {&image, &seed}) {
            NZynSceneFileCheckStats stats;
            ASSERT_TRUE(CheckSceneFileImage(whole->data(), whole->size(), {}, &stats));
            EXPECT_TRUE(stats.read);
            EXPECT_TRUE(stats.readAgain);
            EXPECT_EQ(stats.nodes, 4);
            EXPECT_EQ(stats.nodesAgain, 4);
        }
        // The writer's images carry whole property blocks and each read of a whole scene is written and read
        // again: every 251st prefix, and every one of the last 128 bytes (the connections and the summary).
        // The hand-built images of the other tests are swept at every length.
        for (size_t length = 0; length < image.size(); ++length) {
            if (length % 251 != 0 && length + 128 < image.size()) {
                continue;
            }
            NZynSceneFileCheckStats stats;
            CheckSceneFileImage(image.data(), length, {}, &stats);
            EXPECT_LE(stats.nodes, 4) << length;
            // A prefix that is not a whole file of its own is cut short: refused.
            EXPECT_TRUE(!stats.read || zyntest::IsWholePrefix(image, length)) << length;
        }
    }
}

// Embedded content (binary, flag 12) comes back as a file in the scene's media folder with the same bytes,
// whatever the stored name says: the absolute path of the original is not written again, and a file of the
// same name already in the media folder is neither replaced nor deleted.
TEST_F(RoundTripTest, EmbeddedVideoContentIsExtractedIntoTheMediaFolderOnly) {
    std::string original = folder.File("clip.bin");
    Bytes content;
    for (int i = 0; i < 5000; ++i) {
        content.push_back(static_cast<unsigned char>(i * 31));
    }
    WriteAll(original, content);
    NZynVideo* video = manager->CreateVideo("Clip");
    video->SetFileName(original.c_str());
    scene->GetSceneRegistry()->AddVideo(video);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    fs::create_directories(folder.File("out"));
    std::string scenePath = folder.File("out/scene.zyn");
    {
        NWriterZyn6 writer(manager, nullptr);
        ASSERT_TRUE(writer.Open(scenePath.c_str()));
        ASSERT_TRUE(writer.Write(scene, options));
        ASSERT_TRUE(writer.Close());
    }
    fs::remove(original);
    for (bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "a file of that name in the media folder" : "an empty media folder");
        fs::path media;
        if (occupied) {
            media = fs::path(folder.File("out/scene.zym"));
            fs::remove_all(media);
            fs::create_directories(media);
            WriteAll((media / "clip.bin").string(), Bytes{'k', 'e', 'e', 'p'});
        }
        StartIoLayer();
        NZynObjectManager target;
        NZynScene* read = target.CreateScene();
        NReaderZyn reader(&target, nullptr);
        ASSERT_TRUE(reader.OpenInput(scenePath.c_str()));
        std::unique_ptr<NStreamOptions> fileOptions(reader.GetReadOptions(true));
        ASSERT_TRUE(ReadEveryFlag(reader, read));
        NZynVideo* back = VideoNamed(target, "Video::Clip");
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->GetFileName(), nullptr);
        std::string extracted = back->GetFileName();
        EXPECT_EQ(extracted.rfind(folder.File("out/"), 0), 0u) << extracted;
        EXPECT_EQ(ReadAll(extracted), content);
        EXPECT_FALSE(fs::exists(original)) << "the stored absolute path is not written";
        if (occupied) {
            EXPECT_EQ(ReadAll((media / "clip.bin").string()), (Bytes{'k', 'e', 'e', 'p'}));
            EXPECT_NE(extracted, (media / "clip.bin").string());
        }
        ASSERT_EQ(reader.GetExtractedMedia().size(), 1u);
        EXPECT_EQ(std::string(reader.GetExtractedMedia()[0].Buffer()), extracted);
        target.DestroyScene(read, true);
    }
}

// Content stored under a name that climbs out of the folder ("../x.bin") is extracted into the scene's media
// folder under its file-name part; nothing appears where the name points.
TEST_F(RoundTripTest, ContentNamedOutsideTheFolderStaysInTheMediaFolder) {
    fs::path root(folder.File(""));
    fs::create_directories(root / "work");
    fs::create_directories(root / "out");
    WriteAll((root / "x.bin").string(), Bytes(2000, 0x33));
    const fs::path saved = fs::current_path();
    fs::current_path(root / "work");
    NZynVideo* video = manager->CreateVideo("Climb");
    video->SetFileName("../x.bin");
    scene->GetSceneRegistry()->AddVideo(video);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    std::string scenePath = (root / "out" / "scene.zyn").string();
    bool written = false;
    {
        NWriterZyn6 writer(manager, nullptr);
        written = writer.Open(scenePath.c_str()) && writer.Write(scene, options) && writer.Close();
    }
    fs::remove(root / "x.bin");
    std::string extracted;
    if (written) {
        NZynObjectManager target;
        NZynScene* read = target.CreateScene();
        NReaderZyn reader(&target, nullptr);
        if (reader.OpenInput(scenePath.c_str())) {
            std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
            for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
                all->SetFlag(i, true);
            }
            EXPECT_TRUE(reader.Read(read, all.get()));
            reader.FileClose();
            if (!reader.GetExtractedMedia().empty()) {
                extracted = reader.GetExtractedMedia()[0].Buffer();
            }
        }
        target.DestroyScene(read, true);
    }
    fs::current_path(saved);
    ASSERT_TRUE(written);
    EXPECT_FALSE(fs::exists(root / "x.bin")) << "nothing is written where the stored name points";
    EXPECT_FALSE(fs::exists(root / "out" / "x.bin"));
    ASSERT_FALSE(extracted.empty());
    EXPECT_EQ(extracted.rfind((root / "out" / "scene.zym").string(), 0), 0u) << extracted;
    EXPECT_EQ(fs::path(extracted).filename(), "x.bin");
    EXPECT_EQ(ReadAll(extracted), Bytes(2000, 0x33));
}

// A stand-in conversion on the writing side: every "png" is a 3 x 2 RGB image stored converted.
int ConvertToPixels(int mode, NString&, NZynImage& image) {
    if (mode == NZynMediaHandler::ModePrepare) {
        if (!image.Init(3, 2, true, NZynImage::PixelRGB, 3)) {
            return 1;
        }
        for (int64_t i = 0; i < image.GetPixelByteCount(); ++i) {
            image.GetPixels()[i] = static_cast<uint8_t>(i * 7);
        }
        image.SetOriginalFormat(false);
    }
    return 0;
}

// A stand-in restoring handler on the reading side: it takes the image and writes its own bytes under the
// name it is offered.
const Bytes RestoredBytes{'r', 'e', 's', 't', 'o', 'r', 'e', 'd'};
int RestoreOwnBytes(int mode, NString& path, NZynImage& image) {
    if (mode != NZynMediaHandler::ModeRestore || image.GetWidth() != 3 || image.GetHeight() != 2) {
        return 1;
    }
    WriteAll(path.Buffer(), RestoredBytes);
    return 0;
}

// Converted content (original-format flag 0) comes back as an image: the extracted TIFF is read and, with no
// media handler on the reading side, written again as an uncompressed TIFF under the ".tif" name, which the
// video then names; its relative name is emptied. A handler on the reading side that accepts the image
// writes the file itself under that name.
TEST_F(RoundTripTest, ConvertedContentIsRestoredAsATiff) {
    NZynMediaHandler* handler = manager->CreateMediaHandler();
    ASSERT_NE(handler, nullptr);
    handler->RegisterCallback(NString("png"), &ConvertToPixels);
    std::string original = folder.File("wood.png");
    WriteAll(original, Bytes{1, 2, 3});
    NZynVideo* video = manager->CreateVideo("Wood");
    video->SetFileName(original.c_str());
    scene->GetSceneRegistry()->AddVideo(video);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    fs::create_directories(folder.File("out"));
    std::string scenePath = folder.File("out/scene.zyn");
    {
        NWriterZyn6 writer(manager, nullptr);
        ASSERT_TRUE(writer.Open(scenePath.c_str()));
        ASSERT_TRUE(writer.Write(scene, options));
        ASSERT_TRUE(writer.Close());
    }
    fs::remove(original);
    for (bool restoringHandler : {false, true}) {
        SCOPED_TRACE(restoringHandler ? "a restoring handler" : "no handler");
        NZynObjectManager target;
        if (restoringHandler) {
            NZynMediaHandler* restorer = target.CreateMediaHandler();
            ASSERT_NE(restorer, nullptr);
            restorer->RegisterCallback(NString("tif"), &RestoreOwnBytes);
        }
        NZynScene* read = target.CreateScene();
        NReaderZyn reader(&target, nullptr);
        ASSERT_TRUE(reader.OpenInput(scenePath.c_str()));
        ASSERT_TRUE(ReadEveryFlag(reader, read));
        NZynVideo* back = VideoNamed(target, "Video::Wood");
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->GetFileName(), nullptr);
        std::string restored = back->GetFileName();
        EXPECT_EQ(fs::path(restored).extension(), ".tif") << restored;
        EXPECT_EQ(restored.rfind(folder.File("out/"), 0), 0u) << restored;
        if (restoringHandler) {
            EXPECT_EQ(ReadAll(restored), RestoredBytes);
        } else {
            NZynImage image;
            ASSERT_TRUE(ReadTiffImage(NString(restored.c_str()), image, false));
            EXPECT_EQ(image.GetWidth(), 3);
            EXPECT_EQ(image.GetHeight(), 2);
            EXPECT_FALSE(IsCompressedTiff(NString(restored.c_str())));
        }
        EXPECT_FALSE(fs::exists(original));
        // The reader lists the restored file among the files it wrote.
        ASSERT_FALSE(reader.GetExtractedMedia().empty());
        EXPECT_EQ(std::string(reader.GetExtractedMedia().back().Buffer()), restored);
        target.DestroyScene(read, true);
        fs::remove(restored);
    }
}

// The image check of an image with embedded content leaves no extracted file behind (the fuzz target runs
// it millions of times).
TEST_F(RoundTripTest, ImageCheckRemovesWhatItExtracted) {
    std::string original = folder.File("clip.bin");
    WriteAll(original, Bytes(3000, 0x5a));
    NZynVideo* video = manager->CreateVideo("Clip");
    video->SetFileName(original.c_str());
    scene->GetSceneRegistry()->AddVideo(video);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    Bytes image = WriteImage();
    fs::remove(original);
    fs::path temp = fs::path(folder.File("temp"));
    fs::create_directories(temp);
    const char* saved = std::getenv("TMPDIR");
    std::string savedValue = saved != nullptr ? saved : "";
    setenv("TMPDIR", temp.string().c_str(), 1);
    NZynSceneFileCheckStats stats;
    bool checked = CheckSceneFileImage(image.data(), image.size(), {}, &stats);
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    ASSERT_TRUE(checked);
    EXPECT_TRUE(stats.read);
    EXPECT_TRUE(stats.readAgain);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        if (entry.is_regular_file()) {
            left.push_back(entry.path().string());
        }
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    // Nor the private folder the extraction made for the image.
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

// ---- Takes, characters, poses and settings ----

using zyntest::TakeChannel;
using zyntest::TakeCurve;

// The first leaf curve of the object's take of that name, or null.
NFCurve* FirstLeafCurve(NZynTakeNodeContainer* object, const char* take) {
    for (int i = 0; object != nullptr && i < object->GetTakeNodeCount(); ++i) {
        if (std::string(object->GetTakeNodeName(i)) != take) {
            continue;
        }
        NFCurveNode* node = object->GetTakeNode(i)->GetRootCurveNode();
        while (node != nullptr && node->FCurveGet() == nullptr && node->GetChildCount() > 0) {
            node = node->GetChild(0);
        }
        return node != nullptr ? node->FCurveGet() : nullptr;
    }
    return nullptr;
}

class AnimatedRoundTripTest : public RoundTripTest {
protected:
    void BuildAnimatedScene() {
        NZynNode* hips = AddAttributeNode("Hips", manager->CreateSkeleton());
        NZynNode* arm = AddAttributeNode("Arm", manager->CreateNull(), hips);
        EXPECT_TRUE(scene->AddTake("Walk"));
        EXPECT_TRUE(scene->AddTake("Run"));
        // Every kind of key on one curve: cubic automatic, cubic user with slopes, TCB, linear, constant.
        NFCurve* walk = TakeCurve(hips, "Walk", "T/X");
        ASSERT_NE(walk, nullptr);
        NFCurveKey key;
        key.Set(NTime(0), 1.0f);
        walk->KeyAdd(key.GetTime(), key);
        key.Set(NTime(NTime::TicksPerSecond), 2.5f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser,
                0.75f, -0.25f);
        walk->KeyAdd(key.GetTime(), key);
        key.SetTCB(NTime(2 * NTime::TicksPerSecond), -1.0f, 0.5f, -0.25f, 0.125f);
        walk->KeyAdd(key.GetTime(), key);
        key.Set(NTime(3 * NTime::TicksPerSecond), 4.0f, NFCurveKey::InterpolationLinear);
        walk->KeyAdd(key.GetTime(), key);
        key.Set(NTime(4 * NTime::TicksPerSecond), 0.5f, NFCurveKey::InterpolationConstant);
        walk->KeyAdd(key.GetTime(), key);
        NFCurve* run = TakeCurve(arm, "Run", "R/Y");
        ASSERT_NE(run, nullptr);
        key.Set(NTime(NTime::TicksPerSecond / 2), 45.0f);
        run->KeyAdd(key.GetTime(), key);
        key.Set(NTime(NTime::TicksPerSecond), 90.0f);
        run->KeyAdd(key.GetTime(), key);
        // A layer on the arm's translation in "Walk".
        for (int i = 0; i < arm->GetTakeNodeCount(); ++i) {
            if (std::string(arm->GetTakeNodeName(i)) != "Walk") {
                continue;
            }
            NFCurveNode* t = arm->GetTakeNode(i)->GetRootCurveNode()->Find("T");
            ASSERT_NE(t, nullptr);
            NFCurveNode* layer = t->GetLayer(1, true);
            ASSERT_NE(layer, nullptr);
            NFCurveNode* x = layer->Find("X");
            ASSERT_NE(x, nullptr);
            if (x->FCurveGet() == nullptr) {
                x->FCurveSet(NFCurve::Create(), true);
            }
            key.Set(NTime(0), 3.0f);
            x->FCurveGet()->KeyAdd(key.GetTime(), key);
            // The stored default of a keyed layer curve is its value at the start.
            x->FCurveGet()->SetValue(3.0f);
        }
        NZynTakeInfo walkInfo;
        walkInfo.name = "Walk";
        walkInfo.description = "slow";
        walkThumbnail = manager->CreateThumbnail();
        walkThumbnail->SetSize(NZynThumbnail::Size64);
        std::vector<uint8_t> pixels(walkThumbnail->GetSizeInBytes());
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>(i * 13);
        }
        walkThumbnail->SetThumbnailImage(pixels.data(), pixels.size());
        walkInfo.SetTakeThumbnail(walkThumbnail);
        EXPECT_TRUE(scene->SetTakeInfo(walkInfo));

        // A character with a linked node, offsets, a template name, and an animated property in "Walk".
        NZynCharacter* hero = scene->GetCharacter(scene->CreateCharacter("Hero"));
        ASSERT_NE(hero, nullptr);
        NZynCharacterLink link;
        link.object = hips;
        link.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
        link.rotationOffset = NZynVector4(10.0, 20.0, 30.0, 1.0);
        link.scalingOffset = NZynVector4(1.5, 1.25, 0.5, 1.0);
        hero->SetLink(GetCharacterLinkId(0, 0), link, true);
        NZynCharacterLink templated;
        templated.templateName = "Tmpl";
        hero->SetLink(68, templated, true);
        hero->AddTakeNode("Walk");
        if (NFCurve* curve = FirstLeafCurve(hero, "Walk")) {
            key.Set(NTime(NTime::TicksPerSecond), 0.25f);
            curve->KeyAdd(key.GetTime(), key);
        }
        scene->CreateControlSetPlug("Plug");

        NZynPose* bind = manager->CreatePose("Bind", 1);
        NZynMatrix44 matrix;
        for (int i = 0; i < 16; ++i) {
            matrix.Set(i / 4, i % 4, i + 0.5);
        }
        bind->Add("Model::Hips", &matrix, false);
        scene->AddPose(bind);
        NZynPose* rest = manager->CreatePose("Rest", 0);
        rest->Add("Model::Arm", &matrix, true);
        scene->AddPose(rest);
        NZynCharacterPose* stance = scene->GetCharacterPose(scene->CreateCharacterPose("Stance"));
        ASSERT_NE(stance, nullptr);
        ASSERT_NE(stance->GetScene(), nullptr);
        NZynNode* posed = manager->CreateNode("Posed");
        stance->GetScene()->GetRootNode()->AddChild(posed);

        NZynSceneLightSettings* light = scene->GetLightSettings();
        light->SetAmbientColor(NZynColor(0.25, 0.5, 0.75, 1.0));
        light->SetFogEnable(true);
        light->SetFogMode(2);
        light->SetFogColor(NZynColor(0.125, 0.25, 0.375, 1.0));
        light->SetFogDensity(0.5);
        light->SetFogStart(2.0);
        light->SetFogEnd(200.0);
        for (int i = 0; i < 2; ++i) {
            NZynShadowPlane plane;
            plane.origin = NZynVector4(1.0 + i, 2.0, 3.0, 0.0);
            plane.normal = NZynVector4(0.0, 0.0, 1.0, 0.0);
            plane.enabled = i == 0;
            light->AddShadowPlane(plane);
        }
        light->SetUseShadow(true);
        light->SetShadowIntensity(75.0);
        NZynGlobalTimeSettings* time = scene->GetGlobalTimeSettings();
        time->SetTimeMode(NTime::NameToTimeMode("25"));
        time->SetTimeProtocol(0);
        time->SetSnapOnFrames(true);
        scene->SetCurrentTake("Run");
    }
    NZynThumbnail* walkThumbnail = nullptr;
};

TEST_F(AnimatedRoundTripTest, TakesCharactersPosesAndSettingsReadBackInEveryEncoding) {
    BuildAnimatedScene();
    const int walkKeys =
        TakeCurve(scene->GetRootNode()->FindChild("Hips", true, false), "Walk", "T/X")->KeyGetCount();
    for (Encoding encoding : {Encoding::Binary, Encoding::Ascii, Encoding::Encrypted, Encoding::BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        Bytes image = Write(encoding);
        ReadBack back(image, false);
        ASSERT_TRUE(back.readOk);
        ExpectSameScene(scene, back.scene, encoding);

        // The takes, each node on "Default", the scene on the current take.
        NZynNode* hips = back.Find("Hips");
        NZynNode* arm = back.Find("Arm");
        ASSERT_NE(hips, nullptr);
        ASSERT_NE(arm, nullptr);
        NFCurve* walk = TakeCurve(hips, "Walk", "T/X");
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->KeyGetCount(), walkKeys);
        EXPECT_EQ(TakeCurve(arm, "Run", "R/Y")->KeyGetCount(), 2);
        EXPECT_STREQ(back.scene->GetCurrentTakeName(), "Run");
        NZynTakeInfo* walkInfo = back.scene->GetTakeInfo("Walk");
        ASSERT_NE(walkInfo, nullptr);
        EXPECT_STREQ(walkInfo->description.Buffer(), "slow");
        ASSERT_NE(walkInfo->GetTakeThumbnail(), nullptr);
        EXPECT_EQ(walkInfo->GetTakeThumbnail()->GetSizeInBytes(), walkThumbnail->GetSizeInBytes());
        EXPECT_EQ(std::memcmp(walkInfo->GetTakeThumbnail()->GetThumbnailImage(),
                              walkThumbnail->GetThumbnailImage(), walkThumbnail->GetSizeInBytes()),
                  0);

        // The character: its links, offsets and template name, its take curve.
        ASSERT_EQ(back.scene->GetCharacterCount(), 1);
        NZynCharacter* hero = back.scene->GetCharacter(0);
        NZynCharacterLink link;
        ASSERT_TRUE(hero->GetLink(GetCharacterLinkId(0, 0), &link));
        EXPECT_EQ(link.object, hips);
        EXPECT_EQ(link.translationOffset[2], 3.0);
        EXPECT_EQ(link.rotationOffset[1], 20.0);
        EXPECT_EQ(link.scalingOffset[0], 1.5);
        ASSERT_TRUE(hero->GetLink(68, &link));
        EXPECT_STREQ(link.templateName.Buffer(), "Tmpl");
        NFCurve* heroCurve = FirstLeafCurve(hero, "Walk");
        ASSERT_NE(heroCurve, nullptr);
        EXPECT_EQ(heroCurve->KeyGetCount(), 1);
        EXPECT_EQ(hero->GetCurrentTakeNodeIndex(), 0);
        EXPECT_EQ(back.scene->GetControlSetPlugCount(), 1);

        // Poses and the character pose's own scene.
        ASSERT_EQ(back.scene->GetPoseCount(), 2);
        for (int i = 0; i < 2; ++i) {
            NZynPose* pose = back.scene->GetPose(i);
            ASSERT_EQ(pose->GetCount(), 1);
            EXPECT_STREQ(pose->GetNodeName(0), pose->IsBindPose() ? "Model::Hips" : "Model::Arm");
            EXPECT_EQ(pose->IsLocalMatrix(0), !pose->IsBindPose());
            EXPECT_EQ((*pose->GetMatrix(0)).Get(2, 3), 11.5);
        }
        ASSERT_EQ(back.scene->GetCharacterPoseCount(), 1);
        NZynScene* poseScene = back.scene->GetCharacterPose(0)->GetScene();
        ASSERT_NE(poseScene, nullptr);
        EXPECT_NE(poseScene->GetRootNode()->FindChild("Posed", true, false), nullptr);

        // Light and time settings.
        NZynSceneLightSettings* light = back.scene->GetLightSettings();
        EXPECT_EQ(light->GetAmbientColor()[1], 0.5);
        EXPECT_TRUE(light->GetFogEnable());
        EXPECT_EQ(light->GetFogMode(), 2);
        EXPECT_EQ(light->GetFogColor()[2], 0.375);
        EXPECT_EQ(light->GetFogDensity(), 0.5);
        EXPECT_EQ(light->GetFogStart(), 2.0);
        EXPECT_EQ(light->GetFogEnd(), 200.0);
        ASSERT_EQ(light->GetShadowPlaneCount(), 2);
        EXPECT_EQ(light->GetShadowPlane(1)->origin[0], 2.0);
        EXPECT_EQ(light->GetShadowPlane(1)->normal[2], 1.0);
        EXPECT_TRUE(light->GetShadowPlane(0)->enabled);
        EXPECT_FALSE(light->GetShadowPlane(1)->enabled);
        EXPECT_TRUE(light->GetUseShadow());
        EXPECT_EQ(light->GetShadowIntensity(), 75.0);
        NZynGlobalTimeSettings* time = back.scene->GetGlobalTimeSettings();
        EXPECT_EQ(time->GetTimeMode(), NTime::NameToTimeMode("25"));
        EXPECT_EQ(time->GetTimeProtocol(), 0);
        EXPECT_TRUE(time->IsSnapOnFrames());
    }
}

// A time-warp node whose curve maps scene time to the given times (seconds, linear keys).
NFCurveNode* LinearWarp(std::initializer_list<std::pair<double, float>> keys) {
    NFCurveNode* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    NFCurveKey key;
    for (const auto& [seconds, value] : keys) {
        NTime time;
        time.SetSecondDouble(seconds);
        key.Set(time, value, NFCurveKey::InterpolationLinear);
        warp->FCurveGet()->KeyAdd(time, key);
    }
    return warp;
}

// The X channel of a vector node evaluated with its layers and time warp (the evaluation gives the node's
// own value, then X, Y and Z).
double VectorX(NFCurveNode* node, NTime time) {
    std::vector<double> values(static_cast<size_t>(node->GetValueCount()));
    node->Evaluate(values.data(), time);
    return values[values.size() - 3];
}

TEST_F(AnimatedRoundTripTest, TimeWarpsReadBackLinkedAndBakedInEveryEncoding) {
    BuildAnimatedScene();
    // Takes without warps write no "TimeWarps" block.
    {
        const Bytes plain = Write(Encoding::Ascii);
        EXPECT_EQ(std::string(plain.begin(), plain.end()).find("TimeWarps"), std::string::npos);
    }
    NZynNode* hips = scene->GetRootNode()->FindChild("Hips", true, false);
    NZynNode* arm = scene->GetRootNode()->FindChild("Arm", true, false);
    // "Walk": the hips' translation runs at half speed over 4 s; the arm's layered translation gets base keys
    // so that its merge spans a second. "Run": the arm's rotation runs through a warp that runs through
    // another, and the hips' translation shares that outer warp.
    NFCurveNode* walkT = TakeChannel(hips, "Walk", "T");
    ASSERT_NE(walkT, nullptr);
    ASSERT_TRUE(walkT->SetTimeWarpNode(LinearWarp({{0.0, 0.0f}, {4.0, 2.0f}})));
    NFCurveNode* armWalkT = TakeChannel(arm, "Walk", "T");
    ASSERT_NE(armWalkT, nullptr);
    NFCurveKey key;
    key.Set(NTime(0), 1.0f);
    armWalkT->Find("X")->FCurveGet()->KeyAdd(key.GetTime(), key);
    key.Set(NTime(NTime::TicksPerSecond), 2.0f);
    armWalkT->Find("X")->FCurveGet()->KeyAdd(key.GetTime(), key);
    NFCurveNode* runR = TakeChannel(arm, "Run", "R");
    NFCurveNode* hipsRunT = TakeChannel(hips, "Run", "T");
    ASSERT_NE(runR, nullptr);
    ASSERT_NE(hipsRunT, nullptr);
    key.Set(NTime(0), 0.5f);
    hipsRunT->Find("Y")->FCurveGet()->KeyAdd(key.GetTime(), key);
    NFCurveNode* outer = LinearWarp({{0.0, 0.0f}, {1.0, 0.5f}});
    ASSERT_TRUE(outer->SetTimeWarpNode(LinearWarp({{0.0, 0.0f}, {2.0, 4.0f}})));
    ASSERT_TRUE(runR->SetTimeWarpNode(outer));
    ASSERT_TRUE(hipsRunT->SetTimeWarpNode(outer));

    // The source sampled directly: the warped hips' X and the arm's layered X, one frame apart.
    const NTime frame(NTime::TicksPerSecond / 30);
    std::vector<double> warpedX;
    std::vector<double> layeredX;
    for (int i = 0; i < 120; ++i) {
        warpedX.push_back(VectorX(walkT, NTime(i * frame.GetTicks())));
        layeredX.push_back(VectorX(armWalkT, NTime(i * frame.GetTicks())));
    }

    for (Encoding encoding : {Encoding::Binary, Encoding::Ascii, Encoding::Encrypted, Encoding::BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        // A registry installed around the write comes back after it.
        NPointerMap outside;
        SetTimeWarpRegistry(&outside);
        Bytes image = Write(encoding);
        EXPECT_EQ(GetTimeWarpRegistry(), &outside);
        SetTimeWarpRegistry(nullptr);
        if (encoding == Encoding::Ascii) {
            // Each warp once per take that uses it: one in "Walk", two in "Run".
            const std::string text(image.begin(), image.end());
            size_t warps = 0;
            size_t blocks = 0;
            for (size_t at = text.find("TW: "); at != std::string::npos; at = text.find("TW: ", at + 1)) {
                ++warps;
            }
            for (size_t at = text.find("TimeWarps: "); at != std::string::npos;
                 at = text.find("TimeWarps: ", at + 1)) {
                ++blocks;
            }
            EXPECT_EQ(warps, 3u);
            EXPECT_EQ(blocks, 2u);
        }

        // Linked as written: the helper compares every warp and layer.
        {
            ReadBack back(image, false);
            ASSERT_TRUE(back.readOk);
            EXPECT_EQ(GetTimeWarpRegistry(), nullptr);
            ExpectSameScene(scene, back.scene, encoding);
            NFCurveNode* r = TakeChannel(back.Find("Arm"), "Run", "R");
            NFCurveNode* t = TakeChannel(back.Find("Hips"), "Run", "T");
            ASSERT_NE(r, nullptr);
            ASSERT_NE(t, nullptr);
            ASSERT_NE(r->GetTimeWarpNode(), nullptr);
            // One warp shared by two nodes stays one.
            EXPECT_EQ(r->GetTimeWarpNode(), t->GetTimeWarpNode());
            ASSERT_NE(r->GetTimeWarpNode()->GetTimeWarpNode(), nullptr);
            EXPECT_EQ(r->GetTimeWarpNode()->GetTimeWarpNode()->FCurveGet()->KeyGetCount(), 2);
            NFCurve* x = TakeCurve(back.Find("Hips"), "Walk", "T/X");
            ASSERT_NE(x, nullptr);
            EXPECT_FALSE(x->GetSelected());
        }

        // Baked: plain keys that give what the warped and layered source gave.
        {
            ReadBack back(image, true);
            ASSERT_TRUE(back.readOk);
            NFCurveNode* t = TakeChannel(back.Find("Hips"), "Walk", "T");
            NFCurveNode* armT = TakeChannel(back.Find("Arm"), "Walk", "T");
            ASSERT_NE(t, nullptr);
            ASSERT_NE(armT, nullptr);
            EXPECT_EQ(t->GetTimeWarpNode(), nullptr);
            EXPECT_EQ(armT->GetNextLayer(), nullptr);
            NFCurve* x = t->Find("X")->FCurveGet();
            NFCurve* armX = armT->Find("X")->FCurveGet();
            ASSERT_NE(x, nullptr);
            ASSERT_NE(armX, nullptr);
            // One sample a frame over the warp's 4 s.
            EXPECT_EQ(x->KeyGetCount(), 120);
            // The baked curve carries the flag the curves made by reading and merging carry.
            EXPECT_TRUE(x->GetSelected());
            for (int i = 0; i < 120; ++i) {
                const NTime time(i * frame.GetTicks());
                EXPECT_NEAR(x->Evaluate(time), warpedX[static_cast<size_t>(i)], 1e-5) << i;
                if (i <= 30) {
                    EXPECT_NEAR(armX->Evaluate(time), layeredX[static_cast<size_t>(i)], 1e-5) << i;
                }
            }
            EXPECT_EQ(GetTimeWarpRegistry(), nullptr);
            // The comparison sees the warp and the layer gone.
            const std::string differences = ::testing::PrintToString(sceneequality::CompareScenes(
                scene, back.scene, {}, sceneequality::Version6Drops(encoding == Encoding::Ascii)));
            EXPECT_NE(differences.find(": time warp"), std::string::npos) << differences;
            EXPECT_NE(differences.find(": layer 1"), std::string::npos) << differences;
        }
    }
}

// A take read with offset type 0 starts at its import offset: its keys and its local span move by the
// import offset minus its first key time, the other take stays.
TEST_F(AnimatedRoundTripTest, ShiftedTakeStartsAtItsImportOffset) {
    BuildAnimatedScene();
    NZynNode* hips = scene->GetRootNode()->FindChild("Hips", true, false);
    NFCurve* source = TakeCurve(hips, "Walk", "T/X");
    ASSERT_NE(source, nullptr);
    ASSERT_GT(source->KeyGetCount(), 1);
    const Bytes image = Write(Encoding::Binary);
    const NTime offset(5 * NTime::TicksPerSecond);

    NZynObjectManager readManager;
    NZynScene* readScene = readManager.CreateScene();
    NReaderZyn reader(&readManager, nullptr);
    ASSERT_TRUE(reader.FileOpenMemory(image.data(), image.size()));
    std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
    auto* fromFile = dynamic_cast<NStreamOptionsZyn*>(read.get());
    ASSERT_NE(fromFile, nullptr);
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    options->CopyFrom(*fromFile);
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        options->SetFlag(i, i != NStreamOptionsZyn::BakeTakesFlag);
    }
    NTime localStart;
    for (int i = 0; i < options->GetTakeInfoCount(); ++i) {
        NZynTakeInfo* item = options->GetTakeInfo(i);
        if (std::string(item->name.Buffer()) == "Walk") {
            item->offsetType = 0;
            item->importOffset = offset;
            localStart = item->localTimeStart;
        }
    }
    ASSERT_TRUE(reader.Read(readScene, options.get()));
    reader.FileClose();

    // "Walk" begins at 0 s in the file (the hips' first key and the arm's layer key).
    NZynNode* readHips = readScene->GetRootNode()->FindChild("Hips", true, false);
    NFCurve* walk = TakeCurve(readHips, "Walk", "T/X");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->KeyGetCount(), source->KeyGetCount());
    for (int k = 0; k < walk->KeyGetCount(); ++k) {
        EXPECT_EQ(walk->KeyGet(k).GetTime(), source->KeyGet(k).GetTime() + offset) << k;
        EXPECT_EQ(walk->KeyGet(k).GetValue(), source->KeyGet(k).GetValue()) << k;
    }
    NZynTakeInfo* info = readScene->GetTakeInfo("Walk");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->localTimeStart, localStart + offset);
    // The other take keeps its times.
    NFCurve* run = TakeCurve(readScene->GetRootNode()->FindChild("Arm", true, false), "Run", "R/Y");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->KeyGet(0).GetTime(), NTime(NTime::TicksPerSecond / 2));
}

} // namespace
