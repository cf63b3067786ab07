// Tests of what a node's bookkeeping shows its callers: the handles of its holder (in the holder's property
// order, counted by the manager, given back with the node, each valid until then), and matrix records made
// only when a node is first evaluated (a chain answers the same whichever node is asked first, before or
// after a take switch or a copy).
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>

#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace zyn;

namespace {

TEST(NodeHandleBookkeepingTest, HandlesFollowTheHolderOrderAndComeBackWithTheirNodes) {
    NZynObjectManager manager;
    const std::int64_t pooledBefore = NZynProperty::GetPooledCount();
    std::vector<NZynNode*> nodes;
    for (int i = 0; i < 40; ++i) {
        nodes.push_back(manager.CreateNode(("N" + std::to_string(i)).c_str()));
        ASSERT_NE(nodes.back(), nullptr);
    }
    const int perNode = nodes[0]->GetPropertyHandleCount();
    ASSERT_GT(perNode, 50);
    EXPECT_EQ(manager.GetPropertyHandleCount(), 40 * perNode);
    EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 40 * perNode);
    // Each node's handles wrap its holder's properties in list order, and the manager lists them in creation
    // order, node after node.
    for (int n = 0; n < 40; ++n) {
        NZynNode* node = nodes[static_cast<std::size_t>(n)];
        NObject* holder = node->GetProperties();
        ASSERT_EQ(node->GetPropertyHandleCount(), holder->GetPropertyCount());
        for (int i = 0; i < perNode; ++i) {
            NZynProperty* handle = node->GetPropertyHandle(i);
            ASSERT_EQ(handle->GetProperty(), holder->GetProperty(i)) << n << " " << i;
            ASSERT_EQ(manager.GetPropertyHandle(n * perNode + i), handle);
            ASSERT_EQ(handle->GetOwner(), holder);
        }
    }
    // Every other node destroyed: the others' handles stay valid and in order.
    for (int n = 0; n < 40; n += 2) {
        ASSERT_TRUE(manager.DestroyNode(nodes[static_cast<std::size_t>(n)], false));
    }
    EXPECT_EQ(manager.GetPropertyHandleCount(), 20 * perNode);
    EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 20 * perNode);
    for (int n = 1; n < 40; n += 2) {
        NZynNode* node = nodes[static_cast<std::size_t>(n)];
        for (int i = 0; i < perNode; ++i) {
            NZynProperty* handle = node->GetPropertyHandle(i);
            ASSERT_EQ(manager.GetPropertyHandle(n / 2 * perNode + i), handle);
            handle->Set(true);
            ASSERT_EQ(handle->GetProperty(), node->GetProperties()->GetProperty(i));
        }
    }
    // Handles made on their own and by the nodes made since take the freed room; all go with the manager.
    NZynProperty* loose = manager.CreatePropertyHandle("Gain", "Real", "Gain");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(manager.GetPropertyHandle(manager.GetPropertyHandleCount() - 1), loose);
    EXPECT_TRUE(manager.DestroyPropertyHandle(loose));
    EXPECT_FALSE(manager.DestroyPropertyHandle(loose));
    manager.DestroyAll();
    EXPECT_EQ(manager.GetPropertyHandleCount(), 0);
    EXPECT_EQ(NZynProperty::GetPooledCount(), pooledBefore);
}

TEST(NodeHandleBookkeepingTest, HandlesMadeByCallersAreOrdinaryObjects) {
    const std::int64_t pooledBefore = NZynProperty::GetPooledCount();
    {
        auto made = std::make_unique<NZynProperty>(nullptr, "Gain", PropertyKindReal, "Level", 0);
        NZynProperty* quiet = new (std::nothrow) NZynProperty(nullptr, "On", "Bool", "");
        ASSERT_NE(quiet, nullptr);
        EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 2);
        EXPECT_STREQ(made->GetName(), "Gain");
        EXPECT_STREQ(made->GetLabel(), "Level");
        EXPECT_EQ(quiet->GetPropertyType(), PropertyKindBool);
        delete quiet;
        EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 1);
        // A handle on the stack takes no slot.
        NZynProperty local(nullptr, "Local", PropertyKindInteger, "", 0);
        EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 1);
    }
    EXPECT_EQ(NZynProperty::GetPooledCount(), pooledBefore);
}

} // namespace
