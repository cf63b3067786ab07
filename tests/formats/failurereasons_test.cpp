// Failures of the side-format and motion writers and readers as the front ends give them to their callers:
// the writer's or reader's own code and its reason as the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/childmemory.h"
#include "formats/motion/c3dtesting.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionformats.h"
#include "formats/motion/motiontestscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

using namespace zyn;
using namespace motiontest;

namespace {

// Every test here goes through the importer's or the exporter's front end, so the io layer is started before
// any of them runs (a test run alone finds no earlier test that started it).
class IoLayerStart : public ::testing::Environment {
public:
    void SetUp() override { StartIoLayer(); }
};
[[maybe_unused]] const ::testing::Environment* const IoLayerStarted =
    ::testing::AddGlobalTestEnvironment(new IoLayerStart);

// The DXF row of the importer's reader table.
constexpr int DxfReaderFormat = 14;

// Names a skeleton's text cannot hold, and the AMC motion written without the skeleton of an ASF write:
// refused with the writer's own code and reason, never "Unidentified error" or a bare "Stream options not
// set".
TEST(FailureReasonsTest, MotionWriterRefusalsReachTheExporterWithTheirCodeAndReason) {
    struct Case {
        int format;
        const char* file;
        const char* rename; // the name the third joint gets, or null
        int code;
        const char* text;
    };
    const Case cases[] = {
        {BvhRows.writer, "reasons-blank.bvh", "Left Arm", NIOBase::ErrorNameNotWritable,
         "Spaces are not allowed in BVH node names:\n    Left Arm"},
        {HtrRows.writer, "reasons-blank.htr", "Left\tArm", NIOBase::ErrorNameNotWritable,
         "Spaces are not allowed in HTR node names:\n    Left\tArm"},
        {AsfRows.writer, "reasons-blank.asf", "Left Arm", NIOBase::ErrorNameNotWritable,
         "Spaces are not allowed in ASF node names:\n    Left Arm"},
        {AsfRows.writer, "reasons-root.asf", "root", NIOBase::ErrorNameNotWritable,
         "Model name \"root\" is only allowed for the ASF root node."},
        {AmcRows.writer, "reasons-alone.amc", nullptr, NIOBase::ErrorStreamOptionsNotSet,
         "The options hold no ASF skeleton: write the ASF file with these options before the AMC file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SkeletonScene source;
        source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), false);
        if (c.rename != nullptr) {
            source.nodes[2]->SetName(c.rename);
        }
        const std::filesystem::path path = TempFolder() / c.file;
        NZynExporter* exporter = source.manager.CreateExporter();
        ASSERT_NE(exporter, nullptr);
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(c.format);
        auto* options = static_cast<NStreamOptionsMotion*>(exporter->GetStreamOptions());
        ASSERT_NE(options, nullptr);
        options->SetFrameCount(3);
        EXPECT_FALSE(exporter->Export(source.scene, options));
        EXPECT_EQ(exporter->GetLastErrorID(), c.code);
        EXPECT_STREQ(exporter->GetLastErrorString(), c.text);
        NString status;
        exporter->GetStatusText(status);
        EXPECT_STREQ(status.Buffer(), c.text);
        EXPECT_FALSE(std::filesystem::exists(path));
        options->Destroy();
        source.manager.DestroyExporter(exporter);
    }
}

// A binary DXF as AutoCAD writes it (its sentinel line, then the groups as bytes): the reader's refusal
// reaches the importer with its code and reason.
TEST(FailureReasonsTest, ABinaryDxfIsRefusedWithTheReadersReason) {
    const std::filesystem::path path = TempFolder() / "reasons-binary.dxf";
    const char sentinel[] = "AutoCAD Binary DXF\r\n\x1a";
    const char groups[] = "\0SECTION\0\x02HEADER\0\0ENDSEC\0\0EOF";
    std::string bytes(sentinel, sizeof sentinel);
    bytes.append(groups, sizeof groups);
    WriteText(path, bytes);
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    importer->SetFileFormat(DxfReaderFormat);
    NStreamOptions* options = importer->GetImportOptions(false);
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(importer->Import(scene, options));
    const char* reason = "The file is a binary DXF file; only DXF files in text form are read.";
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorVersionNotYetSupported);
    EXPECT_STREQ(importer->GetLastErrorString(), reason);
    NString status;
    importer->GetStatusText(status);
    EXPECT_STREQ(status.Buffer(), reason);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    NZynImporter::DestroyStreamOptions(options);
    manager.DestroyImporter(importer);
    std::filesystem::remove(path);
}

// A C3D whose header asks for 65,535 points a frame and holds one: its options are not read, and the
// importer says why with the reader's code and its reason, not "Unidentified error" (nor, for a caller that
// goes on without options, only "Stream options not set").
TEST(FailureReasonsTest, AC3dWhoseOptionsDoNotReadGivesTheReadersCode) {
    zyntest::C3dImage image(1);
    image.Header(65535, 0, 1, 1, -1.0f, 3, 60.0f);
    image.SectionStart();
    image.Group("POINT", 1);
    image.Byte(0);
    image.Byte(0);
    image.PadBlock();
    for (float value : {1.0f, 2.0f, 3.0f, 0.0f}) {
        image.Real(value);
    }
    const std::filesystem::path path = TempFolder() / "reasons-points.c3d";
    WriteText(path, std::string(image.bytes.begin(), image.bytes.end()));
    NZynObjectManager manager;
    NZynImporter* importer = manager.CreateImporter();
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    importer->SetFileFormat(C3dRows.reader);
    EXPECT_EQ(importer->GetImportOptions(false), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileCorrupted);
    EXPECT_STREQ(importer->GetLastErrorString(),
                 "The header declares 65535 markers; the file ends at byte 1040, with room for at most 1.");
    manager.DestroyImporter(importer);
    std::filesystem::remove(path);
}

// Repeated labels (a C3D file of another program, two points labelled RTHI) are sound data that the
// importer reads only with the option that renames them: the refusal gives the code of an option not set,
// with the text that names the labels and the option, not "file corrupted".
TEST(FailureReasonsTest, AC3dWithRepeatedLabelsAsksForTheOptionThatReadsIt) {
    const FrontEndImport read = ImportThroughFrontEnd(
        std::filesystem::path(ZYN_TEST_DATA_DIR) / "markers" / "duplicates.c3d", C3dRows.reader);
    ASSERT_TRUE(read.optionsRead);
    EXPECT_FALSE(read.imported);
    EXPECT_EQ(read.code, NIOBase::ErrorStreamOptionsNotSet);
    EXPECT_EQ(read.text.rfind("Duplicate names found in duplicates.c3d:", 0), 0u) << read.text;
    EXPECT_NE(read.text.find("\n    RTHI"), std::string::npos) << read.text;
    EXPECT_NE(read.text.find("The option \"RenameDuplicateNames\" set to 1 reads them with unique names."),
              std::string::npos)
        << read.text;
}

// A C3D of 65,535 points over 10 frames, every frame in the file: its options read, and the import is
// refused before it builds a node, with the cap of markers named (each marker is a scene node of its own;
// 65,535 of them would take gigabytes). Run in a child, so that a read without the cap ends at a ceiling.
TEST(FailureReasonsTest, AC3dOfMoreMarkersThanAnImportTakesNamesTheCap) {
    constexpr int Points = 65535;
    constexpr int Frames = 10;
    const std::filesystem::path path = TempFolder() / "reasons-many.c3d";
    WriteText(path, zyntest::IntegerPointsC3d(Points, Frames, 0.1f, 60.0f));
    const std::string expected = "The header declares 65535 markers; an import takes at most " +
                                 std::to_string(MarkerCap) + " markers.";
    const long boundKib = 64 * 1024;
    const zyntest::ChildPeak peak = zyntest::PeakGrowthInChild(
        [&] {
            const FrontEndImport read = ImportThroughFrontEnd(path, C3dRows.reader);
            const bool refused =
                read.optionsRead && !read.imported && read.code == NIOBase::ErrorFileCorrupted;
            return refused && read.text == expected ? 0 : 1;
        },
        boundKib);
    std::printf("65535 markers: peak growth %ld KiB\n", peak.growthKib);
    EXPECT_EQ(peak.status, 0);
    EXPECT_LT(peak.growthKib, boundKib) << peak.growthKib << " KiB";
    std::filesystem::remove(path);
}

} // namespace
