// Tests of the camera attribute: its eight channels per take with their defaults, colours and bindings, the
// default-take accessors attached and detached, reset, copy, the plain and translated settings, background
// media, and its life through the object manager and node copies.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/camera.h"
#include "attributes/null.h"
#include "objectmodel/property.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One row describes one animation curve: where it sits below the take's root node, its starting
// value and colour, and the property and component it drives. "BackgroundColor (Color)/Y", for
// example, is a child curve bound to component 1 of the "BackgroundColor" property.
struct ChannelRow {
    const char* path;
    // Held as a float because the curve's value is one, so the tests can compare with exact
    // equality.
    float defaultValue;
    float color[3];
    const char* property;
    int component;
};

// The channels of a take after attaching a new camera, in order.
const ChannelRow ChannelRows[] = {
    {"FieldOfView", 25.115f, {0.55f, 0.55f, 0.81f}, "FieldOfView", 0},
    {"FieldOfViewX", 40.0f, {0.06f, 0.06f, 0.94f}, "FieldOfViewX", 0},
    {"FieldOfViewY", 40.0f, {0.04f, 0.04f, 0.4f}, "FieldOfViewY", 0},
    {"OpticalCenterX", 0.0f, {0.5f, 0.88f, 0.73f}, "OpticalCenterX", 0},
    {"OpticalCenterY", 0.0f, {0.13f, 0.56f, 0.34f}, "OpticalCenterY", 0},
    {"Roll", 0.0f, {0.13f, 0.18f, 0.4f}, "Roll", 0},
    {"TurnTable", 0.0f, {0.4f, 0.13f, 0.18f}, "TurnTable", 0},
    {"BackgroundColor (Color)/X", 0.0f, {1.0f, 0.0f, 0.0f}, "BackgroundColor", 0},
    {"BackgroundColor (Color)/Y", 0.0f, {0.0f, 1.0f, 0.0f}, "BackgroundColor", 1},
    {"BackgroundColor (Color)/Z", 0.0f, {0.0f, 0.0f, 1.0f}, "BackgroundColor", 2},
};

// Eight names against ten rows in ChannelRows, because the three colour curves hang below one
// parent node. The order matters: HasAllChannelsOnce expects the root's children to appear in this
// sequence.
const char* const ChannelNames[] = {"FieldOfView",    "FieldOfViewX",           "FieldOfViewY",
                                    "OpticalCenterX", "OpticalCenterY",         "Roll",
                                    "TurnTable",      "BackgroundColor (Color)"};

// A null take yields null, so a failed take lookup shows up as a failed expectation on the result.
NFCurveNode* ChannelNode(NZynTakeNode* take, const char* path) {
    return take != nullptr ? take->GetRootCurveNode()->Find(path) : nullptr;
}

// Null can mean two things here: no node at that path, or a node that carries no curve itself, as
// with the colour parent.
NFCurve* ChannelCurve(NZynTakeNode* take, const char* path) {
    NFCurveNode* node = ChannelNode(take, path);
    return node != nullptr ? node->FCurveGet() : nullptr;
}

// The positions of the camera's channels among the root's children, -1 when missing.
std::vector<int> ChannelPositions(NZynTakeNode* take) {
    std::vector<int> positions;
    NFCurveNode* root = take->GetRootCurveNode();
    for (const char* name : ChannelNames) {
        // The whole child list is scanned even after a match, since duplicates have to be noticed
        // too.
        int found = -1;
        for (int i = 0; i < root->GetChildCount(); ++i) {
            if (std::strcmp(root->GetChild(i)->GetName(), name) == 0) {
                // A second match turns the index into -2, and further matches keep it there.
                // Children 3 and 7 with the same name give first 3, then -2.
                found = found == -1 ? i : -2;
            }
        }
        positions.push_back(found);
    }
    return positions;
}

// Passes when every name occurs once and the positions strictly rise. Gaps are allowed, so other
// children may stand before or between the channels: 3, 4, 6 is accepted, while 3, 6, 4 is not.
// The check for negatives rejects both an absent (-1) and a duplicated (-2) channel.
bool HasAllChannelsOnce(NZynTakeNode* take) {
    std::vector<int> positions = ChannelPositions(take);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] < 0 || (i > 0 && positions[i] <= positions[i - 1])) {
            return false;
        }
    }
    return true;
}

// Compares with -1 and not with "below zero", because -2 means that the channel is present more
// than once.
bool HasNoChannel(NZynTakeNode* take) {
    for (int position : ChannelPositions(take)) {
        if (position != -1) {
            return false;
        }
    }
    return true;
}

// The bindings of the node whose property belongs to the camera's holder.
std::vector<NZynCurveBinding*> CameraBindings(NZynNode* node, NZynCamera* camera) {
    // Results keep the node's binding order, which lets the tests compare entry i with
    // ChannelRows[i].
    std::vector<NZynCurveBinding*> found;
    for (int i = 0; i < node->GetBindingCount(); ++i) {
        NZynCurveBinding* binding = node->GetBinding(i);
        // A node has bindings for its own properties as well; comparing the owner object filters
        // those out.
        if (binding->property->GetOwnerObject() == camera->GetProperties()) {
            found.push_back(binding);
        }
    }
    return found;
}

// Reads the property directly and not through the camera's accessors, so a test can tell the
// stored property from the curve value. The name must exist, and component must lie in 0 to 3.
double PropertyValue(NZynCamera* camera, const char* name, int component = 0) {
    NProperty* property = camera->GetProperties()->FindProperty(name);
    // Sized for four components so that scalars and colours go through the same call; entries the
    // property does not write stay 0.
    double values[4] = {};
    property->GetValue(values, nullptr, NTime(0));
    return values[component];
}

class CameraTest : public ::testing::Test {
protected:
    // Each test gets a fresh manager, so attribute counts start from zero. As a fixture member it
    // outlives the locals of the test body.
    NZynObjectManager manager;
};

TEST_F(CameraTest, DetachedCameraAnswersItsPropertiesAndNoPosition) {
    NZynCamera* camera = manager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAttributeType(), AttributeTypeCamera);
    // These are the property defaults. Attaching replaces them with the channel defaults, so the
    // same getters then answer 25.115, 40 and 40.
    EXPECT_EQ(camera->GetDefaultFieldOfView(), 40.0);
    EXPECT_EQ(camera->GetDefaultFieldOfViewX(), 1.0);
    EXPECT_EQ(camera->GetDefaultFieldOfViewY(), 1.0);
    EXPECT_TRUE(camera->GetPosition().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 0.0)));
    EXPECT_STREQ(camera->GetTypeName(), "Camera");
    NStringList flags = camera->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Camera");
    EXPECT_EQ(camera->GetBackgroundMediaName(), nullptr);
    EXPECT_EQ(camera->GetBackgroundFileName(), nullptr);
    // Detached setters reach the property only; a position goes nowhere.
    camera->SetDefaultRoll(12.5);
    EXPECT_EQ(camera->GetRoll(), 12.5);
    EXPECT_EQ(camera->GetDefaultRoll(), 12.5);
    camera->SetPosition(NZynVector4(1.0, 2.0, 3.0, 1.0));
    // The fourth component is 0 as well, so the answer is the plain zero vector and not a point
    // with w = 1.
    EXPECT_TRUE(camera->GetPosition().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 0.0)));
    NBlockArray<NProperty*> collected(16);
    camera->CollectProperties(collected);
    ASSERT_EQ(collected.GetCount(), NZynCameraProperties::PropertyCount);
    // Entries 0 and 64 pin the collection order at two points, so inserting or reordering
    // properties before them shows up here.
    EXPECT_STREQ(collected[0]->GetName(), "Roll");
    EXPECT_STREQ(collected[64]->GetName(), "FrameSamplingCount");
}

// The second take is added before the camera, so attaching has to fill takes that already exist
// and not just the default one.
TEST_F(CameraTest, AttachingGivesEveryTakeTheChannelTableAndBindsOnlyTheDefaultTake) {
    NZynNode* node = manager.CreateNode("Cam");
    node->AddTakeNode("Walk");
    // Taken before attaching, because the node has bindings of its own; the check further down
    // expects exactly ten more.
    const int nodeBindings = node->GetBindingCount();
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    EXPECT_EQ(node->GetMultiTake(), 0);

    // The value passes through a float curve, and 25.115 has no exact float form, so the
    // expectation is the float widened to double. 40 is exact in both types and needs no cast.
    EXPECT_EQ(camera->GetDefaultFieldOfView(), static_cast<double>(25.115f));
    EXPECT_EQ(PropertyValue(camera, "FieldOfView"), static_cast<double>(25.115f));
    EXPECT_EQ(PropertyValue(camera, "FieldOfViewX"), 40.0);
    EXPECT_EQ(PropertyValue(camera, "FieldOfViewY"), 40.0);
    EXPECT_EQ(PropertyValue(camera, "BackgroundColor", 1), 0.0);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        SCOPED_TRACE(take->GetName());
        EXPECT_TRUE(HasAllChannelsOnce(take));
        // The colour node only groups its X, Y and Z children and has no curve.
        EXPECT_EQ(ChannelNode(take, "BackgroundColor (Color)")->FCurveGet(), nullptr);
        for (const ChannelRow& row : ChannelRows) {
            SCOPED_TRACE(row.path);
            NFCurve* curve = ChannelCurve(take, row.path);
            // Stops the test here on null, since the next lines dereference the curve.
            ASSERT_NE(curve, nullptr);
            EXPECT_EQ(curve->GetValue(), row.defaultValue);
            float color[3];
            curve->GetColor(color[0], color[1], color[2]);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(color[c], row.color[c]);
            }
        }
    }
    // Ten bindings, all to curves of the "Default" take, in the table's order.
    std::vector<NZynCurveBinding*> bindings = CameraBindings(node, camera);
    // The loop below indexes ChannelRows with the same counter, so a different size must end the
    // test first.
    ASSERT_EQ(bindings.size(), std::size(ChannelRows));
    EXPECT_EQ(node->GetBindingCount(), nodeBindings + static_cast<int>(std::size(ChannelRows)));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i]->curve, ChannelCurve(node->GetDefaultTakeNode(), ChannelRows[i].path)) << i;
        EXPECT_STREQ(bindings[i]->property->GetName(), ChannelRows[i].property);
        EXPECT_EQ(bindings[i]->component, ChannelRows[i].component);
    }
    // A bound curve writes its property; the other take's curve does not.
    ChannelCurve(node->GetTakeNode(1), "Roll")->SetValue(9.0f);
    // Still 0 after the "Walk" curve was set to 9, which shows that this curve has no binding to
    // the property.
    EXPECT_EQ(camera->GetRoll(), 0.0);
    ChannelCurve(node->GetDefaultTakeNode(), "Roll")->SetValue(7.0f);
    EXPECT_EQ(camera->GetRoll(), 7.0);
}

TEST_F(CameraTest, AddingChannelsTwiceMakesNoSecondChannel) {
    NZynNode* node = manager.CreateNode("Cam");
    node->AddTakeNode("Walk");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    NZynTakeNode* walk = node->GetTakeNode(1);
    // The count includes children that are not camera channels, so it is compared with itself
    // before and after the repeated call.
    const int children = walk->GetRootCurveNode()->GetChildCount();
    camera->AddChannels(walk);
    EXPECT_EQ(walk->GetRootCurveNode()->GetChildCount(), children);
    EXPECT_TRUE(HasAllChannelsOnce(walk));
    // The three colour curves live one level down, where a count of the root's children would not
    // reveal duplicates.
    EXPECT_EQ(ChannelNode(walk, "BackgroundColor (Color)")->GetChildCount(), 3);
    // The "Default" take keeps one binding per curve, so destroying the curves leaves none behind.
    camera->AddChannels(node->GetDefaultTakeNode());
    EXPECT_TRUE(HasAllChannelsOnce(node->GetDefaultTakeNode()));
    EXPECT_EQ(CameraBindings(node, camera).size(), std::size(ChannelRows));
    // Detaching destroys the channel curves. Had the repeated call added a second binding to a
    // curve, it could show up as a leftover in the next check.
    node->SetNodeAttribute(nullptr);
    EXPECT_TRUE(CameraBindings(node, camera).empty());
}

TEST_F(CameraTest, LaterTakesStartFromTheDefaultBackground) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    // Components 0.25, 0.5 and 0.75 are exact in binary, so they survive the trip through float
    // curves unchanged.
    camera->SetDefaultBackgroundColor(NZynColor(0.25, 0.5, 0.75, 1.0));
    NZynTakeNode* walk = node->AddTakeNode("Walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_TRUE(HasAllChannelsOnce(walk));
    EXPECT_EQ(ChannelCurve(walk, "BackgroundColor (Color)/Y")->GetValue(), 0.5f);
    // A take built without "Default" to copy from gets the same starting values.
    NZynTakeNode run("Run");
    // This take is a local that was not created by AddTakeNode, yet it starts from the background
    // colour set above and not from the table's zeros.
    node->CreateTakeNodeCurves(&run);
    EXPECT_EQ(ChannelCurve(&run, "BackgroundColor (Color)/Z")->GetValue(), 0.75f);
    EXPECT_EQ(ChannelCurve(&run, "FieldOfView")->GetValue(), 25.115f);
    // The take is a stack object outside the node's take list, so its channels are taken out by
    // hand while take, node and camera are all still alive.
    camera->RemoveChannels(&run);
}

TEST_F(CameraTest, DefaultTakeSetterChangesOnlyItsChannelAndProperty) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    node->AddTakeNode("Walk");
    // Making "Walk" current shows that the setters below address the "Default" take whichever take
    // is selected.
    node->SetCurrentTakeNode("Walk");
    camera->SetDefaultFieldOfViewX(60.0);
    EXPECT_EQ(ChannelCurve(node->GetDefaultTakeNode(), "FieldOfViewX")->GetValue(), 60.0f);
    EXPECT_EQ(ChannelCurve(node->GetTakeNode(1), "FieldOfViewX")->GetValue(), 40.0f);
    // The property follows because the default take's curve is bound to it.
    EXPECT_EQ(PropertyValue(camera, "FieldOfViewX"), 60.0);
    EXPECT_EQ(camera->GetDefaultFieldOfViewX(), 60.0);
    EXPECT_EQ(camera->GetDefaultFieldOfView(), static_cast<double>(25.115f));
    EXPECT_EQ(PropertyValue(camera, "FieldOfView"), static_cast<double>(25.115f));

    camera->SetBackgroundColor(NZynColor(0.1, 0.2, 0.3, 1.0));
    // The colour was set through the setter without "Default" in its name, and the default getter
    // sees it: while attached, both reach the same values.
    NZynColor background = camera->GetDefaultBackgroundColor();
    EXPECT_EQ(background[0], static_cast<double>(0.1f));
    // There are curves for three components only, so alpha comes back as 1.
    EXPECT_EQ(background[3], 1.0);
    EXPECT_EQ(camera->GetBackgroundColor()[2], static_cast<double>(0.3f));
    camera->SetTurnTable(5.0);
    EXPECT_EQ(camera->GetDefaultTurnTable(), 5.0);
    EXPECT_EQ(camera->GetTurnTable(), 5.0);
}

TEST_F(CameraTest, DefaultTakeWithoutTheChannelFallsBackToTheProperty) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    NFCurveNode* root = node->GetDefaultTakeNode()->GetRootCurveNode();
    root->RemoveAndDestroyChildAt(root->IndexOfName("FieldOfView"));
    // The index is looked up again after the first removal, because removing a child shifts the
    // ones behind it.
    root->RemoveAndDestroyChildAt(root->IndexOfName("BackgroundColor (Color)"));
    // The curve tree was edited directly, so the take's channel cache has to be dropped before the
    // accessors look for curves again.
    node->GetDefaultTakeNode()->InvalidateChannelCache();
    camera->SetDefaultFieldOfView(50.0);
    EXPECT_EQ(camera->GetDefaultFieldOfView(), 50.0);
    EXPECT_EQ(PropertyValue(camera, "FieldOfView"), 50.0);
    camera->SetDefaultBackgroundColor(NZynColor(0.5, 0.5, 0.5, 1.0));
    EXPECT_EQ(camera->GetDefaultBackgroundColor()[1], 0.5);
    // One field of view curve and three colour curves took their bindings with them, leaving 10 -
    // 4 = 6.
    EXPECT_EQ(CameraBindings(node, camera).size(), std::size(ChannelRows) - 4);
}

TEST_F(CameraTest, DetachingRemovesAllEightChannelsAndReattachingRestoresThem) {
    NZynNode* node = manager.CreateNode("Cam");
    node->AddTakeNode("Walk");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    // The call returns the previous attribute. Passing null only detaches the camera; it stays
    // alive and can be attached again below.
    EXPECT_EQ(node->SetNodeAttribute(nullptr), camera);
    EXPECT_EQ(camera->GetNode(), nullptr);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        EXPECT_TRUE(HasNoChannel(node->GetTakeNode(t)));
    }
    EXPECT_TRUE(CameraBindings(node, camera).empty());
    // Attaching a camera sets this to 0, and detaching brings it back to 1.
    EXPECT_EQ(node->GetMultiTake(), 1);
    node->SetNodeAttribute(camera);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        EXPECT_TRUE(HasAllChannelsOnce(node->GetTakeNode(t)));
    }
    EXPECT_EQ(CameraBindings(node, camera).size(), std::size(ChannelRows));
    // The take node's camera accessors find the channels.
    EXPECT_EQ(node->GetDefaultTakeNode()->GetNamedCurve(TakeChannelFieldOfView),
              ChannelCurve(node->GetDefaultTakeNode(), "FieldOfView"));
    EXPECT_NE(node->GetDefaultTakeNode()->GetNamedCurve(TakeChannelBackgroundColorZ), nullptr);
}

TEST_F(CameraTest, PositionIsTheNodeTranslationWhileAttached) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    camera->SetPosition(NZynVector4(1.0, 2.0, 3.0, 1.0));
    NZynVector4 translation;
    // Reads the translation from the node itself, proving that the camera passes the position on
    // and does not keep its own copy.
    node->GetDefaultT(translation);
    EXPECT_EQ(translation[0], 1.0);
    EXPECT_EQ(translation[2], 3.0);
    EXPECT_EQ(camera->GetPosition()[1], 2.0);
    camera->Reset();
    // Reset also moves an attached camera, which changes the node's translation: x becomes 0 and z
    // becomes -50.
    EXPECT_EQ(camera->GetPosition()[2], -50.0);
    EXPECT_EQ(camera->GetPosition()[0], 0.0);
}

TEST_F(CameraTest, ResetRestoresPropertiesButLeavesCurveDefaults) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    camera->SetDefaultRoll(30.0);
    camera->SetDefaultFieldOfView(70.0);
    camera->SetLockMode(true);
    camera->SetBackgroundMediaName("Clip");
    camera->SetAudioColor(NZynColor(1.0, 0.0, 0.0, 1.0));
    camera->Reset();
    EXPECT_EQ(camera->GetRoll(), 0.0);
    EXPECT_EQ(ChannelCurve(node->GetDefaultTakeNode(), "Roll")->GetValue(), 0.0f);
    // Reset uses the property default of 40 here, not the channel default of 25.115 that attaching
    // applies.
    EXPECT_EQ(PropertyValue(camera, "FieldOfView"), 40.0);
    // Roll's curve went back to 0, but this one keeps 70, so after Reset the curve and its
    // property disagree.
    EXPECT_EQ(ChannelCurve(node->GetDefaultTakeNode(), "FieldOfView")->GetValue(), 70.0f);
    // With a channel present the getter answers from the curve, hence 70 although the property now
    // holds 40.
    EXPECT_EQ(camera->GetDefaultFieldOfView(), 70.0);
    EXPECT_FALSE(camera->GetLockMode());
    EXPECT_EQ(camera->GetBackgroundMediaName(), nullptr);
    EXPECT_EQ(camera->GetAudioColor(), NZynColor(0.0, 1.0, 0.0, 1.0));
    EXPECT_EQ(camera->GetFrameColor(), NZynColor(0.3, 0.3, 0.3, 1.0));
    EXPECT_TRUE(camera->GetUpVector().IsExactlyEqual(NZynVector4(0.0, 1.0, 0.0, 1.0)));
    EXPECT_EQ(camera->GetFrameSamplingType(), 1);
    EXPECT_TRUE(camera->GetShowInfoOnMoving());
}

TEST_F(CameraTest, BackgroundDisplayBitsAndOverSampling) {
    NZynCamera* camera = manager.CreateCamera();
    EXPECT_EQ(camera->GetBackgroundDisplayMode(),
              NZynCamera::BackgroundCenter | NZynCamera::BackgroundKeepRatio);
    // 9 is 8 + 1, so two flags are switched on and the two that were on by default are switched
    // off: the mode is replaced, not merged.
    camera->SetBackgroundDisplayMode(9);
    NZynCameraProperties* p = camera->GetProperties();
    EXPECT_TRUE(p->fitImage.value);
    EXPECT_TRUE(p->crop.value);
    EXPECT_FALSE(p->center.value);
    EXPECT_FALSE(p->keepRatio.value);
    EXPECT_EQ(camera->GetBackgroundDisplayMode(), 9);
    // A stored flag counts when non-zero.
    p->SetStored<&NZynCameraProperties::center>(true);
    // Setting the centre flag directly adds its bit to the mode: 9 + 2 = 11.
    EXPECT_EQ(camera->GetBackgroundDisplayMode(), 11);

    EXPECT_EQ(camera->GetUseOverSamplingTime(), 1);
    camera->SetUseOverSamplingTime(0);
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 0);
    // The two settings are opposites: oversampling time 0 means that the real-time flag is on.
    EXPECT_TRUE(p->useRealTimeDOFAndAA.value);
    camera->SetUseOverSamplingTime(2);
    // The 2 is not kept as a number. The setting is stored as a flag, and of the values tried here
    // only 1 reads back as 1.
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 0);
    camera->SetUseOverSamplingTime(1);
    EXPECT_EQ(camera->GetUseOverSamplingTime(), 1);
}

TEST_F(CameraTest, PlainSettersWriteTheStoredValueUnchecked) {
    NZynCamera* camera = manager.CreateCamera();
    NZynCameraProperties* p = camera->GetProperties();
    camera->SetProjectionType(5);
    camera->SetFocusDistance(-3.0);
    camera->SetFrameSamplingCount(-1);
    camera->SetSafeAreaStyle(4);
    camera->SetFrameColor(NZynColor(0.2, 0.4, 0.6, 0.5));
    // Read by property name as well as through getters, so the check covers the stored value and
    // not just a matching setter and getter pair.
    EXPECT_EQ(p->FindProperty("CameraProjectionType")->GetAsDouble(), 5.0);
    EXPECT_EQ(p->FindProperty("FocusDistance")->GetAsDouble(), -3.0);
    EXPECT_EQ(p->FindProperty("FrameSamplingCount")->GetAsDouble(), -1.0);
    EXPECT_EQ(camera->GetSafeAreaStyle(), 4);
    // The plain setter keeps alpha 0.5; the copy test below shows that copying a camera does not.
    EXPECT_EQ(camera->GetFrameColor(), NZynColor(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(camera->GetProjectionType(), 5);
}

TEST_F(CameraTest, CopyTakesTheListedSettingsOnly) {
    NZynCamera* source = manager.CreateCamera();
    NZynCamera* target = manager.CreateCamera();
    source->SetDefaultFieldOfView(60.0);
    source->SetRoll(15.0);
    source->SetTurnTable(3.0);
    source->SetUpVector(NZynVector4(0.0, 0.0, -1.0, 1.0));
    // Choosing a format also sets the resolution, which is why the copy is later checked for a
    // width of 1920.
    source->SetCameraFormat(NZynCamera::CameraFormatHd);
    source->SetNearPlane(2.0);
    source->SetApertureFormat(NZynCamera::FilmFormatImax);
    source->SetBackgroundMediaName("Clip");
    source->SetBackgroundDisplayMode(9);
    source->SetBackgroundColor(NZynColor(0.5, 0.25, 0.125, 1.0));
    source->SetFrameColor(NZynColor(0.1, 0.2, 0.3, 0.4));
    source->SetAntialiasingMethod(3);
    source->SetFocusAngle(9.0);
    source->SetUseOverSamplingTime(0);
    NZynCameraProperties* s = source->GetProperties();
    // These fields are set away from their defaults so that the checks at the end can tell "not
    // copied" from "copied but equal".
    s->displayTurnTableIcon.value = false;
    s->viewCameraToLookAt.value = false;
    s->safeAreaAspectRatio.value = 2.0;
    s->filmAspectRatio.value = 9.0;
    s->FindProperty("2D Magnifier Zoom")->SetFromDouble(7.0);

    *target = *source;
    EXPECT_EQ(target->GetRoll(), 15.0);
    EXPECT_EQ(target->GetTurnTable(), 3.0);
    EXPECT_TRUE(target->GetUpVector().IsExactlyEqual(NZynVector4(0.0, 0.0, -1.0, 1.0)));
    EXPECT_EQ(target->GetCameraFormat(), NZynCamera::CameraFormatHd);
    EXPECT_EQ(target->GetResolutionWidth(), 1920.0);
    EXPECT_EQ(target->GetNearPlane(), 2.0);
    EXPECT_EQ(target->GetApertureFormat(), NZynCamera::FilmFormatImax);
    // The aperture width comes with the film format chosen on the source and was not set
    // separately.
    EXPECT_EQ(target->GetApertureWidth(), 2.772);
    EXPECT_STREQ(target->GetBackgroundMediaName(), "Clip");
    EXPECT_EQ(target->GetBackgroundDisplayMode(), 9);
    EXPECT_EQ(target->GetBackgroundColor()[1], 0.25);
    // Source alpha was 0.4, but the copy carries only the three colour components and the target
    // ends with alpha 1.
    EXPECT_EQ(target->GetFrameColor(), NZynColor(0.1, 0.2, 0.3, 1.0));
    EXPECT_EQ(target->GetAntialiasingMethod(), 3);
    EXPECT_EQ(target->GetFocusAngle(), 9.0);
    EXPECT_EQ(target->GetUseOverSamplingTime(), 0);
    // Left alone: the animatable values and the values outside the copy list.
    NZynCameraProperties* t = target->GetProperties();
    EXPECT_EQ(PropertyValue(target, "FieldOfView"), 40.0);
    EXPECT_EQ(PropertyValue(target, "2D Magnifier Zoom"), 100.0);
    EXPECT_TRUE(t->displayTurnTableIcon.value);
    EXPECT_TRUE(t->viewCameraToLookAt.value);
    // Compared exactly, so the expectation has to repeat this rounded literal; 4.0 / 3.0 would be
    // a different double.
    EXPECT_EQ(t->safeAreaAspectRatio.value, 1.33333333333333);
    // The default ratio stays even though the aperture format was copied, so after a copy the two
    // need not match.
    EXPECT_EQ(t->filmAspectRatio.value, 0.816 / 0.612);
}

// A named object with a property holder of its own, standing for a video clip.
class MediaObject : public NZynNamedObject {
public:
    // The object owns its holder: it is created here and released in the destructor through
    // Destroy, not delete.
    explicit MediaObject(NZynObjectManager* manager)
        : NZynNamedObject(manager, "Video::Clip"), holder(new NObject()) {}
    ~MediaObject() override { holder->Destroy(); }
    int GetObjectKind() const override { return ObjectKindVideo; }
    NObject* GetProperties() override { return holder; }

    NObject* holder;
};

TEST_F(CameraTest, ConnectBackgroundMediaConnectsOnceAndOnlyWhenAttached) {
    NZynCamera* camera = manager.CreateCamera();
    MediaObject media(&manager);
    camera->ConnectBackgroundMedia(&media);
    // Without a node there is nothing to connect to, so the call leaves the holder untouched.
    EXPECT_EQ(media.holder->GetDestinationCount(), 0);
    NZynNode* node = manager.CreateNode("Cam");
    node->SetNodeAttribute(camera);
    camera->ConnectBackgroundMedia(nullptr);
    const int sources = node->GetNodeProperties()->GetSourceCount();
    camera->ConnectBackgroundMedia(&media);
    camera->ConnectBackgroundMedia(&media);
    // Two calls with the same media add one source, so connecting is safe to repeat.
    EXPECT_EQ(node->GetNodeProperties()->GetSourceCount(), sources + 1);
    EXPECT_TRUE(node->GetNodeProperties()->IsConnectedSrc(media.holder));
    // The link is made between property objects and adds no child to the node.
    EXPECT_EQ(node->GetChildCount(), 0);
    // The media object and its holder die at the end of this test, before the manager and its
    // node, so the link is cut first.
    node->GetNodeProperties()->DisconnectSrc(media.holder);
}

TEST_F(CameraTest, ManagerDestroysCamerasAttachedOrNot) {
    NZynNode* node = manager.CreateNode("Cam");
    NZynCamera* attached = manager.CreateCamera();
    node->SetNodeAttribute(attached);
    NZynCamera* loose = manager.CreateCamera();
    EXPECT_EQ(manager.GetNodeAttributeCount(), 2);
    EXPECT_TRUE(manager.DestroyNodeAttribute(attached));
    // Destroying an attached camera also clears the node's attribute and removes its channels; the
    // caller need not detach it beforehand.
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(HasNoChannel(node->GetDefaultTakeNode()));
    // The manager no longer lists this camera, so a second destroy answers false and records an
    // error.
    EXPECT_FALSE(manager.DestroyNodeAttribute(attached));
    EXPECT_EQ(manager.GetLastErrorID(), NZynObjectManager::ErrorObjectNotFound);
    // A recursive node destroy takes the attribute with the node.
    NZynNode* other = manager.CreateNode("Other");
    other->SetNodeAttribute(loose);
    EXPECT_TRUE(manager.DestroyNode(other, true));
    // Two cameras were created: one was destroyed directly and the other went with its node.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 0);
}

TEST_F(CameraTest, NodeCopyMakesACameraInPlaceOfAnotherKindAndCopiesIntoAnExistingOne) {
    NZynNode* source = manager.CreateNode("Source");
    NZynCamera* sourceCamera = manager.CreateCamera();
    source->SetNodeAttribute(sourceCamera);
    source->AddTakeNode("Walk");
    sourceCamera->SetLockMode(true);
    sourceCamera->SetDefaultFieldOfView(33.0);
    sourceCamera->SetBackgroundMediaName("Clip");

    NZynNode* target = manager.CreateNode("Target");
    NZynNull* null = manager.CreateNull();
    target->SetNodeAttribute(null);
    // The count is 2 here, the source camera and the null. After the copy it is 2 again: the null
    // is destroyed and a new camera takes its place, so the null pointer must not be used
    // afterwards.
    const int attributes = manager.GetNodeAttributeCount();
    target->Copy(*source);
    // The cast holds because the lookup asks for the camera type; any other kind would not be
    // returned.
    auto* copied = static_cast<NZynCamera*>(target->GetNodeAttributeOfType(AttributeTypeCamera));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, sourceCamera);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);
    EXPECT_EQ(target->GetMultiTake(), 0);
    EXPECT_TRUE(copied->GetLockMode());
    EXPECT_STREQ(copied->GetBackgroundMediaName(), "Clip");
    // The takes came from the source: its "Default" curves, bound to the new camera's properties.
    ASSERT_EQ(target->GetTakeNodeCount(), 2);
    EXPECT_TRUE(HasAllChannelsOnce(target->GetTakeNode(1)));
    EXPECT_EQ(copied->GetDefaultFieldOfView(), 33.0);
    // The getter answers from the curve and this line from the property, so together they show
    // that the copied curve's value also reached the new camera.
    EXPECT_EQ(PropertyValue(copied, "FieldOfView"), 33.0);
    std::vector<NZynCurveBinding*> bindings = CameraBindings(target, copied);
    ASSERT_EQ(bindings.size(), std::size(ChannelRows));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i]->curve, ChannelCurve(target->GetDefaultTakeNode(), ChannelRows[i].path)) << i;
    }
    copied->SetDefaultRoll(4.0);
    // Changing the copy leaves the source's roll alone, so the two nodes do not share curves.
    EXPECT_EQ(sourceCamera->GetDefaultRoll(), 0.0);

    // Into a node that already has a camera: the same camera takes the settings.
    sourceCamera->SetNearPlane(77.0);
    target->Copy(*source);
    // The same pointer shows that the existing camera was written to and not replaced, so
    // references to it stay valid.
    EXPECT_EQ(target->GetNodeAttribute(), copied);
    EXPECT_EQ(copied->GetNearPlane(), 77.0);

    // A source without attribute leaves the target without one, its camera destroyed.
    NZynNode* empty = manager.CreateNode("Empty");
    target->Copy(*empty);
    EXPECT_EQ(target->GetNodeAttribute(), nullptr);
    // Only the source camera remains, 2 - 1 = 1. The copied pointer is dead from here on.
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes - 1);
    EXPECT_TRUE(HasNoChannel(target->GetDefaultTakeNode()));
}

// Uses a heap manager in place of the fixture so that the test decides when it is deleted. The
// three cameras cover an attached one, a loose one and one on a child node.
TEST(CameraLifetimeTest, ManagerDeletedWithLiveCamerasFreesThem) {
    NZynObjectManager* manager = CreateObjectManager();
    ASSERT_NE(manager, nullptr);
    NZynNode* node = manager->CreateNode("Cam");
    node->AddTakeNode("Walk");
    node->SetNodeAttribute(manager->CreateCamera());
    manager->CreateCamera();
    NZynNode* child = manager->CreateNode("Child");
    node->AddChild(child);
    child->SetNodeAttribute(manager->CreateCamera());
    // Nothing can be queried after this, so the test passes by finishing without a crash; a leak
    // or double free would show most clearly under a memory checker.
    delete manager;
}

} // namespace
