// Memory shortage met by every reader: the program's allocation hook (allocationhook.h), armed for operator
// new alone, fails one chosen call. In a forked child each small file is imported, into a scene that holds
// content already, once for each allocation the import makes, that allocation failing: every import either
// reads the whole file, as the same import without a shortage does, or fails (with code 7 and a text naming
// what memory was short where that code is due) and leaves the caller's scene as it was, and the sanitizers
// find no invalid read or free, also when the object manager is destroyed afterwards. The replacement is
// armed only inside the children, and no other test program has it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "common/childmemory.h"
#include "common/heldscene.h"
#include "common/programtempfolder.h"
#include "common/sceneequality.h"
#include "common/textfile.h"
#include "formats/geometry/dxfreader.h"
#include "formats/geometry/dxfwriter.h"
#include "formats/geometry/objreader.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/threedsreader.h"
#include "formats/geometry/threedswriter.h"
#include "formats/motion/asfio.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/c3dtesting.h"
#include "formats/motion/htrio.h"
#include "formats/motion/markerio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerio.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iofrontend.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"
#include "shortage/allocationhook.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// The alarm of one case's child, which refuses each allocation of a reader in turn: it stops a hang, and a
// case takes up to 60 s in the sanitized build on a quiet host and five times that on a loaded one.
constexpr unsigned CaseSeconds = 600;

// Fails the given call of the work (counted from 1); answers whether the work made that many calls.
template <class Work> bool FailingCall(long long call, Work&& work) {
    zyn::zyntest::ArmAllocationFailure(zyn::zyntest::AllocationNew, call, false);
    work();
    return zyn::zyntest::DisarmAllocationFailure() >= call;
}

// The child's exit status when an import broke a rule (the failing call is printed).
enum Broken : int {
    BrokenNone = 0,
    BrokenReference = 10,
    BrokenEscaped,
    BrokenCode,
    BrokenText,
    BrokenSceneTouched,
    BrokenSucceededWithLess,
};

// The rule an import, read or write with a shortage broke: an exception left it; it succeeded with a scene
// other than the same import without a shortage gave (the reference, where one is given); it failed without
// its shortage code (code 7 of an import or read, 5 of a write; where that code is due) or with that code
// but no text naming memory; or it failed with that code, or with any code where anyCode says so, and left
// the scene other than it was (the untouched twin, where one is given).
template <class Failed>
int ShortageRuleBroken(bool escaped, bool done, const Failed& failed, bool codeSeven, NZynScene* scene,
                       NZynScene* untouched, bool anyCode = true, NZynScene* reference = nullptr) {
    if (escaped) {
        return BrokenEscaped;
    }
    if (done) {
        return reference != nullptr && !zyn::zyntest::HeldDifferences(reference, scene).empty()
                   ? BrokenSucceededWithLess
                   : BrokenNone;
    }
    const bool shortageCode = failed.GetLastErrorID() == Failed::ErrorUnidentified;
    if (!shortageCode && codeSeven) {
        return BrokenCode;
    }
    if (shortageCode && std::string(failed.GetLastErrorString()).find("memory") == std::string::npos) {
        return BrokenText;
    }
    if (untouched == nullptr || (!shortageCode && !anyCode)) {
        return BrokenNone;
    }
    return zyn::zyntest::HeldDifferences(untouched, scene).empty() ? BrokenNone : BrokenSceneTouched;
}

struct ShortageCase {
    const char* name;
    const char* file;
    int format;
    std::string bytes;
    // An ASF file of the same folder whose skeleton the import's options carry (AMC motion needs one).
    const char* skeleton = nullptr;
    // Whether a shortage must be answered with code 7.
    bool codeSeven = true;
    // Whether a read that fails with another code than 7 is held to leave the scene as it was, as one that
    // answers code 7 always is.
    bool keepsScene = true;
    // Whether a read that succeeds under a shortage is held to give what the read without one gives.
    bool whole = true;
};

// Options of the file from a fresh importer of the manager; with a skeleton, that of the ASF read first.
struct Import {
    Import(NZynObjectManager& manager, const fs::path& folder, const ShortageCase& c) : manager(manager) {
        importer = manager.CreateImporter();
        if (c.skeleton != nullptr) {
            asf = manager.CreateImporter();
            asf->Initialize((folder / c.skeleton).c_str());
            asf->SetFileFormat(6);
            asfOptions = asf->GetImportOptions(false);
            if (asfOptions == nullptr || !asf->Import(manager.CreateScene(), asfOptions)) {
                return;
            }
        }
        importer->Initialize((folder / c.file).c_str());
        importer->SetFileFormat(c.format);
        options = importer->GetImportOptions(false);
        if (options != nullptr && asfOptions != nullptr) {
            static_cast<NStreamOptionsMotion*>(options)->SetAttachedObject(
                static_cast<NStreamOptionsMotion*>(asfOptions)->GetAttachedObject(), false);
        }
    }
    ~Import() {
        NIOBase::DestroyStreamOptions(options);
        NIOBase::DestroyStreamOptions(asfOptions);
    }
    NZynObjectManager& manager;
    NZynImporter* importer = nullptr;
    NZynImporter* asf = nullptr;
    NStreamOptions* options = nullptr;
    NStreamOptions* asfOptions = nullptr;
};

// Imports the file into a scene with the held content once with each of its allocations failing in turn;
// the first rule broken as the status.
int ImportEachShortage(const ShortageCase& c, const fs::path& folder) {
    NZynObjectManager kept;
    NZynScene* untouched = zyn::zyntest::CreateHeldScene(kept, false);
    NZynScene* reference = nullptr;
    if (c.whole) {
        reference = zyn::zyntest::CreateHeldScene(kept, false);
        Import whole(kept, folder, c);
        if (whole.options == nullptr || !whole.importer->Import(reference, whole.options)) {
            return BrokenReference;
        }
    }
    for (long long call = 1;; ++call) {
        int broken = BrokenNone;
        bool reached = false;
        bool done = false;
        {
            // A manager of each import, destroyed after it: what a failed import left must go cleanly.
            NZynObjectManager manager;
            Import trial(manager, folder, c);
            if (trial.options == nullptr) {
                return BrokenReference;
            }
            NZynScene* scene = zyn::zyntest::CreateHeldScene(manager, false);
            bool escaped = false;
            reached = FailingCall(call, [&] {
                try {
                    done = trial.importer->Import(scene, trial.options);
                } catch (...) {
                    escaped = true;
                }
            });
            broken = ShortageRuleBroken(escaped, done, *trial.importer, c.codeSeven, scene, untouched,
                                        c.keepsScene, reference);
            if (broken != BrokenNone) {
                std::fprintf(stderr, "%s: call %lld failing: rule %d broken (%s)\n", c.name, call, broken,
                             trial.importer->GetLastErrorString());
            }
        }
        if (broken != BrokenNone) {
            return broken;
        }
        if (!reached) {
            return done ? BrokenNone : BrokenReference;
        }
    }
}

// A node holding a mesh of side x side points under the scene's root, one triangle on them.
NZynMesh* AddGridMesh(NZynObjectManager& manager, NZynScene* scene, int side) {
    NZynMesh* mesh = manager.CreateMesh();
    NZynNode* node = manager.CreateNode("Grid");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    mesh->InitControlPoints(side * side);
    for (int i = 0; i < side * side; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i % side, i / side, 0.0, 0.0);
    }
    mesh->BeginPolygon();
    for (int v : {0, 1, side}) {
        mesh->AddPolygon(v);
    }
    return mesh;
}

// What the mesh node of a test scene has besides its mesh.
enum class MeshWith { Material, Take, Normals, Texture, Skin };

// A scene of one mesh of side x side points, with a material, with a take "Walk" that keys the node's X
// translation, with a normal a point (on no other object), with a material and a texture with its
// coordinates beside a camera and a light, or with a cluster that binds a point to a bone, written in the
// scene writer format given.
std::string SceneFileBytes(int writerFormat, int side, const fs::path& folder,
                           MeshWith with = MeshWith::Material) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynMesh* mesh = AddGridMesh(manager, scene, side);
    if (with == MeshWith::Material) {
        mesh->AddMaterial(manager.CreateMaterial("Red"));
    } else if (with == MeshWith::Normals) {
        NZynLayerElementNormal* normals = mesh->GetLayer(0)->GetOrCreateNormals();
        normals->SetMappingMode(MappingByVertice);
        normals->SetReferenceMode(ReferenceDirect);
        for (int i = 0; i < side * side; ++i) {
            normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0, 0.0));
        }
    } else if (with == MeshWith::Skin) {
        NZynSkeleton* limb = manager.CreateSkeleton();
        limb->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
        NZynNode* bone = manager.CreateNode("Bone");
        bone->SetNodeAttribute(limb);
        scene->GetRootNode()->AddChild(bone);
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(1, 1.0);
        mesh->AddCluster(cluster);
    } else if (with == MeshWith::Texture) {
        NZynTexture* texture = manager.CreateTexture("Wood");
        texture->SetFileName("wood.png");
        mesh->AddMaterial(manager.CreateMaterial("Red"));
        mesh->AddTexture(texture);
        mesh->InitTextureUVMapping(MappingByVertice);
        for (int i = 0; i < side * side; ++i) {
            mesh->AddTextureUV(NZynVector2(i % side, i / side));
        }
        NZynNode* eye = manager.CreateNode("Eye");
        eye->SetNodeAttribute(manager.CreateCamera());
        NZynNode* lamp = manager.CreateNode("Lamp");
        lamp->SetNodeAttribute(manager.CreateLight());
        scene->GetRootNode()->AddChild(eye);
        eye->AddChild(lamp);
    } else {
        NZynNode* node = scene->GetRootNode()->GetChild(0);
        NZynTakeNode* take = node->AddTakeNode("Walk");
        NFCurveNode* channel = take != nullptr ? take->GetRootCurveNode()->Find("T/X") : nullptr;
        if (channel == nullptr) {
            return std::string();
        }
        NFCurveKey key;
        key.Set(NTime(NTime::TicksPerSecond), 2.5f);
        channel->FCurveGet()->KeyAdd(key.GetTime(), key);
    }
    const fs::path path = folder / ("scene" + std::to_string(writerFormat) + ".zyn");
    NZynExporter* exporter = manager.CreateExporter();
    exporter->Initialize(path.c_str());
    exporter->SetFileFormat(writerFormat);
    NStreamOptions* options = exporter->GetStreamOptions();
    const bool written = exporter->Export(scene, options);
    NIOBase::DestroyStreamOptions(options);
    return written ? zyn::zyntest::ReadText(path) : std::string();
}

// A C3D file (Intel reals) of two points over two frames.
std::string SmallC3d() {
    zyn::zyntest::C3dImage image(1);
    image.Header(2, 0, 1, 2, -1.0f, 3, 30.0f);
    image.SectionStart();
    image.Group("POINT", 1);
    image.CharParameter("LABELS", 1, {4, 2}, "A   B   ");
    image.Byte(0);
    image.Byte(0);
    image.PadBlock();
    for (float v :
         {1.0f, 2.0f, 3.0f, 0.0f, 4.0f, 5.0f, 6.0f, 0.0f, 1.5f, 2.5f, 3.5f, 0.0f, 4.5f, 5.5f, 6.5f, -1.0f}) {
        image.Real(v);
    }
    return std::string(image.bytes.begin(), image.bytes.end());
}

const char* const SmallAsf = ":version 1.10\n:name tiny\n:units\n  mass 1.0\n  length 1.0\n  angle deg\n"
                             ":root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n  position 0 0 0\n"
                             "  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n    name a\n"
                             "    direction 0 1 0\n    length 1\n    axis 0 0 0 XYZ\n    dof rx\n"
                             "  end\n:hierarchy\n  begin\n    root a\n  end\n";
// Two frames of the bones of SmallAsf.
const char* const SmallAmc =
    ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 0 0 0 0 0 0\na 5\n2\nroot 1 0 0 0 0 0\na 6\n";

std::vector<ShortageCase> ShortageCases(const fs::path& folder) {
    const std::string vpmColumns = "XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
                                   "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\t"
                                   "PERCENT\n";
    const std::string vpmRows = "1\t2\t3\t0\t0\t0\t100\t100\t100\n2\t3\t4\t5\t0\t0\t100\t100\t100\n";
    return {
        {"v6 binary", "binary6.zyn", 1, SceneFileBytes(0, 2, folder)},
        {"v6 ASCII", "ascii6.zyn", 0, SceneFileBytes(1, 2, folder)},
        {"v5 binary", "binary5.zyn", 1, SceneFileBytes(3, 2, folder)},
        {"v5 ASCII", "ascii5.zyn", 0, SceneFileBytes(4, 2, folder)},
        {"v6 binary take", "take6.zyn", 1, SceneFileBytes(0, 2, folder, MeshWith::Take)},
        {"v6 ASCII take", "takeascii6.zyn", 0, SceneFileBytes(1, 2, folder, MeshWith::Take)},
        {"v5 ASCII take", "takeascii5.zyn", 0, SceneFileBytes(4, 2, folder, MeshWith::Take)},
        {"v6 binary normals", "normals6.zyn", 1, SceneFileBytes(0, 2, folder, MeshWith::Normals)},
        {"v6 ASCII normals", "normalsascii6.zyn", 0, SceneFileBytes(1, 2, folder, MeshWith::Normals)},
        {"v6 binary texture", "texture6.zyn", 1, SceneFileBytes(0, 2, folder, MeshWith::Texture)},
        {"v5 ASCII texture", "texture5.zyn", 0, SceneFileBytes(4, 2, folder, MeshWith::Texture)},
        {"BVH", "small.bvh", 3,
         "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n End Site\n {\n"
         "  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n1 2 3\n4 5 6\n"},
        {"HTR", "small.htr", 4,
         "[Header]\nNumSegments 1\nNumFrames 2\nDataFrameRate 30\n[SegmentNames&Hierarchy]\nA GLOBAL\n"
         "[BasePosition]\nA 0 0 0 0 0 0 1\n[A]\n1 0 0 0 0 0 0 1\n2 1 0 0 5 0 0 1\n[EndOfFile]\n"},
        {"TRC", "small.trc", 5,
         "PathFileType\t4\t(X/Y/Z)\tsmall.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\t"
         "OrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n30\t30\t2\t2\tmm\t30\t1\t2\n"
         "Frame#\tTime\tA\t\t\tB\t\t\t\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n\n1\t0\t1\t2\t3\t4\t5\t6\n"
         "2\t0.0333\t1.5\t2\t3\t4\t5.5\t6\n"},
        {"ASF", "small.asf", 6, SmallAsf},
        {"AMC", "small.amc", 7, SmallAmc, "small.asf"},
        {"C3D", "small.c3d", 8, SmallC3d()},
        {"AOA", "small.aoa", 9, "frames = 2 markers = 2 Hz = 30\n1 2 3\n4 5 6\n1.5 2 3\n4 5.5 6\n"},
        {"VPM", "small.vpm", 11,
         "Segment:\tA\nFrames:\t2\nFrame Time:\t0.0333\n" + vpmColumns + vpmRows +
             "Segment:\tB\nFrames:\t2\n" + "Frame Time:\t0.0333\n" + vpmColumns + vpmRows},
        {"MOV", "small.mov", 12,
         "0\t1\t2\t3\t0\t0\t0\t1\t1\t1\t4\t5\t6\t0\t0\t0\t1\t1\t1\n"
         "0.0333\t1\t2\t3\t5\t0\t0\t1\t1\t1\t4\t5\t6\t0\t0\t0\t1\t1\t1\n"},
        {"BRD", "small.brd", 13,
         "1\t1\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t0\t0\n1\t2\tP\t4\t5\t6\tQ\t0\t0\t0\t1\t0\t0\n"
         "2\t1\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t333333\t0\n2\t2\tP\t4\t5\t6\tQ\t0\t0\t0\t1\t333333\t0\n"},
    };
}

} // namespace

// Every reader, driven to a memory shortage at each allocation of a small import in turn (one child a
// reader).
TEST(MemoryShortage, EveryReaderAnswersCodeSevenAndLeavesTheSceneAsItWas) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "shortage";
    fs::create_directories(folder);
    for (const ShortageCase& c : ShortageCases(folder)) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::ofstream(folder / c.file, std::ios::binary) << c.bytes;
        EXPECT_EQ(zyn::zyntest::PeakGrowthInChild([&] { return ImportEachShortage(c, folder); }, 1024 * 1024,
                                                  1024 * 1024, CaseSeconds)
                      .status,
                  BrokenNone);
    }
    fs::remove_all(folder);
}

namespace {

// The control points of the meshes under the node.
long long MeshPoints(NZynNode* node) {
    long long points = 0;
    if (auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute())) {
        points += mesh->GetControlPointsCount();
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        points += MeshPoints(node->GetChild(i));
    }
    return points;
}

} // namespace

// A v6 binary scene of a mesh of 40,401 points read while every allocation from a size on fails, as under
// an address-space limit: from 512 KiB the values of the points' field find no room, from 1 MiB the points
// themselves. The read answers code 7 naming what was short: no exception leaves it, and it never succeeds
// with the mesh's points missing.
TEST(MemoryShortage, LargeMeshOfAVersion6ReadIsReadWholeOrRefusedWithCodeSeven) {
    constexpr int Side = 201;
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "grid";
    fs::create_directories(folder);
    const ShortageCase grid = {"grid",  "scene0.zyn", 1,    SceneFileBytes(0, Side, folder),
                               nullptr, true,         false};
    ASSERT_FALSE(grid.bytes.empty());
    for (std::size_t from : {std::size_t{512} * 1024, std::size_t{1024} * 1024}) {
        SCOPED_TRACE(from);
        const int status =
            zyn::zyntest::PeakGrowthInChild(
                [&] {
                    NZynObjectManager manager;
                    Import read(manager, folder, grid);
                    if (read.options == nullptr) {
                        return static_cast<int>(BrokenReference);
                    }
                    NZynScene* scene = manager.CreateScene();
                    bool escaped = false;
                    bool done = false;
                    zyn::zyntest::SetFailingSize(from);
                    try {
                        done = read.importer->Import(scene, read.options);
                    } catch (...) {
                        escaped = true;
                    }
                    zyn::zyntest::SetFailingSize(0);
                    if (done && MeshPoints(scene->GetRootNode()) != Side * Side) {
                        return static_cast<int>(BrokenSucceededWithLess);
                    }
                    return ShortageRuleBroken(escaped, done, *read.importer, true, scene, nullptr);
                },
                1024 * 1024, 1024 * 1024, 60)
                .status;
        EXPECT_EQ(status, BrokenNone);
    }
    fs::remove_all(folder);
}

namespace {

// A reader and a writer of one format, used without the front end.
struct DirectCase {
    const char* name;
    const char* file;
    std::string bytes;
    std::function<NReader*(NZynObjectManager*)> makeReader;
    std::function<NWriter*(NZynObjectManager*)> makeWriter;
    // As in ShortageCase, for the read.
    bool codeSeven = true;
    bool keepsScene = true;
    // As in ShortageCase: an ASF file whose skeleton the read's options carry, read first.
    const char* skeleton = nullptr;
    // Whether a write that succeeds under a shortage is held to make the file it makes without one.
    bool wholeOrRefused = true;
    // As in ShortageCase, for the read.
    bool whole = true;
    // Whether the file holds the time of its write: two writes of one scene are then held to read the same.
    bool writesItsTime = false;
};

// The file opened by the case's reader, to be read with its own options into a fresh scene of the manager,
// which holds the held content when asked.
struct DirectRead {
    DirectRead(NZynObjectManager& manager, const fs::path& path, const DirectCase& c, bool held)
        : reader(c.makeReader(&manager)),
          scene(held ? zyn::zyntest::CreateHeldScene(manager, false) : manager.CreateScene()),
          opened(reader->OpenInput(path.c_str())) {
        if (c.skeleton != nullptr) {
            NReaderAsf asf(&manager);
            asfOptions =
                asf.OpenInput((path.parent_path() / c.skeleton).c_str()) ? asf.GetReadOptions(true) : nullptr;
            opened = opened && asfOptions != nullptr && asf.Read(manager.CreateScene(), asfOptions);
        }
    }
    NStreamOptions* TakeOptions() {
        if (options == nullptr) {
            options = reader->GetReadOptions(true);
            if (options != nullptr && asfOptions != nullptr) {
                static_cast<NStreamOptionsMotion*>(options)->SetAttachedObject(
                    static_cast<NStreamOptionsMotion*>(asfOptions)->GetAttachedObject(), false);
            }
        }
        return options;
    }
    // Takes the file's options unless taken and reads the file with them.
    bool ReadAll() { return TakeOptions() != nullptr && reader->Read(scene, options); }
    ~DirectRead() {
        NIOBase::DestroyStreamOptions(options);
        NIOBase::DestroyStreamOptions(asfOptions);
        delete reader;
    }
    NReader* reader;
    NZynScene* scene;
    bool opened;
    NStreamOptions* options = nullptr;
    NStreamOptions* asfOptions = nullptr;
};

// Whether the two files read into the same scene.
bool ReadTheSame(const DirectCase& c, const fs::path& folder, const std::string& one,
                 const std::string& other) {
    NZynObjectManager manager;
    std::vector<std::unique_ptr<DirectRead>> reads;
    for (const std::string* bytes : {&one, &other}) {
        const fs::path path = folder / ("compared-" + std::to_string(reads.size()) + "-" + c.file);
        std::ofstream(path, std::ios::binary) << *bytes;
        reads.push_back(std::make_unique<DirectRead>(manager, path, c, false));
        if (!reads.back()->opened || !reads.back()->ReadAll()) {
            return false;
        }
    }
    return zyn::zyntest::HeldDifferences(reads[0]->scene, reads[1]->scene).empty();
}

// Reads the file into a scene with the held content, then writes what a read into a fresh scene gave, once
// with each allocation of the read and then of the write failing in turn; the first rule broken as the
// status.
int ReadAndWriteEachShortage(const DirectCase& c, const fs::path& folder) {
    NZynObjectManager kept;
    NZynScene* untouched = zyn::zyntest::CreateHeldScene(kept, false);
    const fs::path path = folder / c.file;
    const fs::path written = folder / (std::string("written-") + c.file);
    std::unique_ptr<DirectRead> whole;
    if (c.whole) {
        whole = std::make_unique<DirectRead>(kept, path, c, true);
        if (!whole->opened || !whole->ReadAll()) {
            return BrokenReference;
        }
    }
    for (long long call = 1;; ++call) {
        NZynObjectManager manager;
        DirectRead trial(manager, path, c, true);
        if (!trial.opened) {
            return BrokenReference;
        }
        bool escaped = false;
        bool done = false;
        // The options are taken under the shortage too where code 7 is due.
        if (!c.codeSeven && trial.TakeOptions() == nullptr) {
            return BrokenReference;
        }
        const bool reached = FailingCall(call, [&] {
            try {
                done = trial.ReadAll();
            } catch (...) {
                escaped = true;
            }
        });
        const int broken =
            ShortageRuleBroken(escaped, done, *trial.reader, c.codeSeven, trial.scene, untouched,
                               c.keepsScene, whole != nullptr ? whole->scene : nullptr);
        if (broken != BrokenNone) {
            std::fprintf(stderr, "%s read: call %lld failing: rule %d broken (%s)\n", c.name, call, broken,
                         trial.reader->GetLastErrorString());
            return broken;
        }
        if (!reached) {
            if (!done) {
                return BrokenReference;
            }
            break;
        }
    }
    // The files of writes that succeeded with an allocation failing, by call: each must be the file the
    // write makes without a shortage, never one with a part left out.
    std::vector<std::pair<long long, std::string>> succeeded;
    // The scene each write is given, as a read makes it: a write leaves its scene so.
    NZynObjectManager unwrittenManager;
    DirectRead unwritten(unwrittenManager, path, c, false);
    if (!unwritten.opened || !unwritten.ReadAll()) {
        return BrokenReference;
    }
    for (long long call = 1;; ++call) {
        NZynObjectManager manager;
        DirectRead source(manager, path, c, false);
        if (!source.opened || !source.ReadAll()) {
            return BrokenReference;
        }
        NWriter* writer = c.makeWriter(&manager);
        if (!writer->Open(written.c_str())) {
            delete writer;
            return BrokenReference;
        }
        bool escaped = false;
        bool done = false;
        const bool reached = FailingCall(call, [&] {
            try {
                done = writer->Write(source.scene, source.options);
            } catch (...) {
                escaped = true;
            }
        });
        int broken = ShortageRuleBroken(escaped, done, *writer, true, nullptr, nullptr);
        // Writing never changes the scene written, whether the write succeeds or not (nor leaves the skin
        // deformers it makes for the file in the scene).
        if (broken == BrokenNone && (!zyn::zyntest::HeldDifferences(unwritten.scene, source.scene).empty() ||
                                     source.scene->GetSceneRegistry()->GetDeformerCount() != 0)) {
            broken = BrokenSceneTouched;
        }
        if (broken != BrokenNone) {
            std::fprintf(stderr, "%s write: call %lld failing: rule %d broken (%s)\n", c.name, call, broken,
                         writer->GetLastErrorString());
        }
        if (done) {
            writer->Close();
        } else {
            writer->Discard();
        }
        delete writer;
        if (broken != BrokenNone) {
            return broken;
        }
        if (reached && done && c.wholeOrRefused) {
            succeeded.emplace_back(call, zyn::zyntest::ReadText(written));
        }
        if (!reached) {
            if (!done) {
                return BrokenReference;
            }
            const std::string whole = zyn::zyntest::ReadText(written);
            for (const auto& [failing, text] : succeeded) {
                if (text != whole && !(c.writesItsTime && ReadTheSame(c, folder, text, whole))) {
                    std::fprintf(stderr, "%s write: call %lld failing: succeeded with another file\n", c.name,
                                 failing);
                    return BrokenSucceededWithLess;
                }
            }
            return BrokenNone;
        }
    }
}

} // namespace

// A reader's GetReadOptions and Read and a writer's Write called without the front end, driven to a memory
// shortage at each allocation in turn (one child a format): no exception leaves them, a failed read that
// answers code 7 names memory and, whatever its code, leaves the caller's scene as it was, a read that
// succeeds gives what it gives without a shortage where the row says so, and a failed write answers code 5
// naming memory; where the row says so, a write that succeeds under a shortage writes the file it writes
// without one.
TEST(MemoryShortage, ReadersAndWritersUsedDirectlyAnswerAShortage) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "direct";
    fs::create_directories(folder);
    // The motion rows read the files of the sweep above.
    const std::vector<ShortageCase> files = ShortageCases(folder);
    auto bytesOf = [&files](const std::string& name) {
        for (const ShortageCase& c : files) {
            if (name == c.name) {
                return c.bytes;
            }
        }
        return std::string();
    };
    // A scene file read by the scene reader and written by the writer of its version (the file holds the
    // time of its write).
    auto sceneRow = [&folder](const char* name, const char* file, int writerFormat, MeshWith with) {
        const bool five = writerFormat == 3;
        return DirectCase{name,
                          file,
                          SceneFileBytes(writerFormat, 2, folder, with),
                          [](NZynObjectManager* manager) { return new NReaderZyn(manager, nullptr); },
                          [five](NZynObjectManager* manager) -> NWriter* {
                              return five ? static_cast<NWriter*>(new NWriterZyn5(manager, nullptr))
                                          : new NWriterZyn6(manager, nullptr);
                          },
                          true,
                          true,
                          nullptr,
                          true,
                          true,
                          true};
    };
    const std::vector<DirectCase> cases = {
        sceneRow("v6 binary", "scene.zyn", 0, MeshWith::Material),
        sceneRow("v6 binary normals", "normals.zyn", 0, MeshWith::Normals),
        sceneRow("v6 binary skin", "skin6.zyn", 0, MeshWith::Skin),
        sceneRow("v5 binary texture", "texture5.zyn", 3, MeshWith::Texture),
        {"OBJ", "small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         [](NZynObjectManager* manager) { return new NReaderObj(manager); },
         [](NZynObjectManager* manager) { return new NWriterObj(manager); }},
        {"DXF", "small.dxf", SceneFileBytes(16, 2, folder),
         [](NZynObjectManager* manager) { return new NReaderDxf(manager); },
         [](NZynObjectManager* manager) { return new NWriterDxf(manager); }},
        {"3DS", "small.3ds", SceneFileBytes(17, 2, folder),
         [](NZynObjectManager* manager) { return new NReader3ds(manager); },
         [](NZynObjectManager* manager) { return new NWriter3ds(manager); }},
        {"BVH", "small.bvh",
         "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n End Site\n {\n"
         "  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n1 2 3\n4 5 6\n",
         [](NZynObjectManager* manager) { return new NReaderBvh(manager); },
         [](NZynObjectManager* manager) { return new NWriterBvh(manager); }},
        {"ASF", "small.asf", SmallAsf, [](NZynObjectManager* manager) { return new NReaderAsf(manager); },
         [](NZynObjectManager* manager) { return new NWriterAsf(manager); }},
        // The AMC write goes through the skeleton the read's options carry, that of the ASF file.
        {"AMC", "small.amc", SmallAmc, [](NZynObjectManager* manager) { return new NReaderAmc(manager); },
         [](NZynObjectManager* manager) { return new NWriterAmc(manager); }, true, true, "small.asf"},

        {"HTR", "small.htr", bytesOf("HTR"),
         [](NZynObjectManager* manager) { return new NReaderHtr(manager); },
         [](NZynObjectManager* manager) { return new NWriterHtr(manager); }},
        // The marker writers' shared path (AOA and MCD take it too).
        {"TRC", "small.trc", bytesOf("TRC"),
         [](NZynObjectManager* manager) { return new NReaderTrc(manager); },
         [](NZynObjectManager* manager) { return new NWriterTrc(manager); }},
        {"C3D", "small.c3d", bytesOf("C3D"),
         [](NZynObjectManager* manager) { return new NReaderC3d(manager); },
         [](NZynObjectManager* manager) { return new NWriterC3d(manager); }},
        // The tracker writers' shared path (MOV and BRD take it too).
        {"VPM", "small.vpm", bytesOf("VPM"),
         [](NZynObjectManager* manager) { return new NReaderVpm(manager); },
         [](NZynObjectManager* manager) { return new NWriterVpm(manager); }},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::ofstream(folder / c.file, std::ios::binary) << c.bytes;
        if (c.skeleton != nullptr) {
            std::ofstream(folder / c.skeleton, std::ios::binary) << SmallAsf;
        }
        EXPECT_EQ(zyn::zyntest::PeakGrowthInChild([&] { return ReadAndWriteEachShortage(c, folder); },
                                                  1024 * 1024, 1024 * 1024, CaseSeconds)
                      .status,
                  BrokenNone);
    }
    fs::remove_all(folder);
}

namespace {

// The names of the takes that the options list, in order.
std::vector<std::string> TakeNames(NStreamOptions* options) {
    std::vector<std::string> names;
    auto* zynOptions = dynamic_cast<NStreamOptionsZyn*>(options);
    for (int i = 0; zynOptions != nullptr && i < zynOptions->GetTakeInfoCount(); ++i) {
        names.emplace_back(zynOptions->GetTakeInfo(i)->name.Buffer());
    }
    return names;
}

// Takes the options of the file once with each allocation failing in turn; the first rule broken as the
// status.
int ReadOptionsEachShortage(const fs::path& path) {
    std::vector<std::string> whole;
    {
        NZynObjectManager manager;
        NReaderZyn reader(&manager, nullptr);
        NStreamOptions* options = reader.OpenInput(path.c_str()) ? reader.GetReadOptions(true) : nullptr;
        whole = TakeNames(options);
        NIOBase::DestroyStreamOptions(options);
        if (options == nullptr || whole.empty()) {
            return BrokenReference;
        }
    }
    for (long long call = 1;; ++call) {
        NZynObjectManager manager;
        NReaderZyn reader(&manager, nullptr);
        if (!reader.OpenInput(path.c_str())) {
            return BrokenReference;
        }
        NStreamOptions* options = nullptr;
        bool escaped = false;
        const bool reached = FailingCall(call, [&] {
            try {
                options = reader.GetReadOptions(true);
            } catch (...) {
                escaped = true;
            }
        });
        int broken = ShortageRuleBroken(escaped, options != nullptr, reader, true, nullptr, nullptr);
        if (broken == BrokenNone && options != nullptr && TakeNames(options) != whole) {
            broken = BrokenSucceededWithLess;
        }
        NIOBase::DestroyStreamOptions(options);
        if (broken != BrokenNone) {
            std::fprintf(stderr, "options: call %lld failing: rule %d broken (%s)\n", call, broken,
                         reader.GetLastErrorString());
            return broken;
        }
        if (!reached) {
            return BrokenNone;
        }
    }
}

// The front end's store roads over the store of a scene file that a reader of its own opened: the options
// read from the store, then the store read into the scene with them. Whether the read was made whole.
bool ImportThroughStore(NZynObjectStore* store, NZynImporter* importer, NZynScene* scene, bool& escaped) {
    bool done = false;
    NStreamOptions* options = nullptr;
    try {
        options = importer->GetStoreImportOptions(store);
        done = options != nullptr && importer->ImportFromStore(scene, options, store);
    } catch (...) {
        escaped = true;
    }
    NIOBase::DestroyStreamOptions(options);
    return done;
}

// The store roads into a scene with the held content, once with each allocation of the options and the
// read failing in turn; the first rule broken as the status.
int ImportFromStoreEachShortage(const std::string& bytes) {
    NZynObjectManager kept;
    NZynScene* untouched = zyn::zyntest::CreateHeldScene(kept, false);
    bool escaped = false;
    for (long long call = 1;; ++call) {
        NZynObjectManager manager;
        NReaderZyn opener(&manager, nullptr);
        if (!opener.FileOpenMemory(bytes.data(), bytes.size())) {
            return BrokenReference;
        }
        NZynImporter* importer = manager.CreateImporter();
        NZynScene* scene = zyn::zyntest::CreateHeldScene(manager, false);
        bool done = false;
        const bool reached = FailingCall(
            call, [&] { done = ImportThroughStore(opener.GetStore(), importer, scene, escaped); });
        const int broken = ShortageRuleBroken(escaped, done, *importer, true, scene, untouched);
        if (broken != BrokenNone) {
            std::fprintf(stderr, "store read: call %lld failing: rule %d broken (%s)\n", call, broken,
                         importer->GetLastErrorString());
            return broken;
        }
        if (!reached) {
            return done ? BrokenNone : BrokenReference;
        }
    }
}

// The held content written through the front end's store road into a store of a new file, once with each
// allocation of the write failing in turn; the first rule broken as the status.
int ExportToStoreEachShortage(const fs::path& folder) {
    const NString path((folder / "nested.zyn").c_str());
    for (long long call = 1;; ++call) {
        NZynObjectManager manager;
        NZynScene* scene = zyn::zyntest::CreateHeldScene(manager, false);
        NZynExporter* exporter = manager.CreateExporter();
        NZynObjectStore* store = NZynObjectStore::Create();
        if (store == nullptr || !static_cast<NZynFile*>(store)->Create(path, true, false, nullptr)) {
            return BrokenReference;
        }
        NStreamOptions* options = exporter->GetVersion5StreamOptions(store);
        if (options == nullptr) {
            return BrokenReference;
        }
        bool escaped = false;
        bool done = false;
        const bool reached = FailingCall(call, [&] {
            try {
                done = exporter->ExportToStore(scene, options, store);
            } catch (...) {
                escaped = true;
            }
        });
        const int broken = ShortageRuleBroken(escaped, done, *exporter, true, nullptr, nullptr);
        if (broken != BrokenNone) {
            std::fprintf(stderr, "store write: call %lld failing: rule %d broken (%s)\n", call, broken,
                         exporter->GetLastErrorString());
        }
        NIOBase::DestroyStreamOptions(options);
        store->Close();
        store->Destroy();
        if (broken != BrokenNone) {
            return broken;
        }
        if (!reached) {
            return done ? BrokenNone : BrokenReference;
        }
    }
}

// The curve nodes and curves of a tree (0 for none).
int TreeParts(const NFCurveNode* node) {
    if (node == nullptr) {
        return 0;
    }
    int parts = 1 + (node->FCurveGet() != nullptr ? 1 : 0);
    for (int i = 0; i < node->GetChildCount(); ++i) {
        parts += TreeParts(node->GetChild(i));
    }
    return parts;
}

// The parts of what the scene layer makes for an animated marker and a material: the node's "Default" and
// "Walk" trees and the material's "Default" tree; -1 where a creation answered null or a tree was refused.
// A node or material without its "Default" take is a half object: -2 in every place. (Nothing here
// allocates but the scene layer.) The manager is made beforehand.
using Parts = std::array<int, 3>;
Parts MakeAnimatables(NZynObjectManager& manager) {
    Parts parts = {-1, -1, -1};
    if (NZynNode* node = manager.CreateNode("N")) {
        NZynMarker* marker = manager.CreateMarker();
        if (marker != nullptr) {
            node->SetNodeAttribute(marker);
        }
        if (node->GetDefaultTakeNode() == nullptr) {
            return {-2, -2, -2};
        }
        // A marker the node could not take whole is refused: the node is left without it.
        if (marker != nullptr && node->GetNodeAttribute() == marker) {
            NFCurveNode* tree = node->GetDefaultTakeNode()->GetRootCurveNode();
            parts[0] = tree != nullptr ? TreeParts(tree) : -1;
            NZynTakeNode* walk = node->AddTakeNode("Walk");
            NFCurveNode* walkTree = walk != nullptr ? walk->GetRootCurveNode() : nullptr;
            parts[1] = walkTree != nullptr ? TreeParts(walkTree) : -1;
        }
    }
    if (NZynMaterial* material = manager.CreateMaterial("M")) {
        if (material->GetDefaultTakeNode() == nullptr) {
            return {-2, -2, -2};
        }
        NFCurveNode* tree = material->GetDefaultTakeNode()->GetRootCurveNode();
        parts[2] = tree != nullptr ? TreeParts(tree) : -1;
    }
    return parts;
}

} // namespace

// The options of a version-6 file with a take, taken with each allocation failing in turn (one child): they
// list every take of the file, or none come and code 7 names memory.
TEST(MemoryShortage, ReadOptionsListEveryTakeOrAnswerCodeSeven) {
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "options";
    fs::create_directories(folder);
    const std::string bytes = SceneFileBytes(0, 2, folder, MeshWith::Take);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(folder / "take.zyn", std::ios::binary) << bytes;
    EXPECT_EQ(zyn::zyntest::PeakGrowthInChild([&] { return ReadOptionsEachShortage(folder / "take.zyn"); },
                                              1024 * 1024, 1024 * 1024, 60)
                  .status,
              BrokenNone);
    fs::remove_all(folder);
}

namespace {

// The importer's answer to Import(scene, null), after its options were read with the given allocation
// failing (0: none failing): whether it read, its error code, the names under the root and the status text.
struct ImportAfterOptions {
    bool reached = false;
    bool optionsRead = false;
    bool done = false;
    int code = -1;
    std::vector<std::string> names;
    std::string status;
};

ImportAfterOptions ImportAfterFailedOptions(const fs::path& path, long long call) {
    ImportAfterOptions outcome;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    importer->Initialize(path.c_str());
    outcome.reached = FailingCall(call, [&] {
        NStreamOptions* options = importer->GetImportOptions(false);
        outcome.optionsRead = options != nullptr;
        NIOBase::DestroyStreamOptions(options);
    });
    outcome.done = importer->Import(scene, nullptr);
    outcome.code = importer->GetLastErrorID();
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) {
        outcome.names.emplace_back(scene->GetRootNode()->GetChild(i)->GetName());
    }
    NString status;
    importer->GetStatusText(status);
    outcome.status = status.Buffer();
    return outcome;
}

// The options of a version-5 text scene with a take, read with each allocation failing in turn, then the
// import with those options left to the importer: the import reads the file from its start, as without the
// shortage, and its answer carries no text of the failed call.
int ImportAfterEachOptionsShortage(const fs::path& path) {
    const ImportAfterOptions clean = ImportAfterFailedOptions(path, 0);
    if (!clean.done || clean.names.empty()) {
        return BrokenReference;
    }
    for (long long call = 1;; ++call) {
        const ImportAfterOptions outcome = ImportAfterFailedOptions(path, call);
        if (!outcome.reached) {
            return BrokenNone;
        }
        if (outcome.optionsRead) {
            continue;
        }
        if (!outcome.done || outcome.names != clean.names || outcome.status != clean.status) {
            std::fprintf(stderr, "import after options call %lld failing: read %d, %zu nodes, status '%s'\n",
                         call, outcome.done, outcome.names.size(), outcome.status.c_str());
            return BrokenSucceededWithLess;
        }
        if (outcome.code != -1) {
            std::fprintf(stderr, "import after options call %lld failing: code %d left beside the success\n",
                         call, outcome.code);
            return BrokenText;
        }
    }
}

} // namespace

TEST(MemoryShortage, ImportAfterFailedOptionsReadsTheFileFromItsStart) {
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "importafteroptions";
    fs::create_directories(folder);
    const std::string bytes = SceneFileBytes(4, 2, folder, MeshWith::Take);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(folder / "take5.zyn", std::ios::binary) << bytes;
    EXPECT_EQ(
        zyn::zyntest::PeakGrowthInChild([&] { return ImportAfterEachOptionsShortage(folder / "take5.zyn"); },
                                        1024 * 1024, 1024 * 1024, CaseSeconds)
            .status,
        BrokenNone);
    fs::remove_all(folder);
}

// The store roads of the front end and the scene reader (the options of a store and the read from it, as a
// nested scene is read, and the write of a nested scene) driven to a memory shortage at each allocation in
// turn (one child a road): no exception leaves them, and a failure is code 7 naming memory; a failed read
// leaves the scene as it was.
TEST(MemoryShortage, StoreRoadsAnswerCodeSevenAndLeaveTheSceneAsItWas) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "store";
    fs::create_directories(folder);
    const std::string bytes = SceneFileBytes(0, 2, folder);
    ASSERT_FALSE(bytes.empty());
    const std::function<int()> roads[] = {[&] { return ImportFromStoreEachShortage(bytes); },
                                          [&] { return ExportToStoreEachShortage(folder); }};
    for (const auto& road : roads) {
        EXPECT_EQ(zyn::zyntest::PeakGrowthInChild(road, 1024 * 1024, 1024 * 1024, CaseSeconds).status,
                  BrokenNone);
    }
    fs::remove_all(folder);
}

// The scene layer's creations of animatable objects, with each of their allocations failing in turn: a node
// or material is made with its "Default" take or not at all (null, or std::bad_alloc where a constructor
// throws it), a marker is attached with its channels in every take or not at all, and a take's tree is built
// whole or not at all (null root), never with some channels missing.
TEST(MemoryShortage, AnimatableObjectsAndTheirTakesAreMadeWholeOrRefused) {
    StartIoLayer();
    NZynObjectManager reference;
    const Parts whole = MakeAnimatables(reference);
    for (int parts : whole) {
        ASSERT_GT(parts, 0);
    }
    const int status =
        zyn::zyntest::PeakGrowthInChild(
            [&] {
                for (long long call = 1;; ++call) {
                    Parts made = {};
                    bool escaped = false;
                    NZynObjectManager manager;
                    const bool reached = FailingCall(call, [&] {
                        try {
                            made = MakeAnimatables(manager);
                        } catch (...) {
                            escaped = true;
                        }
                    });
                    // An exception out of a creation is a refusal too: a reader answers it as one.
                    for (std::size_t i = 0; i < made.size() && !escaped; ++i) {
                        if (made[i] != -1 && made[i] != whole[i]) {
                            std::fprintf(stderr, "call %lld failing: part %zu made with %d of %d\n", call, i,
                                         made[i], whole[i]);
                            return static_cast<int>(BrokenSucceededWithLess);
                        }
                    }
                    if (!reached) {
                        return static_cast<int>(BrokenNone);
                    }
                }
            },
            1024 * 1024, 1024 * 1024, 60)
            .status;
    EXPECT_EQ(status, BrokenNone);
}
