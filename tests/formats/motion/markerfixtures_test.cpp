// Marker and tracker files as other programs write them (tests/data/markers): each TRC and C3D file read,
// written back by its own writer and read again; the cells, headers, residual words and label parameters
// of those files; and what every marker and tracker writer does with names and values it cannot hold.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "common/doubling.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/markerio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerio.h"
#include "markertesting.h"
#include "scene/node.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"

using namespace zyn;
using zyn::zyntest::MarkerScene;

namespace {

const std::filesystem::path FixtureDataFolder = std::filesystem::path(ZYN_TEST_DATA_DIR) / "markers";

// A folder of the test's own, removed with everything in it.
class FixtureTempFolder {
public:
    FixtureTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zynmarkers.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
        }
    }
    ~FixtureTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    FixtureTempFolder(const FixtureTempFolder&) = delete;
    FixtureTempFolder& operator=(const FixtureTempFolder&) = delete;
    std::string Path(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

enum class FixtureFormat { Trc, C3d, Aoa, Mcd, Vpm, Mov, Brd };

const char* FixtureExtension(FixtureFormat format) {
    static constexpr const char* Extensions[] = {".trc", ".c3d", ".aoa", ".mcd", ".vpm", ".mov", ".brd"};
    return Extensions[static_cast<int>(format)];
}

std::unique_ptr<NWriter> MakeFixtureWriter(FixtureFormat format, NZynObjectManager* manager) {
    switch (format) {
    case FixtureFormat::Trc:
        return std::make_unique<NWriterTrc>(manager);
    case FixtureFormat::C3d:
        return std::make_unique<NWriterC3d>(manager);
    case FixtureFormat::Aoa:
    case FixtureFormat::Mcd:
        return std::make_unique<NWriterAoa>(manager, format == FixtureFormat::Mcd);
    case FixtureFormat::Vpm:
        return std::make_unique<NWriterVpm>(manager);
    case FixtureFormat::Mov:
        return std::make_unique<NWriterMov>(manager);
    case FixtureFormat::Brd:
        break;
    }
    return std::make_unique<NWriterBrd>(manager);
}

std::unique_ptr<NReader> MakeFixtureReader(FixtureFormat format, NZynObjectManager* manager) {
    switch (format) {
    case FixtureFormat::Trc:
        return std::make_unique<NReaderTrc>(manager);
    case FixtureFormat::C3d:
        return std::make_unique<NReaderC3d>(manager);
    case FixtureFormat::Aoa:
    case FixtureFormat::Mcd:
        return std::make_unique<NReaderAoa>(manager, format == FixtureFormat::Mcd);
    case FixtureFormat::Vpm:
        return std::make_unique<NReaderVpm>(manager);
    case FixtureFormat::Mov:
        return std::make_unique<NReaderMov>(manager);
    case FixtureFormat::Brd:
        break;
    }
    return std::make_unique<NReaderBrd>(manager);
}

// One marker as read: its name without the kind's prefix and, frame by frame, x, y, z and occlusion.
struct FixtureMarker {
    std::string name;
    std::vector<NZynVector4> keys;
};

// A file read into a scene of its own, with what the reader said and the markers it made.
struct FixtureRead {
    FixtureRead(FixtureFormat format, const std::string& path,
                const std::function<void(NStreamOptionsMotion&)>& adjust = {}) {
        StartIoLayer();
        scene = manager.CreateScene();
        reader = MakeFixtureReader(format, &manager);
        if (!reader->OpenInput(path.c_str())) {
            return;
        }
        options = static_cast<NStreamOptionsMotion*>(reader->GetReadOptions(true));
        if (options == nullptr) {
            return;
        }
        if (adjust) {
            adjust(*options);
        }
        ok = reader->Read(scene, options);
        NString text;
        reader->GetStatusText(text);
        status = text.Buffer();
        errorText = reader->GetLastErrorString();
        if (!ok) {
            return;
        }
        NZynNode* root = scene->GetRootNode();
        for (int r = 0; r < root->GetChildCount(); ++r) {
            NZynNode* holder = root->GetChild(r);
            for (int i = 0; i < holder->GetChildCount(); ++i) {
                NZynNode* node = holder->GetChild(i);
                FixtureMarker marker;
                marker.name = node->GetNameWithoutPrefix().Buffer();
                NZynTakeNode* take = node->GetCurrentTakeNode();
                NFCurve* curves[4] = {take->GetTranslationX(), take->GetTranslationY(),
                                      take->GetTranslationZ(), take->GetOcclusion()};
                for (int f = 0; f < options->GetFrameCount(); ++f) {
                    const NTime t = options->GetStartTime() + options->GetFramePeriod() * f;
                    NZynVector4 key;
                    for (int c = 0; c < 4; ++c) {
                        key[c] = curves[c] != nullptr ? curves[c]->Evaluate(t) : 0.0;
                    }
                    marker.keys.push_back(key);
                }
                markers.push_back(marker);
            }
        }
    }
    ~FixtureRead() {
        if (options != nullptr) {
            options->Destroy();
        }
    }
    const FixtureMarker* Find(const std::string& name) const {
        for (const FixtureMarker& marker : markers) {
            if (marker.name == name) {
                return &marker;
            }
        }
        return nullptr;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::unique_ptr<NReader> reader;
    NStreamOptionsMotion* options = nullptr;
    bool ok = false;
    std::string status;
    std::string errorText;
    std::vector<FixtureMarker> markers;
};

// A scene written with the writer's presets and the given frames; the result and the writer's words.
struct FixtureWrite {
    FixtureWrite(FixtureFormat format, NZynObjectManager& manager, NZynScene* scene, const std::string& path,
                 int frames, NTime start, double rate) {
        std::unique_ptr<NWriter> writer = MakeFixtureWriter(format, &manager);
        if (!writer->Open(path.c_str())) {
            return;
        }
        auto* options = static_cast<NStreamOptionsMotion*>(writer->CreateStreamOptions());
        options->SetFrameRate(0, rate);
        options->SetFrameCount(frames);
        options->SetStartTime(start);
        ok = writer->Write(scene, options);
        error = writer->GetLastErrorID();
        NString text;
        writer->GetStatusText(text);
        status = text.Buffer();
        ok = writer->Close() && ok;
        options->Destroy();
    }
    bool ok = false;
    int error = -1;
    std::string status;
};

// Values equal within an absolute and a relative tolerance.
bool NearWithin(double a, double b, double absolute, double relative) {
    return std::fabs(a - b) <= absolute + relative * std::max(std::fabs(a), std::fabs(b));
}

std::vector<std::filesystem::path> ListMarkerFixtures() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZYN_TEST_DATA_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".trc" || extension == ".c3d")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void FixtureRenameDuplicates(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::RenameDuplicateNames, 1);
}

} // namespace

TEST(MarkerFixtures, EveryTrcAndC3dFileComesBackFromItsOwnWriter) {
    // Read, written back to the same format, read again: names, frame counts, rates, start times and every
    // key the same. TRC keeps five decimals of millimetres (1e-6 cm); C3D keeps millimetres as single
    // precision reals; both readers key single precision values.
    FixtureTempFolder temp;
    const std::vector<std::filesystem::path> fixtures = ListMarkerFixtures();
    ASSERT_GE(fixtures.size(), 9u);
    for (const std::filesystem::path& fixture : fixtures) {
        SCOPED_TRACE(fixture.filename().string());
        const FixtureFormat format = fixture.extension() == ".trc" ? FixtureFormat::Trc : FixtureFormat::C3d;
        FixtureRead first(format, fixture.string(), FixtureRenameDuplicates);
        ASSERT_TRUE(first.ok) << first.errorText;
        ASSERT_FALSE(first.markers.empty());
        const std::string path = temp.Path("again" + fixture.filename().string());
        FixtureWrite written(format, first.manager, first.scene, path, first.options->GetFrameCount(),
                             first.options->GetStartTime(), first.options->GetFrameRate());
        ASSERT_TRUE(written.ok) << written.status;
        FixtureRead second(format, path);
        ASSERT_TRUE(second.ok) << second.errorText;
        EXPECT_EQ(second.options->GetFrameCount(), first.options->GetFrameCount());
        EXPECT_NEAR(second.options->GetFrameRate(), first.options->GetFrameRate(), 1e-4);
        EXPECT_EQ(second.options->GetStartTime(), first.options->GetStartTime());
        ASSERT_EQ(second.markers.size(), first.markers.size());
        const double relative = format == FixtureFormat::Trc ? 1e-7 : 3e-7;
        for (std::size_t m = 0; m < first.markers.size(); ++m) {
            const FixtureMarker& a = first.markers[m];
            const FixtureMarker& b = second.markers[m];
            EXPECT_EQ(b.name, a.name);
            ASSERT_EQ(b.keys.size(), a.keys.size());
            for (std::size_t f = 0; f < a.keys.size(); ++f) {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_TRUE(NearWithin(b.keys[f][c], a.keys[f][c], 1e-6, relative))
                        << a.name << " frame " << f << " component " << c << ": " << a.keys[f][c] << " then "
                        << b.keys[f][c];
                }
            }
        }
    }
}

TEST(MarkerFixtures, TrcNanCellHidesOnlyThatMarkerInThatFrame) {
    // The fixture's cells as written, and the same file with the cells in the other forms programs write: a
    // sign before the word changes nothing.
    FixtureTempFolder temp;
    const std::string fixture = (FixtureDataFolder / "nan.trc").string();
    std::ifstream in(fixture, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const char* cell : {"NaN", "nan", "-nan", "+NaN", "-NaN", "+nan"}) {
        SCOPED_TRACE(cell);
        std::string path = fixture;
        if (std::string(cell) != "NaN") {
            std::string changed = text;
            for (std::size_t at = changed.find("\tNaN"); at != std::string::npos;
                 at = changed.find("\tNaN", at)) {
                changed.replace(at + 1, 3, cell);
                at += 1 + std::string(cell).size();
            }
            ASSERT_NE(changed, text);
            path = temp.Path("nan.trc");
            std::ofstream(path, std::ios::binary) << changed;
        }
        FixtureRead read(FixtureFormat::Trc, path);
        ASSERT_TRUE(read.ok) << read.errorText;
        const FixtureMarker* a = read.Find("A");
        const FixtureMarker* b = read.Find("B");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->keys.size(), 2u);
        EXPECT_EQ(a->keys[0][3], 0.0);
        EXPECT_EQ(a->keys[1][3], 1.0);
        for (int f = 0; f < 2; ++f) {
            // Millimetres in the file, centimetres in the scene.
            EXPECT_NEAR(b->keys[f][0], 0.4, 1e-6) << f;
            EXPECT_NEAR(b->keys[f][1], 0.5, 1e-6) << f;
            EXPECT_NEAR(b->keys[f][2], 0.6, 1e-6) << f;
            EXPECT_EQ(b->keys[f][3], 0.0) << f;
        }
    }
}

TEST(MarkerFixtures, TrcHeaderWithPaddedValuesIsRead) {
    FixtureRead read(FixtureFormat::Trc, (FixtureDataFolder / "padded.trc").string());
    ASSERT_TRUE(read.ok) << read.errorText;
    EXPECT_EQ(read.options->GetFrameCount(), 4);
    EXPECT_DOUBLE_EQ(read.options->GetFrameRate(), 100.0);
    ASSERT_EQ(read.markers.size(), 3u);
    const FixtureMarker* rasi = read.Find("RASI");
    ASSERT_NE(rasi, nullptr);
    EXPECT_EQ(rasi->keys[1][3], 1.0);
    EXPECT_NEAR(rasi->keys[3][0], -11.725, 1e-5);
    EXPECT_NEAR(read.Find("SACR")->keys[2][2], 93.2, 1e-5);
}

TEST(MarkerFixtures, FilesShorterThanTheirHeaderKeepTheFramesTheyHold) {
    struct Case {
        const char* file;
        FixtureFormat format;
        int promised;
        int held;
    };
    const Case cases[] = {{"short.trc", FixtureFormat::Trc, 6, 3}, {"short.c3d", FixtureFormat::C3d, 6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (FixtureDataFolder / c.file).string();
        FixtureRead all(c.format, path);
        ASSERT_TRUE(all.ok) << all.errorText;
        EXPECT_EQ(all.options->GetFrameCount(), c.held);
        ASSERT_FALSE(all.markers.empty());
        EXPECT_EQ(all.markers[0].keys.size(), static_cast<std::size_t>(c.held));
        // The text whole, so that a changed word is caught.
        EXPECT_EQ(all.status,
                  "The file holds " + std::to_string(c.held) + " of the " + std::to_string(c.promised) +
                      " frames asked for: " + std::to_string(c.promised - c.held) + " frames are missing.\n");
        // Asking for no more frames than the file holds reads them without a word.
        FixtureRead held(c.format, path, [&](NStreamOptionsMotion& o) { o.SetFrameCount(c.held); });
        ASSERT_TRUE(held.ok) << held.errorText;
        EXPECT_EQ(held.status, "");
        EXPECT_EQ(held.options->GetFrameCount(), c.held);
    }
}

TEST(MarkerFixtures, TrcWriterRefusesASceneWithoutMarkers) {
    FixtureTempFolder temp;
    MarkerScene source;
    source.Build(
        {"A"}, 2, NTime(), NTime(NTime::TicksPerSecond / 30),
        [](int, int) { return NZynVector4(1, 2, 3, 0); }, [](int, int) { return false; });
    source.markers[0]->SetMark(false, false);
    FixtureWrite written(FixtureFormat::Trc, source.manager, source.scene, temp.Path("none.trc"), 2, NTime(),
                         30.0);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.error, NWriter::ErrorUnidentified);
    EXPECT_NE(written.status.find("TRC files need at least one marker"), std::string::npos) << written.status;
}

TEST(MarkerFixtures, C3dResidualWordSignDecidesValidity) {
    // A point is invalid only when its residual word (the fourth value in real files) is negative; camera
    // bits and a residual in the word leave it valid, in either byte order.
    struct Case {
        const char* file;
        const char* marker;
        int frame;
        bool occluded;
    };
    const Case cases[] = {
        {"mips-integer.c3d", "LFHD", 0, false}, {"mips-integer.c3d", "RFHD", 0, false},
        {"mips-integer.c3d", "RFHD", 1, true},  {"mips-integer.c3d", "RFHD", 2, false},
        {"dec-integer.c3d", "C7", 1, false},    {"dec-integer.c3d", "T10", 0, false},
        {"dec-integer.c3d", "T10", 1, true},    {"intel-real.c3d", "RASI", 1, false},
        {"intel-real.c3d", "RASI", 2, true},    {"intel-real.c3d", "SACR", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.marker + " " + std::to_string(c.frame));
        FixtureRead read(FixtureFormat::C3d, (FixtureDataFolder / c.file).string(),
                         [](NStreamOptionsMotion& o) {
                             o.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 0);
                         });
        ASSERT_TRUE(read.ok) << read.errorText;
        const FixtureMarker* marker = read.Find(c.marker);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->keys[static_cast<std::size_t>(c.frame)][3], c.occluded ? 1.0 : 0.0);
    }
    // The valid big-endian point is where the file puts it: file (X, Y, Z) x scale 0.5 in millimetres is
    // scene (-X, Z, Y) in centimetres.
    FixtureRead mips(FixtureFormat::C3d, (FixtureDataFolder / "mips-integer.c3d").string());
    ASSERT_TRUE(mips.ok);
    const NZynVector4& lfhd = mips.Find("LFHD")->keys[2];
    EXPECT_NEAR(lfhd[0], -102 * 0.05, 1e-6);
    EXPECT_NEAR(lfhd[1], 300 * 0.05, 1e-6);
    EXPECT_NEAR(lfhd[2], -50 * 0.05, 1e-6);
}

TEST(MarkerFixtures, C3dDuplicateLabelsReachTheFrontEndWithTheOptionThatReadsThem) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter importer(&manager);
    ASSERT_TRUE(importer.Initialize((FixtureDataFolder / "duplicates.c3d").string().c_str()));
    importer.SetFileFormat(8);
    NStreamOptions* options = importer.GetImportOptions(true);
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(importer.Import(scene, options));
    const std::string text = importer.GetLastErrorString();
    EXPECT_NE(text.find("Duplicate names found in duplicates.c3d:"), std::string::npos) << text;
    EXPECT_NE(text.find("RTHI"), std::string::npos) << text;
    EXPECT_NE(text.find("RenameDuplicateNames"), std::string::npos) << text;
    static_cast<NStreamOptionsMotion*>(options)->SetOption(NStreamOptionsMotion::RenameDuplicateNames, 1);
    EXPECT_TRUE(importer.Import(scene, options)) << importer.GetLastErrorString();
    options->Destroy();
}

TEST(MarkerFixtures, C3dLabelsPastTheFirst255AreWrittenAndReadBack) {
    FixtureTempFolder temp;
    MarkerScene source;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("M" + std::to_string(i));
    }
    source.Build(
        names, 2, NTime(), NTime(NTime::TicksPerSecond / 30),
        [](int m, int f) { return NZynVector4(m, f, 1, 0); }, [](int, int) { return false; });
    const std::string path = temp.Path("many.c3d");
    FixtureWrite written(FixtureFormat::C3d, source.manager, source.scene, path, 2, NTime(), 30.0);
    ASSERT_TRUE(written.ok) << written.status;
    FixtureRead read(FixtureFormat::C3d, path);
    ASSERT_TRUE(read.ok) << read.errorText;
    ASSERT_EQ(read.markers.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(read.markers[static_cast<std::size_t>(i)].name, names[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(read.markers[static_cast<std::size_t>(i)].keys[1][0], i, 1e-4);
    }
}

TEST(MarkerFixtures, EdgeNamesAreKeptOrRefusedByEveryWriter) {
    // Each name comes back as it was, or the write is refused naming the node. TRC gives a blank back as
    // "_" (its readers' rule); AOA, MCD, MOV and BRD files hold no names (their markers come back numbered).
    enum Outcome { Kept, Refused, Underscored, NotHeld };
    struct Case {
        std::string name;
        Outcome trc, c3d, vpm;
    };
    const std::string longName(300, 'n');
    const Case cases[] = {
        {"Left Knee", Underscored, Kept, Refused},
        {"Tab\tName", Refused, Refused, Refused},
        {"Comma,Name", Kept, Kept, Kept},
        {"Quote\"Name", Kept, Kept, Kept},
        {longName, Kept, Refused, Kept},
        {"Kn\xC3\xA4"
         "e\xE2\x82\xAC",
         Kept, Kept, Kept},
        {"A::B", Kept, Refused, Kept},
    };
    const FixtureFormat formats[] = {FixtureFormat::Trc, FixtureFormat::C3d, FixtureFormat::Aoa,
                                     FixtureFormat::Mcd, FixtureFormat::Vpm, FixtureFormat::Mov,
                                     FixtureFormat::Brd};
    FixtureTempFolder temp;
    for (const Case& c : cases) {
        for (FixtureFormat format : formats) {
            SCOPED_TRACE(c.name + FixtureExtension(format));
            const Outcome outcome = format == FixtureFormat::Trc   ? c.trc
                                    : format == FixtureFormat::C3d ? c.c3d
                                    : format == FixtureFormat::Vpm ? c.vpm
                                                                   : NotHeld;
            MarkerScene source;
            source.Build(
                {"Model::" + c.name, "Other"}, 2, NTime(), NTime(NTime::TicksPerSecond / 30),
                [](int m, int f) { return NZynVector4(1.0 + m, 2.0 + f, 3.0, 0); },
                [](int, int) { return false; });
            ASSERT_EQ(std::string(source.markers[0]->GetNameWithoutPrefix().Buffer()), c.name);
            const std::string path = temp.Path(std::string("names") + FixtureExtension(format));
            FixtureWrite written(format, source.manager, source.scene, path, 2, NTime(), 30.0);
            if (outcome == Refused) {
                EXPECT_FALSE(written.ok);
                EXPECT_EQ(written.error, NWriter::ErrorNameNotWritable);
                EXPECT_NE(written.status.find(c.name.substr(0, 4)), std::string::npos) << written.status;
                continue;
            }
            ASSERT_TRUE(written.ok) << written.status;
            FixtureRead read(format, path);
            ASSERT_TRUE(read.ok) << read.errorText;
            ASSERT_EQ(read.markers.size(), 2u);
            std::string expected = c.name;
            if (outcome == Underscored) {
                std::replace(expected.begin(), expected.end(), ' ', '_');
            }
            if (outcome == NotHeld) {
                EXPECT_NE(read.markers[0].name, c.name);
            } else {
                EXPECT_EQ(read.markers[0].name, expected);
                EXPECT_EQ(read.markers[1].name, "Other");
            }
        }
    }
}

TEST(MarkerFixtures, EdgeValuesAreKeptOrRefusedByEveryWriter) {
    // A coordinate comes back within the precision the format prints or stores (stated per format), or the
    // write is refused naming the node and channel; TRC and C3D write a value that is not finite as their
    // own gap (the marker occluded in that frame), and say so.
    struct Precision {
        FixtureFormat format;
        double relative;
        double absolute;
        bool gap;
    };
    // TRC: five decimals of millimetres. C3D: single precision millimetres. AOA, MCD, MOV, BRD: "%g", six
    // significant digits. VPM: "%g" of inches, six significant digits.
    const Precision formats[] = {
        {FixtureFormat::Trc, 1e-7, 5e-7, true}, {FixtureFormat::C3d, 1.2e-7, 1e-38, true},
        {FixtureFormat::Aoa, 5e-6, 0, false},   {FixtureFormat::Mcd, 5e-6, 0, false},
        {FixtureFormat::Vpm, 6e-6, 0, false},   {FixtureFormat::Mov, 5e-6, 0, false},
        {FixtureFormat::Brd, 5e-6, 0, false},
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {1e308, -0.0, 5e-324, 1e-40, 0.1, nan, infinity, -infinity, 1e30};
    FixtureTempFolder temp;
    for (double value : values) {
        for (const Precision& p : formats) {
            SCOPED_TRACE(::testing::Message() << value << FixtureExtension(p.format));
            MarkerScene source;
            source.Build(
                {"Other"}, 2, NTime(), NTime(NTime::TicksPerSecond / 30),
                [](int, int f) { return NZynVector4(2.0, 2.0, 3.0 + f, 0); }, [](int, int) { return false; });
            // The edge value is the default translation of a marker in the default take: no single precision
            // key narrows it first.
            NZynNode* edge = source.AddMarker(source.holder, "Edge");
            edge->SetCurrentTakeNode(0);
            edge->SetDefaultT(NZynVector4(value, 2.0, 3.0, 0.0));
            const std::string path = temp.Path(std::string("values") + FixtureExtension(p.format));
            FixtureWrite written(p.format, source.manager, source.scene, path, 2, NTime(), 30.0);
            const bool finite = std::isfinite(value);
            // The marker exporter's matrix product takes a translation of 1e308 past the double range: the
            // formats with a gap write it as one.
            if (p.gap && (!finite || (std::fabs(value) > 1e300 && written.ok))) {
                ASSERT_TRUE(written.ok) << written.status;
                EXPECT_NE(written.status.find("written as gaps"), std::string::npos) << written.status;
                FixtureRead read(p.format, path, [](NStreamOptionsMotion& o) {
                    o.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 0);
                });
                ASSERT_TRUE(read.ok) << read.errorText;
                EXPECT_EQ(read.markers[1].keys[0][3], 1.0);
                EXPECT_EQ(read.markers[0].keys[0][3], 0.0);
                continue;
            }
            if (!finite || std::fabs(value) > FLT_MAX) {
                EXPECT_FALSE(written.ok);
                EXPECT_EQ(written.error, NWriter::ErrorValueNotWritable);
                EXPECT_NE(written.status.find("\"Edge\""), std::string::npos) << written.status;
                EXPECT_NE(written.status.find("Translation X"), std::string::npos) << written.status;
                continue;
            }
            ASSERT_TRUE(written.ok) << written.status;
            FixtureRead read(p.format, path);
            ASSERT_TRUE(read.ok) << read.errorText;
            ASSERT_EQ(read.markers.size(), 2u);
            // The readers key single precision values: a value below its range comes back as 0.
            const double stored = static_cast<double>(static_cast<float>(value));
            EXPECT_TRUE(NearWithin(read.markers[1].keys[0][0], stored, p.absolute + 1e-45, p.relative))
                << read.markers[1].keys[0][0];
        }
    }
}

TEST(MarkerFixtures, ImportCostGrowsLinearlyWithTheFrames) {
    // Twice the frames of a TRC file cost at most OutOfCacheLinearRatioLimit times the thread's CPU time of
    // the read.
    auto trcText = [](int frames) {
        std::string text =
            "PathFileType\t4\t(X/Y/Z)\tgrow.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\t"
            "OrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n100\t100\t" +
            std::to_string(frames) + "\t2\tmm\t100\t1\t" + std::to_string(frames) +
            "\nFrame#\tTime\tA\t\t\tB\t\t\t\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n\n";
        for (int f = 1; f <= frames; ++f) {
            const std::string v = std::to_string(f % 97);
            text += std::to_string(f) + "\t0.0\t" + v + "\t2\t3\t4\t" + v + "\t6\n";
        }
        return text;
    };
    StartIoLayer();
    InputsBySize<std::string> texts(trcText);
    auto cost = [&](int frames) {
        const std::string& text = texts(frames);
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NReaderTrc reader(&manager);
        EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), "grow.trc"));
        NStreamOptions* options = reader.GetReadOptions(true);
        // The allocator's free memory given back first, so that every read faults in the pages it uses: what
        // the allocator kept from an earlier read would spare the read at one size its page faults and not
        // the other, depending on the sizes read before.
        zyn::zyntest::GiveBackFreedMemory();
        const double begin = ThreadCpuSeconds();
        EXPECT_TRUE(reader.Read(scene, options));
        const double spent = ThreadCpuSeconds() - begin;
        options->Destroy();
        return spent;
    };
    // From 160,000 frames on the keys are past the caches, and with every read paying for its pages a linear
    // read measured 1.9 to 2.1 on a machine loaded three times over; a read that copies its frames' index on
    // every frame measures above 4.
    EXPECT_LE(GrowthRatio("TRC import", cost, 160000, 640000, OutOfCacheLinearRatioLimit),
              OutOfCacheLinearRatioLimit);
}
