// Every reader's open of a file its own writer wrote, with each allocation of the open refused in turn
// (malloc, calloc, realloc and new, inside the C library too: the stream fdopen makes, the whole read of a
// small scene file and the stream over it, the current folder, the header buffer), alone or with every
// later one: the open succeeds or answers code 7 with a text naming memory, never "File not opened" for a
// file that is there. The allocation hook's one definition is in motion/motionshortage_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/programtempfolder.h"
#include "readeropenanswer.h"
#include "scene/objectmanager.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

namespace writtenfileshortage {

using namespace zyn;
namespace fs = std::filesystem;

// The reader row that reads what the writer case wrote: the scene rows read every scene layout, the motion
// and side rows follow the writer rows two places lower.
int ReaderFormatOfWriter(int writerFormat) {
    return IsSceneWriterFormat(writerFormat)
               ? 0
               : writerFormat - (SceneWriterFormatCount - SceneReaderFormatCount);
}

// Opens the file with a reader of the row in a child with the call refused (alone or with every later
// one): 0 opened, 1 refused with code 7 naming memory, 2 any other answer (told on standard error).
int OpenWithRefusal(int readerFormat, const fs::path& path, long long call, bool everyLater) {
    return zyn::zyntest::RunInChild([&] {
        NZynObjectManager manager;
        std::unique_ptr<NReader> reader(GetReaderFormat(readerFormat)->create(&manager, nullptr));
        zyn::zyntest::ArmHeapRefusal(zyn::zyntest::HeapAny, call, everyLater);
        const bool opened = reader->OpenInput(path.c_str());
        zyn::zyntest::DisarmHeapRefusal();
        return ::zyntest::OpenAnswer(*reader, opened);
    });
}

TEST(ReaderOpenShortage, EveryReaderOpenAnswersAShortageAtEachAllocation) {
    StartIoLayer();
    const fs::path folder = zyn::zyntest::ProgramTempFolder() / "writtenfileshortage";
    fs::create_directories(folder);
    // Every writer row but the encrypted scene file (read by the same open as the binary one) writes the file
    // its reader row opens: every reader row is met.
    bool met[ReaderFormatCount] = {};
    int shortages = 0;
    for (const ::zyntest::WriterCase& c : ::zyntest::WriterCases) {
        if (c.format == 2) {
            continue;
        }
        const int readerFormat = ReaderFormatOfWriter(c.format);
        ASSERT_TRUE(readerFormat >= 0 && readerFormat < ReaderFormatCount) << c.file;
        met[readerFormat] = true;
        const fs::path place = folder / std::to_string(c.format);
        fs::create_directories(place);
        const fs::path path = place / c.file;
        {
            NZynObjectManager manager;
            NZynScene* scene = ::zyntest::BuildWriterScene(manager, c.source, 3);
            ASSERT_TRUE(::zyntest::ExportWriterCase(manager, c, scene, path, 3).written) << c.file;
        }
        SCOPED_TRACE(std::string(c.file) + " (writer " + std::to_string(c.format) + ") read by " +
                     GetReaderFormatDescription(readerFormat));
        long long calls = 0;
        {
            NZynObjectManager manager;
            std::unique_ptr<NReader> reader(GetReaderFormat(readerFormat)->create(&manager, nullptr));
            zyn::zyntest::ArmHeapRefusal(zyn::zyntest::HeapAny, 0);
            const bool opened = reader->OpenInput(path.c_str());
            calls = zyn::zyntest::DisarmHeapRefusal();
            ASSERT_TRUE(opened) << reader->GetLastErrorString();
        }
        ASSERT_GT(calls, 0);
        zyn::zyntest::ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = OpenWithRefusal(readerFormat, path, call, everyLater);
            shortages += status == 1 ? 1 : 0;
            EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
        });
    }
    // The DXF and OBJ readers open with nothing of their own to lose; every other open met its shortage.
    EXPECT_GT(shortages, 0);
    for (int format = 0; format < ReaderFormatCount; ++format) {
        EXPECT_TRUE(met[format] || format == 1 || format == 2) << "reader row " << format << " not met";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace writtenfileshortage
