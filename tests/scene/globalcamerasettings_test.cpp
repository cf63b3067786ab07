// Tests of the global camera settings: the seven producer cameras made through the manager in view order and
// given back, the reset table, the default camera's accepted names, and the copy.
#include "attributes/camera.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zyn;

namespace {

// Expected state of one camera after construction or Reset. The row's index in the table is the
// view index given to GetProducerCamera.
struct ProducerRow {
    const char* name;
    int projection;
    double nearPlane;
    double farPlane;
    double up[3];
};

// Row i is checked against ProducerNames[i], GetProducerCamera(i) and entry i of the named
// getters, so a change of view order has to be made in all of them together. A row missing here
// would be zero-filled, and its null name would fail the string comparison.
const ProducerRow ProducerRows[NZynGlobalCameraSettings::ProducerCount] = {
    {"Producer Perspective", 0, 10.0, 4000.0, {0.0, 1.0, 0.0}},
    {"Producer Top", 1, 1.0, 30000.0, {0.0, 0.0, -1.0}},
    {"Producer Bottom", 1, 1.0, 30000.0, {0.0, 0.0, -1.0}},
    {"Producer Front", 1, 1.0, 30000.0, {0.0, 1.0, 0.0}},
    {"Producer Back", 1, 1.0, 30000.0, {0.0, 1.0, 0.0}},
    {"Producer Right", 1, 1.0, 30000.0, {0.0, 1.0, 0.0}},
    {"Producer Left", 1, 1.0, 30000.0, {0.0, 1.0, 0.0}},
};

// The ASSERT inside leaves only this function when a camera is missing; the calling test goes on.
void ExpectProducerTable(const NZynGlobalCameraSettings& settings) {
    // Listed in view order, so that each getter can be compared by pointer with the camera of the
    // same index.
    NZynCamera* const named[] = {settings.GetCameraProducerPerspective(), settings.GetCameraProducerTop(),
                                 settings.GetCameraProducerBottom(),      settings.GetCameraProducerFront(),
                                 settings.GetCameraProducerBack(),        settings.GetCameraProducerRight(),
                                 settings.GetCameraProducerLeft()};
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        const ProducerRow& row = ProducerRows[view];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(NZynGlobalCameraSettings::ProducerNames[view], row.name);
        NZynCamera* camera = settings.GetProducerCamera(view);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera, named[view]);
        EXPECT_EQ(camera->GetProjectionType(), row.projection);
        EXPECT_EQ(camera->GetNearPlane(), row.nearPlane);
        EXPECT_EQ(camera->GetFarPlane(), row.farPlane);
        // Compared without tolerance, and the fourth component has to be 1.
        EXPECT_TRUE(camera->GetUpVector().IsExactlyEqual(NZynVector4(row.up[0], row.up[1], row.up[2], 1.0)));
        // A 40-degree lens over the vertical 35mm TV aperture.
        EXPECT_NEAR(camera->GetFocalLength(), 21.3545, 1e-4);
        // The angle is held to 1e-9, while the focal length above is a literal rounded to four
        // decimals: half the aperture height, about 7.772 mm, over tan(20 degrees) = 0.36397 gives
        // 21.3545.
        EXPECT_NEAR(camera->ComputeFieldOfView(), 40.0, 1e-9);
        // Attached to no node, a producer camera has no position.
        EXPECT_EQ(camera->GetNode(), nullptr);
        // The fourth component is 0 as well, unlike the 1 of a position that was set.
        EXPECT_TRUE(camera->GetPosition().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 0.0)));
    }
    // One index below the range and one just past it answer null.
    EXPECT_EQ(settings.GetProducerCamera(-1), nullptr);
    EXPECT_EQ(settings.GetProducerCamera(NZynGlobalCameraSettings::ProducerCount), nullptr);
}

TEST(GlobalCameraSettingsTest, NewSettingsHoldSevenProducerCamerasMadeByTheManagerInViewOrder) {
    NZynObjectManager manager;
    // Counts and indices below are relative to this value, so attributes the manager may already
    // hold do not disturb them.
    const int before = manager.GetNodeAttributeCount();
    {
        // The inner block ends the settings while the manager still lives, so the count can be
        // read once more afterwards.
        NZynGlobalCameraSettings settings(&manager, nullptr);
        EXPECT_STREQ(settings.GetDefaultCamera(), "Producer Perspective");
        EXPECT_EQ(settings.GetDefaultViewingMode(), 0);
        ASSERT_EQ(manager.GetNodeAttributeCount(), before + NZynGlobalCameraSettings::ProducerCount);
        for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
            // The seven cameras take the places before to before + 6 in the manager's list, the
            // perspective one first.
            EXPECT_EQ(manager.GetNodeAttribute(before + view), settings.GetProducerCamera(view)) << view;
        }
        ExpectProducerTable(settings);
    }
    // Given back on destruction.
    EXPECT_EQ(manager.GetNodeAttributeCount(), before);
}

TEST(GlobalCameraSettingsTest, ResetRestoresTheTableAfterChanges) {
    NZynObjectManager manager;
    NZynGlobalCameraSettings settings(&manager, nullptr);
    // This pointer is read again after Reset, so Reset has to restore the camera in place and not
    // put a new one in its stead.
    NZynCamera* top = settings.GetCameraProducerTop();
    top->SetProjectionType(0);
    top->SetNearPlane(500.0);
    top->SetUpVector(NZynVector4(1.0, 0.0, 0.0, 1.0));
    top->SetFocalLength(80.0);
    top->SetCameraFormat(NZynCamera::CameraFormatHd);
    settings.SetDefaultViewingMode(3);
    // A name other than the default, so that Reset has something to undo.
    ASSERT_TRUE(settings.SetDefaultCamera("Producer Left"));
    settings.Reset();
    EXPECT_STREQ(settings.GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(settings.GetDefaultViewingMode(), 0);
    // Format and resolution are checked here because ExpectProducerTable does not look at them.
    EXPECT_EQ(top->GetCameraFormat(), NZynCamera::CameraFormatCustom);
    EXPECT_EQ(top->GetResolutionWidth(), 320.0);
    ExpectProducerTable(settings);
}

// The steps build on each other: a refused name must leave the last accepted one in place, so the
// expected name after a failure comes from the step before it.
TEST(GlobalCameraSettingsTest, DefaultCameraAcceptsProducerSwitcherAndNodeNamesOnly) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    ASSERT_NE(scene, nullptr);
    NZynGlobalCameraSettings settings(&manager, scene);

    EXPECT_FALSE(settings.SetDefaultCamera(nullptr));
    EXPECT_EQ(settings.GetLastErrorID(), NZynGlobalCameraSettings::ErrorNullParameter);
    EXPECT_STREQ(settings.GetLastErrorString(), "Null parameter.");

    EXPECT_TRUE(settings.SetDefaultCamera("Camera Switcher"));
    EXPECT_STREQ(settings.GetDefaultCamera(), "Camera Switcher");
    // The loop ends with the last view, which is why "Producer Left" is the name expected after
    // the next refusal.
    for (const char* name : NZynGlobalCameraSettings::ProducerNames) {
        EXPECT_TRUE(settings.SetDefaultCamera(name)) << name;
        EXPECT_STREQ(settings.GetDefaultCamera(), name);
    }

    // Case-sensitive: the name stays.
    EXPECT_FALSE(settings.SetDefaultCamera("producer top"));
    EXPECT_EQ(settings.GetLastErrorID(), NZynGlobalCameraSettings::ErrorUnknownCameraName);
    EXPECT_STREQ(settings.GetLastErrorString(), "Unknown camera name.");
    EXPECT_STREQ(settings.GetDefaultCamera(), "Producer Left");

    // A node three levels below the root is found; the root itself is not a candidate.
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* shot = manager.CreateNode("ShotCam");
    // Builds the chain root, A, B, ShotCam. The asserts stop the test here if a link fails, since
    // the look-ups below need the whole chain.
    ASSERT_TRUE(scene->GetRootNode()->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(shot));
    EXPECT_TRUE(settings.SetDefaultCamera("ShotCam"));
    EXPECT_STREQ(settings.GetDefaultCamera(), "ShotCam");
    // The prefixed form finds the same node, and the name is kept as given, prefix included.
    EXPECT_TRUE(settings.SetDefaultCamera("Model::ShotCam"));
    EXPECT_FALSE(settings.SetDefaultCamera("RootNode"));
    EXPECT_EQ(settings.GetLastErrorID(), NZynGlobalCameraSettings::ErrorUnknownCameraName);
    EXPECT_FALSE(settings.SetDefaultCamera("Elsewhere"));
    // Both refusals above left the prefixed name untouched.
    EXPECT_STREQ(settings.GetDefaultCamera(), "Model::ShotCam");

    // Without a scene only the fixed names are accepted.
    NZynGlobalCameraSettings alone(&manager, nullptr);
    // The node still exists in the same manager, but these settings have no scene in which to look
    // for it.
    EXPECT_FALSE(alone.SetDefaultCamera("ShotCam"));
    EXPECT_TRUE(alone.SetDefaultCamera("Camera Switcher"));
}

// Assignment copies values between cameras; each settings object keeps the cameras it was made
// with.
TEST(GlobalCameraSettingsTest, CopyTakesNamesModeAndCameraSettingsIntoItsOwnCameras) {
    NZynObjectManager manager;
    NZynGlobalCameraSettings source(&manager, nullptr);
    NZynGlobalCameraSettings target(&manager, nullptr);
    ASSERT_TRUE(source.SetDefaultCamera("Producer Back"));
    source.SetDefaultViewingMode(2);
    source.GetCameraProducerBack()->SetNearPlane(42.0);
    // This value is not carried over: the source has 70, and the target still answers 40 at the
    // end.
    source.GetCameraProducerBack()->SetDefaultFieldOfView(70.0);
    // Taken before the assignment, to show afterwards that the target's camera is the same object
    // and only its values changed.
    NZynCamera* ownBack = target.GetCameraProducerBack();
    target = source;
    EXPECT_STREQ(target.GetDefaultCamera(), "Producer Back");
    EXPECT_EQ(target.GetDefaultViewingMode(), 2);
    EXPECT_EQ(target.GetCameraProducerBack(), ownBack);
    EXPECT_NE(ownBack, source.GetCameraProducerBack());
    EXPECT_EQ(ownBack->GetNearPlane(), 42.0);
    EXPECT_EQ(ownBack->GetDefaultFieldOfView(), 40.0);
}

TEST(GlobalCameraSettingsTest, ManagerDeletedAfterTheSettingsWithLiveCamerasIsClean) {
    NZynObjectManager* manager = CreateObjectManager();
    ASSERT_NE(manager, nullptr);
    // Held by pointer so that the test can end the settings at a chosen moment, before the manager
    // that made their cameras.
    auto settings = std::make_unique<NZynGlobalCameraSettings>(manager, nullptr);
    NZynNode* node = manager->CreateNode("Cam");
    node->SetNodeAttribute(manager->CreateCamera());
    *static_cast<NZynCamera*>(node->GetNodeAttribute()) = *settings->GetCameraProducerFront();
    // A producer camera attached to a node for a while reports the node's translation.
    NZynCamera* front = settings->GetCameraProducerFront();
    NZynNode* holder = manager->CreateNode("Writer");
    // While attached, the camera takes its position from this node, so the position set next can
    // be read back.
    holder->SetNodeAttribute(front);
    front->SetPosition(NZynVector4(0.0, 0.0, 4000.0, 1.0));
    EXPECT_EQ(front->GetPosition()[2], 4000.0);
    // Detached before the settings go, so that the node does not keep a camera that is about to be
    // given back.
    holder->SetNodeAttribute(nullptr);
    EXPECT_TRUE(front->GetPosition().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 0.0)));
    settings.reset();
    // Only the camera made for the node "Cam" is left; the seven producer cameras went with the
    // settings.
    EXPECT_EQ(manager->GetNodeAttributeCount(), 1);
    delete manager;
}

} // namespace
