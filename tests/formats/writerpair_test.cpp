// What a writer's Close answers when its file cannot take its place: an OBJ file and its material library
// are a pair (when the OBJ file fails after the library took its place, the library is put back, on either
// road), and the code follows the system's reason (no room or a file too large, else the create code).
#include <gtest/gtest.h>

#include "common/childprocess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "common/textfile.h"
#include "foundation/filelock.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iofrontend.h"
#include "sceneio/iostart.h"
#include "writercases.h"

namespace writerpairtest {

// A rename onto a path of this ending fails (as on a device error) while set.
std::string failRenameOnto;

// Whether a rename onto this path fails.
bool FailsRenameOnto(const char* to) {
    const std::string destination = to != nullptr ? to : "";
    return !failRenameOnto.empty() && destination.size() >= failRenameOnto.size() &&
           destination.compare(destination.size() - failRenameOnto.size(), failRenameOnto.size(),
                               failRenameOnto) == 0;
}

} // namespace writerpairtest

extern "C" int rename(const char* from, const char* to) noexcept {
    if (writerpairtest::FailsRenameOnto(to)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"))(from, to);
}

// The same rule for a rename relative to a folder, as a replacement places its file.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    if (writerpairtest::FailsRenameOnto(to)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"))(
        fromFolder, from, toFolder, to);
}

namespace writerpairtest {

namespace fs = std::filesystem;
using namespace zyn;

using zyn::zyntest::ReadText;
using zyn::zyntest::WriteText;

class WriterPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = fs::temp_directory_path() / ("writerpair." + std::to_string(getpid()));
        fs::create_directories(folder);
        scene = ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Geometry, 2);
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
        WriteText(target, oldObj);
        WriteText(library, oldLibrary);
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
        const std::set<std::string> before = zyn::zyntest::FolderEntries(place);
        const int result = zyn::zyntest::RunInChild(
            [&] {
                SetFileLockTimeout(200);
                failRenameOnto = c.fault == Fault::RenameFails ? ".obj" : "";
                const ::zyntest::WriterExport exported =
                    ::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[18], scene, target, 1);
                return exported.written ? 1 : 0;
            },
            -1, 10);
        if (held >= 0) {
            close(held);
        }
        EXPECT_EQ(result, 0) << c.label << ": the export did not fail";
        EXPECT_EQ(ReadText(target), oldObj) << c.label;
        EXPECT_EQ(ReadText(library), oldLibrary) << c.label;
        EXPECT_EQ(zyn::zyntest::FolderEntries(place), before) << c.label;
    }
}

// A Close whose file cannot take its place answers the code of the system's reason, with its text, and
// leaves the target and its folder as they were: a failed rename the create code, a copy of old content past
// the file-size limit the no-space code, a target in place that a reader keeps locked the create code after a
// bounded wait ("... is locked by another process"); for a scene file, BVH, DXF, 3DS and OBJ alike.
TEST_F(WriterPairTest, AFailedCloseAnswersTheCodeOfItsReason) {
    NZynScene* skeleton = ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Skeleton, 2);
    enum class Fault { RenameFails, CopyTooLarge, LockedByAReader };
    struct Case {
        const char* label;
        Fault fault;
        // Written in place (the target has a second name).
        bool inPlace;
        int code;
        const char* reason;
        long long sizeLimit;
    };
    const std::string tooLargeText = std::strerror(EFBIG);
    const std::string deviceText = std::strerror(EIO);
    const Case faults[] = {
        {"rename", Fault::RenameFails, false, NIOBase::ErrorFileNotCreated, deviceText.c_str(), -1},
        {"large", Fault::CopyTooLarge, true, NIOBase::ErrorOutOfDiskSpace, tooLargeText.c_str(), 100000},
        {"locked", Fault::LockedByAReader, true, NIOBase::ErrorFileNotCreated, "is locked by another process",
         -1},
    };
    for (const int index : ::zyntest::PlacingWriters) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        for (const Case& f : faults) {
            const std::string what = std::string(c.file) + " " + f.label;
            const fs::path place = folder / ("code" + std::to_string(index) + f.label);
            fs::create_directories(place);
            const fs::path target = place / c.file;
            // An old content larger than the file-size limit when one is set.
            const std::string old(f.sizeLimit > 0 ? 300000 : 10, 'o');
            WriteText(target, old);
            if (f.inPlace) {
                fs::create_hard_link(target, place / "second-name");
            }
            int held = -1;
            if (f.fault == Fault::LockedByAReader) {
                held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(flock(held, LOCK_SH), 0) << what;
            }
            const std::set<std::string> before = zyn::zyntest::FolderEntries(place);
            const int result = zyn::zyntest::RunInChild(
                [&] {
                    SetFileLockTimeout(200);
                    failRenameOnto = f.fault == Fault::RenameFails ? c.file : "";
                    const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                        manager, c, c.source == ::zyntest::WriterSource::Geometry ? scene : skeleton, target,
                        2);
                    if (exported.written) {
                        return 1;
                    }
                    if (exported.code != f.code) {
                        std::fprintf(stderr, "%s: code %d: %s\n", what.c_str(), exported.code,
                                     exported.text.c_str());
                        return 2;
                    }
                    return exported.text.find(f.reason) != std::string::npos ? 0 : 3;
                },
                f.sizeLimit, 10);
            if (held >= 0) {
                close(held);
            }
            EXPECT_EQ(result, 0) << what;
            EXPECT_EQ(ReadText(target), old) << what;
            std::set<std::string> after = zyn::zyntest::FolderEntries(place);
            if (index == 18) {
                // The library the export made beside the OBJ file where there was none is removed again.
                EXPECT_EQ(after.count("mesh.mtl"), 0u) << what;
            }
            EXPECT_EQ(after, before) << what;
        }
    }
}

} // namespace writerpairtest
