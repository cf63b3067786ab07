// Files of no byte (or of blanks alone) given to every motion reader and to the OBJ reader through the
// importer: an error with its reason, never a success that reads nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "formats/motion/motionformats.h"
#include "motiontestscene.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace motiontest;

namespace {

// The importer's row of the reader whose files have the extension; -1 when none has.
int ReaderRow(const char* extension) {
    for (int i = 0; i < ReaderFormatCount; ++i) {
        const NReaderFormat* row = GetReaderFormat(i);
        if (row != nullptr && row->extension != nullptr && std::strcmp(row->extension, extension) == 0) {
            return i;
        }
    }
    return -1;
}

TEST(EmptyFiles, EveryMotionReaderAndTheObjReaderRefuseAnEmptyFileWithAReason) {
    StartIoLayer();
    struct Case {
        const char* file;
        int row;
    };
    const Case cases[] = {
        {"empty.bvh", BvhRows.reader}, {"empty.htr", HtrRows.reader}, {"empty.trc", TrcRows.reader},
        {"empty.asf", AsfRows.reader}, {"empty.amc", AmcRows.reader}, {"empty.c3d", C3dRows.reader},
        {"empty.aoa", AoaRows.reader}, {"empty.mcd", McdRows.reader}, {"empty.vpm", VpmRows.reader},
        {"empty.mov", MovRows.reader}, {"empty.brd", BrdRows.reader}, {"empty.obj", ReaderRow("obj")},
    };
    for (const std::string& bytes : {std::string(), std::string(" \n\r\n\t\n")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(bytes.size()) + " bytes");
            ASSERT_GE(c.row, 0);
            const std::filesystem::path path = TempFolder() / c.file;
            WriteText(path, bytes);
            const FrontEndImport read = ImportThroughFrontEnd(path, c.row);
            EXPECT_FALSE(read.optionsRead && read.imported);
            EXPECT_EQ(read.code, NZynImporter::ErrorFileCorrupted);
            // A C3D file of blanks is too short for its header: said so.
            const bool shortC3d = c.row == C3dRows.reader && !bytes.empty();
            EXPECT_NE(read.text.find(shortC3d ? "fewer than the 512 of its header block" : "empty"),
                      std::string::npos)
                << read.text;
            EXPECT_EQ(read.children, 0);
            std::filesystem::remove(path);
        }
    }
}

} // namespace
