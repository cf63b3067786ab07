// What a writer's Close answers when its file cannot take its place: an OBJ file and its material library
// are a pair (when the OBJ file fails after the library took its place, the library is put back, on either
// road), and the code follows the system's reason (no room or a file too large, else the create code).
#include <gtest/gtest.h>

#include "common/childprocess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "common/syncwritehooks.h"
#include "common/textfile.h"
#include "foundation/filelock.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iofrontend.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace writerpairtest {

// A rename (rename, renameat or renameat2) onto a path of this ending fails (as on a device error) while set.
std::string failRenameOnto;
// A rename from a path holding this text fails (as on a device error) while set.
std::string failRenameFrom;
// A hard link (link or linkat) made to a path holding ".old-" fails with this errno value while set (a file
// system without hard links).
int failLinkWith = 0;
// While set with failLinkWith, the refused link first moves this file over the name it was to link (another
// user's file taking the library's name).
std::string swapInOnLink;
// The step (a rename, link, unlink, fsync or pwrite, each in its form relative to a folder too, counted from
// 1 since the count was last set to 0) at which SIGINT is sent to the process, as a user's Ctrl-C, before the
// call is made; 0: none (the flushes, writes and removals are counted through the program's stand-ins, see
// CountEveryStep).
int stopAtStep = 0;
int steps = 0;
// The signal sent at that step.
int stopSignal = SIGINT;
// Set when a thread of the process that does not block the signal takes it: the step then waits for it to
// end the process there, as it would on an idle host, rather than race on to the next step.
bool signalTakenByAnotherThread = false;
// Set once a rename failed as failRenameOnto asked.
bool objRenameFailed = false;
// Milliseconds a writer pauses before and after its rename onto a ".mtl" path.
int pauseBeforeLibrary = 0;
int pauseAfterLibrary = 0;

bool EndsWith(const char* path, const std::string& ending) {
    const std::string text = path != nullptr ? path : "";
    return !ending.empty() && text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

void CountStep() {
    if (stopAtStep > 0 && ++steps == stopAtStep) {
        kill(getpid(), stopSignal);
        if (signalTakenByAnotherThread) {
            usleep(500000);
        }
    }
}

// Counts the flushes, writes and removals as steps too (in a child process: the hooks stay set).
void CountEveryStep() {
    zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    hooks.beforeFsync = [](int) {
        CountStep();
        return 0;
    };
    hooks.beforePwrite = [](int, std::size_t, off_t) {
        CountStep();
        return 0;
    };
    hooks.beforeUnlink = [](const char*) {
        CountStep();
        return 0;
    };
}

// What every stand-in for a rename (rename, renameat, renameat2) does around the C library's call: counts a
// step, fails as failRenameOnto and failRenameFrom ask, and pauses after a rename onto a library.
template <typename Call> int Renamed(const char* from, const char* to, const Call& call) {
    CountStep();
    if (EndsWith(to, failRenameOnto)) {
        objRenameFailed = true;
        errno = EIO;
        return -1;
    }
    if (!failRenameFrom.empty() && from != nullptr && std::strstr(from, failRenameFrom.c_str()) != nullptr) {
        errno = EIO;
        return -1;
    }
    if (pauseBeforeLibrary > 0 && EndsWith(to, ".mtl")) {
        usleep(static_cast<useconds_t>(pauseBeforeLibrary) * 1000);
    }
    const int answer = call();
    if (answer == 0 && pauseAfterLibrary > 0 && EndsWith(to, ".mtl")) {
        usleep(static_cast<useconds_t>(pauseAfterLibrary) * 1000);
    }
    return answer;
}

// What every stand-in for a hard link (link, linkat) does: counts a step and fails as failLinkWith asks.
template <typename Call> int Linked(const char* to, const Call& call) {
    CountStep();
    if (failLinkWith != 0 && to != nullptr && std::strstr(to, ".old-") != nullptr) {
        if (!swapInOnLink.empty()) {
            const std::filesystem::path swapped(swapInOnLink);
            std::filesystem::rename(swapped, swapped.parent_path() / "mesh.mtl");
        }
        errno = failLinkWith;
        return -1;
    }
    return call();
}

} // namespace writerpairtest

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto next = zyn::zyntest::NextDefinition<int (*)(const char*, const char*)>("rename");
    return writerpairtest::Renamed(from, to, [&] { return next(from, to); });
}

// A replacement places its files relative to the target's folder.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static const auto next =
        zyn::zyntest::NextDefinition<int (*)(int, const char*, int, const char*)>("renameat");
    return writerpairtest::Renamed(from, to, [&] { return next(fromFolder, from, toFolder, to); });
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    static const auto next =
        zyn::zyntest::NextDefinition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return writerpairtest::Renamed(from, to, [&] { return next(fromFolder, from, toFolder, to, flags); });
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto next = zyn::zyntest::NextDefinition<int (*)(const char*, const char*)>("link");
    return writerpairtest::Linked(to, [&] { return next(from, to); });
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    static const auto next =
        zyn::zyntest::NextDefinition<int (*)(int, const char*, int, const char*, int)>("linkat");
    return writerpairtest::Linked(to, [&] { return next(fromFolder, from, toFolder, to, flags); });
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

namespace {

const std::string OldObj = "# the OBJ file that was here\nmtllib mesh.mtl\n";
const std::string OldLibrary = "newmtl Old\n";

// A folder holding an old OBJ file and its old library; each given a second name when it is to be written
// in place.
void MakeOldPair(const fs::path& place, bool objInPlace, bool libraryInPlace) {
    fs::create_directories(place);
    WriteText(place / "mesh.obj", OldObj);
    WriteText(place / "mesh.mtl", OldLibrary);
    if (objInPlace) {
        fs::create_hard_link(place / "mesh.obj", place / "obj-second-name.obj");
    }
    if (libraryInPlace) {
        fs::create_hard_link(place / "mesh.mtl", place / "library-second-name.mtl");
    }
}

// Whether another process holds a lock on the file that excludes a shared one.
bool LockedByAnother(const fs::path& path) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return false;
    }
    const bool locked = flock(probe, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(probe);
    return locked;
}

// Waits at most the milliseconds given for the condition; whether it held.
template <typename Condition> bool WaitFor(Condition condition, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The status of a child, waited for at most the milliseconds given (killed after them): its exit status,
// or minus the signal that ended it.
int Reap(pid_t child, int milliseconds) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, milliseconds);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Exports the scene to the OBJ file of the place in a child process that is sent the signal at the step
// given, with the host's other thread that does not block it when asked: 3 when the export ran whole before
// that step, else 0 or 1 as it answered, or minus the signal that ended the child.
int ExportStoppedAt(NZynObjectManager& manager, NZynScene* scene, const fs::path& place, int signal, int step,
                    bool otherThread) {
    return zyn::zyntest::RunInChild(
        [&] {
            signalTakenByAnotherThread = otherThread;
            if (otherThread) {
                std::thread([] {
                    for (;;) {
                        pause();
                    }
                }).detach();
            }
            SetFileLockTimeout(2000);
            CountEveryStep();
            stopSignal = signal;
            steps = 0;
            stopAtStep = step;
            const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
            const int reached = steps;
            stopAtStep = 0;
            // Past the last step: the export ran whole without a stop.
            return reached < step ? 3 : exported.written ? 0 : 1;
        },
        -1, 20);
}

} // namespace

// Each stop signal the writers hold back (Ctrl-C, a closed terminal, SIGTERM) at each step of an OBJ export
// (each rename, link, unlink and flush, on the rename road, in place, and with one file of each) takes effect
// only when the OBJ file and its library are both old or both new.
TEST_F(WriterPairTest, CtrlCAtEachStepLeavesBothOldOrBothNew) {
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        struct Road {
            const char* label;
            bool objInPlace;
            bool libraryInPlace;
        };
        const Road roads[] = {{"renamed", false, false},
                              {"inplace", true, true},
                              {"objinplace", true, false},
                              {"mtlinplace", false, true}};
        for (const Road& road : roads) {
            bool finished = false;
            for (int step = 1; step < 200 && !finished; ++step) {
                const std::string what =
                    std::string(strsignal(signal)) + " " + road.label + " step " + std::to_string(step);
                const fs::path place = folder / (std::string("stop-") + road.label + std::to_string(step));
                MakeOldPair(place, road.objInPlace, road.libraryInPlace);
                const int result = ExportStoppedAt(manager, scene, place, signal, step, false);
                finished = result == 3;
                const bool objOld = ReadText(place / "mesh.obj") == OldObj;
                const bool libraryOld = ReadText(place / "mesh.mtl") == OldLibrary;
                EXPECT_EQ(objOld, libraryOld) << what << ": a mixed pair (result " << result << ")";
                if (result == 0 || result == 3) {
                    EXPECT_FALSE(objOld) << what;
                }
                std::error_code ignored;
                fs::remove_all(place, ignored);
            }
            EXPECT_TRUE(finished) << road.label << ": the export never ended without a stop";
        }
    }
}

// Two exports of one OBJ file at once on the rename road (the first pausing between its library and its OBJ
// file, the second starting meanwhile) leave one writer's OBJ file beside that writer's library and nothing
// else, round after round: each export answers true, except a second one whose files were examined before the
// first's took their names, which is refused ("another file took its name") and leaves the first's pair; one
// that examined the old files waits for the first's pair to be placed, then places its own.
TEST_F(WriterPairTest, TwoPairExportsAtOnceLeaveOneWritersPair) {
    NZynScene* scenes[2] = {scene,
                            ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Geometry, 2)};
    const char* const marks[2] = {"FirstWriter", "SecondWriter"};
    for (int i = 0; i < 2; ++i) {
        NZynNode* node = scenes[i]->GetRootNode()->GetChild(0);
        node->SetName(marks[i]);
        static_cast<NZynMesh*>(node->GetNodeAttribute())
            ->GetMaterial(0, 0)
            ->SetName((std::string(marks[i]) + "Paint").c_str());
    }
    for (int round = 0; round < 4; ++round) {
        const std::string what = "round " + std::to_string(round);
        const fs::path place = folder / ("together" + std::to_string(round));
        MakeOldPair(place, false, false);
        std::fflush(nullptr);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            if (children[i] == 0) {
                alarm(20);
                SetFileLockTimeout(5000);
                // The first pauses after placing its library; the second starts during that pause. In odd
                // rounds the first pauses before placing it too, so that the second has prepared its pair
                // (examined the old files) before the first places anything and both are placed.
                pauseAfterLibrary = i == 0 ? 150 : 0;
                pauseBeforeLibrary = i == 0 && round % 2 == 1 ? 300 : 0;
                if (i == 1) {
                    usleep(40000);
                }
                const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                    manager, ::zyntest::WriterCases[18], scenes[i], place / "mesh.obj", 1);
                if (exported.written) {
                    _exit(0);
                }
                std::fprintf(stderr, "%s: %s\n", marks[i], exported.text.c_str());
                _exit(exported.text.find("another file took its name") != std::string::npos ? 2 : 1);
            }
            ASSERT_GT(children[i], 0);
        }
        int results[2];
        int succeeded = 0;
        for (int i = 0; i < 2; ++i) {
            results[i] = Reap(children[i], 20000);
            EXPECT_TRUE(results[i] == 0 || results[i] == 2) << what << ": " << marks[i] << " " << results[i];
            succeeded += results[i] == 0 ? 1 : 0;
        }
        EXPECT_GE(succeeded, 1) << what;
        const std::string obj = ReadText(place / "mesh.obj");
        const std::string library = ReadText(place / "mesh.mtl");
        int pairs = 0;
        for (int i = 0; i < 2; ++i) {
            const bool objOfIt = obj.find(std::string("g ") + marks[i]) != std::string::npos;
            const bool libraryOfIt = library.find(std::string(marks[i]) + "Paint") != std::string::npos;
            EXPECT_EQ(objOfIt, libraryOfIt)
                << what << ": " << marks[i] << "'s OBJ file without its library, or back";
            if (objOfIt && libraryOfIt) {
                ++pairs;
                EXPECT_EQ(results[i], 0) << what << ": the pair of a refused export is in place";
            }
        }
        EXPECT_EQ(pairs, 1) << what;
        EXPECT_EQ(zyn::zyntest::FolderEntries(place), (std::set<std::string>{"mesh.mtl", "mesh.obj"}))
            << what;
    }
}

// A reader holding the OBJ file while a writer holds the library in place and waits for the OBJ file: an
// import of the OBJ file does not wait for the library (it tells it as locked), and once the other reader
// lets go, the export finishes with the importer still there. A kill during the OBJ file's lock wait leaves
// both old files.
TEST_F(WriterPairTest, AReaderHoldingTheObjFile) {
    enum class Then { ImportAndLetGo, Kill };
    struct Case {
        const char* label;
        Then then;
        int signal;
    };
    const Case cases[] = {{"import", Then::ImportAndLetGo, 0},
                          {"sigkill", Then::Kill, SIGKILL},
                          {"sigint", Then::Kill, SIGINT}};
    for (const Case& c : cases) {
        const fs::path place = folder / (std::string("held-") + c.label);
        MakeOldPair(place, true, true);
        const fs::path target = place / "mesh.obj";
        const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_SH), 0) << c.label;
        std::fflush(nullptr);
        const pid_t writer = fork();
        if (writer == 0) {
            // The copy of the reader's descriptor is not the writer's: only the parent reads.
            close(held);
            alarm(20);
            SetFileLockTimeout(6000);
            const ::zyntest::WriterExport exported =
                ::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[18], scene, target, 1);
            _exit(exported.written ? 0 : 1);
        }
        ASSERT_GT(writer, 0);
        // The writer has prepared the library in place (locked it) and waits for the OBJ file.
        EXPECT_TRUE(WaitFor([&] { return LockedByAnother(place / "mesh.mtl"); }, 5000)) << c.label;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.then == Then::Kill) {
            kill(writer, c.signal);
            EXPECT_EQ(Reap(writer, 10000), -c.signal) << c.label;
            close(held);
            EXPECT_EQ(ReadText(target), OldObj) << c.label;
            EXPECT_EQ(ReadText(place / "mesh.mtl"), OldLibrary) << c.label;
            continue;
        }
        const int savedTimeout = GetFileLockTimeout();
        SetFileLockTimeout(3000);
        NZynImporter* importer = manager.CreateImporter();
        importer->SetFileFormat(16);
        ASSERT_TRUE(importer->Initialize(target.c_str())) << c.label;
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(importer->GetImportOptions(true),
                                                                           NIOBase::DestroyStreamOptions);
        EXPECT_TRUE(importer->Import(manager.CreateScene(), options.get())) << importer->GetLastErrorString();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
            << "the reader waited for the library while it held the OBJ file";
        NString status;
        importer->GetStatusText(status);
        EXPECT_NE(
            std::string(status.Buffer()).find("\"mesh.mtl\" not loaded: it is locked by another process"),
            std::string::npos)
            << status.Buffer();
        // The other reader lets go; the importer, still there, holds no lock.
        close(held);
        EXPECT_EQ(Reap(writer, 10000), 0) << c.label << ": the export did not finish";
        EXPECT_NE(ReadText(target), OldObj) << c.label;
        EXPECT_NE(ReadText(place / "mesh.mtl"), OldLibrary) << c.label;
        options.reset();
        manager.DestroyImporter(importer);
        SetFileLockTimeout(savedTimeout);
    }
}

// Where a hard link is refused (vfat and exFAT: EPERM; EOPNOTSUPP, EMLINK), the old library of the rename
// road is kept by a copy: an export over an existing OBJ file with materials succeeds and leaves nothing
// beside, and one whose OBJ file then fails to take its place leaves both old files, the library with its
// owner, group and permissions, and nothing beside.
TEST_F(WriterPairTest, ALinkThatFailsKeepsTheOldLibraryByACopy) {
    const int refusals[] = {EPERM, EOPNOTSUPP, EMLINK};
    for (const int refusal : refusals) {
        for (const bool objFails : {false, true}) {
            const std::string what = std::string(std::strerror(refusal)) + (objFails ? " obj fails" : "");
            const fs::path place = folder / ("nolink" + std::to_string(refusal) + (objFails ? "f" : ""));
            MakeOldPair(place, false, false);
            const fs::path library = place / "mesh.mtl";
            ASSERT_EQ(chmod(library.c_str(), 0640), 0) << what;
            if (geteuid() == 0) {
                ASSERT_EQ(
                    chown(library.c_str(), zyn::zyntest::UnprivilegedUser, zyn::zyntest::UnprivilegedGroup),
                    0)
                    << what;
            }
            struct stat oldLibrary {};
            ASSERT_EQ(stat(library.c_str(), &oldLibrary), 0) << what;
            const std::set<std::string> before = zyn::zyntest::FolderEntries(place);
            const int result = zyn::zyntest::RunInChild(
                [&] {
                    failLinkWith = refusal;
                    failRenameOnto = objFails ? ".obj" : "";
                    const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                        manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
                    if (exported.written == objFails) {
                        std::fprintf(stderr, "%s: %s\n", what.c_str(), exported.text.c_str());
                    }
                    return exported.written ? 0 : 1;
                },
                -1, 20);
            EXPECT_EQ(result, objFails ? 1 : 0) << what;
            EXPECT_EQ(ReadText(place / "mesh.obj") == OldObj, objFails) << what;
            EXPECT_EQ(ReadText(place / "mesh.mtl") == OldLibrary, objFails) << what;
            EXPECT_EQ(zyn::zyntest::FolderEntries(place), before) << what;
            struct stat now {};
            ASSERT_EQ(stat(library.c_str(), &now), 0) << what;
            EXPECT_EQ(now.st_uid, oldLibrary.st_uid) << what;
            EXPECT_EQ(now.st_gid, oldLibrary.st_gid) << what;
            EXPECT_EQ(now.st_mode & 07777, oldLibrary.st_mode & 07777) << what;
        }
    }
}

// Where a hard link is refused and another file takes the library's name before its copy is made, that file
// is neither copied nor replaced: the export is refused ("another file took its name"), the OBJ file stays
// old, and nothing is left beside.
TEST_F(WriterPairTest, ALibraryThatAnotherFileReplacedIsNotCopied) {
    const fs::path place = folder / "swapped";
    MakeOldPair(place, false, false);
    const std::string theirs = "newmtl Theirs\n";
    WriteText(place / "theirs.mtl", theirs);
    std::set<std::string> after = zyn::zyntest::FolderEntries(place);
    after.erase("theirs.mtl");
    const int result = zyn::zyntest::RunInChild(
        [&] {
            failLinkWith = EPERM;
            swapInOnLink = (place / "theirs.mtl").string();
            const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
            if (exported.written) {
                return 1;
            }
            if (exported.text.find("another file took its name") == std::string::npos) {
                std::fprintf(stderr, "%s\n", exported.text.c_str());
                return 2;
            }
            return 0;
        },
        -1, 20);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadText(place / "mesh.obj"), OldObj);
    EXPECT_EQ(ReadText(place / "mesh.mtl"), theirs);
    EXPECT_EQ(zyn::zyntest::FolderEntries(place), after);
}

// When the OBJ file fails to take its place and the old library cannot be put back either (the rename of
// its second name, or the copy back over a library written in place), the export's text names the file that
// keeps the old library, which holds it whole.
TEST_F(WriterPairTest, APutBackThatFailsNamesWhereTheOldLibraryIs) {
    for (const bool libraryInPlace : {false, true}) {
        const std::string what = libraryInPlace ? "in place" : "renamed";
        const fs::path place = folder / ("putback" + std::string(libraryInPlace ? "inplace" : ""));
        MakeOldPair(place, false, libraryInPlace);
        const int result = zyn::zyntest::RunInChild(
            [&] {
                failRenameOnto = ".obj";
                if (libraryInPlace) {
                    // Every write after the OBJ file's failed rename fails: the copy back among them.
                    zyn::zyntest::SyncWriteHooksOfProgram().beforePwrite = [](int, std::size_t, off_t) {
                        return objRenameFailed ? EIO : 0;
                    };
                } else {
                    failRenameFrom = ".mesh.mtl.old-";
                }
                const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                    manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
                if (exported.written) {
                    return 1;
                }
                const std::size_t at = exported.text.find(place.string() + "/.mesh.mtl.old-");
                if (at == std::string::npos) {
                    std::fprintf(stderr, "%s: %s\n", what.c_str(), exported.text.c_str());
                    return 2;
                }
                // The kept file is named up to the end of its name.
                const std::string kept =
                    exported.text.substr(at, exported.text.find_first_of(";| \n", at) - at);
                return ReadText(kept) == OldLibrary ? 0 : 3;
            },
            -1, 20);
        EXPECT_EQ(result, 0) << what;
        EXPECT_EQ(ReadText(place / "mesh.obj"), OldObj) << what;
    }
}

// An OBJ export whose name the system refuses only once the missing folders above it are made (a name too
// long) fails with the system's reason and takes away the folders it made.
TEST_F(WriterPairTest, AFailedOpenRemovesTheFoldersItMade) {
    const fs::path target = folder / "made" / "deeper" / (std::string(300, 'n') + ".obj");
    const ::zyntest::WriterExport exported =
        ::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[18], scene, target, 1);
    EXPECT_FALSE(exported.written);
    EXPECT_NE(exported.text.find("File name too long"), std::string::npos) << exported.text;
    EXPECT_FALSE(fs::exists(folder / "made"));
}

// A buffered write that fails inside Write (past the file-size limit) answers the system's reason, "File too
// large", with the no-space code, as every other writer does, for a binary scene file, OBJ and DXF; the
// target stays as it was.
TEST_F(WriterPairTest, AWriteThatFailsInsideWriteSaysTheSystemsReason) {
    // Points enough that the text outgrows its buffer, so that a write fails before Close.
    NZynScene* large = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Large");
    NZynMesh* mesh = manager.CreateMesh();
    constexpr int Points = 30000;
    mesh->InitControlPoints(Points);
    for (int i = 0; i < Points; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i * 0.001, i * 0.002, i * 0.003, 1);
    }
    for (int p = 0; p + 2 < Points; p += 3) {
        mesh->BeginPolygon(-1, -1, -1);
        for (int corner = 0; corner < 3; ++corner) {
            mesh->AddPolygon(p + corner, -1);
        }
        mesh->EndPolygon();
    }
    mesh->AddMaterial(manager.CreateMaterial("Paint"));
    node->SetNodeAttribute(mesh);
    large->GetRootNode()->AddChild(node);
    const std::string tooLarge = std::strerror(EFBIG);
    for (const int index : {0, 16, 18}) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        const fs::path place = folder / ("large" + std::to_string(index));
        fs::create_directories(place);
        const fs::path target = place / c.file;
        WriteText(target, "old");
        const int result = zyn::zyntest::RunInChild(
            [&] {
                const ::zyntest::WriterExport exported =
                    ::zyntest::ExportWriterCase(manager, c, large, target, 1);
                if (exported.written) {
                    return 1;
                }
                if (exported.code != NIOBase::ErrorOutOfDiskSpace ||
                    exported.text.find(target.string() + ": " + tooLarge) == std::string::npos) {
                    std::fprintf(stderr, "%s: code %d: %s\n", c.file, exported.code, exported.text.c_str());
                    return 2;
                }
                return 0;
            },
            100000, 20);
        EXPECT_EQ(result, 0) << c.file;
        EXPECT_EQ(ReadText(target), "old") << c.file;
    }
}

// A target written in place from a folder that takes no new file of the user is staged in $TMPDIR: where
// that folder is missing, the export's text names it, not the target, for each writer (as another user,
// whom the folder refuses).
TEST_F(WriterPairTest, AMissingTemporaryFolderIsNamedNotTheTarget) {
    NZynScene* skeleton = ::zyntest::BuildWriterScene(manager, ::zyntest::WriterSource::Skeleton, 2);
    for (const int index : ::zyntest::PlacingWriters) {
        const ::zyntest::WriterCase& c = ::zyntest::WriterCases[index];
        const fs::path place = folder / ("notmp" + std::to_string(index));
        fs::create_directories(place);
        const fs::path target = place / c.file;
        WriteText(target, "old");
        if (zyn::zyntest::SwitchesToOtherUser()) {
            ASSERT_EQ(chown(target.c_str(), zyn::zyntest::UnprivilegedUser, zyn::zyntest::UnprivilegedGroup),
                      0);
        }
        fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const int result = zyn::zyntest::RunAsOtherUser([&] {
            setenv("TMPDIR", "/nonexistent-temporary-folder", 1);
            const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                manager, c, c.source == ::zyntest::WriterSource::Geometry ? scene : skeleton, target, 2);
            if (exported.written) {
                return 1;
            }
            if (exported.text.find("the temporary folder /nonexistent-temporary-folder/") ==
                std::string::npos) {
                std::fprintf(stderr, "%s: %s\n", c.file, exported.text.c_str());
                return 2;
            }
            return 0;
        });
        fs::permissions(place, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(result, 0) << c.file;
        EXPECT_EQ(ReadText(target), "old") << c.file;
    }
}

namespace {

// The names in the folder that begin with the text given.
std::vector<std::string> NamesBeginning(const fs::path& place, const std::string& start) {
    std::vector<std::string> names;
    for (const std::string& name : zyn::zyntest::FolderEntries(place)) {
        if (name.rfind(start, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// A copy of old content put back over its file; a copy that is another name of the file itself is removed.
void PutBackCopy(const fs::path& copy, const fs::path& file) {
    std::error_code ignored;
    if (fs::equivalent(copy, file, ignored)) {
        fs::remove(copy);
    } else {
        fs::rename(copy, file);
    }
}

// What docs/writing-files.md tells a user to do with what an OBJ export killed while it placed its pair
// leaves: the unfinished files (".new-", ".part-") and the pair's lock file are removed; with the old
// library's copy there, every copy goes back (both old); with the OBJ file's copy alone, both files are
// new and the copy is removed.
void RestoreAsTheTableSays(const fs::path& place) {
    for (const std::string& name : zyn::zyntest::FolderEntries(place)) {
        if (name.find(".new-") != std::string::npos || name.find(".part-") != std::string::npos ||
            name == ".mesh.mtl.lock") {
            fs::remove(place / name);
        }
    }
    const std::vector<std::string> library = NamesBeginning(place, ".mesh.mtl.old-");
    const std::vector<std::string> obj = NamesBeginning(place, ".mesh.obj.old-");
    if (!library.empty()) {
        PutBackCopy(place / library[0], place / "mesh.mtl");
        if (!obj.empty()) {
            PutBackCopy(place / obj[0], place / "mesh.obj");
        }
    } else if (!obj.empty()) {
        fs::remove(place / obj[0]);
    }
}

} // namespace

// In a host with a second thread that does not block the stop signals, Ctrl-C, a hang-up or SIGTERM at each
// step of an OBJ export may end the process at once: what it leaves, restored as the kill table says, is
// both old files or both new ones, and nothing else.
TEST_F(WriterPairTest, AStopSignalInAHostWithThreadsLeavesWhatTheTableRestores) {
    for (const int signal : {SIGINT, SIGTERM}) {
        bool finished = false;
        int mixedBefore = 0;
        for (int step = 1; step < 200 && !finished; ++step) {
            const std::string what = std::string(strsignal(signal)) + " step " + std::to_string(step);
            const fs::path place = folder / ("threads" + std::to_string(signal) + "-" + std::to_string(step));
            MakeOldPair(place, false, false);
            const int result = ExportStoppedAt(manager, scene, place, signal, step, true);
            finished = result == 3;
            const bool mixed =
                (ReadText(place / "mesh.obj") == OldObj) != (ReadText(place / "mesh.mtl") == OldLibrary);
            mixedBefore += mixed ? 1 : 0;
            RestoreAsTheTableSays(place);
            const bool objOld = ReadText(place / "mesh.obj") == OldObj;
            const bool libraryOld = ReadText(place / "mesh.mtl") == OldLibrary;
            EXPECT_EQ(objOld, libraryOld) << what << ": a mixed pair once restored (result " << result << ")";
            EXPECT_EQ(zyn::zyntest::FolderEntries(place), (std::set<std::string>{"mesh.mtl", "mesh.obj"}))
                << what;
            std::error_code ignored;
            fs::remove_all(place, ignored);
        }
        EXPECT_TRUE(finished) << strsignal(signal) << ": the export never ended without a stop";
        // The steps where the process ended between the two placements are among those tried.
        EXPECT_GT(mixedBefore, 0) << strsignal(signal);
    }
}

// A user who may only read the OBJ file's folder, holding a shared lock on the folder and on every file of
// it he can open, delays no export of the pair there: it answers true within a moment, not after the lock
// wait; and nothing is left beside the pair.
TEST_F(WriterPairTest, AReaderOfTheFolderNeverDelaysAnExport) {
    const fs::path place = folder / "read-by-another";
    MakeOldPair(place, false, false);
    fs::permissions(place, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t reader = fork();
    if (reader == 0) {
        close(ready[0]);
        alarm(30);
        if (zyn::zyntest::SwitchesToOtherUser() &&
            (setgroups(0, nullptr) != 0 || setgid(zyn::zyntest::UnprivilegedGroup) != 0 ||
             setuid(zyn::zyntest::UnprivilegedUser) != 0)) {
            _exit(90);
        }
        const int held = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (held < 0 || flock(held, LOCK_SH) != 0) {
            _exit(91);
        }
        std::set<std::string> locked;
        bool told = false;
        for (;;) {
            // Every file of the folder this user can open, as it appears.
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(place, ignored)) {
                const std::string name = entry.path().filename().string();
                if (locked.count(name) == 0) {
                    const int file = open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (file >= 0 && flock(file, LOCK_SH | LOCK_NB) == 0) {
                        locked.insert(name);
                    }
                }
            }
            if (!told) {
                told = write(ready[1], "r", 1) == 1;
            }
            usleep(500);
        }
    }
    ASSERT_GT(reader, 0);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    const int savedTimeout = GetFileLockTimeout();
    SetFileLockTimeout(3000);
    const auto start = std::chrono::steady_clock::now();
    const ::zyntest::WriterExport exported =
        ::zyntest::ExportWriterCase(manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
    const auto took = std::chrono::steady_clock::now() - start;
    SetFileLockTimeout(savedTimeout);
    kill(reader, SIGKILL);
    EXPECT_EQ(Reap(reader, 5000), -SIGKILL) << "the reader could not read the folder";
    EXPECT_TRUE(exported.written) << exported.text;
    EXPECT_LT(took, std::chrono::milliseconds(2000)) << "the export waited for a reader's lock";
    EXPECT_NE(ReadText(place / "mesh.obj"), OldObj);
    EXPECT_NE(ReadText(place / "mesh.mtl"), OldLibrary);
    EXPECT_EQ(zyn::zyntest::FolderEntries(place), (std::set<std::string>{"mesh.mtl", "mesh.obj"}));
}

// A successful export whose library's old copy cannot be removed, or whose library's folder flush fails,
// answers true and says so in its status text, naming the copy left.
TEST_F(WriterPairTest, WhatTheLibrarysPlacementLeavesOrCannotFlushIsTold) {
    enum class Fault { CopyStays, FolderFlushFails };
    for (const Fault fault : {Fault::CopyStays, Fault::FolderFlushFails}) {
        const std::string what = fault == Fault::CopyStays ? "copy stays" : "flush fails";
        const fs::path place = folder / (fault == Fault::CopyStays ? "copy-stays" : "flush-fails");
        MakeOldPair(place, false, false);
        const int result = zyn::zyntest::RunInChild([&] {
            zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
            if (fault == Fault::CopyStays) {
                hooks.beforeUnlink = [](const char* path) {
                    return std::strstr(path, ".mesh.mtl.old-") != nullptr ? EIO : 0;
                };
            } else {
                // The first folder flush is the library's, made when it took its name.
                static int folderFlushes = 0;
                hooks.beforeFsync = [](int fd) {
                    struct stat info {};
                    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && ++folderFlushes == 1 ? EIO : 0;
                };
            }
            const ::zyntest::WriterExport exported = ::zyntest::ExportWriterCase(
                manager, ::zyntest::WriterCases[18], scene, place / "mesh.obj", 1);
            std::fprintf(stderr, "%s: %s\n", what.c_str(), exported.text.c_str());
            if (!exported.written) {
                return 1;
            }
            if (fault == Fault::CopyStays) {
                const std::vector<std::string> left = NamesBeginning(place, ".mesh.mtl.old-");
                return left.size() == 1 && exported.text.find(left[0]) != std::string::npos ? 0 : 2;
            }
            return exported.text.find("The folder of " + (place / "mesh.mtl").string() +
                                      " could not be flushed") != std::string::npos
                       ? 0
                       : 3;
        });
        EXPECT_EQ(result, 0) << what;
    }
}

// A colour texture's copy beside the OBJ file is placed with the pair and dropped with it: there is none
// before Close, none after Discard or an export whose OBJ file fails to take its place, and none from a
// source that is not there; an image of that name beside the OBJ file that is not the texture's is kept and
// told, one with the same bytes is kept silently.
TEST_F(WriterPairTest, TextureCopiesGoWithThePair) {
    const fs::path source = folder / "source";
    fs::create_directories(source);
    WriteText(source / "wood.png", std::string(3000, 'w'));
    NZynMesh* mesh = static_cast<NZynMesh*>(scene->GetRootNode()->GetChild(0)->GetNodeAttribute());
    NZynTexture* texture = manager.CreateTexture("wood");
    texture->SetFileName((source / "wood.png").c_str());
    mesh->AddTexture(texture);
    enum class End { Close, Discard, ObjFails, SameImage, OtherImage };
    struct Case {
        const char* label;
        End end;
    };
    const Case cases[] = {{"close", End::Close},
                          {"discard", End::Discard},
                          {"objfails", End::ObjFails},
                          {"same", End::SameImage},
                          {"other", End::OtherImage}};
    for (const Case& c : cases) {
        const fs::path place = folder / (std::string("texture-") + c.label);
        MakeOldPair(place, false, false);
        if (c.end == End::SameImage) {
            WriteText(place / "wood.png", std::string(3000, 'w'));
        } else if (c.end == End::OtherImage) {
            WriteText(place / "wood.png", "another image");
        }
        const std::set<std::string> before = zyn::zyntest::FolderEntries(place);
        const int result = zyn::zyntest::RunInChild([&] {
            failRenameOnto = c.end == End::ObjFails ? ".obj" : "";
            std::unique_ptr<NWriter> writer(GetWriterFormat(18)->create(&manager, nullptr));
            std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(writer->CreateStreamOptions(),
                                                                               NIOBase::DestroyStreamOptions);
            if (!writer->Open((place / "mesh.obj").c_str()) || !writer->Write(scene, options.get())) {
                return 1;
            }
            NString status;
            writer->GetStatusText(status);
            const bool toldOther =
                std::string(status.Buffer()).find("wood.png\" was kept") != std::string::npos;
            if (toldOther != (c.end == End::OtherImage)) {
                std::fprintf(stderr, "%s: %s\n", c.label, status.Buffer());
                return 2;
            }
            // No copy takes its name before the pair is placed.
            if (c.end != End::SameImage && c.end != End::OtherImage && fs::exists(place / "wood.png")) {
                return 3;
            }
            if (c.end == End::Discard) {
                writer->Discard();
                return 0;
            }
            return writer->Close() == (c.end != End::ObjFails) ? 0 : 4;
        });
        EXPECT_EQ(result, 0) << c.label;
        switch (c.end) {
        case End::Close:
            EXPECT_EQ(ReadText(place / "wood.png"), std::string(3000, 'w')) << c.label;
            break;
        case End::Discard:
        case End::ObjFails:
            EXPECT_EQ(zyn::zyntest::FolderEntries(place), before) << c.label;
            EXPECT_EQ(ReadText(place / "mesh.obj"), OldObj) << c.label;
            break;
        case End::SameImage:
            EXPECT_EQ(ReadText(place / "wood.png"), std::string(3000, 'w')) << c.label;
            break;
        case End::OtherImage:
            EXPECT_EQ(ReadText(place / "wood.png"), "another image") << c.label;
            break;
        }
        if (c.end != End::Discard && c.end != End::ObjFails) {
            std::set<std::string> expected = before;
            expected.insert("wood.png");
            EXPECT_EQ(zyn::zyntest::FolderEntries(place), expected) << c.label;
        }
    }
}

} // namespace writerpairtest
