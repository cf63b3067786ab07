// Tests of the LWO2 writer (IffWriter and the chunk kinds) and its twin reader: literal bytes, round trips,
// buffering, write failures and hostile input.
#include "plugin/iffwriter.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwochunks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder of its own. writeForm sends one form through the real writer
// and gives back the file's bytes; body cuts off the form header, so that expected texts begin
// with the first chunk.
class Lwo2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's final name over the six X in place, so it needs a modifiable
        // string.
        std::string pattern = (fs::temp_directory_path() / "zyn_lwo2_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string path(const char* name) { return (folder / name).string(); }
    static std::string bytesOf(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes a form through fill and answers the file's bytes.
    std::string writeForm(const std::function<void(IffWriter&)>& fill,
                          size_t capacity = IffWriter::DefaultCapacity) {
        std::string file = path("out.lwo");
        IffWriter writer(capacity);
        EXPECT_TRUE(writer.Open(NString(file.c_str()), IffWriter::ModeForm, lwo2::LWO2));
        fill(writer);
        // Closing comes before reading, as bytes may still be in the writer's buffer until then.
        EXPECT_TRUE(writer.Close()) << writer.GetError();
        return bytesOf(file);
    }
    // The content bytes after the 12-byte form header.
    std::string body(const std::function<void(IffWriter&)>& fill) { return writeForm(fill).substr(12); }

    fs::path folder;
};

// Lets zero bytes and bytes above 127 into the expected texts; in a plain C string the first zero
// would end the text.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += char(v);
    }
    return out;
}

TEST_F(Lwo2Test, EmptyFormIsTwelveBytes) {
    // The size 4 covers the type LWO2 and leaves out the 8 bytes of FORM and the size itself.
    EXPECT_EQ(writeForm([](IffWriter&) {}), std::string("FORM") + bytes({0, 0, 0, 4}) + "LWO2");
}

TEST_F(Lwo2Test, LiteralBytesOfThePrimitivesAndSmallChunks) {
    // A LAYR with number 0, empty name and no parent: 18 bytes of content.
    EXPECT_EQ(body([](IffWriter& w) {
                  // The 18 bytes are the number 2, flags 2, pivot 12 and the empty name 2; a
                  // parent would follow only if there were one. The returned 26 adds the 8 bytes
                  // of tag and size.
                  LwoLayer layer;
                  EXPECT_EQ(w.WriteChunk(layer), 26);
              }),
              std::string("LAYR") + bytes({0, 0, 0, 18}) + std::string(18, '\0'));
    EXPECT_EQ(body([](IffWriter& w) {
                  // An index below 0xFF00 takes two bytes. From 0xFF00 on it takes four, a byte
                  // 0xFF and then the index in three: 0x123456 becomes FF 12 34 56. No short index
                  // starts with 0xFF, so a reader can tell the two apart.
                  EXPECT_EQ(w.WriteVX(0xFF00), 4);
                  EXPECT_EQ(w.WriteVX(0xFEFF), 2);
                  EXPECT_EQ(w.WriteVX(0x123456), 4);
              }),
              bytes({0xFF, 0x00, 0xFF, 0x00, 0xFE, 0xFF, 0xFF, 0x12, 0x34, 0x56}));
    EXPECT_EQ(body([](IffWriter& w) {
                  // A text ends in a zero and is padded to an even length: abc has 3 + 1 bytes, ab
                  // has 2 + 1 + 1. Null is written like the empty text, as two zeros.
                  EXPECT_EQ(w.WriteS0("abc"), 4);
                  EXPECT_EQ(w.WriteS0("ab"), 4);
                  EXPECT_EQ(w.WriteS0(nullptr), 2);
                  EXPECT_EQ(w.WriteS0(""), 2);
              }),
              std::string("abc") + bytes({0}) + "ab" + bytes({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(body([](IffWriter& w) {
                  w.WriteF4(1.0f);
                  w.WriteU2(0x1234);
                  w.WriteU1(7);
              }),
              bytes({0x3F, 0x80, 0, 0, 0x12, 0x34, 7}));
    // SMAN's default bits and SIDE 3.
    EXPECT_EQ(body([](IffWriter& w) {
                  // A sub-chunk's size has two bytes where a chunk's has four.
                  LwoSmoothing sman;
                  LwoSides side;
                  w.WriteSubChunk(sman);
                  w.WriteSubChunk(side);
              }),
              std::string("SMAN") + bytes({0, 4, 0x3F, 0xC8, 0xBA, 0x11}) + "SIDE" + bytes({0, 2, 0, 3}));
    // CLIP stays -1 until set.
    EXPECT_EQ(body([](IffWriter& w) {
                  // The 26 bytes are the index 4, STIL with its size 6 and the path 16. The path
                  // goes out in host form, with 15 characters and a zero.
                  LwoClip clip;
                  clip.still.path = "C:\\Maps\\wood.tif";
                  w.WriteChunk(clip);
              }),
              std::string("CLIP") + bytes({0, 0, 0, 26, 0xFF, 0xFF, 0xFF, 0xFF}) + "STIL" + bytes({0, 16}) +
                  "C:Maps/wood.tif" + bytes({0}));
}

TEST_F(Lwo2Test, SurfaceBlockHoldsItsImageMapHeaderOnceBeforeItsFields) {
    // The sizes nest. IMAP holds an empty text 2, CHAN 10 and ENAB 8, which is 20. BLOK holds IMAP
    // 26, PROJ 8, IMAG 8, VMAP 10 and WRAP 10, which is 62. SURF holds the name 6, an empty text 2
    // and BLOK 68, which is 76.
    std::string written = body([](IffWriter& w) {
        LwoSurface surface;
        surface.name = "Skin";
        auto block = std::make_unique<LwoBlock>();
        auto channel = std::make_unique<LwoChannel>();
        channel->channel = lwo2::COLR;
        // Sub-chunks of the header end up inside IMAP; those added to the block itself follow it.
        // Fields are set before the move, which leaves the local pointer null.
        block->header.subChunks.Add(std::move(channel));
        block->header.subChunks.Add(std::make_unique<LwoEnable>());
        block->subChunks.Add(std::make_unique<LwoProjection>());
        auto image = std::make_unique<LwoImageIndex>();
        image->index = 1;
        block->subChunks.Add(std::move(image));
        auto uv = std::make_unique<LwoBlockVertexMap>();
        uv->name = "UV";
        block->subChunks.Add(std::move(uv));
        block->subChunks.Add(std::make_unique<LwoWrap>());
        surface.subChunks.Add(std::move(block));
        w.WriteChunk(surface);
    });
    std::string expected = std::string("SURF") + bytes({0, 0, 0, 76}) + "Skin" + bytes({0, 0}) +
                           bytes({0, 0}) + "BLOK" + bytes({0, 62}) + "IMAP" + bytes({0, 20}) + bytes({0, 0}) +
                           "CHAN" + bytes({0, 4}) + "COLR" + "ENAB" + bytes({0, 2, 0, 1}) + "PROJ" +
                           bytes({0, 2, 0, 5}) + "IMAG" + bytes({0, 2, 0, 1}) + "VMAP" + bytes({0, 4}) +
                           "UV" + bytes({0, 0}) + "WRAP" + bytes({0, 4, 0, 0, 0, 0});
    EXPECT_EQ(written, expected);
}

TEST_F(Lwo2Test, HostPathForm) {
    // A drive path loses the separator after the colon and gets slashes; the drive letter becomes
    // a capital.
    EXPECT_STREQ(MakeHostPath("C:\\Maps\\wood.tif"), "C:Maps/wood.tif");
    EXPECT_STREQ(MakeHostPath("c:\\Maps\\wood.tif"), "C:Maps/wood.tif");
    EXPECT_STREQ(MakeHostPath("/data/maps/wood.tif"), "/data/maps/wood.tif");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(MakeHostPath("maps/wood.tif")), std::string(cwd) + "/maps/wood.tif");
    std::string longPath = "/" + std::string(600, 'a') + ".tif";
    // The path has 605 characters, of which 511 come back.
    EXPECT_EQ(MakeHostPath(NString(longPath.c_str())).GetLen(), 511);
}

// Writes an object with two layers, every map kind and a textured surface, as the object-file builder does.
void writeObject(IffWriter& w) {
    // The polygon tags refer to these texts by position, 0 for Body and 1 for Glass, and the two
    // surfaces at the end carry the same names.
    LwoTagList tags;
    tags.Add("Body");
    tags.Add("Glass");
    w.WriteChunk(tags);
    // Points, polygons and maps belong to the layer chunk written last before them, so the order
    // of the calls is part of the object's meaning.
    LwoLayer layer;
    layer.number = 0;
    layer.name = "Body";
    layer.pivot[1] = 0.5f;
    w.WriteChunk(layer);
    LwoPointList points;
    for (int i = 0; i < 5; ++i) {
        // Point 4 becomes (4, 2, -4), which the reading test looks up as values 12 to 14.
        points.Add(i, i * 0.5, -i);
    }
    w.WriteChunk(points);
    LwoBoundingBox box;
    box.maximum[0] = 4;
    w.WriteChunk(box);
    LwoPolygonList polygons;
    const uint32_t quad[] = {0, 1, 2, 3};
    const uint32_t tri[] = {1, 4, 2};
    polygons.AddPolygon(quad, 4);
    polygons.AddPolygon(tri, 3);
    w.WriteChunk(polygons);
    LwoPolygonTagList ptag;
    ptag.Add(0, 0);
    ptag.Add(1, 1);
    w.WriteChunk(ptag);
    LwoVertexMap uv;
    uv.type = lwo2::TXUV;
    uv.dimension = 2;
    uv.name = "UV";
    const float a[2] = {0.25f, 0.75f};
    uv.Add(1, a);
    uv.Add(4, a);
    w.WriteChunk(uv);
    // The argument true makes this a per-polygon map: in polygon 1, point 1 gets (0.9, 0.1)
    // instead of the (0.25, 0.75) that the map above gives it.
    LwoVertexMap vmad(true);
    vmad.type = lwo2::TXUV;
    vmad.dimension = 2;
    vmad.name = "UV";
    const float b[2] = {0.9f, 0.1f};
    vmad.Add(1, 1, b);
    w.WriteChunk(vmad);
    LwoVertexMap morph;
    morph.type = lwo2::MORF;
    morph.dimension = 3;
    morph.name = "Smile";
    const float offset[3] = {0.1f, 0, 0};
    morph.Add(2, offset);
    w.WriteChunk(morph);
    LwoVertexMap weight;
    weight.type = lwo2::WGHT;
    weight.dimension = 1;
    weight.name = "Arm";
    const float half = 0.5f;
    weight.Add(3, &half);
    w.WriteChunk(weight);

    // A new layer starts its own points, so the indices begin at 0 again; parent 0 is the number
    // of the layer Body.
    LwoLayer second;
    second.number = 1;
    second.name = "Wheel";
    second.parent = 0;
    w.WriteChunk(second);
    LwoPointList wheelPoints;
    wheelPoints.Add(1, 2, 3);
    wheelPoints.Add(4, 5, 6);
    w.WriteChunk(wheelPoints);
    LwoPolygonList line;
    const uint32_t pair[] = {0, 1};
    line.AddPolygon(pair, 2);
    // The type belongs to the whole chunk, so it can be set after the polygon is added, as long as
    // that is before WriteChunk.
    line.type = Lwo2Tag("CURV");
    w.WriteChunk(line);

    LwoClip clip;
    // The image in the surface below names the clip by this number; the reader refuses an image
    // other than 0 that names no clip.
    clip.index = 1;
    clip.still.path = "/maps/skin.tif";
    w.WriteChunk(clip);
    LwoSurface surface;
    surface.name = "Body";
    auto color = std::make_unique<LwoColor>();
    color->color[0] = 0.5f;
    surface.subChunks.Add(std::move(color));
    // The reader hands these back in the same order in values. The numbers are multiples of 0.125
    // and so exact in binary, which allows a comparison for equality.
    const uint32_t scalarTags[] = {lwo2::LUMI, lwo2::DIFF, lwo2::SPEC, lwo2::REFL, lwo2::TRAN, lwo2::GLOS};
    for (int i = 0; i < 6; ++i) {
        auto scalar = std::make_unique<LwoScalar>(scalarTags[i]);
        scalar->value = 0.125f * float(i + 1);
        surface.subChunks.Add(std::move(scalar));
    }
    surface.subChunks.Add(std::make_unique<LwoSmoothing>());
    surface.subChunks.Add(std::make_unique<LwoSides>());
    auto block = std::make_unique<LwoBlock>();
    auto channel = std::make_unique<LwoChannel>();
    channel->channel = lwo2::COLR;
    block->header.subChunks.Add(std::move(channel));
    block->header.subChunks.Add(std::make_unique<LwoEnable>());
    block->subChunks.Add(std::make_unique<LwoProjection>());
    auto image = std::make_unique<LwoImageIndex>();
    image->index = 1;
    block->subChunks.Add(std::move(image));
    auto blockMap = std::make_unique<LwoBlockVertexMap>();
    blockMap->name = "UV";
    block->subChunks.Add(std::move(blockMap));
    auto wrap = std::make_unique<LwoWrap>();
    wrap->width = 1;
    wrap->height = 2;
    block->subChunks.Add(std::move(wrap));
    surface.subChunks.Add(std::move(block));
    w.WriteChunk(surface);
    LwoSurface glass;
    glass.name = "Glass";
    w.WriteChunk(glass);
}

TEST_F(Lwo2Test, TwoLayerObjectReadsBackFieldByField) {
    std::string file = path("car.lwo");
    IffWriter writer;
    ASSERT_TRUE(writer.Open(NString(file.c_str()), IffWriter::ModeForm, lwo2::LWO2));
    writeObject(writer);
    ASSERT_TRUE(writer.Close());
    Lwo2Reader reader;
    Lwo2Object object;
    ASSERT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
    ASSERT_EQ(object.layers.size(), 2u);
    const Lwo2Layer& body = object.layers[0];
    EXPECT_EQ(body.name, "Body");
    EXPECT_EQ(body.parent, -1);
    EXPECT_EQ(body.pivot[1], 0.5f);
    ASSERT_EQ(body.points.size(), 15u);
    EXPECT_EQ(body.points[12], 4.0f);
    EXPECT_EQ(body.points[13], 2.0f);
    EXPECT_EQ(body.points[14], -4.0f);
    EXPECT_TRUE(body.hasBoundingBox);
    EXPECT_EQ(body.boundingBox[3], 4.0f);
    ASSERT_EQ(body.GetPolygonCount(), 2u);
    EXPECT_EQ(body.polygonTypes[0], lwo2::FACE);
    EXPECT_EQ(std::vector<uint32_t>(body.polygonVertices.begin(), body.polygonVertices.end()),
              (std::vector<uint32_t>{0, 1, 2, 3, 1, 4, 2}));
    EXPECT_STREQ(body.GetPolygonSurface(0), "Body");
    EXPECT_STREQ(body.GetPolygonSurface(1), "Glass");
    ASSERT_EQ(body.maps.size(), 4u);
    EXPECT_EQ(body.maps[0].type, lwo2::TXUV);
    EXPECT_EQ(body.maps[0].points, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(body.maps[0].values, (std::vector<float>{0.25f, 0.75f, 0.25f, 0.75f}));
    EXPECT_TRUE(body.maps[1].perPolygon);
    EXPECT_EQ(body.maps[1].polygons, (std::vector<uint32_t>{1}));
    EXPECT_EQ(body.maps[1].values, (std::vector<float>{0.9f, 0.1f}));
    EXPECT_EQ(body.maps[2].name, "Smile");
    EXPECT_EQ(body.maps[2].dimension, 3);
    EXPECT_EQ(body.maps[3].type, lwo2::WGHT);
    EXPECT_EQ(body.maps[3].values, (std::vector<float>{0.5f}));
    const Lwo2Layer& wheel = object.layers[1];
    EXPECT_EQ(wheel.number, 1);
    EXPECT_EQ(wheel.parent, 0);
    EXPECT_EQ(wheel.polygonTypes[0], Lwo2Tag("CURV"));
    // This layer has no PTAG chunk, so its polygon has no surface.
    EXPECT_EQ(wheel.GetPolygonSurface(0), nullptr);
    ASSERT_EQ(object.clips.size(), 1u);
    EXPECT_EQ(object.clips[0].index, 1u);
    EXPECT_EQ(object.clips[0].still, "/maps/skin.tif");
    ASSERT_EQ(object.surfaces.size(), 2u);
    const Lwo2Surface& s = object.surfaces[0];
    EXPECT_EQ(s.name, "Body");
    EXPECT_EQ(s.color[0], 0.5f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.values[i], 0.125f * float(i + 1));
    }
    EXPECT_EQ(lwo2::FloatBits(s.smoothing), lwo2::DefaultSmoothingBits);
    EXPECT_EQ(s.sides, 3);
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].headerTag, lwo2::IMAP);
    EXPECT_EQ(s.blocks[0].channel, lwo2::COLR);
    EXPECT_EQ(s.blocks[0].enable, 1);
    EXPECT_EQ(s.blocks[0].projection, 5);
    EXPECT_EQ(s.blocks[0].image, 1u);
    EXPECT_EQ(s.blocks[0].uvMap, "UV");
    EXPECT_EQ(s.blocks[0].wrap[1], 2);
    EXPECT_EQ(object.surfaces[1].name, "Glass");
    EXPECT_FALSE(DumpLwo2(object).empty());
}

TEST_F(Lwo2Test, ChunksLargerThanTheBufferMatchAnUnbufferedReference) {
    auto fill = [](IffWriter& w) {
        LwoPointList points;
        // The 3000 points fill 36000 bytes and the 2997 polygons 29974, a type of 4 and 10 for
        // each quad, far beyond the small buffers below.
        for (int i = 0; i < 3000; ++i) {
            points.Add(i, -i, i * 0.25);
        }
        w.WriteChunk(points);
        LwoPolygonList polygons;
        for (uint32_t i = 0; i + 3 < 3000; ++i) {
            const uint32_t quad[] = {i, i + 1, i + 2, i + 3};
            polygons.AddPolygon(quad, 4);
        }
        w.WriteChunk(polygons);
        LwoTagList tags;
        tags.Add(std::string(100, 'x'));
        w.WriteChunk(tags);
    };
    // 4 MiB hold the whole form at once, so this result does not depend on how a full buffer is
    // emptied.
    std::string reference = writeForm(fill, 1 << 22);
    // 13 is no multiple of 2 or 4, so fields can meet the buffer's end halfway; 8 is no more than
    // a chunk's tag and size.
    for (size_t capacity : {size_t(8), size_t(13), size_t(64), size_t(4096)}) {
        EXPECT_EQ(writeForm(fill, capacity), reference) << capacity;
    }
}

TEST_F(Lwo2Test, WriteFailuresAreReported) {
    IffWriter full;
    // On Linux /dev/full opens normally and fails on writing as a full disk does. Where it cannot
    // be opened, this part is skipped.
    if (full.Open("/dev/full", IffWriter::ModeForm, lwo2::LWO2)) {
        LwoPointList points;
        for (int i = 0; i < 100000; ++i) {
            points.Add(i, i, i);
        }
        full.WriteChunk(points);
        // The result of WriteChunk is not looked at, so a failure on the way has to come out here
        // at the latest.
        EXPECT_FALSE(full.Close());
        EXPECT_TRUE(full.HasFailed());
    }
    IffWriter missing;
    EXPECT_FALSE(
        missing.Open(NString(path("no/such/folder/x.lwo").c_str()), IffWriter::ModeForm, lwo2::LWO2));
    EXPECT_TRUE(missing.HasFailed());
    EXPECT_TRUE(missing.Close()); // not open: nothing to do
    IffWriter other;
    // The mode is refused before a file is created, as the next check shows.
    EXPECT_FALSE(other.Open(NString(path("mode0.lwo").c_str()), IffWriter::ModeNone, lwo2::LWO2));
    EXPECT_FALSE(fs::exists(path("mode0.lwo")));
}

TEST_F(Lwo2Test, OversizedContentIsRefused) {
    std::string file = path("big.lwo");
    IffWriter writer;
    ASSERT_TRUE(writer.Open(NString(file.c_str()), IffWriter::ModeForm, lwo2::LWO2));
    LwoBlockVertexMap name;
    // A sub-chunk's size must fit two bytes, at most 65535, and 70000 characters do not.
    name.name = std::string(70000, 'n');
    writer.WriteSubChunk(name);
    // The refusal surfaces at Close, with the sub-chunk named in the error.
    EXPECT_FALSE(writer.Close());
    EXPECT_NE(writer.GetError().find("sub-chunk VMAP"), std::string::npos);
    LwoPolygonList polygons;
    std::vector<uint32_t> many(70000, 0);
    // The refused polygon leaves nothing behind: after the one with 65535 vertices is taken, the
    // count is 1.
    EXPECT_FALSE(polygons.AddPolygon(many.data(), many.size()));
    EXPECT_TRUE(polygons.AddPolygon(many.data(), 65535));
    EXPECT_EQ(polygons.GetPolygonCount(), 1u);
}

TEST_F(Lwo2Test, EveryTruncatedPrefixGivesAnErrorOrAnObject) {
    std::string whole = writeForm(writeObject);
    Lwo2Reader reader;
    for (size_t length = 0; length < whole.size(); ++length) {
        // The form size is patched to the prefix, so that the chunks themselves are cut.
        std::string prefix = whole.substr(0, length);
        // The size field lies in bytes 4 to 7 and counts what follows it. Shorter prefixes have no
        // complete field to patch.
        if (length >= 8) {
            uint32_t size = uint32_t(length - 8);
            lwo2::StoreU4(reinterpret_cast<uint8_t*>(prefix.data() + 4), size);
        }
        Lwo2Object object;
        // Either result is allowed, since a cut between two chunks may leave a smaller but valid
        // object. What is asked is that reading ends and that a failure comes with a text.
        bool ok = reader.ReadMemory(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), object);
        if (!ok) {
            EXPECT_FALSE(reader.GetError().empty()) << length;
        }
        // The unpatched prefix always fails: its form claims more bytes than it has.
        Lwo2Object raw;
        EXPECT_FALSE(reader.ReadMemory(reinterpret_cast<const uint8_t*>(whole.data()), length, raw))
            << length;
    }
}

TEST_F(Lwo2Test, HostileIndicesAndSizesAreErrorsNamingTheChunk) {
    struct Case {
        const char* what;
        std::string content;
        const char* error;
    };
    // Fills the lower two of the four size bytes, so content must stay below 65536. It adds no pad
    // byte; a caller with odd content appends one.
    auto chunk = [](const char* tag, const std::string& content) {
        std::string out = tag;
        out += bytes({0, 0, int(content.size() >> 8), int(content.size() & 0xFF)});
        return out + content;
    };
    // The offsets in the expected errors come from these parts. After the form's 12 bytes, layer
    // takes 26 and point 20, so the next chunk starts at 58; a POLS with one vertex takes 16 and
    // tags 10, which puts PTAG at 84.
    std::string layer = chunk("LAYR", std::string(18, '\0'));
    std::string point = chunk("PNTS", std::string(12, '\0'));
    std::string tags = chunk("TAGS", std::string("A") + bytes({0}));
    // The index cases use the smallest invalid index, the count itself, such as vertex 1 with 1
    // point; the map entry uses 5. The missing clip is reported by the surface's name, without an
    // offset.
    const Case cases[] = {
        {"vertex beyond the points", layer + point + chunk("POLS", "FACE" + bytes({0, 1, 0, 1})),
         "chunk POLS at offset 58: vertex 1 beyond 1 points"},
        {"polygon beyond the polygons",
         layer + point + chunk("POLS", "FACE" + bytes({0, 1, 0, 0})) + tags +
             chunk("PTAG", "SURF" + bytes({0, 1, 0, 0})),
         "chunk PTAG at offset 84: polygon 1 beyond 1 polygons"},
        {"tag beyond the tags",
         layer + point + chunk("POLS", "FACE" + bytes({0, 1, 0, 0})) + tags +
             chunk("PTAG", "SURF" + bytes({0, 0, 0, 1})),
         "chunk PTAG at offset 84: tag 1 beyond 1 tags"},
        {"map entry beyond the points",
         layer + point +
             chunk("VMAP", "TXUV" + bytes({0, 2}) + "U" + bytes({0, 0, 5}) + std::string(8, '\0')),
         "chunk VMAP at offset 58: point 5 beyond 1 points"},
        {"points not in threes", layer + chunk("PNTS", std::string(8, '\0')),
         "chunk PNTS at offset 38: size not a multiple of 12"},
        {"chunk beyond the form", layer + "PNTS" + bytes({0, 0, 1, 0}),
         "chunk PNTS at offset 38: size 256 beyond the 0 bytes left"},
        {"text without end", chunk("TAGS", "AB"),
         "chunk TAGS at offset 12: text without its terminating zero"},
        {"huge map dimension", layer + point + chunk("VMAP", "TXUV" + bytes({0x10, 0}) + "U" + bytes({0})),
         "chunk VMAP at offset 58: dimension 4096 beyond 64"},
        {"image naming no clip",
         chunk("SURF", std::string("S") + bytes({0, 0, 0}) + "BLOK" + bytes({0, 16}) + "IMAP" +
                           bytes({0, 2, 0, 0}) + "IMAG" + bytes({0, 2, 0, 3})),
         "surface \"S\": image 3 names no clip"},
    };
    for (const Case& c : cases) {
        std::string file =
            "FORM" + bytes({0, 0, int((c.content.size() + 4) >> 8), int((c.content.size() + 4) & 0xFF)}) +
            "LWO2" + c.content;
        Lwo2Reader reader;
        Lwo2Object object;
        EXPECT_FALSE(reader.ReadMemory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), object))
            << c.what;
        EXPECT_EQ(reader.GetError(), c.error) << c.what;
        // Several cases have a valid layer before the chunk that fails; a failed read must not
        // hand it out.
        EXPECT_TRUE(object.layers.empty()) << c.what;
    }
    // Unknown chunks are skipped; an odd chunk has its pad byte.
    std::string content = chunk("ZZZZ", "abc") + bytes({0}) + layer;
    // The unknown chunk takes 8 + 3 bytes and its pad byte, and the layer 26, so the size is 42
    // and fits the last byte.
    std::string file = "FORM" + bytes({0, 0, 0, int(content.size() + 4)}) + "LWO2" + content;
    Lwo2Reader reader;
    Lwo2Object object;
    ASSERT_TRUE(reader.ReadMemory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), object))
        << reader.GetError();
    EXPECT_EQ(object.layers.size(), 1u);
}

TEST_F(Lwo2Test, AnImageBlockWithImageZeroHasNoImage) {
    // LightWave writes IMAG 0 for an image map whose image is not chosen: the surface is read without one.
    Lwo2Reader reader;
    Lwo2Object object;
    ASSERT_TRUE(reader.Read(NString(ZYN_TEST_DATA_DIR "/formats/image-block-without-image.lwo"), object))
        << reader.GetError();
    ASSERT_EQ(object.surfaces.size(), 1u);
    EXPECT_EQ(object.surfaces[0].name, "Default");
    ASSERT_EQ(object.surfaces[0].blocks.size(), 1u);
    EXPECT_EQ(object.surfaces[0].blocks[0].headerTag, lwo2::IMAP);
    // Unlike image 3 in the test above, this is no error: the block is kept and its image reads as
    // NoImage, although the object has no clips.
    EXPECT_EQ(object.surfaces[0].blocks[0].image, lwo2::NoImage);
    EXPECT_TRUE(object.clips.empty());
    ASSERT_EQ(object.layers.size(), 1u);
    EXPECT_EQ(object.layers[0].GetPolygonCount(), 1u);
}

} // namespace
