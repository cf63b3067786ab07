// Tests of the stand-in host's objects, vertex maps, surfaces, textures and images through the services.
#include "hostfixture.h"

#include "common/childprocess.h"

#include "foundation/nstring.h"
#include "sceneio/image.h"
#include "sceneio/tiffimage.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;
using hosttest::HostTest;
using hosttest::Service;

namespace {

namespace fs = std::filesystem;

// A quad (0 1 2 3) on "Body" and a patch (1 4 2) on "Glass", with a UV map, a morph map (point 4 absent),
// a weight map and a per-polygon UV on point 1 of the patch.
LwItemId makeCar(HostScene& s) {
    // The parts are chosen so that each map has a gap or an exception to test. Changing a point, a
    // polygon or a value here changes the numbers expected in several tests below.
    LwItemId car = s.AddItem(LwItemObject, "Car");
    HostObject& o = *s.GetItem(car)->object;
    o.fileName = "/objects/Car.lwo";
    o.layerName = "Body";
    o.layerNumber = 2;
    for (int i = 0; i < 5; ++i) {
        // Each coordinate follows from the index, so a test can work out what to expect: point 3
        // lies at (3, 1.5, -3).
        o.AddPoint(float(i), float(i) * 0.5f, -float(i));
    }
    const uint32_t quad[] = {0, 1, 2, 3};
    const uint32_t patch[] = {1, 4, 2};
    // AddPolygon answers the index of the new polygon. The patch is therefore polygon 1, the
    // number used for the seam value below.
    EXPECT_EQ(o.AddPolygon(LwPolyFace, quad, 4, "Body"), 0);
    EXPECT_EQ(o.AddPolygon(LwPolyPatch, patch, 3, "Glass"), 1);
    HostVMap& uv = s.AddMap(o, LwMapUV, "UVs", 2);
    for (uint32_t p = 0; p < 5; ++p) {
        // Steps of a quarter are exact in a float, so the tests can compare with plain equality.
        const float value[2] = {float(p) * 0.25f, 1 - float(p) * 0.25f};
        EXPECT_TRUE(o.SetPointValue(uv, p, value));
    }
    const float seam[2] = {0.9f, 0.1f};
    // The arguments after the map are the polygon and then the point, so this gives point 1 a
    // second value that holds in the patch alone.
    EXPECT_TRUE(o.SetPolygonValue(uv, 1, 1, seam));
    EXPECT_FALSE(o.SetPolygonValue(uv, 1, 0, seam)); // point 0 is no vertex of the patch
    HostVMap& morph = s.AddMap(o, LwMapMorph, "Smile", 3);
    // Stops at point 3 on purpose: point 4 has no value in this map, which is not the same as an
    // offset of zero.
    for (uint32_t p = 0; p < 4; ++p) {
        const float offset[3] = {0.1f * float(p), 0, 0};
        o.SetPointValue(morph, p, offset);
    }
    HostVMap& weight = s.AddMap(o, LwMapWeight, "Arm", 1);
    const float w = 0.5f;
    o.SetPointValue(weight, 2, &w);
    return car;
}

// Travels through a scan as its void pointer and collects the ids in the order they are given, so
// that index i is point or polygon i of the object. With stopAt at -1 no count matches and the
// scan runs to its end.
struct ScanState {
    LwMeshInfo* mesh = nullptr;
    std::vector<LwPointId> points;
    std::vector<LwPolygonId> polygons;
    int stopAt = -1;
};

int onPoint(void* data, LwPointId point) {
    auto& state = *static_cast<ScanState*>(data);
    state.points.push_back(point);
    // The point that stops the scan is stored before the answer is given, so stopAt = 2 leaves two
    // points in the list.
    return int(state.points.size()) == state.stopAt ? 7 : 0;
}
int onPolygon(void* data, LwPolygonId polygon) {
    static_cast<ScanState*>(data)->polygons.push_back(polygon);
    return 0;
}

// Takes the four characters from the highest byte down. Each cast to char keeps the low eight bits
// of the shifted code, so no masks are needed.
std::string fourcc(LwFourCC code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Reads the car back through the mesh table alone, first as it was built, then with a scan cut
// short, and last in its frozen form. Point and polygon ids are opaque, so the tests get them from
// scans and not from indexes.
TEST_F(HostTest, MeshScansGivePointsPolygonsTagsAndTypes) {
    LwItemId car = makeCar(scene());
    EXPECT_STREQ(objects->filename(car), "/objects/Car.lwo");
    EXPECT_EQ(objects->numPoints(car), 5);
    EXPECT_EQ(objects->numPolygons(car), 2);
    EXPECT_EQ(objects->layerNumber(car), 2);
    EXPECT_STREQ(objects->layerName(car), "Body");
    // An object that was given no other source for its bones names itself.
    EXPECT_EQ(objects->boneSource(car), car);
    LwMeshInfo* mesh = objects->meshInfo(car, 0);
    ASSERT_NE(mesh, nullptr);
    ScanState state;
    state.mesh = mesh;
    EXPECT_EQ(mesh->scanPoints(mesh, onPoint, &state), 0);
    EXPECT_EQ(mesh->scanPolygons(mesh, onPolygon, &state), 0);
    ASSERT_EQ(state.points.size(), 5u);
    ASSERT_EQ(state.polygons.size(), 2u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NE(state.points[i], nullptr);
        float position[3];
        mesh->pointBasePosition(mesh, state.points[i], position);
        EXPECT_EQ(position[0], float(i));
        EXPECT_EQ(position[1], float(i) * 0.5f);
        EXPECT_EQ(position[2], -float(i));
    }
    LwPolygonId quad = state.polygons[0];
    LwPolygonId patch = state.polygons[1];
    EXPECT_EQ(fourcc(mesh->polygonType(mesh, quad)), "FACE");
    EXPECT_EQ(fourcc(mesh->polygonType(mesh, patch)), "PTCH");
    EXPECT_EQ(mesh->polygonSize(mesh, quad), 4);
    EXPECT_EQ(mesh->polygonSize(mesh, patch), 3);
    // The patch was built from points 1, 4 and 2, so its vertex 1 is point 4. Index 3 is one past
    // the last vertex and gives null.
    EXPECT_EQ(mesh->polygonVertex(mesh, patch, 1), state.points[4]);
    EXPECT_EQ(mesh->polygonVertex(mesh, patch, 3), nullptr);
    EXPECT_STREQ(mesh->polygonTag(mesh, quad, LwPolyTagSurface), "Body");
    EXPECT_STREQ(mesh->polygonTag(mesh, patch, LwPolyTagSurface), "Glass");
    // A tag of a kind the polygon was never given is null, not an empty string.
    EXPECT_EQ(mesh->polygonTag(mesh, patch, LwMakeFourCC('P', 'A', 'R', 'T')), nullptr);
    // A callback's non-zero answer stops the scan and is the scan's answer.
    ScanState stopped;
    stopped.mesh = mesh;
    stopped.stopAt = 2;
    EXPECT_EQ(mesh->scanPoints(mesh, onPoint, &stopped), 7);
    EXPECT_EQ(stopped.points.size(), 2u);
    // Each mesh from meshInfo() is given back through its own destroy(). The ids scanned from it
    // are not used after this.
    mesh->destroy(mesh);

    // The frozen form relabels patches as faces and keeps everything else.
    LwMeshInfo* frozen = objects->meshInfo(car, 1);
    // The frozen mesh is scanned anew for its own polygon ids; those of the destroyed mesh are not
    // carried over.
    ScanState frozenState;
    frozenState.mesh = frozen;
    frozen->scanPolygons(frozen, onPolygon, &frozenState);
    EXPECT_EQ(fourcc(frozen->polygonType(frozen, frozenState.polygons[1])), "FACE");
    EXPECT_EQ(frozen->polygonSize(frozen, frozenState.polygons[1]), 3);
    frozen->destroy(frozen);
    // Non-objects have no mesh.
    EXPECT_EQ(objects->meshInfo(items->first(LwItemCamera, 0), 0), nullptr);
}

// Reading a value takes three steps: look the map up by type and name, select it in the mesh, then
// ask point by point. The selection stays in force until the next one, so the order of the calls
// decides which map answers.
TEST_F(HostTest, MapValuesPresentAndAbsent) {
    LwItemId car = makeCar(scene());
    LwMeshInfo* mesh = objects->meshInfo(car, 0);
    ScanState state;
    state.mesh = mesh;
    mesh->scanPoints(mesh, onPoint, &state);
    mesh->scanPolygons(mesh, onPolygon, &state);
    const auto& pt = state.points;
    LwPolygonId patch = state.polygons[1];

    LwVMapId uv = mesh->pointVLookup(mesh, LwMapUV, "UVs");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(mesh->pointVLookup(mesh, LwMapUV, "Other"), nullptr);
    // "UVs" exists, but as a map of another type, and the lookup needs both to match.
    EXPECT_EQ(mesh->pointVLookup(mesh, LwMapMorph, "UVs"), nullptr);
    // Selecting answers the number of values per point: 2 for the UV map here, then 3 for the
    // morph map and 1 for the weight map.
    EXPECT_EQ(mesh->pointVSelect(mesh, uv), 2);
    float value[3] = {-1, -1, -1};
    struct Case {
        const char* what;
        int got;
        int present;
        float u, v;
    };
    float a[2], b[2], c[2], d[2];
    // The calls run in order as the array is filled, while the UV map is selected, and leave their
    // results in a to d. In the third case pointVPGet reports nothing although point 2 has a plain
    // value of (0.5, 0.5): it does not fall back to the point's own value, so a caller must ask
    // for that itself.
    const Case cases[] = {
        {"point 1", mesh->pointVGet(mesh, pt[1], a), 1, 0.25f, 0.75f},
        {"point 1 in the patch", mesh->pointVPGet(mesh, pt[1], patch, b), 1, 0.9f, 0.1f},
        {"point 2 in the patch", mesh->pointVPGet(mesh, pt[2], patch, c), 0, 0, 0},
        {"point 4", mesh->pointVGet(mesh, pt[4], d), 1, 1, 0},
    };
    const float* outs[] = {a, b, c, d};
    for (size_t i = 0; i < 4; ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(k.got, k.present) << k.what;
        // The buffers have no starting values, so one is read only when its call reported a value.
        if (k.present) {
            EXPECT_EQ(outs[i][0], k.u) << k.what;
            EXPECT_EQ(outs[i][1], k.v) << k.what;
        }
    }
    LwVMapId morph = mesh->pointVLookup(mesh, LwMapMorph, "Smile");
    EXPECT_EQ(mesh->pointVSelect(mesh, morph), 3);
    EXPECT_EQ(mesh->pointVGet(mesh, pt[3], value), 1);
    // 0.1 has no exact form in a float, so the product with 3 is compared with a tolerance, unlike
    // the UV values.
    EXPECT_FLOAT_EQ(value[0], 0.3f);
    EXPECT_EQ(mesh->pointVGet(mesh, pt[4], value), 0);
    LwVMapId weight = mesh->pointVLookup(mesh, LwMapWeight, "Arm");
    EXPECT_EQ(mesh->pointVSelect(mesh, weight), 1);
    EXPECT_EQ(mesh->pointVGet(mesh, pt[2], value), 1);
    EXPECT_EQ(value[0], 0.5f);
    // Point 2 alone was given a weight. The other points are absent from the map, and the answer 0
    // says so.
    EXPECT_EQ(mesh->pointVGet(mesh, pt[1], value), 0);
    // Nothing selected: nothing present.
    EXPECT_EQ(mesh->pointVSelect(mesh, nullptr), 0);
    EXPECT_EQ(mesh->pointVGet(mesh, pt[1], value), 0);
    mesh->destroy(mesh);
}

// "Smile" is in both objects but counts once, which gives two morph names and not three. They come
// in the order they first appear in the scene, so Car's map is ahead of "Blink".
TEST_F(HostTest, SceneObjectsListsDistinctMapNamesOfAType) {
    HostScene& s = scene();
    makeCar(s);
    LwItemId other = s.AddItem(LwItemObject, "Other");
    HostObject& o = *s.GetItem(other)->object;
    o.AddPoint(0, 0, 0);
    s.AddMap(o, LwMapMorph, "Blink", 3);
    s.AddMap(o, LwMapMorph, "Smile", 3);
    const LwSceneObjects* sceneObjects = Service<LwSceneObjects>(LwSceneObjectsName);
    ASSERT_EQ(sceneObjects->numVMaps(LwMapMorph), 2);
    EXPECT_STREQ(sceneObjects->vmapName(LwMapMorph, 0), "Smile");
    EXPECT_STREQ(sceneObjects->vmapName(LwMapMorph, 1), "Blink");
    EXPECT_EQ(sceneObjects->vmapName(LwMapMorph, 2), nullptr);
    EXPECT_EQ(sceneObjects->numVMaps(LwMapUV), 1);
    EXPECT_EQ(sceneObjects->numVMaps(LwMakeFourCC('P', 'I', 'C', 'K')), 0);
    // A morph map of another object is not found in this object's mesh.
    LwMeshInfo* mesh = objects->meshInfo(s.FindItem(LwItemObject, "Car"), 0);
    EXPECT_EQ(mesh->pointVLookup(mesh, LwMapMorph, "Blink"), nullptr);
    mesh->destroy(mesh);
}

TEST_F(HostTest, SurfacesByObjectFileAndTextureLayers) {
    HostScene& s = scene();
    LwItemId car = makeCar(s);
    LwImageId image = s.AddImage("/maps/wood.tif", 1, 1, 3, {1, 2, 3});
    // The first request for a file and name makes the surface, and the count of 3 further down
    // relies on this. Both parts form the key, so the two surfaces called "Glass" are separate.
    HostSurface& body = s.GetSurface("/objects/Car.lwo", "Body");
    // Row 0 is read back as "BaseColor" and row 2 as "Diffuse". Entries not set here keep their
    // defaults, such as the 0.784 and the 0.4 checked below.
    body.values[0][0] = 0.5;
    body.values[2][0] = 0.8;
    body.hasTexture = true;
    // Three layers that differ in kind: an image with a UV map, an image layer without image or
    // map, and a procedural one. Their order here is the order in which firstLayer() and
    // nextLayer() give them.
    body.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UVs")});
    body.layers.push_back({LwLayerImage, LwProjectionPlanar, LwImageNone, nullptr});
    body.layers.push_back({LwLayerProcedural, LwProjectionCubic, LwImageNone, nullptr});
    s.GetSurface("/objects/Car.lwo", "Glass");
    s.GetSurface("/objects/Other.lwo", "Glass");

    const LwSurfaceFunctions* surfaces = Service<LwSurfaceFunctions>(LwSurfaceFunctionsName);
    const LwTextureFunctions* textures = Service<LwTextureFunctions>(LwTextureFunctionsName);
    // Surfaces are found by the object's file name, not by its item id. The answer is an array
    // ended by a null, and a file without surfaces still gets an array, so its first entry can be
    // read without a check.
    const LwSurfaceId* list = surfaces->byObject(objects->filename(car));
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_STREQ(surfaces->name(list[0]), "Body");
    EXPECT_STREQ(surfaces->name(list[1]), "Glass");
    EXPECT_STREQ(surfaces->sceneObject(list[0]), "/objects/Car.lwo");
    EXPECT_EQ(surfaces->byObject("/objects/None.lwo")[0], nullptr);
    const double* color = surfaces->getValues(list[0], "BaseColor");
    EXPECT_EQ(color[0], 0.5);
    EXPECT_EQ(color[1], 0.784);
    EXPECT_EQ(surfaces->getValues(list[0], "Diffuse")[0], 0.8);
    EXPECT_EQ(surfaces->getValues(list[0], "Glossiness")[0], 0.4);
    // A channel name the service does not know gives null, so a caller must test the pointer
    // before reading a value.
    EXPECT_EQ(surfaces->getValues(list[0], "Bump"), nullptr);
    int count = 0;
    for (LwSurfaceId id = surfaces->first(); id != nullptr; id = surfaces->next(id)) {
        ++count;
    }
    EXPECT_EQ(count, 3);

    // Only the base color of "Body" has a texture. Another surface and another channel of the same
    // surface both give null.
    EXPECT_EQ(surfaces->getTexture(list[1], "BaseColor"), nullptr);
    EXPECT_EQ(surfaces->getTexture(list[0], "Diffuse"), nullptr);
    LwTextureId texture = surfaces->getTexture(list[0], "BaseColor");
    ASSERT_NE(texture, nullptr);
    LwTextureLayerId layer = textures->firstLayer(texture);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(textures->layerType(layer), LwLayerImage);
    EXPECT_EQ(textures->projection(layer), LwProjectionUV);
    EXPECT_EQ(textures->image(layer), image);
    LwVMapId uvMap = textures->vmap(layer);
    // The layer's UV map selects the object's map in its mesh.
    LwMeshInfo* mesh = objects->meshInfo(car, 0);
    EXPECT_EQ(mesh->pointVSelect(mesh, uvMap), 2);
    mesh->destroy(mesh);
    LwTextureLayerId second = textures->nextLayer(texture, layer);
    EXPECT_EQ(textures->image(second), LwImageNone);
    EXPECT_EQ(textures->projection(second), LwProjectionPlanar);
    EXPECT_EQ(textures->vmap(second), nullptr);
    LwTextureLayerId third = textures->nextLayer(texture, second);
    EXPECT_EQ(textures->layerType(third), LwLayerProcedural);
    EXPECT_EQ(textures->nextLayer(texture, third), nullptr);
}

// Adds a folder of its own to each test and the two image services. The base class is built first
// and its host is current by then, so the member initializers can already fetch their tables.
class HostImageTest : public HostTest {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X in place with characters that make the name unique. It
        // therefore needs a writable string, and afterwards that string is the path of the new
        // folder.
        std::string pattern = (fs::temp_directory_path() / "zyn_hostimage_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The form with an error code does not throw, so a folder that cannot be removed does not
        // turn a passed test into a failure.
        fs::remove_all(folder, ignored);
    }
    // Writes a TIFF of 3 x 2 pixels with distinct values.
    std::string writeTiff(const char* name, int channels) {
        NZynImage picture;
        EXPECT_TRUE(picture.Init(3, 2, true, NZynImage::PixelRGB, int8_t(channels)));
        for (int i = 0; i < 3 * 2 * channels; ++i) {
            // Each byte follows from its index, so the tests can work out any value. With three
            // channels the last is 17 * 11 + 3 = 190; with four, the last sum is 256 and wraps to
            // 0, which no other byte holds.
            picture.GetPixels()[i] = uint8_t(i * 11 + 3);
        }
        std::string path = (folder / name).string();
        EXPECT_TRUE(WriteTiffImage(NString(path.c_str()), false, picture));
        return path;
    }

    fs::path folder;
    const LwImageList* images = Service<LwImageList>(LwImageListName);
    const LwImageUtility* utility = Service<LwImageUtility>(LwImageUtilityName);
};

// Follows one image through its life in the list: loaded, loaded again, read pixel by pixel and
// cleared.
TEST_F(HostImageTest, AGeneratedTiffLoadsWithExactValues) {
    std::string path = writeTiff("wood.tif", 3);
    LwImageId id = images->load(path.c_str());
    ASSERT_NE(id, LwImageNone);
    EXPECT_EQ(images->load(path.c_str()), id); // the same name answers the same image
    EXPECT_STREQ(images->fileName(id, 0), path.c_str());
    EXPECT_STREQ(images->name(id), "wood.tif");
    int width = 0, height = 0;
    images->size(id, &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(images->isColor(id), 1);
    EXPECT_EQ(images->hasAlpha(id), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            double rgb[3];
            images->rgb(id, x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                // Rebuilds the byte index from row, column and channel. For the green of pixel (1,
                // 1) it is (3 + 1) * 3 + 1 = 13, the byte 146, and the answer 146 / 255. The
                // expected value is the same division, so exact equality holds.
                EXPECT_EQ(rgb[c], (((y * 3 + x) * 3 + c) * 11 + 3) / 255.0);
            }
            // An image without an alpha channel is opaque everywhere.
            EXPECT_EQ(images->alpha(id, x, y), 1);
        }
    }
    double outside[3];
    // Columns run from 0 to 2, so 3 is the first one outside; it reads as black.
    images->rgb(id, 3, 0, outside);
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(images->first(), id);
    EXPECT_EQ(images->next(id), LwImageNone);
    // Clearing takes the image off the list, after which its id has no name and the list is empty.
    images->clear(id);
    EXPECT_EQ(images->name(id), nullptr);
    EXPECT_EQ(images->first(), LwImageNone);
    // A name that differs in case is another file.
    std::string upper = (folder / "WOOD.tif").string();
    EXPECT_EQ(images->load(upper.c_str()), LwImageNone);
}

TEST_F(HostImageTest, AlphaImagesAndOtherContent) {
    std::string path = writeTiff("alpha.tif", 4);
    LwImageId id = images->load(path.c_str());
    ASSERT_NE(id, LwImageNone);
    EXPECT_EQ(images->hasAlpha(id), 1);
    // With four channels, alpha is the last byte of each pixel: byte 3 for the first pixel, which
    // is 36 / 255, and byte 7 for the second, which is 80 / 255.
    EXPECT_EQ(images->alpha(id, 0, 0), (3 * 11 + 3) / 255.0);
    EXPECT_EQ(images->alpha(id, 1, 0), (7 * 11 + 3) / 255.0);
    // Content other than TIFF does not load, whatever its name.
    std::string fake = (folder / "fake.tif").string();
    std::ofstream(fake) << "\x89PNG\r\n\x1a\n not really";
    EXPECT_EQ(images->load(fake.c_str()), LwImageNone);
    EXPECT_EQ(images->load((folder / "missing.tif").string().c_str()), LwImageNone);
    // This path loaded above, so only the failure asked for here can explain the refusal.
    host.FailCall(HostCall::ImageLoad);
    EXPECT_EQ(images->load(path.c_str()), LwImageNone);
}

// Takes each saver through the same round: save, load back, compare the pixels, save again. save()
// answers 1 when a file was written and 0 otherwise.
TEST_F(HostImageTest, EverySaverWritesAFileThatLoadsBackEqualAndReplacesNothing) {
    std::string path = writeTiff("source.tif", 3);
    LwImageId id = images->load(path.c_str());
    ASSERT_NE(id, LwImageNone);
    LwPixmapId pixmap = images->evaluate(id, 0);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_EQ(utility->saverCount(), 4);
    const char* const names[] = {"TIFF(.tif)", "JPEG(.jpg)", "SGI(.rgb)", "PNG(.png)"};
    const char* const extensions[] = {"tif", "jpg", "rgb", "png"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(utility->saverName(i), names[i]);
        std::string out = (folder / (std::string("saved.") + extensions[i])).string();
        ASSERT_EQ(utility->save(pixmap, i, out.c_str()), 1) << names[i];
        LwImageId back = images->load(out.c_str());
        ASSERT_NE(back, LwImageNone) << names[i];
        HostImage* a = scene().GetImage(id);
        HostImage* b = scene().GetImage(back);
        // The bytes must be equal for every saver, the one named JPEG included, so none may lose
        // detail.
        EXPECT_EQ(a->pixels, b->pixels) << names[i];
        EXPECT_EQ(b->width, 3);
        // A second save to the same name replaces nothing.
        std::string before;
        {
            std::ifstream in(out, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(utility->save(pixmap, i, out.c_str()), 0) << names[i];
        std::ifstream in(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
    EXPECT_EQ(utility->saverName(4), nullptr);
    std::string other = (folder / "other.tif").string();
    // Valid savers are 0 to 3, so 4 is the first index past the end. It must fail without creating
    // the file.
    EXPECT_EQ(utility->save(pixmap, 4, other.c_str()), 0);
    EXPECT_FALSE(fs::exists(other));
    host.FailCall(HostCall::ImageSave);
    EXPECT_EQ(utility->save(pixmap, 0, other.c_str()), 0);
    EXPECT_FALSE(fs::exists(other));
}

// A save cut short (a file-size limit) leaves nothing at the name or beside it; a link at the name, even one
// that leads nowhere, is never written through.
TEST_F(HostImageTest, ASaveCutShortOrOntoALinkLeavesNothing) {
    LwImageId id = images->load(writeTiff("source.tif", 3).c_str());
    ASSERT_NE(id, LwImageNone);
    LwPixmapId pixmap = images->evaluate(id, 0);
    const std::string out = (folder / "cut.tif").string();
    // The folder already holds the source image, so the listing is compared as a whole. A partial
    // file or a temporary one under any name would make it differ.
    const auto before = zyn::zyntest::FolderEntries(folder);
    // The save runs in a child process, so the limit of 16 applies there and not to the rest of
    // the test. The child must come back with the answer 0, so save() has to report the failure
    // itself and not end the process.
    EXPECT_EQ(zyn::zyntest::RunInChild([&] { return utility->save(pixmap, 0, out.c_str()); }, 16), 0);
    EXPECT_EQ(zyn::zyntest::FolderEntries(folder), before);
    const fs::path dangling = folder / "dangling.tif";
    fs::create_symlink(folder / "nowhere.tif", dangling);
    EXPECT_EQ(utility->save(pixmap, 0, dangling.c_str()), 0);
    // exists() follows links, so the target's own name is checked for a file made through the
    // link. The next line looks at the link itself, which must be neither removed nor replaced.
    EXPECT_FALSE(fs::exists(folder / "nowhere.tif"));
    EXPECT_TRUE(fs::is_symlink(dangling));
}

} // namespace
