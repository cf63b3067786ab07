// An OBJ file and its material library are a pair: when the OBJ file cannot take its place after the library
// took its own (a failed rename, a lock held by a reader), the library is put back, on either road, and both
// old files stay.
#include <gtest/gtest.h>

#include "common/childprocess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "foundation/filelock.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"
#include "writercases.h"

namespace writerpairtest {

// A rename onto an OBJ file fails (as on a device error) while set.
bool failObjRename = false;

} // namespace writerpairtest

extern "C" int rename(const char* from, const char* to) noexcept {
    const std::string destination = to != nullptr ? to : "";
    if (writerpairtest::failObjRename && destination.size() > 4 &&
        destination.compare(destination.size() - 4, 4, ".obj") == 0) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"))(from, to);
}

namespace writerpairtest {

namespace fs = std::filesystem;
using namespace zyn;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WriterPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = fs::temp_directory_path() / ("writerpair." + std::to_string(getpid()));
        fs::create_directories(folder);
        scene = manager.CreateScene();
        NZynNode* node = manager.CreateNode("Triangle");
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i, i % 2, 0, 1);
        }
        mesh->BeginPolygon(-1, -1, -1);
        for (int corner : {0, 1, 2}) {
            mesh->AddPolygon(corner, -1);
        }
        mesh->EndPolygon();
        mesh->AddMaterial(manager.CreateMaterial("Paint"));
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    fs::path folder;
};

// Each failure of the OBJ file's placement, with the library renamed or written in place (a file with a
// second name is written in place), leaves the old OBJ file beside the old library and nothing else.
TEST_F(WriterPairTest, AnObjFileThatCannotTakeItsPlaceLeavesTheOldLibraryToo) {
    enum class Fault { RenameFails, LockedByAReader };
    struct Case {
        const char* label;
        bool libraryInPlace;
        Fault fault;
    };
    const Case cases[] = {
        {"renamed-rename", false, Fault::RenameFails},
        {"inplace-rename", true, Fault::RenameFails},
        {"renamed-locked", false, Fault::LockedByAReader},
        {"inplace-locked", true, Fault::LockedByAReader},
    };
    const std::string oldObj = "# the OBJ file that was here\nmtllib mesh.mtl\n";
    const std::string oldLibrary = "newmtl Old\n";
    for (const Case& c : cases) {
        const fs::path place = folder / c.label;
        fs::create_directories(place);
        const fs::path target = place / "mesh.obj";
        const fs::path library = place / "mesh.mtl";
        WriteFile(target, oldObj);
        WriteFile(library, oldLibrary);
        if (c.libraryInPlace) {
            fs::create_hard_link(library, place / "library-second-name.mtl");
        }
        int held = -1;
        if (c.fault == Fault::LockedByAReader) {
            // Written in place, where a reader's lock holds it.
            fs::create_hard_link(target, place / "obj-second-name.obj");
            held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(held, LOCK_SH), 0) << c.label;
        }
        const std::set<std::string> before = ::zyntest::FolderEntries(place);
        const int result = ::zyntest::RunInChild(
            [&] {
                SetFileLockTimeout(200);
                failObjRename = c.fault == Fault::RenameFails;
                const ::zyntest::WriterExport exported =
                    ::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[18], scene, target, 1);
                return exported.written ? 1 : 0;
            },
            -1, 10);
        if (held >= 0) {
            close(held);
        }
        EXPECT_EQ(result, 0) << c.label << ": the export did not fail";
        EXPECT_EQ(ReadFile(target), oldObj) << c.label;
        EXPECT_EQ(ReadFile(library), oldLibrary) << c.label;
        EXPECT_EQ(::zyntest::FolderEntries(place), before) << c.label;
    }
}

} // namespace writerpairtest
