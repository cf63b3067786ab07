// Files of no byte (or of blanks alone) given to every motion reader and to the OBJ, DXF and 3DS readers
// through the importer: an error with its reason, which names the reader's own format, never a success that
// reads nothing.
#include <gtest/gtest.h>

#include <cctype>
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

TEST(EmptyFiles, EveryMotionReaderAndTheGeometryReadersRefuseAnEmptyFileWithAReason) {
    StartIoLayer();
    struct Case {
        const char* file;
        int row;
    };
    const Case cases[] = {
        {"empty.bvh", BvhRows.reader},   {"empty.htr", HtrRows.reader},   {"empty.trc", TrcRows.reader},
        {"empty.asf", AsfRows.reader},   {"empty.amc", AmcRows.reader},   {"empty.c3d", C3dRows.reader},
        {"empty.aoa", AoaRows.reader},   {"empty.mcd", McdRows.reader},   {"empty.vpm", VpmRows.reader},
        {"empty.mov", MovRows.reader},   {"empty.brd", BrdRows.reader},   {"empty.obj", ReaderRow("obj")},
        {"empty.dxf", ReaderRow("dxf")}, {"empty.3ds", ReaderRow("3ds")},
    };
    for (const std::string& bytes : {std::string(), std::string(" \n\r\n\t\n")}) {
        for (const Case& c : cases) {
            // Blanks are no start of a binary 3DS file: that reader's text for them is the plain one.
            if (!bytes.empty() && c.row == ReaderRow("3ds")) {
                continue;
            }
            SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(bytes.size()) + " bytes");
            ASSERT_GE(c.row, 0);
            const std::filesystem::path path = TempFolder() / c.file;
            WriteText(path, bytes);
            const FrontEndImport read = ImportThroughFrontEnd(path, c.row);
            EXPECT_FALSE(read.optionsRead && read.imported);
            EXPECT_EQ(read.code, NZynImporter::ErrorFileCorrupted);
            // A C3D file of blanks is too short for its header: said so. The texts whole, so that a changed
            // word is caught.
            std::string tag = std::filesystem::path(c.file).extension().string().substr(1);
            for (char& letter : tag) {
                letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            }
            if (tag == "BVH") {
                tag = "BioVision";
            }
            const bool shortC3d = c.row == C3dRows.reader && !bytes.empty();
            const std::string expected = shortC3d ? "The C3D file holds " + std::to_string(bytes.size()) +
                                                        " bytes, fewer than the 512 of its header block."
                                                  : "The " + tag + " file is empty.";
            EXPECT_EQ(read.text, expected);
            EXPECT_EQ(read.children, 0);
            std::filesystem::remove(path);
        }
    }
}

} // namespace
