// Tests of the camera switcher: its "Camera Index" channel in every take, the default camera index with
// truncation and saturation, a detached switcher, names, the empty type name and the copy that copies
// nothing.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cameraswitcher.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace zyn;

namespace {

// Tests the switcher through the curve it keeps on its node, not through a value of its own.
// Attaching the switcher puts a "Camera Index" channel into the node's takes, the default index is
// read from and written to the first take's curve, and detaching removes the channels again. The
// two helpers look the channel up by name in a given take. The switchers are locals that die
// before the manager and its nodes, so a test that attaches one detaches it before the end.
NFCurve* CameraIndexCurve(NZynNode* node, int take) {
    NFCurveNode* channel = node->GetTakeNode(take)->GetRootCurveNode()->Find("Camera Index");
    return channel != nullptr ? channel->FCurveGet() : nullptr;
}

// Counts the children one by one, because Find returns a single node and could not reveal a second
// channel of the same name.
int CameraIndexChannelCount(NZynNode* node, int take) {
    NFCurveNode* root = node->GetTakeNode(take)->GetRootCurveNode();
    int count = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        count += std::string(root->GetChild(i)->GetName()) == "Camera Index" ? 1 : 0;
    }
    return count;
}

TEST(CameraSwitcherTest, AttachingGivesEveryTakeACameraIndexOfOne) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Switch");
    // Added before the switcher is attached, so that attaching has more than one take to fill.
    node->AddTakeNode("Walk");
    NZynCameraSwitcher switcher(&manager);
    node->SetNodeAttribute(&switcher);
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        ASSERT_NE(CameraIndexCurve(node, take), nullptr);
        EXPECT_EQ(CameraIndexCurve(node, take)->GetValue(), 1.0f);
        EXPECT_EQ(node->GetTakeNode(take)->GetCameraIndex(), CameraIndexCurve(node, take));
    }
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 1);
    // A take added later copies the channel; adding the channels again makes no second one.
    node->AddTakeNode("Run");
    switcher.AddChannels(node->GetTakeNode(2));
    EXPECT_EQ(CameraIndexChannelCount(node, 2), 1);

    // Three takes lose the channel, including the one added after the switcher was attached.
    node->SetNodeAttribute(nullptr);
    for (int take = 0; take < 3; ++take) {
        EXPECT_EQ(CameraIndexCurve(node, take), nullptr);
    }
}

TEST(CameraSwitcherTest, DefaultCameraIndexIsTheDefaultTakesCurveTruncated) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Switch");
    node->AddTakeNode("Walk");
    // Makes the current take differ from the default one; with both the same, the test could not
    // tell which of them the switcher uses.
    node->SetCurrentTakeNode("Walk");
    NZynCameraSwitcher switcher(&manager);
    node->SetNodeAttribute(&switcher);

    switcher.SetDefaultCameraIndex(3);
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 3);
    EXPECT_EQ(CameraIndexCurve(node, 0)->GetValue(), 3.0f);
    // The current take is not the one read or written.
    EXPECT_EQ(CameraIndexCurve(node, 1)->GetValue(), 1.0f);

    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0. The float
    // 2147483648 is one above the largest int and saturates, while -2147483648 is exactly the
    // smallest. A bare cast of an out-of-range float would be undefined behaviour in C++.
    const struct {
        float value;
        int index;
    } cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {0.5f, 0},
        {std::nanf(""), 0},
        {1e20f, std::numeric_limits<int>::max()},
        {-1e20f, std::numeric_limits<int>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<int>::min()},
        {2147483648.0f, std::numeric_limits<int>::max()},
        {-2147483648.0f, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Written straight into the curve, past the switcher's setter, so that the conversion on
        // reading is tested alone.
        CameraIndexCurve(node, 0)->SetValue(c.value);
        EXPECT_EQ(switcher.GetDefaultCameraIndex(), c.index);
    }
    node->SetNodeAttribute(nullptr);
}

TEST(CameraSwitcherTest, DetachedOrWithoutChannelAnswersZeroAndIgnoresSets) {
    NZynObjectManager manager;
    NZynCameraSwitcher switcher(&manager);
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 0);
    switcher.SetDefaultCameraIndex(5);
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 0);

    NZynNode* node = manager.CreateNode("Switch");
    node->SetNodeAttribute(&switcher);
    NFCurveNode* root = node->GetTakeNode(0)->GetRootCurveNode();
    // Leaves the switcher attached but without its channel. Setting an index then does not bring
    // the channel back, and reads keep answering 0.
    root->RemoveAndDestroyChildAt(root->IndexOfName("Camera Index"));
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 0);
    switcher.SetDefaultCameraIndex(5);
    EXPECT_EQ(switcher.GetDefaultCameraIndex(), 0);
    node->SetNodeAttribute(nullptr);
}

TEST(CameraSwitcherTest, NamesTypeAndCopy) {
    NZynObjectManager manager;
    NZynCameraSwitcher switcher(&manager);
    EXPECT_EQ(switcher.GetAttributeType(), AttributeTypeCameraSwitcher);
    EXPECT_STREQ(switcher.GetTypeName(), "");
    EXPECT_EQ(switcher.GetTypeFlags().GetCount(), 0);

    switcher.AddCameraName("Front");
    switcher.AddCameraName("Side");
    ASSERT_EQ(switcher.GetCameraNameCount(), 2);
    EXPECT_STREQ(switcher.GetCameraName(0), "Front");
    EXPECT_STREQ(switcher.GetCameraName(1), "Side");
    EXPECT_EQ(switcher.GetCameraName(2), nullptr);
    EXPECT_EQ(switcher.GetCameraName(-1), nullptr);

    NZynCameraSwitcher target(&manager);
    target.AddCameraName("Top");
    target = switcher;
    // The assignment neither replaces nor extends the target's list: it still holds its single
    // name, and the source's two names do not arrive.
    ASSERT_EQ(target.GetCameraNameCount(), 1);
    EXPECT_STREQ(target.GetCameraName(0), "Top");

    // A node carrying the switcher reports its empty type name.
    NZynNode* node = manager.CreateNode("Switch");
    node->SetNodeAttribute(&switcher);
    EXPECT_STREQ(node->GetTypeName(), "");
    node->SetNodeAttribute(nullptr);

    switcher.RemoveAllCameraNames();
    EXPECT_EQ(switcher.GetCameraNameCount(), 0);
}

} // namespace
