// What every writer does to the file it replaces and every reader to what is not a regular file: an export
// cut short by a file-size limit keeps the old file's bytes and leaves nothing beside it; a target that is a
// symbolic link is refused with its target left alone; a failed export names its reason; a FIFO, a device or
// a folder is refused before any read, never waited on. A writer used directly puts in place only what the
// last Write since Open staged, and never changes its target before Close: tried as a user without
// privileges too (a folder that takes no new file, a file that user may not read). Writes and reads run in
// child processes, under the limit, under a timeout or as that user. For the writers that put files in place
// on both roads, faults met at the place: a name swapped before Close, a group the target's ACL denies, a
// kill while the copy of the old content is made.
#include <gtest/gtest.h>

#include "common/childprocess.h"
#include "common/posixacl.h"
#include "common/sceneequality.h"
#include "common/scenereadback.h"
#include "common/syncwriteshim.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/layer.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/skeleton.h"
#include "attributes/video.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenebase.h"
#include "sceneio/scenefilecheck.h"
#include "sceneio/writerzyn6.h"
#include "writercases.h"

using namespace zyn;

namespace writersafetytest {

// The start of the name of the files whose flush to the device fails (a device error), e.g. ".mesh.obj.";
// empty: every flush is the system's.
std::string failedFlushPrefix;
// The inode whose first write at a given offset (an overwrite in place) ends the process once done (a kill
// during the overwrite), and the inode whose writes at a given offset wait a while once done (a slow
// overwrite, so that two writers meet); 0: none.
ino_t killedInode = 0;
ino_t slowInode = 0;
// The start of the name of the files whose removal fails (busy), e.g. ".walk.bvh.old-"; empty: every
// removal is the system's.
std::string failedRemovalPrefix;

// The step at which a process making a staging file or a copy of the old content ends (a kill at that
// step), and the starts of the names of the files it ends at (e.g. ".walk.bvh.part-"); None: no kill.
enum class KillStep { None, Write, Flush, Mode };
KillStep killedStep = KillStep::None;
std::vector<std::string> killedPrefixes;

// The name of the file open at the descriptor, without its folder.
std::string NameOfDescriptor(int fd) {
    char link[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(self.c_str(), link, sizeof(link) - 1);
    return length > 0
               ? std::filesystem::path(std::string(link, static_cast<size_t>(length))).filename().string()
               : std::string();
}

// Ends the process when the step is the one to kill at and the descriptor's file one of killedPrefixes.
void KillAt(KillStep step, int fd) {
    if (step != killedStep) {
        return;
    }
    const std::string name = NameOfDescriptor(fd);
    for (const std::string& prefix : killedPrefixes) {
        if (name.rfind(prefix, 0) == 0) {
            raise(SIGKILL);
        }
    }
}

// A flush of a file whose name starts with failedFlushPrefix fails, and a removal of one whose name starts
// with failedRemovalPrefix; a write to killedInode ends the process
// once done, one to slowInode waits a while; a flush or a write at killedStep ends it.
[[maybe_unused]] const bool syncWriteHooksSet = [] {
    zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    hooks.beforeFsync = [](int fd) {
        KillAt(KillStep::Flush, fd);
        if (failedFlushPrefix.empty()) {
            return 0;
        }
        return NameOfDescriptor(fd).rfind(failedFlushPrefix, 0) == 0 ? EIO : 0;
    };
    hooks.beforeUnlink = [](const char* path) {
        return !failedRemovalPrefix.empty() &&
                       std::filesystem::path(path).filename().string().rfind(failedRemovalPrefix, 0) == 0
                   ? EBUSY
                   : 0;
    };
    hooks.afterPwrite = [](int fd) {
        KillAt(KillStep::Write, fd);
        struct stat info {};
        if ((killedInode != 0 || slowInode != 0) && fstat(fd, &info) == 0) {
            if (info.st_ino == killedInode) {
                raise(SIGKILL);
            }
            if (info.st_ino == slowInode) {
                usleep(30000);
            }
        }
    };
    return true;
}();

} // namespace writersafetytest

// Permissions given to a file end the process once given when killedStep is Mode for that file.
extern "C" int fchmod(int fd, mode_t mode) noexcept {
    const int result = zyn::zyntest::NextDefinition<int (*)(int, mode_t)>("fchmod")(fd, mode);
    writersafetytest::KillAt(writersafetytest::KillStep::Mode, fd);
    return result;
}

using zyn::zyntest::FolderEntries;
using zyn::zyntest::RunAsOtherUser;
using zyn::zyntest::RunInChild;
using zyn::zyntest::SwitchesToOtherUser;
using zyn::zyntest::UnprivilegedGroup;
using zyn::zyntest::UnprivilegedUser;
using ::zyntest::WriterCase;
using ::zyntest::WriterCases;
using ::zyntest::WriterSource;

namespace {

namespace fs = std::filesystem;

constexpr int Frames = 60;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WriterSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = fs::temp_directory_path() / ("writersafety." + std::to_string(getpid()) + "." +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder);
        BuildMesh();
        BuildSkeleton();
        BuildMarkers();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A grid of triangles with a material, under the scene's root.
    void BuildMesh() {
        meshScene = manager.CreateScene();
        NZynNode* node = manager.CreateNode("Grid");
        NZynMesh* mesh = manager.CreateMesh();
        constexpr int Side = 12;
        mesh->InitControlPoints(Side * Side);
        for (int i = 0; i < Side * Side; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i % Side, i / Side, 0.25 * (i % 3), 1);
        }
        for (int row = 0; row + 1 < Side; ++row) {
            for (int column = 0; column + 1 < Side; ++column) {
                const int a = row * Side + column;
                const int triangles[2][3] = {{a, a + 1, a + Side}, {a + 1, a + Side + 1, a + Side}};
                for (const auto& corners : triangles) {
                    mesh->BeginPolygon(-1, -1, -1);
                    for (int corner : corners) {
                        mesh->AddPolygon(corner, -1);
                    }
                    mesh->EndPolygon();
                }
            }
        }
        mesh->AddMaterial(manager.CreateMaterial("Paint"));
        node->SetNodeAttribute(mesh);
        meshScene->GetRootNode()->AddChild(node);
    }

    // Keys of the six transform channels at every frame.
    static void Animate(NZynNode* node, int seed) { ::zyntest::AnimateWriterNode(node, seed, Frames); }

    void BuildSkeleton() {
        skeletonScene = ::zyntest::BuildWriterSkeleton(manager, {"Hips", "Spine", "Neck", "Head"}, Frames);
    }

    void BuildMarkers() { markerScene = ::zyntest::BuildWriterMarkers(manager, {"M0", "M1", "M2"}, Frames); }

    NZynScene* SceneOf(WriterSource source) const {
        return source == WriterSource::Geometry   ? meshScene
               : source == WriterSource::Skeleton ? skeletonScene
                                                  : markerScene;
    }

    // Exports the case's scene to the path through the front end; the front end's code and texts come back
    // through the arguments. An AMC export first writes the ASF skeleton beside it with the same options.
    bool Export(const WriterCase& c, const fs::path& path, int* code = nullptr, std::string* text = nullptr,
                bool withSkeleton = true) {
        const ::zyntest::WriterExport result =
            ::zyntest::ExportWriterCase(manager, c, SceneOf(c.source), path, Frames, withSkeleton);
        EXPECT_TRUE(result.skeletonWritten) << result.text;
        if (code != nullptr) {
            *code = result.code;
        }
        if (text != nullptr) {
            *text = result.text;
        }
        return result.written;
    }

    NZynObjectManager manager;
    NZynScene* meshScene = nullptr;
    NZynScene* skeletonScene = nullptr;
    NZynScene* markerScene = nullptr;
    fs::path folder;
};

// The bytes an old file holds before each write.
const std::string OldContent = "the file that was here before\n";

// The OBJ row: its write makes the material library mesh.mtl beside the file.
bool WritesMaterialLibrary(const WriterCase& c) {
    return std::string_view(c.file) == "mesh.obj";
}

// Whether the bytes are one good write's output: the same bytes, or for a scene file, whose header carries
// the time of the write, a file that reads back to the scene that output reads back to (one output followed
// by another's tail, one cut short or the old bytes do not).
bool IsSameOutput(const WriterCase& c, const std::string& bytes, const std::string& whole) {
    if (!IsSceneWriterFormat(c.format)) {
        return bytes == whole;
    }
    const zyn::zyntest::SceneReadBack fromBytes(bytes.data(), bytes.size());
    const zyn::zyntest::SceneReadBack fromWhole(whole.data(), whole.size());
    if (!fromBytes.readOk || !fromWhole.readOk) {
        return false;
    }
    return sceneequality::CompareScenes(fromWhole.scene, fromBytes.scene).empty();
}

TEST_F(WriterSafetyTest, AWriteCutShortKeepsTheOldFileAndLeavesNothingBeside) {
    for (const WriterCase& c : WriterCases) {
        const fs::path place = folder / ("cut" + std::to_string(c.format));
        fs::create_directories(place);
        const fs::path target = place / c.file;
        // Each case first writes whole, so that the write below fails part way through a file of this size.
        ASSERT_TRUE(Export(c, target)) << c.format;
        const auto written = static_cast<long long>(fs::file_size(target));
        WriteFile(target, OldContent);
        // The OBJ writer's material library is old too, and must stay so.
        const fs::path library = place / "mesh.mtl";
        if (fs::exists(library)) {
            WriteFile(library, OldContent);
        }
        const std::set<std::string> before = FolderEntries(place);
        const int status = RunInChild([&] { return Export(c, target) ? 1 : 0; }, written / 2);
        EXPECT_EQ(status, 0) << "format " << c.format << ": the export under the limit did not fail";
        EXPECT_EQ(ReadFile(target), OldContent) << "format " << c.format;
        if (fs::exists(library)) {
            EXPECT_EQ(ReadFile(library), OldContent) << "format " << c.format;
        }
        EXPECT_EQ(FolderEntries(place), before) << "format " << c.format;
    }
}

TEST_F(WriterSafetyTest, AWriteThatFailsBeforeWritingLeavesTheTargetAsItWas) {
    // An AMC file without the ASF skeleton of its options: nothing can be written.
    const fs::path target = folder / "alone.amc";
    WriteFile(target, OldContent);
    int code = -1;
    std::string text;
    EXPECT_FALSE(Export(WriterCases[9], target, &code, &text, false));
    EXPECT_EQ(ReadFile(target), OldContent);
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{"alone.amc"});
    EXPECT_NE(code, NIOBase::ErrorOutOfDiskSpace) << text;
}

TEST_F(WriterSafetyTest, ATargetThatIsASymbolicLinkIsRefused) {
    for (const WriterCase& c : WriterCases) {
        const fs::path place = folder / ("link" + std::to_string(c.format));
        fs::create_directories(place);
        const fs::path real = place / "real.file";
        WriteFile(real, OldContent);
        const fs::path target = place / c.file;
        fs::create_symlink(real, target);
        int code = -1;
        std::string text;
        EXPECT_FALSE(Export(c, target, &code, &text)) << c.format;
        EXPECT_EQ(code, NIOBase::ErrorFileNotCreated) << c.format << ": " << text;
        EXPECT_NE(text.find("is a symbolic link"), std::string::npos) << c.format << ": " << text;
        EXPECT_EQ(ReadFile(real), OldContent) << c.format;
        EXPECT_TRUE(fs::is_symlink(target)) << c.format;
    }
}

// A name the system refuses fails the open with the system's reason, before anything is written.
TEST_F(WriterSafetyTest, ATargetTheSystemRefusesNamesItsReason) {
    for (const WriterCase& c : WriterCases) {
        const fs::path place = folder / ("long" + std::to_string(c.format));
        fs::create_directories(place);
        const fs::path target = place / (std::string(300, 'n') + fs::path(c.file).extension().string());
        int code = -1;
        std::string text;
        EXPECT_FALSE(Export(c, target, &code, &text)) << c.format;
        EXPECT_EQ(code, NIOBase::ErrorFileNotCreated) << c.format << ": " << text;
        EXPECT_NE(text.find("File name too long"), std::string::npos) << c.format << ": " << text;
    }
}

// Every writer keeps the links of the file it replaces (the file is written in place) and never its
// set-user-ID bit.
TEST_F(WriterSafetyTest, AHardLinkedTargetKeepsItsLinksAndLosesItsSetIdBits) {
    for (const WriterCase& c : WriterCases) {
        const fs::path place = folder / ("hard" + std::to_string(c.format));
        fs::create_directories(place);
        const fs::path target = place / c.file;
        const fs::path other = place / ("other-" + std::string(c.file));
        WriteFile(target, OldContent);
        fs::create_hard_link(target, other);
        fs::permissions(target, fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read);
        ASSERT_TRUE(Export(c, target)) << c.format;
        EXPECT_TRUE(fs::equivalent(target, other)) << c.format;
        EXPECT_NE(ReadFile(other), OldContent) << c.format;
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all | fs::perms::group_read) << c.format;
    }
}

// The OBJ writer's material library is a file the caller did not name: never written through a link, and
// one that cannot be made fails the export, naming it.
TEST_F(WriterSafetyTest, TheMaterialLibraryIsNeitherWrittenThroughALinkNorLostSilently) {
    const WriterCase obj = WriterCases[18];
    const fs::path real = folder / "real.mtl";
    WriteFile(real, OldContent);
    fs::create_symlink(real, folder / "mesh.mtl");
    int code = -1;
    std::string text;
    EXPECT_FALSE(Export(obj, folder / "mesh.obj", &code, &text));
    EXPECT_EQ(ReadFile(real), OldContent);
    EXPECT_NE(text.find("mesh.mtl"), std::string::npos) << text;
    EXPECT_NE(text.find("is a symbolic link"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(folder / "mesh.obj"));

    const fs::path other = folder / "other";
    fs::create_directories(other / "mesh.mtl");
    EXPECT_FALSE(Export(obj, other / "mesh.obj", &code, &text));
    EXPECT_EQ(code, NIOBase::ErrorFileNotCreated) << text;
    EXPECT_NE(text.find("mesh.mtl"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(other / "mesh.obj"));
    EXPECT_TRUE(fs::is_directory(other / "mesh.mtl"));
}

// What makes each writer's Write fail when it is used directly: options missing (the binary and encrypted
// version-6 scene files), else the case's scene with a name the format cannot hold (a blank, a double quote,
// a tab, a ':'), a value beyond single precision or the markers' range, or, for an AMC file, no ASF skeleton
// in its options.
bool WritesWithoutOptions(const WriterCase& c) {
    return c.format == 0 || c.format == 2;
}

class DirectWriterTest : public WriterSafetyTest {
protected:
    void SetUp() override {
        WriterSafetyTest::SetUp();
        // Whole scenes for the writes that succeed; the fixture's own are spoiled below.
        goodMesh = meshScene;
        goodSkeleton = skeletonScene;
        goodMarkers = markerScene;
        BuildMesh();
        BuildSkeleton();
        BuildMarkers();
        // The mesh's node: a blank and a double quote in its name, a translation beyond single precision.
        NZynNode* grid = meshScene->GetRootNode()->GetChild(0);
        grid->SetName("bad \"name\"");
        grid->SetDefaultT(NZynVector4(1e300, 0, 0, 0));
        skeletonScene->GetRootNode()->GetChild(0)->GetChild(0)->SetName("Left Hand");
        // A marker far beyond what a marker file holds, its name with a tab and the C3D label's prefix
        // separator.
        NZynNode* far = manager.CreateNode("Far:\tAway");
        NZynMarker* marker = manager.CreateMarker();
        marker->SetMarkerType(NZynMarker::MarkerOptical);
        far->SetNodeAttribute(marker);
        far->SetDefaultT(NZynVector4(1e300, 0, 0, 0));
        far->SetMark(true, false);
        markerScene->GetRootNode()->GetChild(0)->AddChild(far);
    }

    std::unique_ptr<NWriter> MakeWriter(int format) {
        const NWriterFormat* entry = GetWriterFormat(format);
        EXPECT_TRUE(entry != nullptr && entry->create != nullptr) << format;
        if (entry == nullptr || entry->create == nullptr) {
            return nullptr;
        }
        std::unique_ptr<NWriter> writer(entry->create(&manager, nullptr));
        if (auto* scene = dynamic_cast<NSceneWriter*>(writer.get())) {
            scene->SetMode(GetSceneWriterMode(format));
        }
        return writer;
    }

    // The case's Write with the input it refuses; its answer.
    bool RefusedWrite(NWriter& writer, const WriterCase& c) {
        if (WritesWithoutOptions(c)) {
            return writer.Write(meshScene, nullptr);
        }
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(writer.CreateStreamOptions(),
                                                                           NIOBase::DestroyStreamOptions);
        if (auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get())) {
            motion->SetFrameCount(Frames);
            motion->SetFrameRate(0, 30.0);
        }
        return writer.Write(SceneOf(c.source), options.get());
    }

    // The case's Write of a scene it takes whole; its answer. An AMC file's options carry the skeleton that
    // an ASF writer, run first with them, wrote into a folder of its own.
    bool GoodWrite(NWriter& writer, const WriterCase& c) {
        NZynScene* scene = c.source == WriterSource::Geometry   ? goodMesh
                           : c.source == WriterSource::Skeleton ? goodSkeleton
                                                                : goodMarkers;
        std::unique_ptr<NWriter> skeleton = c.format == 9 ? MakeWriter(8) : nullptr;
        NWriter& optionsFrom = skeleton != nullptr ? *skeleton : writer;
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(optionsFrom.CreateStreamOptions(),
                                                                           NIOBase::DestroyStreamOptions);
        if (auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get())) {
            motion->SetFrameCount(Frames);
            motion->SetFrameRate(0, 30.0);
        }
        if (skeleton != nullptr) {
            const fs::path side = folder / ("skeleton" + std::to_string(skeletons++));
            fs::create_directories(side);
            if (!skeleton->Open((side / "walk.asf").c_str()) || !skeleton->Write(scene, options.get()) ||
                !skeleton->Close()) {
                return false;
            }
        }
        return writer.Write(scene, options.get());
    }

    // The bytes of one good write of the case by a writer of its own (and the material library's, for an OBJ
    // file): what a target holds once replaced.
    std::pair<std::string, std::string> WholeContent(const WriterCase& c) {
        const fs::path place = Place("whole" + std::to_string(c.format), c, false);
        std::unique_ptr<NWriter> writer = MakeWriter(c.format);
        EXPECT_TRUE(writer->Open((place / c.file).c_str())) << c.format;
        EXPECT_TRUE(GoodWrite(*writer, c)) << c.format << ": " << writer->GetLastErrorString();
        EXPECT_TRUE(writer->Close()) << c.format << ": " << writer->GetLastErrorString();
        return {ReadFile(place / c.file),
                WritesMaterialLibrary(c) ? ReadFile(place / "mesh.mtl") : std::string()};
    }

    NZynScene* goodMesh = nullptr;
    NZynScene* goodSkeleton = nullptr;
    NZynScene* goodMarkers = nullptr;
    int skeletons = 0;

    // A folder of its own for a case, with the old target (and, beside an OBJ file, an old material library)
    // when old is set.
    fs::path Place(const std::string& name, const WriterCase& c, bool old) {
        const fs::path place = folder / name;
        fs::create_directories(place);
        if (old) {
            WriteFile(place / c.file, OldContent);
            if (WritesMaterialLibrary(c)) {
                WriteFile(place / "mesh.mtl", OldContent);
            }
        }
        return place;
    }

    // The folder holds what it held before, old files with their old bytes.
    static void ExpectUnchanged(const fs::path& place, const std::set<std::string>& before,
                                const std::string& what) {
        EXPECT_EQ(FolderEntries(place), before) << what;
        for (const std::string& name : before) {
            const std::string bytes = ReadFile(place / name);
            EXPECT_TRUE(bytes == OldContent) << what << ": " << name << " holds " << bytes.size() << " bytes";
        }
    }
};

// A writer used without the front end puts its file in place only after a Write that succeeded: a refused
// Write followed by Close, or by the writer's destruction, leaves the old file and nothing beside it, and
// Close answers false with the Write's reason.
TEST_F(DirectWriterTest, ARefusedWriteKeepsTheOldFileThroughCloseAndDestruction) {
    for (const WriterCase& c : WriterCases) {
        for (const bool close : {true, false}) {
            const std::string what =
                "format " + std::to_string(c.format) + (close ? ", Close" : ", destroyed");
            const fs::path place = Place((close ? "close" : "destroy") + std::to_string(c.format), c, true);
            const std::set<std::string> before = FolderEntries(place);
            std::unique_ptr<NWriter> writer = MakeWriter(c.format);
            ASSERT_NE(writer, nullptr) << what;
            ASSERT_TRUE(writer->Open((place / c.file).c_str()))
                << what << ": " << writer->GetLastErrorString();
            EXPECT_FALSE(RefusedWrite(*writer, c)) << what;
            const int refused = writer->GetLastErrorID();
            EXPECT_NE(refused, -1) << what;
            if (close) {
                EXPECT_FALSE(writer->Close()) << what;
                EXPECT_EQ(writer->GetLastErrorID(), refused) << what;
                EXPECT_FALSE(writer->IsOpen() && c.format != 17) << what;
            }
            writer.reset();
            ExpectUnchanged(place, before, what);
        }
    }
}

// Open, then Close or destruction with no Write at all: nothing was written, so nothing is put in place. The
// old file stays, a new path stays free, and Close answers false with "File not created" and its reason.
TEST_F(DirectWriterTest, AWriterClosedWithoutAWriteReplacesNothing) {
    for (const WriterCase& c : WriterCases) {
        for (const bool old : {true, false}) {
            for (const bool close : {true, false}) {
                const std::string what = "format " + std::to_string(c.format) +
                                         (old ? ", old file" : ", new") + (close ? ", Close" : ", destroyed");
                const fs::path place = Place("empty" + std::to_string(c.format) + (old ? "old" : "new") +
                                                 (close ? "close" : "destroy"),
                                             c, old);
                const std::set<std::string> before = FolderEntries(place);
                std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                ASSERT_NE(writer, nullptr) << what;
                ASSERT_TRUE(writer->Open((place / c.file).c_str())) << what;
                if (close) {
                    EXPECT_FALSE(writer->Close()) << what;
                    EXPECT_EQ(writer->GetLastErrorID(), NWriter::ErrorFileNotCreated) << what;
                    EXPECT_STREQ(writer->GetLastErrorString(), NWriter::TextNothingWritten) << what;
                }
                writer.reset();
                ExpectUnchanged(place, before, what);
            }
        }
    }
}

// Only what the last Write since Open staged is put in place at Close: a refused Write followed by a good
// one, or two good ones, leave one whole output, never two; a good Write followed by a refused one, or by
// Discard, leaves the old file (beside an OBJ file, the old material library too) and nothing beside it.
TEST_F(DirectWriterTest, OnlyTheLastWriteSinceOpenIsPutInPlace) {
    enum class Step { Good, Refused, Discard };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
        bool replaced;
    };
    const Sequence sequences[] = {
        {"refused then good", {Step::Refused, Step::Good}, true},
        {"good then good", {Step::Good, Step::Good}, true},
        {"good then refused", {Step::Good, Step::Refused}, false},
        {"good then Discard", {Step::Good, Step::Discard}, false},
    };
    for (const WriterCase& c : WriterCases) {
        const auto [whole, wholeLibrary] = WholeContent(c);
        for (size_t s = 0; s < std::size(sequences); ++s) {
            const Sequence& sequence = sequences[s];
            const std::string what = "format " + std::to_string(c.format) + ", " + sequence.name;
            const fs::path place =
                Place("last" + std::to_string(c.format) + "-" + std::to_string(s), c, true);
            const std::set<std::string> before = FolderEntries(place);
            std::unique_ptr<NWriter> writer = MakeWriter(c.format);
            ASSERT_TRUE(writer->Open((place / c.file).c_str())) << what;
            bool discarded = false;
            for (const Step step : sequence.steps) {
                if (step == Step::Good) {
                    EXPECT_TRUE(GoodWrite(*writer, c)) << what << ": " << writer->GetLastErrorString();
                } else if (step == Step::Refused) {
                    EXPECT_FALSE(RefusedWrite(*writer, c)) << what;
                } else {
                    writer->Discard();
                    discarded = true;
                }
            }
            if (!discarded) {
                EXPECT_EQ(writer->Close(), sequence.replaced) << what << ": " << writer->GetLastErrorString();
            }
            writer.reset();
            if (!sequence.replaced) {
                ExpectUnchanged(place, before, what);
                continue;
            }
            EXPECT_EQ(FolderEntries(place), before) << what;
            const std::string bytes = ReadFile(place / c.file);
            EXPECT_TRUE(IsSameOutput(c, bytes, whole))
                << what << ": " << bytes.size() << " bytes where one write makes " << whole.size();
            if (WritesMaterialLibrary(c)) {
                EXPECT_EQ(ReadFile(place / "mesh.mtl"), wholeLibrary) << what;
            }
        }
    }
}

// One writer used for two files in turn writes the second as a writer of its own would: nothing of the
// first write (vertex numbers, material names) carries over.
TEST_F(DirectWriterTest, AWriterUsedAgainWritesItsNextFileAfresh) {
    for (const WriterCase& c : WriterCases) {
        const auto [whole, wholeLibrary] = WholeContent(c);
        const std::string what = "format " + std::to_string(c.format);
        std::unique_ptr<NWriter> writer = MakeWriter(c.format);
        for (const char* name : {"first", "second"}) {
            const fs::path place = Place(std::string(name) + std::to_string(c.format), c, false);
            ASSERT_TRUE(writer->Open((place / c.file).c_str())) << what;
            EXPECT_TRUE(GoodWrite(*writer, c)) << what << ": " << writer->GetLastErrorString();
            EXPECT_TRUE(writer->Close()) << what << ": " << writer->GetLastErrorString();
            const std::string bytes = ReadFile(place / c.file);
            EXPECT_TRUE(IsSameOutput(c, bytes, whole)) << what << ", " << name << " file: " << bytes.size()
                                                       << " bytes where one write makes " << whole.size();
            if (WritesMaterialLibrary(c)) {
                EXPECT_EQ(ReadFile(place / "mesh.mtl"), wholeLibrary) << what << ", " << name << " file";
            }
        }
    }
}

// A file the user may write, in a folder where the user may create no file, is written in place with no copy
// of its old content: every writer's status text after Open says so, naming the file (and the OBJ writer's
// after its Write, naming the material library), while a file in a folder the user may write says nothing of
// it. Nothing changes the target before a write is put in place, a file the user may not read included:
// Open then Close, or a refused Write then Close, leaves its old bytes; a good Write its whole new content.
// Run as a user without privileges.
TEST_F(DirectWriterTest, AWriteInPlaceWithoutACopyIsToldInTheStatusText) {
    struct Lock {
        const char* name;
        mode_t file;
        mode_t folder;
    };
    const Lock locks[] = {{"open", 0644, 0755}, {"locked folder", 0600, 0555}, {"write-only", 0200, 0555}};
    if (SwitchesToOtherUser()) {
        ASSERT_EQ(chown(folder.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    }
    for (const WriterCase& c : WriterCases) {
        // Plain variables: the lambdas below capture them (Clang 14 captures no structured binding).
        const auto content = WholeContent(c);
        const std::string whole = content.first;
        const std::string wholeLibrary = content.second;
        for (const Lock& lock : locks) {
            const std::string what = "format " + std::to_string(c.format) + ", " + lock.name;
            const fs::path place =
                Place("inplace" + std::to_string(c.format) + "-" + std::to_string(lock.file), c, true);
            const fs::path target = place / c.file;
            const fs::path library = place / "mesh.mtl";
            std::vector<fs::path> files{target};
            if (WritesMaterialLibrary(c)) {
                files.push_back(library);
            }
            for (const fs::path& path : std::vector<fs::path>{place, target, library}) {
                if (SwitchesToOtherUser() && fs::exists(path)) {
                    ASSERT_EQ(chown(path.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
                }
            }
            const int status = RunAsOtherUser([&] {
                std::string failures;
                auto check = [&](bool held, const std::string& text) {
                    if (!held) {
                        failures += "\n  " + text;
                    }
                };
                // The bytes of a file the user may not read: readable for a moment.
                auto bytesOf = [&](const fs::path& path) {
                    chmod(path.c_str(), 0600);
                    const std::string bytes = ReadFile(path);
                    chmod(path.c_str(), lock.file);
                    return bytes;
                };
                auto allOld = [&] {
                    bool old = true;
                    for (const fs::path& path : files) {
                        old = old && bytesOf(path) == OldContent;
                    }
                    return old;
                };
                for (const fs::path& path : files) {
                    chmod(path.c_str(), lock.file);
                }
                chmod(place.c_str(), lock.folder);
                const std::string notice =
                    "Writing " + target.string() + " in place: a failed write cannot keep its old content\n";
                // Open then Close: the notice at the head of the status text, the target as it was.
                std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                check(writer->Open(target.c_str()), std::string("open: ") + writer->GetLastErrorString());
                NString text;
                writer->GetStatusText(text);
                check((std::string(text.Buffer()).rfind(notice, 0) == 0) == (lock.folder == 0555),
                      std::string("status text after Open: ") + text.Buffer());
                check(!writer->Close(), "Close without a Write answered true");
                writer.reset();
                check(allOld(), "Open then Close changed the file");
                // A refused Write, then Close.
                writer = MakeWriter(c.format);
                check(writer->Open(target.c_str()), "second open");
                check(!RefusedWrite(*writer, c), "the refused Write answered true");
                check(!writer->Close(), "Close after a refused Write answered true");
                writer.reset();
                check(allOld(), "a refused Write changed the file");
                // A good Write, then Close: the whole new content.
                writer = MakeWriter(c.format);
                check(writer->Open(target.c_str()), "third open");
                check(GoodWrite(*writer, c), std::string("good Write: ") + writer->GetLastErrorString());
                if (WritesMaterialLibrary(c)) {
                    writer->GetStatusText(text);
                    const std::string libraryNotice = "Writing " + library.string() + " in place";
                    check((std::string(text.Buffer()).find(libraryNotice) != std::string::npos) ==
                              (lock.folder == 0555),
                          std::string("status text after Write: ") + text.Buffer());
                }
                check(writer->Close(),
                      std::string("Close after a good Write: ") + writer->GetLastErrorString());
                writer.reset();
                const std::string bytes = bytesOf(target);
                check(IsSameOutput(c, bytes, whole), "the good Write left " + std::to_string(bytes.size()) +
                                                         " bytes where it makes " +
                                                         std::to_string(whole.size()));
                if (WritesMaterialLibrary(c)) {
                    check(bytesOf(library) == wholeLibrary, "the good Write left another material library");
                }
                chmod(place.c_str(), 0755);
                if (!failures.empty()) {
                    std::fprintf(stderr, "%s:%s\n", what.c_str(), failures.c_str());
                    return 1;
                }
                return 0;
            });
            chmod(place.c_str(), 0755);
            EXPECT_EQ(status, 0) << what << " (the child's lines above say what failed)";
        }
    }
}

// The target of an overwrite in place: the case's file in a folder of its own that only this user may write,
// with a second hard link "partner" to it (a rename would split the link), holding the old bytes. Beside an
// OBJ file, an old material library of its own (renamed over).
fs::path InPlaceTarget(const fs::path& place, const WriterCase& c, const std::string& old) {
    fs::create_directories(place);
    const fs::path target = place / c.file;
    WriteFile(target, old);
    fs::create_hard_link(target, place / "partner");
    if (WritesMaterialLibrary(c)) {
        WriteFile(place / "mesh.mtl", OldContent);
    }
    return target;
}

// Sets this process's file-size limit (a write past it fails, its signal ignored).
void LimitFileSize(long long bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A write that runs out of room (a file-size limit) is refused on every road and keeps the target's old
// bytes, with nothing left beside it: the staged content cut short (renamed over, or written in place), the
// copy of a larger old content that cannot be kept, and the room for the new content that cannot be reserved
// for an overwrite in place without a copy (the limit set between Write and Close). Beside an OBJ file the
// library, put in place first, is the old one or the whole new one.
TEST_F(DirectWriterTest, NoRoomKeepsTheOldFileOnEveryRoad) {
    enum class Road { Rename, InPlaceCopyCut, InPlaceCopyTooLarge, InPlaceNoCopyAtClose };
    if (SwitchesToOtherUser()) {
        ASSERT_EQ(chown(folder.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    }
    for (const WriterCase& c : WriterCases) {
        const auto [whole, wholeLibrary] = WholeContent(c);
        const auto size = static_cast<long long>(whole.size());
        for (const Road road :
             {Road::Rename, Road::InPlaceCopyCut, Road::InPlaceCopyTooLarge, Road::InPlaceNoCopyAtClose}) {
            const std::string what =
                "format " + std::to_string(c.format) + ", road " + std::to_string(static_cast<int>(road));
            const fs::path place =
                folder / ("room" + std::to_string(c.format) + "-" + std::to_string(static_cast<int>(road)));
            // The old content: larger than the new one by far where its copy must not fit.
            const std::string old =
                road == Road::InPlaceCopyTooLarge ? std::string(3 * whole.size() + 1000, 'o') : OldContent;
            const long long limit = road == Road::InPlaceCopyTooLarge ? 2 * size + 500 : size / 2;
            fs::path target;
            if (road == Road::Rename || road == Road::InPlaceNoCopyAtClose) {
                target =
                    Place("room" + std::to_string(c.format) + "-" + std::to_string(static_cast<int>(road)), c,
                          true);
                target /= c.file;
            } else {
                target = InPlaceTarget(place, c, old);
            }
            const fs::path temporary = folder / ("roomtmp" + std::to_string(c.format) + "-" +
                                                 std::to_string(static_cast<int>(road)));
            fs::create_directories(temporary);
            const std::set<std::string> before = FolderEntries(place);
            int status = 0;
            if (road == Road::InPlaceNoCopyAtClose) {
                // A folder that takes no new file from this user: the content is staged in the temporary
                // folder and written in place without a copy.
                if (SwitchesToOtherUser()) {
                    for (const fs::path& path : {place, target, place / "mesh.mtl", temporary}) {
                        if (fs::exists(path)) {
                            ASSERT_EQ(chown(path.c_str(), UnprivilegedUser, UnprivilegedGroup), 0) << what;
                        }
                    }
                }
                status = RunAsOtherUser([&] {
                    setenv("TMPDIR", temporary.c_str(), 1);
                    chmod(place.c_str(), 0555);
                    std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                    const bool written = writer->Open(target.c_str()) && GoodWrite(*writer, c);
                    LimitFileSize(limit);
                    const bool closed = writer->Close();
                    chmod(place.c_str(), 0755);
                    return !written ? 2 : closed ? 1 : 0;
                });
                chmod(place.c_str(), 0755);
            } else {
                // An AMC file's skeleton: a folder the child's own (the child's count does not come back).
                ++skeletons;
                status = RunInChild(
                    [&] {
                        setenv("TMPDIR", temporary.c_str(), 1);
                        std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                        if (!writer->Open(target.c_str())) {
                            return 2;
                        }
                        GoodWrite(*writer, c);
                        return writer->Close() ? 1 : 0;
                    },
                    limit);
            }
            ++skeletons;
            EXPECT_EQ(status, 0) << what << ": the write under the limit did not fail";
            const std::string bytes = ReadFile(target);
            EXPECT_TRUE(bytes == old) << what << ": the target holds " << bytes.size() << " bytes";
            EXPECT_EQ(FolderEntries(place), before) << what;
            EXPECT_TRUE(fs::is_empty(temporary)) << what;
            if (road != Road::Rename && road != Road::InPlaceNoCopyAtClose) {
                EXPECT_EQ(fs::hard_link_count(target), 2u) << what;
            }
            if (WritesMaterialLibrary(c)) {
                const std::string library = ReadFile(place / "mesh.mtl");
                EXPECT_TRUE(library == OldContent || library == wholeLibrary) << what;
            }
        }
    }
}

// A host that leaves SIGXFSZ at its default action and sets a file-size limit below the new file's size:
// every writer answers false with its no-space code and the system's "File too large", the process lives, and
// the old target keeps its bytes, renamed over or written in place (a hard link in a folder only it may
// write).
TEST_F(DirectWriterTest, FileSizeLimitAtTheSignalsDefaultRefusesTheWrite) {
    // The child's answers besides 0 (refused as it should be).
    enum Answer { Refused = 0, Written = 1, NotOpened = 2, OtherCode = 3, OtherText = 4 };
    for (const WriterCase& c : WriterCases) {
        const auto size = static_cast<long long>(WholeContent(c).first.size());
        for (const bool inPlace : {false, true}) {
            const std::string what = "format " + std::to_string(c.format) + (inPlace ? ", in place" : "");
            const fs::path place =
                folder / ("fsize" + std::to_string(c.format) + (inPlace ? "-inplace" : "-rename"));
            const fs::path target = inPlace ? InPlaceTarget(place, c, OldContent)
                                            : Place(place.filename().string(), c, true) / c.file;
            const std::set<std::string> before = FolderEntries(place);
            ++skeletons;
            const int status = RunInChild([&] {
                std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                if (!writer->Open(target.c_str())) {
                    return NotOpened;
                }
                std::signal(SIGXFSZ, SIG_DFL);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(size / 2);
                setrlimit(RLIMIT_FSIZE, &limit);
                const bool written = GoodWrite(*writer, c);
                if (written && writer->Close()) {
                    return Written;
                }
                if (writer->GetLastErrorID() != NWriter::ErrorOutOfDiskSpace) {
                    return OtherCode;
                }
                return std::strstr(writer->GetLastErrorString(), "File too large") != nullptr ? Refused
                                                                                              : OtherText;
            });
            EXPECT_EQ(status, Refused) << what;
            EXPECT_EQ(ReadFile(target), OldContent) << what;
            EXPECT_EQ(FolderEntries(place), before) << what;
        }
    }
}

// Two processes write one in-place target at once (a hard link in a folder only they may write), each a
// different scene with the same writer kind, several times, each overwrite slowed: both succeed (but where
// the other writer renamed a file of the export over the name since this one began, which refuses it) and
// the target is one whole output, never one output with the other's tail.
TEST_F(DirectWriterTest, TwoWritersAtOnceLeaveOneWholeOutput) {
    // The other scenes: larger, so that a mix of the two differs from both.
    NZynScene* otherMesh = manager.CreateScene();
    {
        NZynNode* node = manager.CreateNode("Plate");
        NZynMesh* mesh = manager.CreateMesh();
        constexpr int Side = 24;
        mesh->InitControlPoints(Side * Side);
        for (int i = 0; i < Side * Side; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i % Side, 0.5 * (i % 5), i / Side, 1);
        }
        for (int row = 0; row + 1 < Side; ++row) {
            for (int column = 0; column + 1 < Side; ++column) {
                const int a = row * Side + column;
                mesh->BeginPolygon(-1, -1, -1);
                for (int corner : {a, a + 1, a + Side + 1, a + Side}) {
                    mesh->AddPolygon(corner, -1);
                }
                mesh->EndPolygon();
            }
        }
        mesh->AddMaterial(manager.CreateMaterial("Lacquer"));
        node->SetNodeAttribute(mesh);
        otherMesh->GetRootNode()->AddChild(node);
    }
    NZynScene* otherSkeleton = ::zyntest::BuildWriterSkeleton(
        manager, {"Root", "Chest", "Neck", "Skull", "Jaw", "Lip", "Tooth", "Tip"}, 2 * Frames);
    NZynScene* otherMarkers =
        ::zyntest::BuildWriterMarkers(manager, {"N0", "N1", "N2", "N3", "N4", "N5", "N6"}, 2 * Frames);
    auto useOther = [&] {
        goodMesh = otherMesh;
        goodSkeleton = otherSkeleton;
        goodMarkers = otherMarkers;
    };
    constexpr int Rounds = 4;
    for (const WriterCase& c : WriterCases) {
        const std::string what = "format " + std::to_string(c.format);
        const std::string first = WholeContent(c).first;
        // The other scene's output, written by a child so that the fixture's scenes stay.
        const fs::path otherPlace = Place("otherwhole" + std::to_string(c.format), c, false);
        ASSERT_EQ(RunInChild([&] {
                      useOther();
                      std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                      return writer->Open((otherPlace / c.file).c_str()) && GoodWrite(*writer, c) &&
                                     writer->Close()
                                 ? 0
                                 : 1;
                  }),
                  0)
            << what;
        ++skeletons;
        const std::string second = ReadFile(otherPlace / c.file);
        ASSERT_FALSE(IsSameOutput(c, second, first)) << what;
        const fs::path place = folder / ("two" + std::to_string(c.format));
        const fs::path target = InPlaceTarget(place, c, OldContent);
        const std::set<std::string> before = FolderEntries(place);
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        std::vector<pid_t> writers;
        for (const bool other : {false, true}) {
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                alarm(60);
                writersafetytest::slowInode = info.st_ino;
                if (other) {
                    useOther();
                    skeletons += 1000;
                }
                for (int round = 0; round < Rounds; ++round) {
                    std::unique_ptr<NWriter> writer = MakeWriter(c.format);
                    if (!writer->Open(target.c_str()) || !GoodWrite(*writer, c) || !writer->Close()) {
                        // A file renamed into place (the OBJ file's library) that the other writer replaced
                        // since this one began is refused, its old files left as they were.
                        if (std::strstr(writer->GetLastErrorString(),
                                        "another file took its name while it was written") != nullptr) {
                            continue;
                        }
                        std::fprintf(stderr, "%s: %s\n", what.c_str(), writer->GetLastErrorString());
                        _exit(1);
                    }
                }
                _exit(0);
            }
            writers.push_back(child);
        }
        for (const pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer) << what;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
        }
        const std::string bytes = ReadFile(target);
        EXPECT_TRUE(IsSameOutput(c, bytes, first) || IsSameOutput(c, bytes, second))
            << what << ": " << bytes.size() << " bytes, the outputs are " << first.size() << " and "
            << second.size();
        EXPECT_EQ(fs::hard_link_count(target), 2u) << what;
        EXPECT_EQ(FolderEntries(place), before) << what;
    }
}

// A process killed during an overwrite in place (after the first piece of new content is written over the
// target) leaves beside the target only the named copy ".<name>.old-XXXXXX" of its whole old content (and
// beside an OBJ file the old library ".mesh.mtl.old-XXXXXX"), with the target's owner, group, read
// permissions and ACL; copying it back into the target restores the old bytes and keeps the target's links.
TEST_F(DirectWriterTest, AKillDuringAnOverwriteLeavesOnlyTheNamedCopyOfTheOldContent) {
    for (const WriterCase& c : WriterCases) {
        const std::string what = "format " + std::to_string(c.format);
        const std::string whole = WholeContent(c).first;
        // Longer than the new content, so that the killed overwrite leaves a target that is neither.
        const std::string old(2 * whole.size() + 1000, 'o');
        const fs::path place = folder / ("kill" + std::to_string(c.format));
        const fs::path target = InPlaceTarget(place, c, old);
        // Another user's file where the tests run as root.
        if (SwitchesToOtherUser()) {
            ASSERT_EQ(chown(target.c_str(), UnprivilegedUser, UnprivilegedGroup), 0) << what;
        }
        ASSERT_EQ(chmod(target.c_str(), 0640), 0) << what;
        // One more reader by an ACL, where the file system keeps one.
        const std::string acl = zyn::zyntest::AclWithReader(UnprivilegedUser + 1);
        if (setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            std::printf("%s: the file system keeps no ACL (%s)\n", what.c_str(), std::strerror(errno));
        }
        const std::string aclBefore = zyn::zyntest::ExtendedAttribute(target, "system.posix_acl_access");
        const std::set<std::string> before = FolderEntries(place);
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        const int status = RunInChild([&] {
            std::unique_ptr<NWriter> writer = MakeWriter(c.format);
            if (!writer->Open(target.c_str()) || !GoodWrite(*writer, c)) {
                return 1;
            }
            writersafetytest::killedInode = info.st_ino;
            writer->Close();
            return 2;
        });
        EXPECT_EQ(status, -SIGKILL) << what;
        std::vector<std::string> beside;
        for (const std::string& name : FolderEntries(place)) {
            // Beside an OBJ file, its old library is kept under the same rule until the OBJ file is in place.
            if (c.format == 18 && name.rfind(".mesh.mtl.old-", 0) == 0) {
                EXPECT_EQ(ReadFile(place / name), OldContent) << what;
                fs::rename(place / name, place / "mesh.mtl");
                continue;
            }
            // The pair's lock file holds no lock once its holder is gone: it is removed, as the table says.
            if (c.format == 18 && name == ".mesh.mtl.lock") {
                fs::remove(place / name);
                continue;
            }
            if (before.count(name) == 0) {
                beside.push_back(name);
            }
        }
        ASSERT_EQ(beside.size(), 1u) << what;
        const std::string prefix = "." + std::string(c.file) + ".old-";
        EXPECT_EQ(beside[0].rfind(prefix, 0), 0u) << what << ": " << beside[0];
        EXPECT_EQ(beside[0].size(), prefix.size() + 6) << what << ": " << beside[0];
        const fs::path copy = place / beside[0];
        EXPECT_TRUE(ReadFile(copy) == old) << what;
        struct stat kept {};
        ASSERT_EQ(stat(copy.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_uid, info.st_uid) << what;
        EXPECT_EQ(kept.st_gid, info.st_gid) << what;
        EXPECT_EQ(kept.st_mode & 0444, info.st_mode & 0444) << what;
        EXPECT_EQ(zyn::zyntest::ExtendedAttribute(copy, "system.posix_acl_access"), aclBefore) << what;
        EXPECT_EQ(RunAsOtherUser([&] { return ReadFile(copy) == old ? 0 : 1; }), 0) << what;
        // Restored by copying the content back into the target, then removing the copy.
        fs::copy_file(copy, target, fs::copy_options::overwrite_existing);
        fs::remove(copy);
        EXPECT_TRUE(ReadFile(target) == old) << what;
        EXPECT_EQ(fs::hard_link_count(target), 2u) << what;
        EXPECT_EQ(FolderEntries(place), before) << what;
    }
}

// How the target is replaced: renamed over (a file of one link), or written in place (a second hard link in a
// folder only this user may write).
enum class PlaceRoad { Rename, InPlace };

const char* RoadName(PlaceRoad road) {
    return road == PlaceRoad::Rename ? "renamed over" : "in place";
}

// The case's target in a folder of its own, holding the old bytes, for the road; beside an OBJ file, an old
// material library.
fs::path RoadTarget(const fs::path& place, const WriterCase& c, PlaceRoad road, const std::string& old) {
    if (road == PlaceRoad::InPlace) {
        return InPlaceTarget(place, c, old);
    }
    fs::create_directories(place);
    WriteFile(place / c.file, old);
    if (WritesMaterialLibrary(c)) {
        WriteFile(place / "mesh.mtl", OldContent);
    }
    return place / c.file;
}

// The hidden files a write of the case's target makes beside it (staging file, copy of the old content).
std::vector<std::string> HiddenFilesOf(const fs::path& place, const WriterCase& c) {
    std::vector<std::string> hidden;
    for (const std::string& name : FolderEntries(place)) {
        if (name.rfind("." + std::string(c.file) + ".", 0) == 0) {
            hidden.push_back(name);
        }
    }
    return hidden;
}

// Another file takes the target's name between Open and Close: a hard link to another file of the writer on
// either road (renamed over, the name's new links would turn the write in place), or another file renamed
// over a target written in place. Close answers false, the other file keeps its bytes, and nothing is left
// beside the target (beside an OBJ file, the old material library stays).
TEST_F(DirectWriterTest, AFileSwappedUnderTheNameBeforeCloseIsNotWrittenThrough) {
    enum class Swap { HardLink, RenamedOver };
    const std::pair<PlaceRoad, Swap> rows[] = {{PlaceRoad::Rename, Swap::HardLink},
                                               {PlaceRoad::InPlace, Swap::HardLink},
                                               {PlaceRoad::InPlace, Swap::RenamedOver}};
    const std::string secret = "another file of the writer that no write names\n";
    for (const int index : ::zyntest::PlacingWriters) {
        const WriterCase* c = &WriterCases[index];
        for (const auto& [road, swap] : rows) {
            const std::string what = "format " + std::to_string(c->format) + ", " + RoadName(road) +
                                     (swap == Swap::HardLink ? ", hard link" : ", renamed over");
            const fs::path place =
                folder / ("swap" + std::to_string(c->format) + "-" + std::to_string(static_cast<int>(road)) +
                          "-" + std::to_string(static_cast<int>(swap)));
            const fs::path target = RoadTarget(place, *c, road, OldContent);
            const fs::path other = place / "other";
            WriteFile(other, secret);
            std::set<std::string> after = FolderEntries(place);
            if (swap == Swap::RenamedOver) {
                after.erase("other");
            }
            ++skeletons;
            std::unique_ptr<NWriter> writer = MakeWriter(c->format);
            ASSERT_TRUE(writer->Open(target.c_str())) << what << ": " << writer->GetLastErrorString();
            ASSERT_TRUE(GoodWrite(*writer, *c)) << what << ": " << writer->GetLastErrorString();
            if (swap == Swap::HardLink) {
                fs::remove(target);
                fs::create_hard_link(other, target);
            } else {
                fs::rename(other, target);
            }
            EXPECT_FALSE(writer->Close()) << what;
            writer.reset();
            EXPECT_TRUE(ReadFile(target) == secret) << what;
            if (WritesMaterialLibrary(*c)) {
                EXPECT_EQ(ReadFile(place / "mesh.mtl"), OldContent) << what;
            }
            EXPECT_EQ(FolderEntries(place), after) << what;
        }
    }
}

// A target whose ACL denies its owning group: no member of that group may read the staging file or the copy
// of the old content at any step of a write, on either road. The writer is killed once the staging file's
// permissions are given and at its flush, and on the road in place once the copy's permissions are given and
// at its flush; then the member (a child switched to an unprivileged user and the target's group) tries to
// open every hidden file beside the target.
TEST_F(DirectWriterTest, AGroupTheTargetsAclDeniesReadsNoFileOfTheWrite) {
    if (!SwitchesToOtherUser()) {
        GTEST_SKIP() << "giving a file another user's group takes root";
    }
    struct Kill {
        const char* name;
        writersafetytest::KillStep step;
        // The kill is at the copy of the old content (else at the staging file).
        bool copy;
    };
    const Kill kills[] = {{"staging file's permissions", writersafetytest::KillStep::Mode, false},
                          {"staging file's flush", writersafetytest::KillStep::Flush, false},
                          {"copy's permissions", writersafetytest::KillStep::Mode, true},
                          {"copy's flush", writersafetytest::KillStep::Flush, true}};
    // Owner rw, one named user r, the owning group nothing, mask r, others nothing.
    const std::string acl = zyn::zyntest::AclWithReader(UnprivilegedUser + 1, 0);
    for (const int index : ::zyntest::PlacingWriters) {
        const WriterCase* c = &WriterCases[index];
        for (const PlaceRoad road : {PlaceRoad::Rename, PlaceRoad::InPlace}) {
            for (const Kill& kill : kills) {
                // Renamed over, no copy is made; written in place, the staging file keeps its permissions.
                if (road == PlaceRoad::Rename ? kill.copy
                                              : !kill.copy && kill.step == writersafetytest::KillStep::Mode) {
                    continue;
                }
                const std::string what = "format " + std::to_string(c->format) + ", " + RoadName(road) +
                                         ", killed at the " + kill.name;
                const fs::path place = folder / ("acl" + std::to_string(c->format) + "-" +
                                                 std::to_string(static_cast<int>(road)) + "-" + kill.name);
                const fs::path target = RoadTarget(place, *c, road, OldContent);
                ASSERT_EQ(chown(target.c_str(), 0, UnprivilegedGroup), 0) << what;
                ASSERT_EQ(chmod(target.c_str(), 0640), 0) << what;
                if (setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                    GTEST_SKIP() << "the file system keeps no ACL: " << std::strerror(errno);
                }
                // The ACL holds: the member may not read the target itself.
                ASSERT_NE(RunAsOtherUser([&] { return access(target.c_str(), R_OK) == 0 ? 1 : 0; }), 1)
                    << what;
                const std::string file = std::string(".") + c->file + ".";
                ++skeletons;
                const int status = RunInChild([&] {
                    writersafetytest::killedStep = kill.step;
                    writersafetytest::killedPrefixes =
                        kill.copy ? std::vector<std::string>{file + "part-", file + "old-"}
                                  : std::vector<std::string>{file + "new-"};
                    std::unique_ptr<NWriter> writer = MakeWriter(c->format);
                    return writer->Open(target.c_str()) && GoodWrite(*writer, *c) && writer->Close() ? 1 : 2;
                });
                ASSERT_EQ(status, -SIGKILL) << what;
                const std::vector<std::string> hidden = HiddenFilesOf(place, *c);
                EXPECT_FALSE(hidden.empty()) << what;
                const int readable = RunAsOtherUser([&] {
                    int count = 0;
                    for (const std::string& name : hidden) {
                        const int fd = open((place / name).c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd >= 0) {
                            std::fprintf(stderr, "%s: %s is readable\n", what.c_str(), name.c_str());
                            close(fd);
                            ++count;
                        }
                    }
                    return count;
                });
                EXPECT_EQ(readable, 0) << what;
            }
        }
    }
}

// A process killed at any step of making the copy of the old content on the road in place (after its first
// piece is written, once its permissions are given, at its flush) leaves no ".<name>.old-" file that is not
// the whole old content, and the target its old bytes.
TEST_F(DirectWriterTest, AKillWhileTheCopyIsMadeLeavesNoPartOfItAsTheOldCopy) {
    // Several pieces of the copy long, so that a copy cut after its first piece is not whole.
    const std::string old(150 * 1024, 'o');
    const std::pair<const char*, writersafetytest::KillStep> steps[] = {
        {"first piece", writersafetytest::KillStep::Write},
        {"permissions", writersafetytest::KillStep::Mode},
        {"flush", writersafetytest::KillStep::Flush}};
    for (const int index : ::zyntest::PlacingWriters) {
        const WriterCase* c = &WriterCases[index];
        for (const auto& [stepName, step] : steps) {
            const std::string what =
                "format " + std::to_string(c->format) + ", killed at the copy's " + stepName;
            const fs::path place = folder / ("copykill" + std::to_string(c->format) + "-" + stepName);
            const fs::path target = InPlaceTarget(place, *c, old);
            const std::string file = std::string(".") + c->file + ".";
            const writersafetytest::KillStep killed = step;
            ++skeletons;
            const int status = RunInChild([&] {
                writersafetytest::killedStep = killed;
                writersafetytest::killedPrefixes = {file + "part-", file + "old-"};
                std::unique_ptr<NWriter> writer = MakeWriter(c->format);
                return writer->Open(target.c_str()) && GoodWrite(*writer, *c) && writer->Close() ? 1 : 2;
            });
            ASSERT_EQ(status, -SIGKILL) << what;
            EXPECT_TRUE(ReadFile(target) == old) << what;
            for (const std::string& name : FolderEntries(place)) {
                if (name.rfind(file + "old-", 0) == 0) {
                    EXPECT_TRUE(ReadFile(place / name) == old) << what << ": " << name;
                } else if (name.rfind(".mesh.mtl.old-", 0) == 0) {
                    EXPECT_EQ(ReadFile(place / name), OldContent) << what << ": " << name;
                }
            }
        }
    }
}

// A file that cannot be made (a new file in a folder that takes none) fails the Open with code 1, and the
// folder stays empty; every writer's text is "Unable to create file" with the system's reason after it. Run
// as a user without privileges.
TEST_F(DirectWriterTest, AFileThatCannotBeMadeNamesTheSystemsReason) {
    if (SwitchesToOtherUser()) {
        ASSERT_EQ(chown(folder.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    }
    for (const WriterCase& c : WriterCases) {
        const std::string what = "format " + std::to_string(c.format);
        const fs::path place = Place("closed" + std::to_string(c.format), c, false);
        if (SwitchesToOtherUser()) {
            ASSERT_EQ(chown(place.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
        }
        const int status = RunAsOtherUser([&] {
            chmod(place.c_str(), 0555);
            std::unique_ptr<NWriter> writer = MakeWriter(c.format);
            const bool opened = writer->Open((place / c.file).c_str());
            const std::string text = writer->GetLastErrorString();
            const int code = writer->GetLastErrorID();
            writer.reset();
            chmod(place.c_str(), 0755);
            const std::string expected =
                "Unable to create file " + (place / c.file).string() + ": Permission denied";
            if (opened || code != NWriter::ErrorFileNotOpened || text.find(expected) == std::string::npos) {
                std::fprintf(stderr, "%s: %s\n", what.c_str(), text.c_str());
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << what;
        EXPECT_TRUE(fs::is_empty(place)) << what;
    }
}

// A failed Open names its own reason, not an earlier one of the same path: an OBJ file refused as a symbolic
// link, then its folder replaced by a file.
TEST_F(DirectWriterTest, AnOpenThatFailsNamesItsOwnReason) {
    const fs::path sub = folder / "sub";
    fs::create_directories(sub);
    const fs::path target = sub / "mesh.obj";
    fs::create_symlink(folder / "elsewhere.obj", target);
    std::unique_ptr<NWriter> writer = MakeWriter(18);
    EXPECT_FALSE(writer->Open(target.c_str()));
    EXPECT_NE(std::string(writer->GetLastErrorString()).find("is a symbolic link"), std::string::npos)
        << writer->GetLastErrorString();
    fs::remove_all(sub);
    WriteFile(sub, OldContent);
    EXPECT_FALSE(writer->Open(target.c_str()));
    EXPECT_EQ(std::string(writer->GetLastErrorString()).find("symbolic link"), std::string::npos)
        << writer->GetLastErrorString();
    EXPECT_EQ(ReadFile(sub), OldContent);
}

// The OBJ file and its material library are both written out whole before either takes its name: a library
// that fails leaves the old OBJ file beside the old library.
TEST_F(WriterSafetyTest, AMaterialLibraryThatFailsKeepsTheOldObjFileToo) {
    // Few faces and many materials, one a face: the library is larger than the OBJ file, so that a file-size
    // limit between the two fails the library alone.
    NZynScene* scene = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Fan");
    NZynMesh* mesh = manager.CreateMesh();
    constexpr int Faces = 40;
    mesh->InitControlPoints(Faces + 2);
    for (int i = 0; i < Faces + 2; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, i % 2, 0, 1);
    }
    for (int i = 0; i < Faces; ++i) {
        mesh->BeginPolygon(-1, -1, -1);
        for (int corner : {0, i + 1, i + 2}) {
            mesh->AddPolygon(corner, -1);
        }
        mesh->EndPolygon();
        mesh->AddMaterial(manager.CreateMaterial(("Paint" + std::to_string(i)).c_str()));
    }
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    NBlockArray<int>& indices = mesh->GetLayer(0)->GetMaterials()->GetIndexArray();
    indices.SetCount(Faces);
    for (int i = 0; i < Faces; ++i) {
        indices.GetArray()[i] = i;
    }
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    meshScene = scene;

    const WriterCase obj = WriterCases[18];
    const fs::path target = folder / obj.file;
    const fs::path library = folder / "mesh.mtl";
    ASSERT_TRUE(Export(obj, target));
    const auto objSize = static_cast<long long>(fs::file_size(target));
    const auto librarySize = static_cast<long long>(fs::file_size(library));
    ASSERT_LT(objSize, librarySize);
    WriteFile(target, OldContent);
    WriteFile(library, OldContent);
    const std::set<std::string> before = FolderEntries(folder);
    const int status = RunInChild([&] { return Export(obj, target) ? 1 : 0; }, (objSize + librarySize) / 2);
    EXPECT_EQ(status, 0) << "the export with a library cut short did not fail";
    EXPECT_EQ(ReadFile(target), OldContent);
    EXPECT_EQ(ReadFile(library), OldContent);
    EXPECT_EQ(FolderEntries(folder), before);
}

// The OBJ file and its material library are both flushed to the device before either takes its name: a
// flush that fails for either leaves the old OBJ file beside the old library.
TEST_F(WriterSafetyTest, AFailedFlushOfTheObjFileOrItsLibraryKeepsBothOldFiles) {
    const WriterCase obj = WriterCases[18];
    for (const char* failing : {".mesh.obj.", ".mesh.mtl."}) {
        const fs::path place = folder / (std::string("flush") + failing);
        fs::create_directories(place);
        WriteFile(place / obj.file, OldContent);
        WriteFile(place / "mesh.mtl", OldContent);
        const std::set<std::string> before = FolderEntries(place);
        writersafetytest::failedFlushPrefix = failing;
        int code = -1;
        std::string text;
        const bool written = Export(obj, place / obj.file, &code, &text);
        writersafetytest::failedFlushPrefix.clear();
        EXPECT_FALSE(written) << failing;
        // A device error, not a lack of room: the create code with the system's text.
        EXPECT_EQ(code, NIOBase::ErrorFileNotCreated) << failing << ": " << text;
        EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << failing << ": " << text;
        EXPECT_EQ(ReadFile(place / obj.file), OldContent) << failing;
        EXPECT_EQ(ReadFile(place / "mesh.mtl"), OldContent) << failing;
        EXPECT_EQ(FolderEntries(place), before) << failing;
    }
}

// Each failure reaches the front end with the writer's own code and text; "Out of disk space" is kept for
// a write cut short.
TEST_F(WriterSafetyTest, AFailedExportReportsTheWritersReason) {
    // A 3DS mesh beyond 65,535 faces.
    NZynScene* big = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Big");
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(3);
    for (int i = 0; i < 65536; ++i) {
        mesh->BeginPolygon(-1, -1, -1);
        mesh->AddPolygon(0, -1);
        mesh->AddPolygon(1, -1);
        mesh->AddPolygon(2, -1);
        mesh->EndPolygon();
    }
    node->SetNodeAttribute(mesh);
    big->GetRootNode()->AddChild(node);
    // A scene whose root has two children has no skeleton root.
    NZynScene* forest = manager.CreateScene();
    forest->GetRootNode()->AddChild(manager.CreateNode("A"));
    forest->GetRootNode()->AddChild(manager.CreateNode("B"));
    // A joint name that a motion format cannot hold.
    NZynScene* blank = manager.CreateScene();
    NZynNode* joint = manager.CreateNode("Left Hand");
    joint->SetMark(true, false);
    blank->GetRootNode()->AddChild(joint);
    Animate(joint, 1);

    struct Case {
        int format;
        NZynScene* scene;
        const char* file;
    } cases[] = {{17, big, "big.3ds"},
                 {5, forest, "forest.bvh"},
                 {6, blank, "blank.htr"},
                 {9, skeletonScene, "lone.amc"}};
    for (const Case& c : cases) {
        NZynExporter* exporter = manager.CreateExporter();
        exporter->SetFileFormat(c.format);
        const fs::path path = folder / c.file;
        exporter->Initialize(path.c_str());
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(exporter->GetStreamOptions(),
                                                                           NIOBase::DestroyStreamOptions);
        if (auto* motion = dynamic_cast<NStreamOptionsMotion*>(options.get())) {
            motion->SetFrameCount(2);
        }
        EXPECT_FALSE(exporter->Export(c.scene, options.get())) << c.file;
        EXPECT_NE(exporter->GetLastErrorID(), NIOBase::ErrorOutOfDiskSpace) << c.file;
        EXPECT_STRNE(exporter->GetLastErrorString(), "Out of disk space") << c.file;
        NString status;
        exporter->GetStatusText(status);
        EXPECT_FALSE(status.IsEmpty()) << c.file;
        EXPECT_FALSE(fs::exists(path)) << c.file;
        manager.DestroyExporter(exporter);
    }
    // The root node: the writer's own text reaches the caller.
    NZynExporter* exporter = manager.CreateExporter();
    exporter->SetFileFormat(5);
    exporter->Initialize((folder / "root.bvh").c_str());
    std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(exporter->GetStreamOptions(),
                                                                       NIOBase::DestroyStreamOptions);
    EXPECT_FALSE(exporter->Export(forest, options.get()));
    EXPECT_NE(std::string(exporter->GetLastErrorString()).find("root node"), std::string::npos)
        << exporter->GetLastErrorString();
    manager.DestroyExporter(exporter);

    // A write cut short is "Out of disk space".
    const fs::path cut = folder / "cut.bvh";
    const int status = RunInChild(
        [&] {
            int code = -1;
            Export(WriterCases[5], cut, &code);
            return code == NIOBase::ErrorOutOfDiskSpace ? 0 : 1;
        },
        100);
    EXPECT_EQ(status, 0);
}

// A path that is no regular file is refused by every reader before it opens it: a FIFO would make an open
// wait for a writer, /dev/zero would never end.
TEST_F(WriterSafetyTest, EveryReaderRefusesWhatIsNotARegularFile) {
    for (int format = 0; format < ReaderFormatCount; ++format) {
        const NReaderFormat* entry = GetReaderFormat(format);
        ASSERT_NE(entry, nullptr);
        const std::string extension = entry->extension;
        const fs::path place = folder / ("read" + std::to_string(format));
        fs::create_directories(place);
        const fs::path fifo = place / ("pipe." + extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const fs::path zero = place / ("zero." + extension);
        fs::create_symlink("/dev/zero", zero);
        const fs::path directory = place / ("folder." + extension);
        fs::create_directories(directory);
        for (const fs::path& path : {fifo, zero, directory}) {
            const int status = RunInChild(
                [&] {
                    std::unique_ptr<NReader> reader(entry->create(&manager, nullptr));
                    if (reader == nullptr || reader->OpenInput(path.c_str())) {
                        return 1;
                    }
                    const std::string text = reader->GetLastErrorString();
                    return reader->GetLastErrorID() == NReader::ErrorFileNotOpened &&
                                   text.find("not a regular file") != std::string::npos
                               ? 0
                               : 2;
                },
                -1, 10);
            EXPECT_EQ(status, 0) << "reader " << format << " on " << path
                                 << (status == -SIGALRM ? ": hung" : "");
        }
    }
}

// A read of a scene image in memory that extracts media leaves nothing in the temporary folder.
TEST_F(WriterSafetyTest, AMemoryReadThatExtractsMediaLeavesNoFolderBehind) {
    const fs::path picture = folder / "wood.bin";
    WriteFile(picture, std::string(300, 'w'));
    NZynScene* scene = manager.CreateScene();
    NZynVideo* video = manager.CreateVideo("Clip");
    video->SetFileName(picture.c_str());
    scene->GetSceneRegistry()->AddVideo(video);
    const fs::path written = folder / "media.zyn";
    {
        NZynExporter* exporter = manager.CreateExporter();
        exporter->SetFileFormat(0);
        exporter->SetOption(NZynExporter::EmbedMediaOption, true);
        exporter->Initialize(written.c_str());
        ASSERT_TRUE(exporter->Export(scene, nullptr)) << exporter->GetLastErrorString();
        manager.DestroyExporter(exporter);
    }
    const std::string image = ReadFile(written);
    // The temporary folder of this process alone, so that other programs' files do not count.
    const fs::path temp = folder / "tmp";
    fs::create_directories(temp);
    const int status = RunInChild([&] {
        setenv("TMPDIR", temp.c_str(), 1);
        NZynSceneFileCheckStats stats;
        CheckSceneFileImage(image.data(), image.size(), NZynSceneFileCheckLimits(), &stats);
        return fs::is_empty(temp) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_empty(temp));
}

// A copy of the old content that cannot be removed once the file is written in place stays beside it, and the
// writer's status text names it with the system's reason.
TEST_F(DirectWriterTest, ACopyThatCannotBeRemovedIsNamedInTheStatusText) {
    const WriterCase& c =
        *std::find_if(std::begin(WriterCases), std::end(WriterCases),
                      [](const WriterCase& w) { return std::string(w.file) == "walk.bvh"; });
    const fs::path place = Place("keptcopy", c, true);
    // A second name: the file is written in place, a copy of its old content kept beside it meanwhile.
    fs::create_hard_link(place / c.file, place / "second.bvh");
    std::unique_ptr<NWriter> writer = MakeWriter(c.format);
    ASSERT_TRUE(writer->Open((place / c.file).c_str())) << writer->GetLastErrorString();
    ASSERT_TRUE(GoodWrite(*writer, c)) << writer->GetLastErrorString();
    const std::string copyPrefix = "." + std::string(c.file) + ".old-";
    writersafetytest::failedRemovalPrefix = copyPrefix;
    const bool closed = writer->Close();
    writersafetytest::failedRemovalPrefix.clear();
    EXPECT_TRUE(closed) << writer->GetLastErrorString();
    std::vector<std::string> copies;
    for (const std::string& name : FolderEntries(place)) {
        if (name.rfind(copyPrefix, 0) == 0) {
            copies.push_back(name);
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(place / copies.front()), OldContent);
    NString text;
    writer->GetStatusText(text);
    const std::string status = text.Buffer();
    EXPECT_NE(status.find((place / copies.front()).string() + " "), std::string::npos) << status;
    EXPECT_NE(status.find(std::strerror(EBUSY)), std::string::npos) << status;
}

} // namespace
