// Tests of the C3D marker file, writer and reader: a small export as the format's bytes, points in real and
// integer form, crafted files of the three processor types (labels, prefixes, units, screen axes, time
// codes), the writer's count checks, round trips, hostile files and every prefix of a written file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c3dtesting.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "markertesting.h"
#include "motiontestscene.h"

using namespace zyn;
using zyn::zyntest::C3dFileBytes;
using zyn::zyntest::C3dImage;
using zyn::zyntest::C3dTestPath;
using zyn::zyntest::FindChildNamed;
using zyn::zyntest::MarkerCurves;
using zyn::zyntest::MarkerScene;

namespace {

// Takes the frame period from the options class that the exports also use, so scenes built with it
// have their keys exactly where an export at the same rate samples them.
NTime C3dPeriod(double rate) {
    NStreamOptionsMotion options;
    options.SetFrameRate(0, rate);
    return options.GetFramePeriod();
}

// Outcome of one export. The error starts at -1 so that a value the writer never set stands out,
// and bytes stays empty when no file was put in place, which the refusal tests check.
struct C3dExport {
    std::vector<unsigned char> bytes;
    bool ok = false;
    int error = -1;
    std::string status;
};

// Exports the scene; realForm -1 keeps the writer's preset.
C3dExport ExportC3d(MarkerScene& source, int frames, NTime start, double rate, int realForm = -1) {
    const std::string path = C3dTestPath("export.c3d");
    // Every export uses the same path. Without the removal, a refused export would pick up the
    // bytes of an earlier one and the checks for empty bytes would fail.
    std::remove(path.c_str());
    NWriterC3d writer(&source.manager);
    EXPECT_TRUE(writer.Open(path.c_str()));
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    options->SetFrameCount(frames);
    options->SetFrameRate(0, rate);
    options->SetStartTime(start);
    if (realForm >= 0) {
        options->SetOption(NStreamOptionsMotion::ExportC3DRealFormat, realForm);
    }
    C3dExport result;
    result.ok = writer.Write(source.scene, options);
    // Error and status are copied before Close, so they describe the Write alone.
    result.error = writer.GetLastErrorID();
    NString status;
    writer.GetStatusText(status);
    result.status = status.Buffer();
    // Close puts the file in place only after a Write that succeeded.
    EXPECT_EQ(writer.Close(), result.ok);
    options->Destroy();
    // Read only after Close, since the file does not stand at its path before that. A file that
    // does not exist gives an empty vector, not an error.
    result.bytes = C3dFileBytes(path);
    return result;
}

// An import of bytes into a fresh scene.
struct C3dImport {
    // Runs a whole import in the constructor: open from memory, get options, adjust them, read,
    // then look up the node that holds the markers. The file is copied into a member first, so the
    // pointer given to OpenMemory stays valid for the whole read. A prefix or frames value of -1
    // leaves the option as the reader set it.
    explicit C3dImport(const std::vector<unsigned char>& fileBytes, int prefix = -1, int frames = -1)
        : bytes(fileBytes) {
        StartIoLayer();
        scene = manager.CreateScene();
        NReaderC3d reader(&manager);
        EXPECT_TRUE(reader.OpenMemory(bytes.data(), bytes.size(), "capture.c3d"));
        options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        // A file can already be refused here, before any scene is read. The early return leaves
        // read false and holder null, so tests see the same kind of failure as from Read, with the
        // error code kept.
        if (options == nullptr) {
            error = reader.GetLastErrorID();
            return;
        }
        if (prefix >= 0) {
            options->SetOption(NStreamOptionsMotion::ImportActorPrefix, prefix);
        }
        if (frames >= 0) {
            options->SetFrameCount(frames);
        }
        read = reader.Read(scene, options);
        error = reader.GetLastErrorID();
        errorText = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
        holder = motiontest::FindNode(scene->GetRootNode(), "Model::C3D:optical");
    }
    // The options live as long as the import because tests query start time, rate and frame count
    // after reading. This body runs before the members are destroyed, so the manager still exists
    // when Destroy is called.
    ~C3dImport() {
        if (options != nullptr) {
            options->Destroy();
        }
    }
    // Takes the bare label and adds the node prefix itself. It also returns null when the holder
    // was not found, so a test that expects a marker to be missing must first assert that the read
    // succeeded.
    NZynNode* Marker(const std::string& name) const {
        return holder != nullptr ? FindChildNamed(holder, "Model::" + name) : nullptr;
    }
    // Position and occlusion of a marker at a time.
    NZynVector4 At(const std::string& name, NTime time) const {
        NZynNode* node = Marker(name);
        EXPECT_NE(node, nullptr) << name;
        // The check above only records a failure, because a fatal assertion cannot be used in a
        // function that returns a value. The zero vector keeps the test running without touching a
        // null node.
        if (node == nullptr) {
            return NZynVector4();
        }
        // Curves 0 to 2 are the position in scene axes and centimetres; curve 3 is the occlusion,
        // 1 for hidden and 0 for seen.
        std::vector<NFCurve*> curves = MarkerCurves(node);
        return NZynVector4(curves[0]->Evaluate(time), curves[1]->Evaluate(time), curves[2]->Evaluate(time),
                           curves[3]->Evaluate(time));
    }

    std::vector<unsigned char> bytes;
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NStreamOptionsMotion* options = nullptr;
    NZynNode* holder = nullptr;
    bool read = false;
    int error = -1;
    std::string errorText;
};

// A crafted file: header, a parameter section from the callback, the points of each frame as (X, Y, Z,
// fourth value) in real form or (X, Y, Z, camera byte) in integer form.
std::vector<unsigned char> CraftC3d(int type, int points, int first, int last, float scale,
                                    const std::function<void(C3dImage&)>& parameters,
                                    const std::vector<std::vector<float>>& data, int analog = 0) {
    // Builds the file front to back and corrects the data block number once the length of the
    // parameter section is known. The data is not checked against the point and frame counts,
    // which lets tests declare more than the file holds.
    C3dImage image(type);
    // The rate is fixed at 60, so tests step through crafted files with C3dPeriod(60.0). The data
    // block 3 given here is provisional and is overwritten below.
    image.Header(points, analog, first, last, scale, 3, 60.0f);
    image.SectionStart();
    // The callback's parameters must name group 1 to belong to POINT; a callback that opens
    // another group needs a different number.
    image.Group("POINT", 1);
    parameters(image);
    // Two zero bytes, an empty name length and group number 0, end the parameter list.
    image.Byte(0);
    image.Byte(0);
    image.PadBlock();
    // Header word 9: the data block, in the file's byte order.
    C3dImage block(type);
    // Blocks count from 1, and the padding above makes the size a multiple of 512. A short section
    // ends at 1024, giving block 3. The 255 labels of four characters bring the size to 1563,
    // padded to 2048, giving block 5.
    block.Word(static_cast<int>(image.bytes.size() / 512 + 1));
    image.bytes[16] = block.bytes[0];
    image.bytes[17] = block.bytes[1];
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::vector<float>& point = data[i];
        // The sign of the scale selects the form: negative means four reals per point (16 bytes),
        // otherwise three words and two single bytes (8 bytes).
        if (scale < 0) {
            for (float v : point) {
                image.Real(v);
            }
        } else {
            // The cast drops fractions, so integer data should be whole numbers. Word keeps the
            // low 16 bits, which stores negative values as two's complement.
            image.Word(static_cast<int>(point[0]));
            image.Word(static_cast<int>(point[1]));
            image.Word(static_cast<int>(point[2]));
            image.Byte(0);
            image.Byte(static_cast<int>(point[3]));
        }
        // The frame's analog samples follow its points: bytes the reader must pass over.
        if (points > 0 && (i + 1) % static_cast<std::size_t>(points) == 0) {
            // The analog count is samples per frame, each 4 bytes in real form and 2 in integer
            // form. The filler is not zero, so a reader that fails to skip it would take 0x7F7F,
            // or 32639, as the next X.
            for (int a = 0; a < analog * (scale < 0 ? 4 : 2); ++a) {
                image.Byte(0x7F);
            }
        }
    }
    return image.bytes;
}

// Leaves the POINT group empty, so the reader has only the header to go by.
void NoParameters(C3dImage&) {}

} // namespace

// Compares a whole export, byte for byte, with an image assembled by the test helpers, so a change
// in parameter order, padding or encoding shows up here. The default preset gives processor type 2
// and real form.
TEST(C3dMarkerFile, SmallExportIsTheFormatsBytes) {
    MarkerScene source;
    source.Build(
        {"A", "ABCDEF"}, 2, NTime(), C3dPeriod(30.0),
        [](int m, int f) { return NZynVector4(1 + m, 2 + f, 3, 0); },
        [](int m, int f) { return m == 1 && f == 1; });
    C3dExport written = ExportC3d(source, 2, NTime(), 30.0);
    ASSERT_TRUE(written.ok);
    C3dImage expected(2);
    expected.Header(2, 0, 0, 1, -1.0f, 3, 30.0f);
    expected.SectionStart();
    expected.Group("POINT", 1);
    expected.IntParameter("USED", 1, {2});
    expected.IntParameter("FRAMES", 1, {2});
    // Repeats the header's data block: block 1 is the header, block 2 the parameters, block 3 the
    // points.
    expected.IntParameter("DATA_START", 1, {3});
    expected.RealParameter("SCALE", 1, -1.0f);
    expected.RealParameter("RATE", 1, 30.0f);
    expected.CharParameter("X_SCREEN", 1, {2}, "+X");
    expected.CharParameter("Y_SCREEN", 1, {2}, "+Z");
    expected.CharParameter("UNITS", 1, {4}, "mm  ");
    // Labels share one width, here 7: the six characters of ABCDEF and a blank, with A padded by
    // six blanks. Dimensions run fastest first, so the width comes before the count.
    expected.CharParameter("LABELS", 1, {7, 2}, "A      ABCDEF ");
    expected.CharParameter("DESCRIPTIONS", 1, {32, 2}, std::string(64, ' '));
    // The parameters take 259 bytes of their block. The zero padding also supplies the two bytes
    // that end the list.
    expected.PadTo(1024);
    // File (X, Y, Z) = (-x, z, y) in millimetres; the fourth value -1 for the occluded marker.
    for (const std::vector<float>& point : std::vector<std::vector<float>>{
             {-10, 30, 20, 0}, {-20, 30, 20, 0}, {-10, 30, 30, 0}, {-20, 30, 30, -1}}) {
        for (float v : point) {
            expected.Real(v);
        }
    }
    EXPECT_EQ(written.bytes, expected.bytes);
    // The magic bytes as they stand: parameter block 2 with the key 0x50, the section start 1, 80, 8, 85.
    ASSERT_GE(written.bytes.size(), 516u);
    EXPECT_EQ(written.bytes[0], 0x02);
    EXPECT_EQ(written.bytes[1], 0x50);
    // 12345 is 0x3039, stored low byte first. These literal checks hold even if the image helper
    // and the writer were to share a mistake.
    EXPECT_EQ(written.bytes[298], 0x39);
    EXPECT_EQ(written.bytes[299], 0x30);
    EXPECT_EQ(written.bytes[512], 1);
    EXPECT_EQ(written.bytes[513], 80);
    EXPECT_EQ(written.bytes[514], 8);
    EXPECT_EQ(written.bytes[515], 85);
}

TEST(C3dMarkerFile, PointsInRealAndIntegerForm) {
    // One point in both forms, compared as raw bytes and then as read back.
    struct Case {
        int realForm;
        std::vector<unsigned char> point;
        double tolerance;
    };
    const Case cases[] = {
        {1, {0x20, 0xC2, 0, 0, 0xF0, 0x42, 0, 0, 0xA0, 0x42, 0, 0, 0, 0, 0, 0}, 1e-6},
        {0, {0xBB, 0xFF, 0xCF, 0x00, 0x8A, 0x00, 0x00, 0x00}, 1e-3},
    };
    for (const Case& c : cases) {
        MarkerScene source;
        source.Build(
            {"M"}, 1, NTime(), C3dPeriod(30.0), [](int, int) { return NZynVector4(1, 2, 3, 0); },
            [](int, int) { return false; });
        C3dExport written = ExportC3d(source, 1, NTime(), 30.0, c.realForm);
        ASSERT_TRUE(written.ok);
        // Header and parameters fill 1024 bytes, followed by a single point of 16 bytes in real
        // form or 8 in integer form.
        ASSERT_EQ(written.bytes.size(), 1024 + c.point.size());
        EXPECT_EQ(std::vector<unsigned char>(written.bytes.begin() + 1024, written.bytes.end()), c.point);
        // Integer form stores the scale 0x3E1460BE.
        if (c.realForm == 0) {
            EXPECT_EQ(std::vector<unsigned char>(written.bytes.begin() + 12, written.bytes.begin() + 16),
                      zyn::zyntest::C3dRealBytes(C3dFloatFromBits(c3d::WrittenScaleBits), 2));
        }
        C3dImport read(written.bytes);
        ASSERT_TRUE(read.read);
        const NZynVector4 p = read.At("M", NTime());
        if (c.realForm == 0) {
            // Integer form rounds to whole scale steps: x = 1 cm is 10 mm, 10 / 0.1449 = 69.01 is
            // stored as 69, and 69 x 0.1449 mm comes back as 0.99981 cm. The exact values are
            // checked so that a change of scale or rounding is noticed.
            EXPECT_NEAR(p[0], 0.99981, 1e-5);
            EXPECT_NEAR(p[1], 1.99962, 1e-5);
            EXPECT_NEAR(p[2], 2.99944, 1e-5);
        } else {
            EXPECT_NEAR(p[0], 1.0, c.tolerance);
            EXPECT_NEAR(p[1], 2.0, c.tolerance);
            EXPECT_NEAR(p[2], 3.0, c.tolerance);
        }
        EXPECT_EQ(p[3], 0.0);
    }
}

TEST(C3dMarkerFile, RoundTripsInBothFormsWithOcclusionAndStartTimes) {
    const std::vector<std::string> names = {"A", "LongerName", "mid"};
    auto path = [](int m, int f) { return NZynVector4(10.0 * m + 0.25 * f, -5.0 + f, 3.5 * m - 0.5 * f, 0); };
    // Marker 0 is never hidden, marker 1 is hidden for two frames running and marker 2 for one.
    // Frame 0 is seen for all of them, so there is always an earlier position to hold.
    auto hidden = [](int m, int f) { return (m == 1 && (f == 2 || f == 3)) || (m == 2 && f == 5); };
    for (int realForm : {1, 0}) {
        // The header stores frame numbers, not seconds: at 60 frames per second a start of 2 s is
        // frame 120.
        for (double startSeconds : {0.0, 2.0}) {
            const double rate = 60.0;
            const NTime period = C3dPeriod(rate);
            NTime start;
            start.SetSecondDouble(startSeconds);
            MarkerScene source;
            source.Build(names, 8, start, period, path, hidden);
            C3dExport written = ExportC3d(source, 8, start, rate, realForm);
            ASSERT_TRUE(written.ok);
            C3dImport read(written.bytes);
            ASSERT_TRUE(read.read) << read.error;
            EXPECT_EQ(read.options->GetFrameCount(), 8);
            EXPECT_NEAR(read.options->GetFrameRate(), rate, 1e-9);
            EXPECT_NEAR(read.options->GetStartTime().GetSecondDouble(), startSeconds, 1e-9);
            // Integer form within one scale step (0.1449 mm) of the positions.
            const double tolerance = realForm == 1 ? 1e-5 : 0.01449;
            for (int m = 0; m < 3; ++m) {
                for (int f = 0; f < 8; ++f) {
                    const NZynVector4 p = read.At(names[static_cast<std::size_t>(m)], start + period * f);
                    // Occluded frames hold the last seen position.
                    int seen = f;
                    // Walks back to the last seen frame: for marker 1 at frame 3 this gives frame
                    // 1. The small export shows that the file keeps a hidden marker's own
                    // position, so the hold comes from the import.
                    while (seen > 0 && hidden(m, seen)) {
                        --seen;
                    }
                    const NZynVector4 expected = path(m, seen);
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_NEAR(p[c], expected[c], tolerance) << m << " " << f << " " << c;
                    }
                    EXPECT_EQ(p[3], hidden(m, f) ? 1.0 : 0.0) << m << " " << f;
                }
            }
        }
    }
}

TEST(C3dMarkerFile, CraftedFilesOfEveryProcessorType) {
    for (int type = 1; type <= 3; ++type) {
        // Real form: labels with a prefix, UNITS "m", the screen axes as written.
        auto parameters = [](C3dImage& image) {
            // Two labels of eight characters: BOB:LFHD, and BOB:RF with two blanks that the reader
            // cuts.
            image.CharParameter("LABELS", 1, {8, 2}, "BOB:LFHDBOB:RF  ");
            image.CharParameter("UNITS", 1, {1}, "m");
            image.CharParameter("X_SCREEN", 1, {2}, "+X");
            image.CharParameter("Y_SCREEN", 1, {2}, "+Z");
            image.CharParameter("USES_PREFIXES", 1, {1}, "1");
        };
        const std::vector<unsigned char> bytes = CraftC3d(
            type, 2, 0, 1, -1.0f, parameters, {{1, 2, 3, 0}, {4, 5, 6, -1}, {7, 8, 9, 0}, {0, 0, 0, 0}});
        // With the option on, the prefix stays in the name and its colon becomes an underscore;
        // with it off, only the part after the colon is left.
        for (int prefix : {1, 0}) {
            C3dImport read(bytes, prefix);
            ASSERT_TRUE(read.read) << type;
            const std::string lfhd = prefix == 1 ? "BOB_LFHD" : "LFHD";
            const std::string rf = prefix == 1 ? "BOB_RF" : "RF";
            // Scene (x, y, z) = (-X, Z, Y) x 100 (metres to centimetres).
            NZynVector4 p = read.At(lfhd, NTime());
            EXPECT_NEAR(p[0], -100.0, 1e-4) << type;
            EXPECT_NEAR(p[1], 300.0, 1e-4);
            EXPECT_NEAR(p[2], 200.0, 1e-4);
            EXPECT_EQ(p[3], 0.0);
            // The second point of frame 0 has -1 as its fourth value, which marks it as hidden.
            EXPECT_EQ(read.At(rf, NTime())[3], 1.0);
            EXPECT_NEAR(read.At(lfhd, C3dPeriod(60.0))[0], -700.0, 1e-4);
        }
        // Integer form with a scale of 2 and an analog word after each frame.
        const std::vector<unsigned char> integer = CraftC3d(
            type, 1, 5, 6, 2.0f, [](C3dImage& image) { image.CharParameter("UNITS", 1, {2}, "cm"); },
            {{1, -2, 3, 0}, {-4, 5, -6, 0}}, 1);
        C3dImport read(integer);
        ASSERT_TRUE(read.read) << type;
        // The first frame number is 5, so the scene starts at 5/60 s; frames 5 to 6 count
        // inclusively as two.
        EXPECT_NEAR(read.options->GetStartTime().GetSecondDouble(), 5.0 / 60.0, 1e-9);
        EXPECT_EQ(read.options->GetFrameCount(), 2);
        NZynVector4 p = read.At("0000", read.options->GetStartTime());
        // Stored (1, -2, 3) times the scale 2 is (2, -4, 6) cm, and the default axes turn that
        // into (-2, 6, -4). With no labels, the marker is named by its index in four digits.
        EXPECT_NEAR(p[0], -2.0, 1e-6) << type;
        EXPECT_NEAR(p[1], 6.0, 1e-6);
        EXPECT_NEAR(p[2], -4.0, 1e-6);
        EXPECT_EQ(p[3], 0.0);
        p = read.At("0000", read.options->GetStartTime() + C3dPeriod(60.0));
        // Stored (-4, 5, -6) becomes (8, -12, 10) the same way. This second frame is right only if
        // the two analog bytes before it were passed over.
        EXPECT_NEAR(p[0], 8.0, 1e-6) << type;
        EXPECT_NEAR(p[1], -12.0, 1e-6);
        EXPECT_NEAR(p[2], 10.0, 1e-6);
        EXPECT_EQ(p[3], 0.0);
    }
}

TEST(C3dMarkerFile, UnitsAndScreenAxes) {
    struct UnitCase {
        const char* units;
        double factor;
    };
    // Factors from file units to centimetres. Case and trailing blanks do not matter, and an
    // unknown unit such as xx counts as millimetres.
    const UnitCase units[] = {{"mm", 0.1},  {"cm", 1.0},   {"m ", 100.0}, {"M", 100.0}, {"MM", 0.1},
                              {"in", 2.54}, {"ft", 30.48}, {"xx", 0.1},   {"", 0.1}};
    for (const UnitCase& c : units) {
        const std::vector<unsigned char> bytes =
            CraftC3d(1, 1, 0, 0, -1.0f,
                     [&](C3dImage& image) {
                         image.CharParameter("UNITS", 1, {static_cast<int>(std::strlen(c.units))}, c.units);
                     },
                     {{-1, 0, 0, 0}});
        C3dImport read(bytes);
        ASSERT_TRUE(read.read) << c.units;
        // The file's X is -1 and the import negates X, so the scene's x is the factor itself. The
        // tolerance scales with it, as factors run from 0.1 to 100.
        EXPECT_NEAR(read.At("0000", NTime())[0], c.factor, 1e-6 * c.factor) << c.units;
    }
    // File point (1, 2, 3) in centimetres through the screen axes.
    struct AxisCase {
        const char* x;
        const char* y;
        NZynVector4 scene;
    };
    // The unknown letter in +Q gives the same result as +X with +Z. A lower-case y without a sign
    // is taken as +Y, so the scene's y comes from the file's Y of 2.
    const AxisCase axes[] = {
        {"+X", "+Z", NZynVector4(-1, 3, 2, 0)}, {"+Y", "+Z", NZynVector4(3, -1, 2, 0)},
        {"-X", "+Z", NZynVector4(1, 3, 2, 0)},  {"-Y", "-X", NZynVector4(-2, 1, -3, 0)},
        {"+Q", "+Z", NZynVector4(-1, 3, 2, 0)}, {"+X", "y", NZynVector4(-1, 2, 3, 0)},
        {"+X", "", NZynVector4(-1, 3, 2, 0)},
    };
    for (const AxisCase& c : axes) {
        const std::vector<unsigned char> bytes =
            CraftC3d(3, 1, 0, 0, -1.0f,
                     [&](C3dImage& image) {
                         image.CharParameter("UNITS", 1, {2}, "cm");
                         image.CharParameter("X_SCREEN", 1, {static_cast<int>(std::strlen(c.x))}, c.x);
                         image.CharParameter("Y_SCREEN", 1, {static_cast<int>(std::strlen(c.y))}, c.y);
                     },
                     {{1, 2, 3, 0}});
        C3dImport read(bytes);
        ASSERT_TRUE(read.read);
        const NZynVector4 p = read.At("0000", NTime());
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p[i], c.scene[i], 1e-9) << c.x << " " << c.y << " " << i;
        }
    }
}

TEST(C3dMarkerFile, LabelsBeyondTheLimitAreNumbered) {
    std::string labels;
    // A parameter dimension is a single byte, so one LABELS parameter can name at most 255 points.
    for (int i = 0; i < 255; ++i) {
        // Room for L, three digits and the terminating zero.
        char label[5];
        std::snprintf(label, sizeof label, "L%03d", i);
        labels += label;
    }
    std::vector<std::vector<float>> points(300, std::vector<float>{1, 1, 1, 0});
    const std::vector<unsigned char> bytes = CraftC3d(
        1, 300, 0, 0, -1.0f,
        [&](C3dImage& image) {
            image.CharParameter("LABELS", 1, {4, 255}, labels);
        },
        points);
    C3dImport read(bytes);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_NE(read.Marker("L000"), nullptr);
    EXPECT_NE(read.Marker("L254"), nullptr);
    // Point 254 has the last label and so must not also appear under a number. Numbering continues
    // from the point's own index, so the first unlabelled point is 0255, not 0000.
    EXPECT_EQ(read.Marker("0254"), nullptr);
    EXPECT_NE(read.Marker("0255"), nullptr);
    EXPECT_NE(read.Marker("0299"), nullptr);
}

TEST(C3dMarkerFile, TimeCodesMoveTheStartTime) {
    struct Case {
        std::vector<int> values;
        double seconds;
    };
    // The four values are hours, minutes, seconds and frames. In the second case 62 s plus 15
    // frames gives 62.5 s, so these frames count 30 to the second although the header's rate is
    // 60. A list of three values is ignored, and the start stays at the header's frame 0.
    const Case cases[] = {{{1, 0, 0, 0}, 3600.0}, {{0, 1, 2, 15}, 62.5}, {{1, 0, 0}, 0.0}, {{}, 0.0}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes =
            CraftC3d(2, 1, 0, 0, -1.0f,
                     [&](C3dImage& image) {
                         if (!c.values.empty()) {
                             image.Group("TIMECODE", 2);
                             image.IntParameter("TIMECODES", 2, c.values);
                         }
                     },
                     {{1, 1, 1, 0}});
        C3dImport read(bytes);
        ASSERT_NE(read.options, nullptr);
        EXPECT_NEAR(read.options->GetStartTime().GetSecondDouble(), c.seconds, 1e-6) << c.values.size();
        EXPECT_TRUE(read.read);
    }
}

TEST(C3dMarkerFile, WriterCountsFailBeforeAnythingIsWritten) {
    struct Case {
        int markers;
        int frames;
        double startSeconds;
        bool ok;
    };
    // The last frame number must fit in 16 bits. At 30 frames per second, 2184 s is frame 65520,
    // so 16 frames end at 65535 and pass while 17 need 65536 and fail; 2185 s already starts at
    // 65550. No markers, no frames and a negative start are refused too.
    const Case cases[] = {{0, 3, 0.0, false},    {1, 0, 0.0, false},     {1, 3, -1.0, false},
                          {1, 3, 2185.0, false}, {1, 17, 2184.0, false}, {1, 16, 2184.0, true},
                          {1, 3, 2183.0, true}};
    for (const Case& c : cases) {
        MarkerScene source;
        std::vector<std::string> names;
        for (int i = 0; i < c.markers; ++i) {
            names.push_back("M" + std::to_string(i));
        }
        NTime start;
        start.SetSecondDouble(c.startSeconds);
        source.Build(
            names, 3, start, C3dPeriod(30.0), [](int, int) { return NZynVector4(1, 1, 1, 0); },
            [](int, int) { return false; });
        // The export's frame count is independent of the three frames that have keys, so 16 or 17
        // frames can be asked of the same scene.
        C3dExport written = ExportC3d(source, c.frames, start, 30.0);
        EXPECT_EQ(written.ok, c.ok) << c.markers << " " << c.frames << " " << c.startSeconds;
        if (!c.ok) {
            EXPECT_EQ(written.error, NWriter::ErrorUnidentified);
            EXPECT_FALSE(written.status.empty());
            EXPECT_TRUE(written.bytes.empty());
        }
    }
}

// Labels are padded with blanks that readers cut from the end: a label that ends with a blank cannot come
// back as it is (and beside its cut form would repeat a label), so it is refused before anything is written.
// Blanks inside a label, or in front, are held.
TEST(C3dMarkerFile, LabelsTheFormatCannotHoldAreRefusedAtWriteTime) {
    const struct {
        std::vector<std::string> names;
        bool ok;
        std::string refused;
    } cases[] = {{{"Spine "}, false, "Spine "},
                 {{"Hips", "Hips "}, false, "Hips "},
                 {{"Hips", "Left Knee", " Toe"}, true, ""},
                 {{"Tail  "}, false, "Tail  "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.back());
        MarkerScene source;
        source.Build(
            c.names, 2, NTime(), C3dPeriod(30.0), [](int m, int) { return NZynVector4(1 + m, 2, 3, 0); },
            [](int, int) { return false; });
        C3dExport written = ExportC3d(source, 2, NTime(), 30.0);
        ASSERT_EQ(written.ok, c.ok) << written.status;
        if (!c.ok) {
            // Names have their own error code, apart from the general one for bad counts, and the
            // message quotes the label so that its trailing blank can be seen.
            EXPECT_EQ(written.error, NWriter::ErrorNameNotWritable);
            EXPECT_NE(written.status.find("\"" + c.refused + "\""), std::string::npos) << written.status;
            EXPECT_NE(written.status.find("ends with a blank"), std::string::npos) << written.status;
            EXPECT_TRUE(written.bytes.empty());
            // A refused export left no bytes, so there is nothing to read back.
            continue;
        }
        C3dImport read(written.bytes);
        EXPECT_TRUE(read.read);
        for (const std::string& name : c.names) {
            EXPECT_NE(read.Marker(name), nullptr) << name;
        }
    }
}

TEST(C3dMarkerFile, IntegerCoordinatesOutOfRangeAreLimitedWithAMessage) {
    MarkerScene source;
    source.Build(
        {"Far", "Near"}, 2, NTime(), C3dPeriod(30.0),
        [](int m, int) { return NZynVector4(m == 0 ? 1e6 : 1, 0, 0, 0); }, [](int, int) { return false; });
    C3dExport written = ExportC3d(source, 2, NTime(), 30.0, 0);
    ASSERT_TRUE(written.ok);
    EXPECT_NE(written.status.find("2 points lay outside"), std::string::npos) << written.status;
    C3dImport read(written.bytes);
    ASSERT_TRUE(read.read);
    // 1e6 cm is far more steps than 16 bits hold. The file's X is the negated x, so it is limited
    // to -32768, which reads back as about +474.8 cm. The message counts points per frame: one
    // marker over two frames makes 2.
    EXPECT_NEAR(read.At("Far", NTime())[0], 32768 * C3dFloatFromBits(c3d::WrittenScaleBits) * 0.1, 1e-3);
    C3dExport real = ExportC3d(source, 2, NTime(), 30.0, 1);
    // Real form has no such limit, so the same scene gives no message.
    EXPECT_TRUE(real.status.empty());
}

TEST(C3dMarkerFile, HostileFilesFailCleanly) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> pastTheFile = CraftC3d(1, 2, 0, 9, -1.0f, NoParameters, {{1, 1, 1, 0}});
    // Sets the data block to 0x7FFF, or 32767, far behind the end of this small file.
    pastTheFile[16] = 0xFF;
    pastTheFile[17] = 0x7F;
    std::vector<unsigned char> noPoints = CraftC3d(1, 0, 0, 0, -1.0f, NoParameters, {});
    std::vector<unsigned char> badKey = CraftC3d(1, 1, 0, 0, -1.0f, NoParameters, {{1, 1, 1, 0}});
    badKey[1] = 0x40;
    std::vector<unsigned char> zeroBlock = CraftC3d(1, 1, 0, 0, -1.0f, NoParameters, {{1, 1, 1, 0}});
    // Clears both block numbers: byte 0 leads to the parameters and byte 16 is the low byte of the
    // data block, whose high byte is already 0. Blocks count from 1, so 0 is not a valid one.
    zeroBlock[0] = 0;
    zeroBlock[16] = 0;
    // Frames 0 to 65535 of 65535 points: far beyond the cap.
    std::vector<unsigned char> huge = CraftC3d(1, 65535, 0, 65535, -1.0f, NoParameters, {{1, 1, 1, 0}});
    // Points and no frame (the last frame before the first), and no point data at all: the file holds not
    // even one frame of its points.
    std::vector<unsigned char> noFrames = CraftC3d(1, 3, 10, 5, -1.0f, NoParameters, {});
    const Case cases[] = {{"data block past the file", pastTheFile},
                          {"points beyond the file", noFrames},
                          {"no points", noPoints},
                          {"header key", badKey},
                          {"block 0", zeroBlock},
                          {"huge counts", huge}};
    for (const Case& c : cases) {
        C3dImport read(c.bytes);
        EXPECT_FALSE(read.read) << c.what;
        // The same code is expected whether the file is refused while getting the options or while
        // reading.
        EXPECT_EQ(read.error, NReader::ErrorFileCorrupted) << c.what;
    }
}

// A file of 65,535 points whose header claims more frames than an import takes: the refusal says why.
TEST(C3dMarkerFile, CountsBeyondTheImportsCapAreRefusedWithTheirReason) {
    // One whole frame of points is present, so the file is not refused for lacking its first
    // frame. The declared 65535 x 3000 = 196,605,000 marker-frames exceed the cap of 134,217,728,
    // and that must be the reason given.
    const std::vector<std::vector<float>> frame(65535, std::vector<float>{1, 2, 3, 0});
    C3dImport read(CraftC3d(1, 65535, 0, 2999, -1.0f, NoParameters, frame));
    EXPECT_FALSE(read.read);
    EXPECT_EQ(read.error, NReader::ErrorFileCorrupted);
    EXPECT_EQ(read.errorText,
              "The header declares 65535 markers over 3000 frames; an import takes at most 134217728 "
              "marker-frames.");
}

TEST(C3dMarkerFile, EveryPrefixOfAWrittenFileReadsAsAnErrorOrAScene) {
    for (int realForm : {1, 0}) {
        MarkerScene source;
        source.Build(
            {"A", "B"}, 3, NTime(), C3dPeriod(30.0), [](int m, int f) { return NZynVector4(m, f, 1, 0); },
            [](int m, int f) { return m == f; });
        C3dExport written = ExportC3d(source, 3, NTime(), 30.0, realForm);
        ASSERT_TRUE(written.ok);
        // A prefix that holds the first frame whole reads the frames it holds; a shorter one is refused.
        const std::size_t dataStart =
            (static_cast<std::size_t>(written.bytes[16] | written.bytes[17] << 8) - 1) * 512;
        // Two markers take 32 bytes per frame in real form and 16 in integer form. With the data
        // at 1024, the first frame ends at 1056 or 1040.
        const std::size_t firstFrameEnd = dataStart + 2 * (realForm == 1 ? 16 : 8);
        // Runs from the empty file to the complete one, both included, so cuts fall inside the
        // header, the parameters and single points.
        for (std::size_t n = 0; n <= written.bytes.size(); ++n) {
            const std::vector<unsigned char> prefix(written.bytes.begin(), written.bytes.begin() + n);
            C3dImport read(prefix);
            EXPECT_TRUE(read.read || read.error == NReader::ErrorFileCorrupted) << n;
            // The outcome must switch exactly at the end of the first frame. A later cut, even in
            // the middle of a point, still reads, since the whole frames before it are enough.
            EXPECT_EQ(read.read, n >= firstFrameEnd) << n;
        }
    }
}
