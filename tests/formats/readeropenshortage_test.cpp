// The open of every reader of the format table (GetReaderFormat over 0 to ReaderFormatCount - 1) with each
// allocation of the open refused in turn, alone or with every later one, of every kind (malloc, calloc,
// realloc and new, the C library's own among them: the stream fdopen makes, the current folder, the whole
// read of a small scene file and the stream over it): the open succeeds or answers code 7 with a text naming
// memory, never "File not opened" for a file that is there; an open that succeeds kept all the read needs
// (the name its side files are found by among them): the file then reads as it does without a shortage. A
// refusal is tried as the C library's malloc makes it (errno ENOMEM) and as a refused operator new may make
// it (errno left as it was): a shortage is told by what refused, not by errno. The allocation hook's one
// definition is in motion/motionshortage_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heldscene.h"
#include "common/programtempfolder.h"
#include "readeropenanswer.h"
#include "scene/objectmanager.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace readeropenshortage {

using namespace zyn;
namespace fs = std::filesystem;

// The file a reader row opens: one of the test data (as other programs write the format) where there is
// one, else the file its writer row writes.
struct ReaderFile {
    int reader;
    const char* data;
    int writer;
};

constexpr ReaderFile ReaderFiles[] = {
    {0, "sceneio/uvs-numbered-by-layer.zyn", -1},
    {1, nullptr, 0},
    {2, nullptr, 2},
    {3, "motion/walk.bvh", -1},
    {4, "motion/arm.htr", -1},
    {5, "markers/walk.trc", -1},
    {6, "motion/reach.asf", -1},
    {7, "motion/reach.amc", -1},
    {8, "markers/intel-real.c3d", -1},
    {9, nullptr, 11},
    {10, nullptr, 12},
    {11, nullptr, 13},
    {12, nullptr, 14},
    {13, nullptr, 15},
    {14, "formats/polyline3d-vertices-without-flags.dxf", -1},
    {15, nullptr, 17},
    {16, "formats/map-options.obj", -1},
};
static_assert(std::size(ReaderFiles) == ReaderFormatCount, "a file for every reader row");

// The file of the row in a folder of its own below the given one: a copy of the data file, or the writer's.
// The folder's name is long enough that every copy of the file's name is a block of the heap (a short text
// lives inside its string), wherever the tests run.
fs::path FileOf(const ReaderFile& row, const fs::path& folder) {
    const fs::path place = folder / (std::string(80, 'n') + std::to_string(row.reader));
    fs::create_directories(place);
    if (row.data != nullptr) {
        // With the files beside it of the same stem (an OBJ file's material library).
        const fs::path data = fs::path(ZYN_TEST_DATA_DIR) / row.data;
        std::error_code failure;
        for (const fs::directory_entry& entry : fs::directory_iterator(data.parent_path())) {
            if (!failure && entry.path().stem() == data.stem()) {
                fs::copy_file(entry.path(), place / entry.path().filename(), failure);
            }
        }
        return failure ? fs::path() : place / data.filename();
    }
    for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
        if (c.format != row.writer) {
            continue;
        }
        const fs::path path = place / c.file;
        NZynObjectManager manager;
        NZynScene* scene = ::zyntest::BuildWriterScene(manager, c.source, 3);
        return ::zyntest::ExportWriterCase(manager, c, scene, path, 3).written ? path : fs::path();
    }
    return fs::path();
}

// The scene the reader, its file open, reads with the options it lists; null when the read failed.
NZynScene* ReadOpened(NZynObjectManager& manager, NReader& reader) {
    NZynScene* scene = manager.CreateScene();
    std::unique_ptr<NStreamOptions, void (*)(NStreamOptions*)> options(reader.GetReadOptions(true),
                                                                       NIOBase::DestroyStreamOptions);
    return options != nullptr && reader.Read(scene, options.get()) ? scene : nullptr;
}

// Opens the file with a reader of the row with the call refused (0: none), alone or with every later one;
// calls is what the hook counted. 0 opened (and, when a call was refused, the file then read as without a
// shortage), 1 refused with code 7 naming memory, 2 any other answer (told on standard error), 3 opened but
// read otherwise.
int Open(int readerFormat, const fs::path& path, long long call, bool everyLater, bool newKeepsErrno,
         long long& calls) {
    NZynObjectManager manager;
    std::unique_ptr<NReader> reader(GetReaderFormat(readerFormat)->create(&manager, nullptr));
    if (reader == nullptr) {
        return 2;
    }
    zyn::zyntest::ArmHeapRefusal(zyn::zyntest::HeapAny, call, everyLater);
    zyn::zyntest::SetRefusedNewKeepsErrno(newKeepsErrno);
    const bool opened = reader->OpenInput(path.c_str());
    calls = zyn::zyntest::DisarmHeapRefusal();
    if (opened && call > 0) {
        // A file that does not read alone (an AMC file needs its skeleton in the scene) is left to the
        // read sweeps.
        std::unique_ptr<NReader> unrefused(GetReaderFormat(readerFormat)->create(&manager, nullptr));
        NZynScene* expected = unrefused->OpenInput(path.c_str()) ? ReadOpened(manager, *unrefused) : nullptr;
        if (expected == nullptr) {
            return 0;
        }
        NZynScene* actual = ReadOpened(manager, *reader);
        if (actual == nullptr) {
            std::fprintf(stderr, "call %lld: the read after the open failed\n", call);
            return 3;
        }
        const std::vector<std::string> differences = zyn::zyntest::HeldDifferences(expected, actual);
        for (const std::string& difference : differences) {
            std::fprintf(stderr, "call %lld: %s\n", call, difference.c_str());
        }
        return differences.empty() ? 0 : 3;
    }
    return ::zyntest::OpenAnswer(*reader, opened);
}

TEST(ReaderOpenShortage, EveryRowOfTheReaderTableAnswersCodeSevenHoweverErrnoIsLeft) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "readeropenshortage";
    fs::create_directories(folder);
    for (int format = 0; format < ReaderFormatCount; ++format) {
        ASSERT_NE(GetReaderFormat(format)->create, nullptr) << "reader row " << format;
        const ReaderFile& row = ReaderFiles[format];
        ASSERT_EQ(row.reader, format);
        const fs::path path = FileOf(row, folder);
        ASSERT_FALSE(path.empty()) << "the file of reader row " << format;
        SCOPED_TRACE(path.filename().string() + " read by " + GetReaderFormatDescription(format));
        long long calls = 0;
        ASSERT_EQ(Open(format, path, 0, false, false, calls), 0);
        ASSERT_GT(calls, 0);
        int shortages = 0;
        for (const bool newKeepsErrno : {false, true}) {
            SCOPED_TRACE(newKeepsErrno ? "a refused new leaves errno as it was"
                                       : "every refusal sets ENOMEM");
            zyn::zyntest::ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
                const int status = zyn::zyntest::RunInChild([&] {
                    long long ignored = 0;
                    return Open(format, path, call, everyLater, newKeepsErrno, ignored);
                });
                shortages += status == 1 ? 1 : 0;
                EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
            });
        }
        // Every open holds something of its own that memory can refuse: a file object, a name, a stream.
        EXPECT_GT(shortages, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace readeropenshortage
