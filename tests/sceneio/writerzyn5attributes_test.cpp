// Tests of the version-5 attribute runs of nulls, markers, optical references, cameras, camera switchers,
// lights and skeletons: each run written into a "Model" block of a legacy-layout store, its fields checked
// through the field reader (order through the ASCII form), and the block read back by the scene reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/null.h"
#include "attributes/skeleton.h"
#include "common/sceneequality.h"
#include "scene/takenode.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

using Texts = std::vector<std::string>;

// Fixture shared by the tests below. A test builds nodes in the fixture's scene, has their
// attribute runs written into "Model" blocks of one image, and then looks at that image from two
// sides: FieldTree gives the raw fields as texts, LegacyReadBack gives the scene that the reader
// makes of the same bytes. The first pins the layout, the second shows that the layout carries the
// values.
class WriterZyn5AttributesTest : public WriterTest {
protected:
    // Attaches the attribute before it hands back the node. The marker, light and skeleton tests
    // set colours, intensities and the like after this call; for a light such values sit in curves
    // of the node's take nodes, as LightValuesComeFromTheCurrentTake shows, so a node has to be
    // there first.
    NZynNode* AddWith(const char* name, NZynNodeAttribute* attribute) {
        NZynNode* node = AddNode(name);
        node->SetNodeAttribute(attribute);
        return node;
    }
    // Section 0 of the binary image of the nodes' runs.
    std::unique_ptr<FieldTree> Tree(const std::vector<NZynNode*>& nodes) {
        // Keeps the bytes in the member as well as parsing them, so that a test can give the same
        // image to LegacyReadBack after checking its fields. The next call replaces them.
        image = LegacyRunImage(nodes, options, nullptr);
        return TreeOfImage(image);
    }
    // The image of the latest Tree call. The light and skeleton tests read it back, so their field
    // checks and their read-back checks speak of the same bytes.
    Bytes image;
};

// ---- Nulls and the null form ----

TEST_F(WriterZyn5AttributesTest, NullFormByAttributeKindAndGeometryOption) {
    // One attribute kind with the geometry option on or off, and what its block must then hold.
    struct Case {
        const char* what;
        int attributeType; // -1: none; 0 and 99: coded attributes
        // Value given to the geometry option for this case.
        bool geometry;
        // True when the block must be the three records of the null form; false when the "Model"
        // record must still have a block, but an empty one.
        bool nullForm;
        // Expected text of "Properties"/"Size". It is left empty where no null form is expected,
        // because it is not compared there.
        const char* size;
    };
    // The size comes from the attribute only when that is a null: 42 is kept with and without
    // geometry, while a node without attribute, or a mesh, NURBS or patch that the option leaves
    // out, gets 100. The coded kinds 0 and 99 show the effect of the option alone: with geometry
    // the block stays empty, without it they take the null form too.
    const Case cases[] = {
        {"no attribute", -1, true, true, "100"},
        {"null of size 42", AttributeTypeNull, true, true, "42"},
        {"null of size 42 without geometry", AttributeTypeNull, false, true, "42"},
        {"mesh without geometry", AttributeTypeMesh, false, true, "100"},
        {"NURBS without geometry", AttributeTypeNurb, false, true, "100"},
        {"patch without geometry", AttributeTypePatch, false, true, "100"},
        {"shape kind with geometry", 0, true, false, ""},
        {"unknown kind with geometry", 99, true, false, ""},
        {"shape kind without geometry", 0, false, true, "100"},
        {"unknown kind without geometry", 99, false, true, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case.
        TearDown();
        // The test framework has already run SetUp once before the body, so a case first tears
        // down and then sets up; the framework's own TearDown afterwards closes the last pair.
        // Pointers into the scene of the previous case must not be used past this point.
        SetUp();
        NZynNode* node = AddNode("Thing");
        if (c.attributeType == AttributeTypeNull) {
            NZynNull* null = manager->CreateNull();
            null->SetSize(42.0);
            node->SetNodeAttribute(null);
        } else if (c.attributeType == AttributeTypeMesh) {
            NZynMesh* mesh = manager->CreateMesh();
            mesh->InitControlPoints(3);
            node->SetNodeAttribute(mesh);
        } else if (c.attributeType == AttributeTypeNurb) {
            node->SetNodeAttribute(manager->CreateNurb());
        } else if (c.attributeType == AttributeTypePatch) {
            // The kinds with a create call of their own are taken by the branches above, so of the
            // rows in the table the codes 0 and 99 come here. The value -1 passes all the branches
            // and leaves the node without an attribute.
            node->SetNodeAttribute(manager->CreatePatch());
        } else if (c.attributeType >= 0) {
            node->SetNodeAttribute(MakeCodeAttribute(c.attributeType));
        }
        // Set in both directions for each case, so that a case does not depend on what the option
        // held before.
        options->SetFlag(NStreamOptionsZyn::GeometryFlag, c.geometry);
        auto tree = Tree({node});
        const FieldTree* block = ModelBlockOf(tree.get());
        ASSERT_NE(block, nullptr);
        if (!c.nullForm) {
            // The assertion above has already required the block itself, so this tells an empty
            // block from a missing one.
            EXPECT_TRUE(block->byName.empty());
        } else {
            EXPECT_EQ(ValuesAt(block, {"Type"}), Texts{"Null"});
            EXPECT_EQ(ValuesAt(block, {"TypeFlags"}), Texts{"Null"});
            EXPECT_EQ(ValuesAt(block, {"Properties", "Version"}), Texts{"100"});
            EXPECT_EQ(ValuesAt(block, {"Properties", "Size"}), Texts{c.size});
            // The three names are "Type", "TypeFlags" and "Properties". Counting them catches a
            // field of the real attribute, such as one of the mesh, that slips in beside the null
            // form.
            EXPECT_EQ(block->byName.size(), 3u);
        }
    }
}

// Reads both sources of the null form back: a null with a size of its own, and a node without
// attribute. The second does not come back bare: the null form was written for it, so the reader
// gives it a null of size 100.
TEST_F(WriterZyn5AttributesTest, NullReadsBackWithItsSize) {
    NZynNull* null = manager->CreateNull();
    null->SetSize(37.5);
    AddWith("Plain", null);
    AddNode("Bare");
    // The children are fetched by position, so this relies on the order of the two calls above:
    // child 0 is "Plain" and child 1 is "Bare".
    LegacyReadBack back(LegacyRunImage({scene->GetRootNode()->GetChild(0), scene->GetRootNode()->GetChild(1)},
                                       options, nullptr));
    ASSERT_TRUE(back.readOk);
    // The expected code of a reading that reported no error is -1; the error text is printed when
    // the code differs.
    EXPECT_EQ(back.errorCode, -1) << back.errorText;
    ASSERT_NE(back.AttributeOf<NZynNull>("Plain"), nullptr);
    // An exact comparison is possible because 37.5 has an exact binary form.
    EXPECT_EQ(back.AttributeOf<NZynNull>("Plain")->GetSize(), 37.5);
    ASSERT_NE(back.AttributeOf<NZynNull>("Bare"), nullptr);
    EXPECT_EQ(back.AttributeOf<NZynNull>("Bare")->GetSize(), 100.0);
}

// ---- Markers and optical references ----

TEST_F(WriterZyn5AttributesTest, MarkerTypesTheirFieldsAndTheReachOfAnEffector) {
    // One marker type, with or without keys on its reach channels, and the fields that depend on
    // these two.
    struct Case {
        int type;
        const char* typeName; // null: no "Type"
        // Whether both reach channels get a key on a second take.
        bool animatedReach;
        // Whether "IKReachTranslation" and "IKReachRotation" must be in the block.
        bool reachFields;
    };
    // Type 2 comes twice: with unkeyed reach channels the two reach values are written as fields,
    // with keyed ones both fields are left out. Types 4 and 7 have no name, so "Type" is missing
    // for them, yet "TypeFlags" and the properties are still expected.
    const Case cases[] = {
        {0, "Marker", false, false},    {1, "OpticalMarker", false, false}, {2, "IKEffector", false, true},
        {2, "IKEffector", true, false}, {3, "FKEffector", false, false},    {4, nullptr, false, false},
        {7, nullptr, false, false},
    };
    for (const Case& c : cases) {
        // The suffix tells the two rows of type 2 apart in a failure message.
        SCOPED_TRACE(std::to_string(c.type) + (c.animatedReach ? " animated" : ""));
        // A fresh scene for each case.
        TearDown();
        // Starts the case on a new scene, so that the take added for the animated row does not
        // reach the rows after it.
        SetUp();
        NZynMarker* marker = manager->CreateMarker();
        marker->SetMarkerType(c.type);
        NZynNode* node = AddWith("Dot", marker);
        marker->SetLook(3);
        marker->SetSize(12.5);
        marker->SetColor(NZynColor(0.25, 0.5, 0.75, 1.0));
        marker->SetShowLabel(true);
        // Holds for both rows of type 2, so in the animated row the fields are missing although
        // the values 30 and 60 were set.
        if (c.type == NZynMarker::MarkerIKEffector) {
            marker->SetDefaultIKReachTranslation(30.0);
            marker->SetDefaultIKReachRotation(60.0);
        }
        if (c.animatedReach) {
            // The node exists already when the take is added, and so gets a take node for it:
            // index 0 is the default take, index 1 this one.
            ASSERT_TRUE(scene->AddTake("Take 001"));
            for (const char* channel :
                 {NZynMarker::ChannelIKReachTranslation, NZynMarker::ChannelIKReachRotation}) {
                // The key goes on the added take, which the test does not make current itself. The
                // curve has to exist before KeyAdd, hence the assertion, which also names the
                // channel that failed.
                NFCurve* curve = node->GetTakeNode(1)->GetCurve(nullptr, channel, nullptr);
                ASSERT_NE(curve, nullptr) << channel;
                NFCurveKey key;
                key.Set(NTime(NTime::TicksPerSecond), 5.0f);
                curve->KeyAdd(NTime(NTime::TicksPerSecond), key);
            }
        }
        auto tree = Tree({node});
        const FieldTree* block = ModelBlockOf(tree.get());
        ASSERT_NE(block, nullptr);
        // ValuesAt answers an empty list for a field that is not there, so comparing with an empty
        // Texts is the check for absence. The two reach fields below use the same form.
        EXPECT_EQ(ValuesAt(block, {"Type"}), c.typeName != nullptr ? Texts{c.typeName} : Texts{});
        EXPECT_EQ(ValuesAt(block, {"TypeFlags"}), Texts{"Marker"});
        EXPECT_EQ(ValuesAt(block, {"Properties", "Version"}), Texts{"100"});
        EXPECT_EQ(ValuesAt(block, {"Properties", "Look"}), Texts{"3"});
        EXPECT_EQ(ValuesAt(block, {"Properties", "Size"}), Texts{"12.5"});
        // The colour was set with four components; three are written, without the alpha of 1.
        EXPECT_EQ(ValuesAt(block, {"Properties", "Color"}), (Texts{"0.25", "0.5", "0.75"}));
        EXPECT_EQ(ValuesAt(block, {"Properties", "ShowLabel"}), Texts{"1"});
        EXPECT_EQ(ValuesAt(block, {"IKReachTranslation"}), c.reachFields ? Texts{"30"} : Texts{});
        EXPECT_EQ(ValuesAt(block, {"IKReachRotation"}), c.reachFields ? Texts{"60"} : Texts{});
        // Besides the properties, the colour is written as a channel group named "Color". One list
        // of one text also says that this is the first "Channel" record directly in the block.
        EXPECT_EQ(ValuesAt(block, {"Channel"}), Texts{"Color"});
        // Find may answer null, so the block is taken from it only after a test, and the assertion
        // below stops the case before the loop would follow a null pointer.
        const FieldTree* channel =
            block->Find("Channel") != nullptr ? block->Find("Channel")->block.get() : nullptr;
        ASSERT_NE(channel, nullptr);
        const char* expected[3] = {"0.25", "0.5", "0.75"};
        // The group holds one nested "Channel" per component, named by counting up from 'X': axis
        // 1 gives "Y" with the default 0.5, the same value as the second one in
        // "Properties"/"Color".
        for (size_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(ValueTexts(channel->Find("Channel", axis)),
                      Texts{std::string(1, static_cast<char>('X' + axis))});
            const FieldTree* component = channel->Find("Channel", axis)->block.get();
            EXPECT_EQ(ValuesAt(component, {"Default"}), Texts{expected[axis]});
        }
    }
}

// Puts markers of types 0 to 3 and an optical reference into one image, so the reader also has to
// keep neighbouring blocks apart.
TEST_F(WriterZyn5AttributesTest, MarkersOfEveryTypeReadBack) {
    std::vector<NZynNode*> nodes;
    for (int type = 0; type < 4; ++type) {
        NZynMarker* marker = manager->CreateMarker();
        marker->SetMarkerType(type);
        nodes.push_back(AddWith(("Marker" + std::to_string(type)).c_str(), marker));
        // The values are derived from the type, so that two markers mixed up would show: type 2
        // gets look 3, size 12, red 0.25 and no label, type 3 gets look 4, size 13, red 0.375 and
        // a label. The reds are multiples of 1/8, exact in binary, so they can be compared without
        // a tolerance.
        marker->SetLook(type + 1);
        marker->SetSize(10.0 + type);
        marker->SetColor(NZynColor(0.125 * type, 0.5, 1.0, 1.0));
        marker->SetShowLabel(type % 2 == 1);
        if (type == NZynMarker::MarkerIKEffector) {
            marker->SetDefaultIKReachTranslation(25.0);
            marker->SetDefaultIKReachRotation(75.0);
        }
    }
    // An optical reference has no values set here; what must survive is its attribute type, which
    // is checked on the node further down.
    NZynNodeAttribute* optical = manager->CreateOpticalReference();
    nodes.push_back(AddWith("Optical", optical));
    LegacyReadBack back(LegacyRunImage(nodes, options, nullptr));
    ASSERT_TRUE(back.readOk);
    EXPECT_EQ(back.errorCode, -1) << back.errorText;
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        auto* read = back.AttributeOf<NZynMarker>(("Marker" + std::to_string(type)).c_str());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetMarkerType(), type);
        EXPECT_EQ(read->GetLook(), type + 1);
        EXPECT_EQ(read->GetSize(), 10.0 + type);
        EXPECT_EQ(read->GetColor()[0], 0.125 * type);
        EXPECT_EQ(read->GetShowLabel(), type % 2 == 1);
        if (type == NZynMarker::MarkerIKEffector) {
            EXPECT_EQ(read->GetDefaultIKReachTranslation(), 25.0);
            EXPECT_EQ(read->GetDefaultIKReachRotation(), 75.0);
        }
    }
    NZynNode* readOptical = back.Find("Optical");
    ASSERT_NE(readOptical, nullptr);
    ASSERT_NE(readOptical->GetNodeAttribute(), nullptr);
    EXPECT_EQ(readOptical->GetNodeAttribute()->GetAttributeType(), AttributeTypeOpticalReference);
    // Compares the two scenes as a whole, beyond the getters called above; a failure prints the
    // list of differences.
    auto differences = RunDifferences(scene, back.scene);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// ---- Cameras ----

TEST_F(WriterZyn5AttributesTest, CameraRunFieldsInOrderAndTheProducerForm) {
    NZynCamera* camera = manager->CreateCamera();
    NZynNode* node = AddWith("Shot", camera);
    camera->SetBackgroundMediaName("Media::sky.png");
    // "Model" is the record around the run. "Type" occurs twice: the first carries the word
    // "Camera", the one after "TurnTable" the projection type as a number. The spellings,
    // "BackgroundTreshold" and "ShowAzimut" among them, are compared letter by letter.
    const Texts expected = {"Model",
                            "Type",
                            "TypeFlags",
                            "Version",
                            "Name",
                            "Position",
                            "Up",
                            "LookAt",
                            "Roll",
                            "TurnTable",
                            "Type",
                            "FormatName",
                            "AspectType",
                            "AspectW",
                            "AspectH",
                            "PixelRatio",
                            "NearPlane",
                            "FarPlane",
                            "CameraLock",
                            "ApertureFormat",
                            "ApertureMode",
                            "CameraAperture",
                            "SqueezeRatio",
                            "FocalLength",
                            "Aperture",
                            "FieldOfViewXProperty",
                            "FieldOfViewYProperty",
                            "OpticalCenterXProperty",
                            "OpticalCenterYProperty",
                            "Media",
                            "ViewFrustumPlane",
                            "BackgroundMode",
                            "ForegroundTransparent",
                            "BackgroundTreshold",
                            "DisplayMode",
                            "ViewFrustumPlaneDistance",
                            "ViewFrustumPlaneDistanceMode",
                            "ViewLookAt",
                            "ViewFrustum",
                            "ShowGrid",
                            "ShowAzimut",
                            "ShowName",
                            "ShowInfoOnMoving",
                            "ShowTimeCode",
                            "DisplaySafeArea",
                            "SafeAreaStyle",
                            "DisplaySafeAreaOnRender",
                            "ShowAudio",
                            "BackGroundColor",
                            "AudioColor",
                            "UseFrameColor",
                            "FrameColor",
                            "CameraAndLens",
                            "DepthOfField",
                            "Antialiasing",
                            "OverSampling",
                            "UseOverSamplingTime"};
    EXPECT_EQ(AsciiRecordNames(LegacyRunImage({node}, options, nullptr, true)), expected);
    // The producer form starts with "TypeFlags"; without media there is no "Media".
    camera->SetBackgroundMediaName(nullptr);
    // Skipping two names drops "Model" and the first "Type"; the next line puts "Model" back in
    // front. The result starts "Model", "TypeFlags", "Version", and the second "Type", the
    // projection, stays in.
    Texts producer(expected.begin() + 2, expected.end());
    producer.insert(producer.begin(), "Model");
    // The name must be in the list: erasing at the end position, which find returns for a missing
    // name, is undefined.
    producer.erase(std::find(producer.begin(), producer.end(), "Media"));
    // The function passed last calls WriteCamera itself, with true for the producer form, so the
    // node it is given is not needed.
    EXPECT_EQ(AsciiRecordNames(LegacyRunImage(
                  {node}, options, nullptr, true, nullptr,
                  [camera](NWriterZyn5Runs& runs, NZynNode*) { runs.WriteCamera(camera, true); })),
              producer);
}

TEST_F(WriterZyn5AttributesTest, CameraFormatAndFilmNames) {
    // The position in the table is the format number. Numbers 9 and 11 give "Custom" just as 0
    // does, and "Full Screen" lies between them at 10.
    const char* formats[] = {"Custom",  "D1 NTSC", "NTSC",    "PAL",    "D1 PAL",      "HD",
                             "640x480", "320x200", "320x240", "Custom", "Full Screen", "Custom"};
    // Again indexed by number: 1 to 11 have names of their own, while 0 and 12, the number after
    // the last name, give "Custom".
    const char* films[] = {"Custom",
                           "16mm Theatrical",
                           "Super 16mm",
                           "35mm Academy",
                           "35mm TV Projection",
                           "35mm Full Aperture",
                           "35mm 1.85 Projection",
                           "35mm Anamorphic",
                           "70mm Projection",
                           "VistaVision",
                           "Dynavision",
                           "Imax",
                           "Custom"};
    NZynCamera* camera = manager->CreateCamera();
    NZynNode* node = AddWith("Shot", camera);
    // The numbers are put straight into the property values instead of going through the camera's
    // setters, so that nothing but the number changes from one round to the next.
    NZynCameraProperties* properties = camera->GetProperties();
    for (int format = 0; format < static_cast<int>(std::size(formats)); ++format) {
        SCOPED_TRACE(format);
        properties->cameraFormat.value = format;
        // The tree is a temporary that lives to the end of this expression, long enough for
        // ValuesAt to copy its texts out. A block pointer kept for a later statement would dangle.
        EXPECT_EQ(ValuesAt(ModelBlockOf(Tree({node}).get()), {"FormatName"}), Texts{formats[format]});
    }
    for (int film = 0; film < static_cast<int>(std::size(films)); ++film) {
        SCOPED_TRACE(film);
        properties->filmFormatIndex.value = film;
        EXPECT_EQ(ValuesAt(ModelBlockOf(Tree({node}).get()), {"ApertureFormat"}), Texts{films[film]});
    }
}

TEST_F(WriterZyn5AttributesTest, CameraSettingsFieldByField) {
    NZynCamera* camera = manager->CreateCamera();
    NZynNode* node = AddWith("Shot", camera);
    // The position of a camera is the translation of its node: this vector is what "Position" must
    // show.
    node->SetDefaultT(NZynVector4(1.0, 2.0, 3.0, 1.0));
    camera->SetUpVector(NZynVector4(0.0, 0.0, 1.0, 1.0));
    camera->SetInterestPosition(NZynVector4(4.0, 5.0, 6.0, 1.0));
    camera->SetProjectionType(1);
    // One call feeds three fields: mode 2 becomes "AspectType", the sizes become "AspectW" and
    // "AspectH".
    camera->SetResolution(2, 640.0, 480.0);
    camera->SetApertureWidth(1.5);
    camera->SetApertureHeight(0.75);
    camera->SetSqueezeRatio(2.0);
    camera->SetFocalLength(50.0);
    // The two flags combined are the 9 expected in "DisplayMode".
    camera->SetBackgroundDisplayMode(NZynCamera::BackgroundCrop | NZynCamera::BackgroundFitImage);
    camera->SetLockMode(true);
    camera->SetShowGrid(false);
    camera->SetBackgroundMediaName("Media::plate.png");
    auto tree = Tree({node});
    const FieldTree* block = ModelBlockOf(tree.get());
    // Each row is a field directly in the block with its expected texts. "Name" carries the prefix
    // "Model::" before the node's name, and vectors set with four components are written with
    // three.
    const struct {
        const char* field;
        Texts values;
    } rows[] = {
        {"Name", {"Model::Shot"}}, {"Position", {"1", "2", "3"}},
        {"Up", {"0", "0", "1"}},   {"LookAt", {"4", "5", "6"}},
        {"AspectType", {"2"}},     {"AspectW", {"640"}},
        {"AspectH", {"480"}},      {"CameraAperture", {"1.5", "0.75"}},
        {"SqueezeRatio", {"2"}},   {"FocalLength", {"50"}},
        {"DisplayMode", {"9"}},    {"CameraLock", {"1"}},
        {"ShowGrid", {"0"}},       {"Media", {"Media::plate.png"}},
        {"Version", {"220"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ValuesAt(block, {row.field}), row.values) << row.field;
    }
    // The last argument picks among records of the same name in file order: 0 is the attribute's
    // type name, 1 the projection type set above.
    EXPECT_EQ(ValuesAt(block, {"Type"}, 0), Texts{"Camera"});
    EXPECT_EQ(ValuesAt(block, {"Type"}, 1), Texts{"1"});
    char aperture[64];
    // "Aperture" holds the computed field of view, not the aperture width of 1.5. With 17
    // significant digits a double is identified exactly, so the text comparison is one of the full
    // value, and no number in this form comes near 64 characters.
    std::snprintf(aperture, sizeof(aperture), "%.17g", camera->ComputeFieldOfView());
    EXPECT_EQ(ValuesAt(block, {"Aperture"}), Texts{aperture});
    // Roll and background colour are channels: the model's default channels carry them back, the run
    // writes their values.
    camera->SetRoll(12.5);
    camera->SetBackgroundColor(NZynColor(0.125, 0.25, 0.5, 1.0));
    // The assignment frees the earlier tree, and the old block pointer with it, so the block has
    // to be fetched again before the next check.
    tree = Tree({node});
    block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"Roll"}), Texts{"12.5"});
    EXPECT_EQ(ValuesAt(block, {"BackGroundColor"}), (Texts{"0.125", "0.25", "0.5"}));
}

// Sets the camera to a long list of values, writes it once and compares getter by getter, so a
// setting that is written but not read, or the other way round, is named in the failure.
TEST_F(WriterZyn5AttributesTest, CameraReadsBackWithEverySetting) {
    NZynCamera* camera = manager->CreateCamera();
    NZynNode* node = AddWith("Shot", camera);
    camera->SetRoll(12.5);
    camera->SetResolution(2, 720.0, 486.0);
    camera->SetPixelRatio(0.9);
    // Film width, film height and squeeze are not set one by one in this test; their rows below
    // compare against whatever the camera holds after this call.
    camera->SetApertureFormat(7);
    camera->SetApertureMode(2);
    camera->SetFocalLength(85.0);
    camera->SetNearPlane(2.5);
    camera->SetFarPlane(9000.0);
    camera->SetLockMode(true);
    camera->SetBackgroundMediaName("Media::back.png");
    camera->SetViewFrustumBackPlaneMode(1);
    camera->SetBackgroundMode(2);
    camera->SetForegroundTransparent(false);
    camera->SetBackgroundAlphaTreshold(0.25);
    camera->SetBackgroundDisplayMode(NZynCamera::BackgroundKeepRatio);
    camera->SetBackPlaneDistance(250.0);
    camera->SetBackPlaneDistanceMode(1);
    camera->SetViewCameraToLookAt(false);
    camera->SetViewFrustumNearFarPlane(true);
    camera->SetShowGrid(false);
    camera->SetShowAzimut(false);
    camera->SetShowName(false);
    camera->SetShowInfoOnMoving(false);
    camera->SetShowTimeCode(true);
    camera->SetDisplaySafeArea(true);
    camera->SetSafeAreaStyle(0);
    camera->SetDisplaySafeAreaOnRender(true);
    camera->SetShowAudio(true);
    camera->SetBackgroundColor(NZynColor(0.1, 0.2, 0.3, 1.0));
    camera->SetAudioColor(NZynColor(0.25, 0.5, 0.75, 1.0));
    camera->SetUseFrameColor(true);
    camera->SetFrameColor(NZynColor(0.5, 0.25, 0.125, 1.0));
    camera->SetUseDepthOfField(true);
    camera->SetFocusSource(1);
    camera->SetFocusAngle(3.5);
    camera->SetFocusDistance(120.0);
    camera->SetUseAntialiasing(true);
    camera->SetAntialiasingMethod(1);
    camera->SetAntialiasingIntensity(0.7);
    camera->SetFrameSamplingCount(9);
    camera->SetFrameSamplingType(2);
    camera->SetUseAccumulationBuffer(true);
    camera->SetUseOverSamplingTime(0);
    camera->SetUpVector(NZynVector4(0.0, 0.0, 1.0, 1.0));
    camera->SetInterestPosition(NZynVector4(4.0, 5.0, 6.0, 1.0));
    LegacyReadBack back(LegacyRunImage({node}, options, nullptr));
    ASSERT_TRUE(back.readOk);
    EXPECT_EQ(back.errorCode, -1) << back.errorText;
    auto* read = back.AttributeOf<NZynCamera>("Shot");
    ASSERT_NE(read, nullptr);
    // Each row pairs a label with a getter. The lambdas capture nothing and so convert to plain
    // function pointers; flags and numbers are widened to double to share one signature, which
    // loses nothing for such small integers. Roll and background colour have no row, as they come
    // back through the model's default channels and not through the run.
    const struct {
        const char* what;
        double (*get)(const NZynCamera&);
    } rows[] = {
        {"resolution mode", [](const NZynCamera& c) { return double(c.GetResolutionMode()); }},
        {"width", [](const NZynCamera& c) { return c.GetResolutionWidth(); }},
        {"height", [](const NZynCamera& c) { return c.GetResolutionHeight(); }},
        {"pixel ratio", [](const NZynCamera& c) { return c.GetPixelRatio(); }},
        {"film format", [](const NZynCamera& c) { return double(c.GetApertureFormat()); }},
        {"film width", [](const NZynCamera& c) { return c.GetApertureWidth(); }},
        {"film height", [](const NZynCamera& c) { return c.GetApertureHeight(); }},
        {"squeeze", [](const NZynCamera& c) { return c.GetSqueezeRatio(); }},
        {"aperture mode", [](const NZynCamera& c) { return double(c.GetApertureMode()); }},
        {"focal length", [](const NZynCamera& c) { return c.GetFocalLength(); }},
        {"near", [](const NZynCamera& c) { return c.GetNearPlane(); }},
        {"far", [](const NZynCamera& c) { return c.GetFarPlane(); }},
        {"lock", [](const NZynCamera& c) { return double(c.GetLockMode()); }},
        {"back plane mode", [](const NZynCamera& c) { return double(c.GetViewFrustumBackPlaneMode()); }},
        {"background mode", [](const NZynCamera& c) { return double(c.GetBackgroundMode()); }},
        {"foreground transparent", [](const NZynCamera& c) { return double(c.GetForegroundTransparent()); }},
        {"alpha threshold", [](const NZynCamera& c) { return c.GetBackgroundAlphaTreshold(); }},
        {"display mode", [](const NZynCamera& c) { return double(c.GetBackgroundDisplayMode()); }},
        {"back plane distance", [](const NZynCamera& c) { return c.GetBackPlaneDistance(); }},
        {"back plane distance mode",
         [](const NZynCamera& c) { return double(c.GetBackPlaneDistanceMode()); }},
        {"view look at", [](const NZynCamera& c) { return double(c.GetViewCameraToLookAt()); }},
        {"near far plane", [](const NZynCamera& c) { return double(c.GetViewFrustumNearFarPlane()); }},
        {"grid", [](const NZynCamera& c) { return double(c.GetShowGrid()); }},
        {"azimut", [](const NZynCamera& c) { return double(c.GetShowAzimut()); }},
        {"name", [](const NZynCamera& c) { return double(c.GetShowName()); }},
        {"info on moving", [](const NZynCamera& c) { return double(c.GetShowInfoOnMoving()); }},
        {"time code", [](const NZynCamera& c) { return double(c.GetShowTimeCode()); }},
        {"safe area", [](const NZynCamera& c) { return double(c.GetDisplaySafeArea()); }},
        {"safe area style", [](const NZynCamera& c) { return double(c.GetSafeAreaStyle()); }},
        {"safe area on render", [](const NZynCamera& c) { return double(c.GetDisplaySafeAreaOnRender()); }},
        {"audio", [](const NZynCamera& c) { return double(c.GetShowAudio()); }},
        {"audio blue", [](const NZynCamera& c) { return c.GetAudioColor()[2]; }},
        {"frame colour used", [](const NZynCamera& c) { return double(c.GetUseFrameColor()); }},
        {"frame green", [](const NZynCamera& c) { return c.GetFrameColor()[1]; }},
        {"depth of field", [](const NZynCamera& c) { return double(c.GetUseDepthOfField()); }},
        {"focus source", [](const NZynCamera& c) { return double(c.GetFocusSource()); }},
        {"focus angle", [](const NZynCamera& c) { return c.GetFocusAngle(); }},
        {"focus distance", [](const NZynCamera& c) { return c.GetFocusDistance(); }},
        {"antialiasing", [](const NZynCamera& c) { return double(c.GetUseAntialiasing()); }},
        {"antialiasing method", [](const NZynCamera& c) { return double(c.GetAntialiasingMethod()); }},
        {"antialiasing intensity", [](const NZynCamera& c) { return c.GetAntialiasingIntensity(); }},
        {"sampling count", [](const NZynCamera& c) { return double(c.GetFrameSamplingCount()); }},
        {"sampling type", [](const NZynCamera& c) { return double(c.GetFrameSamplingType()); }},
        {"accumulation buffer", [](const NZynCamera& c) { return double(c.GetUseAccumulationBuffer()); }},
        {"over-sampling time", [](const NZynCamera& c) { return double(c.GetUseOverSamplingTime()); }},
        {"up z", [](const NZynCamera& c) { return c.GetUpVector()[2]; }},
        {"look-at y", [](const NZynCamera& c) { return c.GetInterestPosition()[1]; }},
    };
    // The expected side is the written camera and not a literal, so a value that a setter adjusts
    // is compared in its adjusted form. The comparison is exact: 0.9 or 0.7 must come back with
    // the same bits.
    for (const auto& row : rows) {
        EXPECT_EQ(row.get(*read), row.get(*camera)) << row.what;
    }
    ASSERT_NE(read->GetBackgroundMediaName(), nullptr);
    EXPECT_STREQ(read->GetBackgroundMediaName(), "Media::back.png");
    // The projection type was left untouched above, so this checks that the default survives too.
    EXPECT_EQ(read->GetProjectionType(), camera->GetProjectionType());
}

// ---- Camera switcher, light, skeletons ----

TEST_F(WriterZyn5AttributesTest, CameraSwitcherFields) {
    // The switcher is asked from the scene, not made by the manager as the other attributes are,
    // and its node comes from the scene as well.
    NZynCameraSwitcher* switcher = scene->GetCameraSwitcherAttribute();
    ASSERT_NE(switcher, nullptr);
    NZynNode* node = scene->GetCameraSwitcher();
    switcher->SetDefaultCameraIndex(3);
    auto tree = Tree({node});
    const FieldTree* block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"AnimationMode"}), Texts{"Global"});
    EXPECT_EQ(ValuesAt(block, {"Version"}), Texts{"100"});
    // Unlike the camera's "Name", this one has no "Model::" prefix.
    EXPECT_EQ(ValuesAt(block, {"Name"}), Texts{"Camera Switcher"});
    EXPECT_EQ(ValuesAt(block, {"CameraId"}), Texts{"3"});
    EXPECT_EQ(ValuesAt(block, {"CameraName"}), Texts{"100"});
}

// Checks the light twice: first with values set through its own setters, then after another take
// is made current and two of its curves are changed. The fields must follow the take that is
// current at the time of writing.
TEST_F(WriterZyn5AttributesTest, LightValuesComeFromTheCurrentTake) {
    NZynLight* light = manager->CreateLight();
    NZynNode* node = AddWith("Lamp", light);
    light->SetLightType(2);
    light->SetCastLight(false);
    light->SetDefaultColor(NZynColor(0.5, 0.25, 0.125, 1.0));
    light->SetDefaultIntensity(80.0);
    light->SetDefaultConeAngle(30.0);
    light->SetDefaultFog(10.0);
    auto tree = Tree({node});
    const FieldTree* block = ModelBlockOf(tree.get());
    // Type and cast flag are plain settings of the light. Colour, intensity, cone angle and fog
    // are the values that the second half looks for on another take.
    const struct {
        const char* field;
        Texts values;
    } rows[] = {{"Type", {"Light"}},
                {"TypeFlags", {"Light"}},
                {"GeometryVersion", {"123"}},
                {"LightTypeVersion", {"202"}},
                {"LightType", {"2"}},
                {"CastLight", {"0"}},
                {"Color", {"0.5", "0.25", "0.125"}},
                {"Intensity", {"80"}},
                {"ConeAngle", {"30"}},
                {"Fog", {"10"}}};
    for (const auto& row : rows) {
        EXPECT_EQ(ValuesAt(block, {row.field}), row.values) << row.field;
    }
    // This is the image that Tree has just stored, so the read-back must come before the next Tree
    // call below, which replaces it.
    LegacyReadBack back(image);
    auto* read = back.AttributeOf<NZynLight>("Lamp");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetLightType(), 2);
    EXPECT_FALSE(read->GetCastLight());
    EXPECT_EQ(read->GetDefaultIntensity(), 80.0);
    EXPECT_EQ(read->GetDefaultConeAngle(), 30.0);
    EXPECT_EQ(read->GetDefaultFog(), 10.0);
    EXPECT_EQ(read->GetDefaultColor()[1], 0.25);

    // Another take made current: its defaults are written.
    ASSERT_TRUE(scene->AddTake("Take 001"));
    // Making the take current for the scene moves the node to it, so GetCurrentTakeNode gives the
    // node's part of "Take 001".
    scene->SetCurrentTake("Take 001");
    NZynTakeNode* take = node->GetCurrentTakeNode();
    ASSERT_NE(take, nullptr);
    ASSERT_NE(take->GetCurve(nullptr, NZynLight::ChannelIntensity, nullptr), nullptr);
    // Sets the curve's value without a key, and on this take alone: 20 must replace the 80 set
    // before.
    take->GetCurve(nullptr, NZynLight::ChannelIntensity, nullptr)->SetValue(20.0f);
    // One component is changed. The written colour must then mix both sources: 0.75 from here in
    // the middle, 0.5 and 0.125 as they were set before the take was added.
    take->GetCurve(nullptr, NZynLight::ChannelColor, "Y")->SetValue(0.75f);
    tree = Tree({node});
    block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"Intensity"}), Texts{"20"});
    EXPECT_EQ(ValuesAt(block, {"Color"}), (Texts{"0.5", "0.75", "0.125"}));
    // The cone angle was not touched on the new take and still gives the 30 set at the start.
    EXPECT_EQ(ValuesAt(block, {"ConeAngle"}), Texts{"30"});
}

// Writes one skeleton of each type number from 0 to 4 into a single image, checks the blocks one
// by one, and then reads the image back.
TEST_F(WriterZyn5AttributesTest, SkeletonTypes) {
    struct Case {
        int type;
        // Expected values of "Type".
        Texts typeName;
        // Expected values of "TypeFlags"; a root is flagged as a null as well as a skeleton.
        Texts flags;
        // Whether "LimbLength" must be in the block.
        bool limbLength;
        // Whether "Properties" must hold a "Color".
        bool color;
    };
    // Limb length belongs to type 1 alone and colour to types 1 and 2; the rows written as roots
    // have neither.
    const Case cases[] = {
        {0, {"Root"}, {"Null", "Skeleton", "Root"}, false, false},
        {1, {"Limb"}, {"Skeleton"}, true, true},
        {2, {"LimbNode"}, {"Skeleton"}, false, true},
        {3, {"Root"}, {"Null", "Skeleton", "Root"}, false, false},
        // A type without a name of its own is written as a root, so that it reads back as a skeleton.
        {4, {"Root"}, {"Null", "Skeleton", "Root"}, false, false},
    };
    std::vector<NZynNode*> nodes;
    for (const Case& c : cases) {
        NZynSkeleton* skeleton = manager->CreateSkeleton();
        skeleton->SetSkeletonType(c.type);
        // The nodes are collected in the order of the table, so block i of the tree belongs to
        // case i.
        nodes.push_back(AddWith(("Bone" + std::to_string(c.type)).c_str(), skeleton));
        skeleton->SetSize(50.0 + c.type);
        // Limb length and colour are set on each skeleton, also where they must not be written, so
        // their absence follows from the type and not from a value left unset.
        skeleton->SetLimbLength(2.5);
        skeleton->SetColor(NZynColor(0.25, 0.5, 1.0, 1.0));
    }
    auto tree = Tree(nodes);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        const FieldTree* block = ModelBlockOf(tree.get(), i);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ValuesAt(block, {"Type"}), c.typeName);
        EXPECT_EQ(ValuesAt(block, {"TypeFlags"}), c.flags);
        EXPECT_EQ(ValuesAt(block, {"LimbLength"}), c.limbLength ? Texts{"2.5"} : Texts{});
        if (c.typeName.empty()) {
            EXPECT_TRUE(block->byName.empty());
            continue;
        }
        EXPECT_EQ(ValuesAt(block, {"Properties", "Version"}), Texts{"100"});
        // The size was set as 50.0 plus the type and is written without a fraction when it is
        // whole, so type 2 gives "52", the same text as the integer sum.
        EXPECT_EQ(ValuesAt(block, {"Properties", "Size"}), Texts{std::to_string(50 + c.type)});
        EXPECT_EQ(ValuesAt(block, {"Properties", "Color"}), c.color ? (Texts{"0.25", "0.5", "1"}) : Texts{});
    }
    LegacyReadBack back(image);
    ASSERT_TRUE(back.readOk);
    // Types 0 to 2 come back as themselves. The higher ones were written as roots and cannot, so
    // they stay out of this loop.
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        auto* read = back.AttributeOf<NZynSkeleton>(("Bone" + std::to_string(type)).c_str());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetSkeletonType(), type);
        EXPECT_EQ(read->GetSize(), 50.0 + type);
        // A root's colour is not in the file, so there is nothing to compare for it; the same
        // holds for the limb length of types other than the limb.
        if (type != NZynSkeleton::SkeletonRoot) {
            EXPECT_EQ(read->GetColor()[1], 0.5);
        }
        if (type == NZynSkeleton::SkeletonLimb) {
            EXPECT_EQ(read->GetLimbLength(), 2.5);
        }
    }
    // Type 3 comes back as a root.
    auto* effector = back.AttributeOf<NZynSkeleton>("Bone3");
    ASSERT_NE(effector, nullptr);
    EXPECT_EQ(effector->GetSkeletonType(), NZynSkeleton::SkeletonRoot);
}

} // namespace
