// Tests of the Layout commands the stand-in host evaluates, and of "LoadObject" through the LWO2 reader.
#include "hostfixture.h"

#include "plugin/iffwriter.h"
#include "plugin/lwochunks.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

namespace fs = std::filesystem;

// The tests drive the host by command text alone: run() sends a line, selected() gives the id of
// the item the line made or picked, and item() reads back what it did. Each test also has a
// temporary folder of its own for the object files it writes.
class HostCommandTest : public HostTest {
protected:
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer.
    // The folder is stored only after success; when mkdtemp fails, the test body is skipped but
    // TearDown still runs, and it then finds an empty path.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zyn_hostcommand_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // so leftovers on disk do not fail a test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Sends the line through the same evaluate function a plugin gets from the host, with hostData
    // handed back as its first argument. Any nonzero result counts as success. The line travels as
    // a C string, so an embedded NUL would end it early.
    bool run(const std::string& line) {
        LwLayoutGeneric* local = host.GetLocalData();
        return local->evaluate(local->hostData, line.c_str()) != 0;
    }
    // Gives the form SelectItem, ParentItem and TargetItem read: lower-case hex digits with no 0x
    // prefix.
    std::string hex(LwItemId id) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", id);
        return text;
    }
    // Add commands leave the new item selected, so calling this straight after one gives its id.
    // Store the id before the next command that moves the selection.
    LwItemId selected() { return scene().GetFirstSelected(); }
    // The id must belong to a living item, because the pointer is dereferenced unchecked. To show
    // that an item is gone, compare scene().GetItem(id) with nullptr instead.
    const HostItem& item(LwItemId id) { return *scene().GetItem(id); }

    fs::path folder;
};

// A name already taken within the type gets the lowest free number as a suffix, and the first
// holder keeps the plain name. "Light (2)" and "Camera (2)" come out on the first add here because
// the fixture's scene already has a Light and a Camera.
TEST_F(HostCommandTest, AddCommandsMakeTopLevelItemsWithTheLeastFreeNumber) {
    EXPECT_TRUE(run("AddNull Box"));
    LwItemId first = selected();
    EXPECT_TRUE(run("AddNull Box"));
    LwItemId second = selected();
    EXPECT_TRUE(run("AddNull Box"));
    EXPECT_EQ(item(first).name, "Box");
    EXPECT_EQ(item(second).name, "Box (2)");
    EXPECT_EQ(item(selected()).name, "Box (3)");
    ASSERT_TRUE(run("SelectItem " + hex(second)));
    // ClearSelected deletes the selected item; it does not just deselect it. That frees "Box (2)",
    // so the next add fills the gap rather than becoming "Box (4)".
    ASSERT_TRUE(run("ClearSelected"));
    EXPECT_TRUE(run("AddNull Box"));
    EXPECT_EQ(item(selected()).name, "Box (2)");
    // Names are per type: a light may be called Box.
    EXPECT_TRUE(run("AddPointLight Box"));
    EXPECT_EQ(item(selected()).name, "Box");
    EXPECT_EQ(item(selected()).light.lightType, LwLightPoint);
    EXPECT_TRUE(run("AddSpotlight Key Light"));
    EXPECT_EQ(item(selected()).name, "Key Light");
    EXPECT_EQ(item(selected()).light.lightType, LwLightSpot);
    EXPECT_TRUE(run("AddDistantLight Light"));
    EXPECT_EQ(item(selected()).name, "Light (2)");
    EXPECT_EQ(item(selected()).light.lightType, LwLightDistant);
    EXPECT_TRUE(run("AddCamera Camera"));
    EXPECT_EQ(item(selected()).name, "Camera (2)");
    EXPECT_EQ(item(selected()).type, LwItemCamera);
    EXPECT_EQ(item(selected()).parent, LwItemNone);
    // The new item is the only one selected.
    EXPECT_FALSE(item(first).selected);
}

// Bones hang on whatever is selected: AddBone on the object makes Hip its child, and AddChildBone
// with Hip selected makes Leg a child of Hip. Leg still records Body, not Hip, as the object it
// belongs to.
TEST_F(HostCommandTest, BonesAndTheirSettings) {
    ASSERT_TRUE(run("AddNull Body"));
    LwItemId body = selected();
    ASSERT_TRUE(run("AddBone Hip"));
    LwItemId hip = selected();
    ASSERT_TRUE(run("AddChildBone Leg"));
    LwItemId leg = selected();
    // Leg is selected at this point, so Body must be selected again for the second Hip to go into
    // the same object and clash with the first.
    ASSERT_TRUE(run("SelectItem " + hex(body)));
    ASSERT_TRUE(run("AddBone Hip"));
    EXPECT_EQ(item(selected()).name, "Hip (2)");
    EXPECT_EQ(item(hip).parent, body);
    EXPECT_EQ(item(leg).parent, hip);
    EXPECT_EQ(item(leg).bone.object, body);
    ASSERT_TRUE(run("SelectItem " + hex(leg)));
    EXPECT_TRUE(run("BoneRestLength 0.75"));
    EXPECT_TRUE(run("BoneRestPosition 1 2 3"));
    // Commands take degrees and the scene keeps radians: 90 becomes pi/2 and -45 becomes -pi/4.
    EXPECT_TRUE(run("BoneRestRotation 90 0 -45"));
    EXPECT_TRUE(run("BoneWeightMapName Model::Leg"));
    EXPECT_TRUE(run("BoneWeightMapOnly"));
    EXPECT_TRUE(run("BoneStrengthMultiply"));
    EXPECT_TRUE(run("BoneActive 0"));
    const HostBone& bone = item(leg).bone;
    EXPECT_EQ(bone.restLength, 0.75);
    EXPECT_EQ(bone.restPosition[2], 3);
    EXPECT_DOUBLE_EQ(bone.restRotation[0], M_PI / 2);
    EXPECT_DOUBLE_EQ(bone.restRotation[2], -M_PI / 4);
    EXPECT_TRUE(bone.hasWeightMap);
    EXPECT_EQ(bone.weightMap, "Model::Leg");
    // Comparing the whole flag word also shows that BoneActive 0 left no other bit set.
    EXPECT_EQ(bone.flags, unsigned(LwBoneWeightMapOnly | LwBoneScaleStrength));
    // Removing the object removes its bones.
    ASSERT_TRUE(run("SelectItem " + hex(body)));
    ASSERT_TRUE(run("ClearSelected"));
    EXPECT_EQ(scene().GetItem(leg), nullptr);
    EXPECT_EQ(scene().GetItem(hip), nullptr);
}

// All the settings go to the camera, which stays selected from AddCamera on; the parent and target
// are named by id and do not change the selection.
TEST_F(HostCommandTest, ItemSettings) {
    ASSERT_TRUE(run("AddNull Parent"));
    LwItemId parent = selected();
    ASSERT_TRUE(run("AddCamera Cam"));
    LwItemId cam = selected();
    EXPECT_TRUE(run("ParentItem " + hex(parent)));
    EXPECT_TRUE(run("TargetItem " + hex(parent)));
    EXPECT_TRUE(run("PixelAspect 1.5"));
    EXPECT_TRUE(run("HController 1"));
    EXPECT_TRUE(run("PController 1"));
    EXPECT_TRUE(run("PivotPosition 0.5 -1 2"));
    EXPECT_TRUE(run("PivotRotation 180 90 0"));
    EXPECT_TRUE(run("LimitB"));
    // Angles are converted but not wrapped into one turn: -360 is kept as -2 pi, not 0. The limit
    // arrays are in the order H, P, B, so these values land at index 2 and those of HLimits at
    // index 0.
    EXPECT_TRUE(run("BLimits -360 30"));
    EXPECT_TRUE(run("LimitH"));
    EXPECT_TRUE(run("HLimits -45 45.5"));
    EXPECT_TRUE(run("ApplyServer DisplacementHandler LW_MorphMixer"));
    EXPECT_TRUE(run("AddEnvelope Smile"));
    EXPECT_TRUE(run("AddEnvelope Smile"));
    EXPECT_TRUE(run("AutoConfirm 1"));
    EXPECT_TRUE(run("GridSize 0.25"));
    const HostItem& c = item(cam);
    EXPECT_EQ(c.parent, parent);
    EXPECT_EQ(c.target, parent);
    EXPECT_EQ(c.camera.pixelAspect, 1.5);
    EXPECT_EQ(c.controllers[0], 1);
    EXPECT_EQ(c.controllers[1], 1);
    EXPECT_EQ(c.controllers[2], 0);
    EXPECT_EQ(c.pivot[1], -1);
    EXPECT_DOUBLE_EQ(c.pivotRotation[0], M_PI);
    EXPECT_EQ(c.limitFlags, unsigned(LwLimitB | LwLimitH));
    EXPECT_DOUBLE_EQ(c.limitMin[2], -2 * M_PI);
    EXPECT_DOUBLE_EQ(c.limitMax[2], 30 * M_PI / 180);
    EXPECT_DOUBLE_EQ(c.limitMax[0], 45.5 * M_PI / 180);
    ASSERT_EQ(c.servers.size(), 1u);
    EXPECT_EQ(c.servers[0].className, "DisplacementHandler");
    EXPECT_EQ(c.servers[0].name, "LW_MorphMixer");
    HostChannel* smile = c.group->FindChannel("Smile");
    ASSERT_NE(smile, nullptr);
    EXPECT_EQ(smile->envelope.GetKeyCount(), 0u);
    // FindChannel finds a channel by name only, so this total is what pins down the effect of
    // sending AddEnvelope Smile twice.
    EXPECT_EQ(c.group->channels.size(), 11u);
    EXPECT_EQ(scene().autoConfirm, 1);
    EXPECT_EQ(scene().gridSize, 0.25);
    // Id 0 is accepted here and removes the parent, whereas SelectItem 0 is an error.
    EXPECT_TRUE(run("ParentItem 0"));
    EXPECT_EQ(item(cam).parent, LwItemNone);
}

// Each line must be refused with exactly the given message, and the scene's dump must be the same
// after all of them. The dump is compared once at the end, so a mismatch does not tell which line
// caused it.
TEST_F(HostCommandTest, FailuresApplyNothing) {
    struct Case {
        const char* line;
        const char* error;
    };
    ASSERT_TRUE(run("AddNull Box"));
    LwItemId box = selected();
    // The selected item is a null, which is why the bone and camera commands are refused. Among
    // the ids, "box" is not hex, while "bad" is valid hex and fails only because no item has that
    // id. Numbers must be read to their end, so "1,5" is not taken as 1.
    const Case cases[] = {
        {"Frobnicate 1", "unknown command"},
        {"", "empty command"},
        {"AddNull", "takes a name"},
        {"AddNull Box\nClearSelected", "a command holds a line end or NUL"},
        {"AddNull Box\rX", "a command holds a line end or NUL"},
        {"AddChildBone Leg", "the selected item is not a bone"},
        {"BoneRestLength 1", "the selected item is not a bone"},
        {"PixelAspect 1", "the selected item is not a camera"},
        {"GridSize 1,5", "bad number \"1,5\""},
        {"GridSize 1 2", "takes 1 number"},
        {"PivotPosition 1 2", "takes 3 numbers"},
        {"PivotPosition 1 2 nan", "bad number \"nan\""},
        {"SelectItem 12345", "no item 12345"},
        {"SelectItem 0", "no item 0"},
        {"SelectItem box", "takes an item id in hex"},
        {"SelectItem bad", "no item bad"},
        {"SelectItem ab000010x", "takes an item id in hex"},
        {"SelectItem ab000010 ab000020", "takes an item id in hex"},
        {"SelectItem   ", "takes an item id in hex"},
        {"ParentItem ab000fff", "no item ab000fff"},
        {"HController 5", "takes a controller from 0 to 3"},
        {"HLimits 30 -30", "lower limit above the upper"},
        {"AutoConfirm 2", "takes 0 or 1"},
        {"ApplyServer OnlyClass", "takes a class and a server name"},
        {"LoadObject /no/such/file.lwo", "cannot open /no/such/file.lwo: No such file or directory"},
        {"ClearSelected now", "takes nothing"},
    };
    std::string before = scene().Dump();
    for (const Case& c : cases) {
        EXPECT_FALSE(run(c.line)) << c.line;
        EXPECT_EQ(host.GetLastCommandError(), c.error) << c.line;
    }
    EXPECT_EQ(scene().Dump(), before);
    // An item cannot be its own parent, the shortest case of a loop in the parent chain.
    ASSERT_TRUE(run("ParentItem " + hex(box)) == false);
    EXPECT_EQ(host.GetLastCommandError(), "the parent would be the item or below it");
    // With the selection emptied, commands that act on the selected item have nothing to work on
    // and must say so.
    scene().ClearSelection();
    EXPECT_FALSE(run("ClearSelected"));
    EXPECT_EQ(host.GetLastCommandError(), "no item is selected");
    EXPECT_FALSE(run("AddBone Hip"));
    EXPECT_EQ(host.GetLastCommandError(), "no item is selected");
}

// Entries are kept in call order, failed commands included, with quotes inside a line escaped by a
// backslash. The failed line leaves the selection alone, so the last call still names the second
// Box. Its id is written out, so this test also depends on how the host numbers items.
TEST_F(HostCommandTest, TranscriptRecordsEachCallAsReceived) {
    run("AddNull Box");
    run("AddNull Box");
    run("Nothing \"quoted\"");
    run("SelectItem " + hex(selected()));
    const std::vector<std::string> expected = {"ok \"AddNull Box\"", "ok \"AddNull Box\"",
                                               "failed \"Nothing \\\"quoted\\\"\"",
                                               "ok \"SelectItem ab000040\""};
    EXPECT_EQ(host.GetCommandTranscript(), expected);
}

// Writes an object file of one or two layers with a surface, a UV map on the first layer and a VMAD.
std::string writeCar(const fs::path& folder, const char* name, bool twoLayers) {
    std::string file = (folder / name).string();
    IffWriter w;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a string does not allow.
    EXPECT_TRUE(w.Open(NString(file.c_str()), IffWriter::ModeForm, lwo2::LWO2));
    LwoTagList tags;
    // Paint is tag 0. The polygon tag list below refers to it by that index, and the surface chunk
    // at the end matches it by name.
    tags.Add("Paint");
    w.WriteChunk(tags);
    LwoLayer layer;
    layer.name = "Body";
    // In LWO2, points, polygons and maps belong to the layer chunk last written, so the order of
    // these writes decides what each layer holds.
    w.WriteChunk(layer);
    LwoPointList points;
    points.Add(0, 0, 0);
    points.Add(1, 0, 0);
    points.Add(1, 1, 0);
    w.WriteChunk(points);
    LwoPolygonList polygons;
    const uint32_t tri[] = {0, 1, 2};
    polygons.AddPolygon(tri, 3);
    w.WriteChunk(polygons);
    LwoPolygonTagList ptag;
    ptag.Add(0, 0);
    w.WriteChunk(ptag);
    LwoVertexMap uv;
    uv.type = lwo2::TXUV;
    uv.dimension = 2;
    uv.name = "UV";
    const float value[2] = {0.5f, 0.25f};
    // Only point 2 gets a UV value; points 0 and 1 stay unmapped, which the loading test uses to
    // check a lookup that finds nothing.
    uv.Add(2, value);
    w.WriteChunk(uv);
    LwoVertexMap vmad(true);
    vmad.type = lwo2::TXUV;
    vmad.dimension = 2;
    vmad.name = "UV";
    const float seam[2] = {1, 0};
    // Gives point 1 a value that holds only within polygon 0, separate from the per-point map of
    // the same name.
    vmad.Add(1, 0, seam);
    w.WriteChunk(vmad);
    // Two more layers are added, so the file then has three: Body, Wheel, and a last one with
    // neither name nor points.
    if (twoLayers) {
        LwoLayer wheel;
        wheel.number = 1;
        wheel.name = "Wheel";
        w.WriteChunk(wheel);
        LwoPointList wheelPoints;
        wheelPoints.Add(5, 5, 5);
        w.WriteChunk(wheelPoints);
        LwoLayer unnamed;
        unnamed.number = 2;
        w.WriteChunk(unnamed);
    }
    LwoSurface surface;
    surface.name = "Paint";
    auto color = std::make_unique<LwoColor>();
    color->color[0] = 0.5f;
    // The surface owns the sub-chunk from here on, and color is null after the move.
    surface.subChunks.Add(std::move(color));
    auto diffuse = std::make_unique<LwoScalar>(lwo2::DIFF);
    diffuse->value = 0.75f;
    surface.subChunks.Add(std::move(diffuse));
    w.WriteChunk(surface);
    EXPECT_TRUE(w.Close());
    return file;
}

// A file with one layer gives an object named after the file alone, so "Body" does not appear in
// "Car". With several layers each object is named file:layer, and a layer without a name gets its
// number counted from one: number 2 in the file becomes "Layer3".
TEST_F(HostCommandTest, LoadObjectMakesOneObjectALayer) {
    std::string one = writeCar(folder, "Car.lwo", false);
    ASSERT_TRUE(run("LoadObject " + one)) << host.GetLastCommandError();
    LwItemId car = selected();
    EXPECT_EQ(item(car).name, "Car");
    ASSERT_TRUE(run("LoadObject " + one));
    EXPECT_EQ(item(selected()).name, "Car (2)");
    const HostObject& o = *item(car).object;
    EXPECT_EQ(o.fileName, one);
    EXPECT_EQ(o.GetPointCount(), 3u);
    EXPECT_EQ(o.GetPolygonCount(), 1u);
    EXPECT_STREQ(o.GetPolygonSurface(0), "Paint");
    // The maps, per point and per polygon, are visible through the mesh information.
    LwMeshInfo* mesh = objects->meshInfo(car, 0);
    LwVMapId uv = mesh->pointVLookup(mesh, LwMapUV, "UV");
    ASSERT_NE(uv, nullptr);
    // pointVGet and pointVPGet take no map argument; they read the map selected here, so this must
    // come first.
    mesh->pointVSelect(mesh, uv);
    float value[2];
    // The file's polygon 0 has the id 1 in the mesh information.
    LwPolygonId polygon = reinterpret_cast<LwPolygonId>(uintptr_t(1));
    EXPECT_EQ(mesh->pointVGet(mesh, mesh->polygonVertex(mesh, polygon, 2), value), 1);
    EXPECT_EQ(value[0], 0.5f);
    // Vertex 1 has a value only through the VMAD, so it is asked for together with its polygon.
    EXPECT_EQ(mesh->pointVPGet(mesh, mesh->polygonVertex(mesh, polygon, 1), polygon, value), 1);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(mesh->pointVGet(mesh, mesh->polygonVertex(mesh, polygon, 0), value), 0);
    // The mesh information must be released by its own destroy function, after the last lookup
    // through it.
    mesh->destroy(mesh);
    // The surface, listed by the object's file name.
    const auto* surfaces = hosttest::Service<LwSurfaceFunctions>(LwSurfaceFunctionsName);
    const LwSurfaceId* list = surfaces->byObject(one.c_str());
    // The list ends with a null entry, so a null first entry would mean no surfaces; stopping here
    // keeps the calls below from using it.
    ASSERT_NE(list[0], nullptr);
    EXPECT_STREQ(surfaces->name(list[0]), "Paint");
    EXPECT_EQ(surfaces->getValues(list[0], "BaseColor")[0], 0.5);
    EXPECT_EQ(surfaces->getValues(list[0], "Diffuse")[0], 0.75);

    std::string two = writeCar(folder, "Truck.lwo", true);
    ASSERT_TRUE(run("LoadObject " + two)) << host.GetLastCommandError();
    std::vector<std::string> names;
    for (LwItemId id = items->first(LwItemObject, 0); id; id = items->next(id)) {
        names.push_back(items->name(id));
    }
    // The comparison covers order as well as names, and shows that the scene held no objects
    // before the loads.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Car", "Car (2)", "Truck:Body", "Truck:Wheel", "Truck:Layer3"}));
    EXPECT_EQ(item(scene().FindItem(LwItemObject, "Truck:Wheel")).object->GetPointCount(), 1u);
    EXPECT_EQ(item(scene().FindItem(LwItemObject, "Truck:Layer3")).object->layerNumber, 3);

    // A file that does not read makes no item.
    std::string bad = (folder / "Bad.lwo").string();
    FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs("FORM\0\0\0\4LWOB", f);
    std::fclose(f);
    // The count is taken just before the load, so an item left behind by the failed read would
    // show as a difference.
    size_t before = scene().GetItems().size();
    EXPECT_FALSE(run("LoadObject " + bad));
    EXPECT_EQ(scene().GetItems().size(), before);
}

} // namespace
