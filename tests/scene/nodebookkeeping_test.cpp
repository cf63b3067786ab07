// Tests of what a node's bookkeeping shows its callers: the handles of its holder (in the holder's property
// order, counted by the manager, given back with the node, each valid until then), the manager's pointer
// index, and matrix records made only when a node is first evaluated (a chain answers the same whichever
// node is asked first, before or after a take switch or a copy).
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/orderedlist.h"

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

// Keys that differ only above bit 32, only below it, and at the ends of the address range; the map never
// reads through them.
TEST(NodeHandleBookkeepingTest, PointerSlotMapTellsApartKeysThatDifferInEitherHalf) {
    const std::uint64_t bases[] = {0x10ULL, 0x7ffff0000010ULL, 0x0000123400000010ULL, 0xfffffffffffffff0ULL};
    std::vector<const void*> keys;
    for (std::uint64_t base : bases) {
        for (std::uint64_t high = 0; high < 4; ++high) {
            for (std::uint64_t low = 0; low < 4; ++low) {
                const std::uint64_t bits = base ^ (high << 36) ^ (low << 4);
                if (bits == 0) {
                    continue; // the empty entry's mark, never an object's address
                }
                keys.push_back(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits)));
            }
        }
    }
    NZynPointerSlotMap map;
    std::unordered_map<const void*, std::int64_t> model;
    std::int64_t slot = NZynPointerSlotMap::MaxSlot;
    for (const void* key : keys) {
        if (model.count(key) == 0) {
            ASSERT_TRUE(map.Set(key, slot));
            model[key] = slot;
            slot = slot > 1000 ? slot / 3 : slot + 7;
        }
    }
    ASSERT_EQ(map.GetCount(), model.size());
    for (const auto& [key, expected] : model) {
        EXPECT_EQ(map.Find(key), expected);
    }
    // Every other key erased: the rest still answer, the erased ones do not.
    int at = 0;
    for (const auto& [key, expected] : model) {
        if (at++ % 2 == 0) {
            EXPECT_TRUE(map.Erase(key));
            EXPECT_FALSE(map.Erase(key));
        }
    }
    at = 0;
    for (const auto& [key, expected] : model) {
        EXPECT_EQ(map.Find(key), at++ % 2 == 0 ? -1 : expected);
    }
    // Slots outside 0 .. MaxSlot are refused and change nothing.
    const void* spare = keys.front();
    const std::int64_t before = map.Find(spare);
    EXPECT_FALSE(map.Set(spare, NZynPointerSlotMap::MaxSlot + 1));
    EXPECT_FALSE(map.Set(spare, -1));
    EXPECT_EQ(map.Find(spare), before);
}

// A chain root -> a -> b -> c of nodes with their own translations, rotations and scalings.
struct MatrixChain {
    NZynObjectManager manager;
    NZynNode* nodes[4] = {};

    MatrixChain() {
        const char* names[4] = {"Root", "A", "B", "C"};
        for (int i = 0; i < 4; ++i) {
            nodes[i] = manager.CreateNode(names[i]);
            nodes[i]->SetDefaultT(NZynVector4(1.0 + i, -2.0 * i, 0.5, 0.0));
            nodes[i]->SetDefaultR(NZynVector4(10.0 * i, 5.0, -20.0 + i, 0.0));
            nodes[i]->SetDefaultS(NZynVector4(1.0, 1.0 + 0.5 * i, 2.0, 0.0));
            if (i > 0) {
                nodes[i - 1]->AddChild(nodes[i]);
            }
        }
    }
};

void ExpectSameMatrix(const NZynMatrix& actual, const NZynMatrix& expected) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_NEAR(actual.Get(row, column), expected.Get(row, column), 1e-9) << row << "," << column;
        }
    }
}

struct QueryOrderCase {
    const char* name;
    // Which node is asked first for its global matrix; -1: none before the reference pass.
    int firstGlobal;
    // Clear the records (as a take switch does) before the first question.
    bool clearFirst;
    // Copy a node onto another before the first question.
    bool copyFirst;
};

TEST(NodeMatrixRecordTest, ChainsAnswerTheSameWhicheverNodeIsEvaluatedFirst) {
    // The reference: locals asked root first, globals as products of those locals.
    MatrixChain reference;
    NZynMatrix locals[4];
    NZynMatrix globals[4];
    for (int i = 0; i < 4; ++i) {
        locals[i] = reference.nodes[i]->GetDefaultLocalMatrix();
        globals[i] = i == 0 ? locals[0] : globals[i - 1] * locals[i];
    }
    const QueryOrderCase cases[] = {
        {"leaf first", 3, false, false},
        {"middle first", 2, false, false},
        {"root first", 0, false, false},
        {"cleared before any record", 3, true, false},
        {"copied before any record", 1, false, true},
    };
    for (const QueryOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixChain chain;
        if (c.clearFirst) {
            for (NZynNode* node : chain.nodes) {
                node->ClearMatrixCaches();
                EXPECT_TRUE(node->SetCurrentTakeNode(0));
            }
        }
        if (c.copyFirst) {
            // The twin's node, evaluated already, copied onto the chain's, which has no record yet: the
            // values are the same, so every answer stays.
            MatrixChain twin;
            (void)twin.nodes[1]->GetDefaultGlobalMatrix();
            chain.nodes[1]->Copy(*twin.nodes[1]);
        }
        ExpectSameMatrix(chain.nodes[c.firstGlobal]->GetDefaultGlobalMatrix(), globals[c.firstGlobal]);
        for (int i = 3; i >= 0; --i) {
            ExpectSameMatrix(chain.nodes[i]->GetDefaultGlobalMatrix(), globals[i]);
            ExpectSameMatrix(chain.nodes[i]->GetDefaultLocalMatrix(), locals[i]);
            ExpectSameMatrix(chain.nodes[i]->GetGlobalMatrixAt(NTime(0)), globals[i]);
            ExpectSameMatrix(chain.nodes[i]->GetLocalMatrixAt(NTime(0)), locals[i]);
        }
        // A change after the records exist shows in the node and below it, not above.
        chain.nodes[1]->SetDefaultT(NZynVector4(0.0, 0.0, 0.0, 0.0));
        const NZynMatrix movedLocal = chain.nodes[1]->GetDefaultLocalMatrix();
        ExpectSameMatrix(chain.nodes[0]->GetDefaultGlobalMatrix(), globals[0]);
        ExpectSameMatrix(chain.nodes[3]->GetDefaultGlobalMatrix(),
                         globals[0] * movedLocal * locals[2] * locals[3]);
    }
}

TEST(NodeMatrixRecordTest, RecursiveUpdatesReachNodesNeverEvaluatedBefore) {
    MatrixChain chain;
    MatrixChain reference;
    // The recursive walks fill the stamped records of nodes that have no cached record yet.
    chain.nodes[0]->UpdateLocalMatrix(NTime(0), true);
    chain.nodes[0]->UpdateGlobalMatrix(7, true);
    NZynMatrix expected = reference.nodes[0]->GetDefaultLocalMatrix();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            expected = expected * reference.nodes[i]->GetDefaultLocalMatrix();
        }
        ExpectSameMatrix(chain.nodes[i]->GetLocalMatrix(), reference.nodes[i]->GetDefaultLocalMatrix());
        ExpectSameMatrix(chain.nodes[i]->GetGlobalMatrix(), expected);
        EXPECT_EQ(chain.nodes[i]->GetEvaluationStamp(), 7);
    }
}

TEST(NodeMatrixRecordTest, RecursiveWalksFollowEveryHierarchyChange) {
    MatrixChain chain;
    MatrixChain reference;
    NZynMatrix locals[4];
    for (int i = 0; i < 4; ++i) {
        locals[i] = reference.nodes[i]->GetDefaultLocalMatrix();
    }
    // Each walk from a node reaches exactly its subtree as it stands (and the ancestors it needs): the chain, then B (with C) moved under
    // the root, then C moved back under A, each walked from the root and from A, twice in a row.
    struct Shape {
        const char* name;
        int parentOfB;
        int parentOfC;
    };
    const Shape shapes[] = {{"chain", 1, 2}, {"B under the root", 0, 2}, {"C under A", 0, 1}};
    int stamp = 10;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        NZynNode* b = chain.nodes[2];
        NZynNode* c = chain.nodes[3];
        if (b->GetParent() != chain.nodes[shape.parentOfB]) {
            b->GetParent()->RemoveChild(b);
            ASSERT_TRUE(chain.nodes[shape.parentOfB]->AddChild(b));
        }
        if (c->GetParent() != chain.nodes[shape.parentOfC]) {
            c->GetParent()->RemoveChild(c);
            ASSERT_TRUE(chain.nodes[shape.parentOfC]->AddChild(c));
        }
        const int parents[4] = {-1, 0, shape.parentOfB, shape.parentOfC};
        NZynMatrix globals[4];
        for (int i = 0; i < 4; ++i) {
            globals[i] = parents[i] < 0 ? locals[i] : globals[parents[i]] * locals[i];
        }
        for (int from : {0, 1, 0, 1}) {
            ++stamp;
            chain.nodes[from]->UpdateLocalMatrix(NTime(0), true);
            chain.nodes[from]->UpdateGlobalMatrix(stamp, true);
            for (int i = 0; i < 4; ++i) {
                bool below = false;
                for (int n = i; n >= 0 && !below; n = parents[n]) {
                    below = n == from;
                }
                // A walk evaluates the ancestors it needs too.
                bool above = false;
                for (int n = parents[from]; n >= 0 && !above; n = parents[n]) {
                    above = n == i;
                }
                EXPECT_EQ(chain.nodes[i]->GetEvaluationStamp() == stamp, below || above)
                    << "from " << from << " node " << i;
                if (below || above) {
                    ExpectSameMatrix(chain.nodes[i]->GetGlobalMatrix(), globals[i]);
                }
            }
        }
    }
}

} // namespace
