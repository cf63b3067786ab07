// Tests of weak plug references and the handle pool: validity, equality, stale references after slot reuse,
// the return of every slot, and slots taken only by plugs that are referenced.
#include "objectmodel/plug.h"
#include "objectmodel/plugreference.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace zyn;

namespace {

using PlugReferenceTest = PlugTest;

TEST_F(PlugReferenceTest, ReferenceOfAPlugNamesItWhileItLives) {
    auto* plug = new NPlug;
    auto* other = new NPlug;
    const NPlugReference reference(plug);
    EXPECT_TRUE(reference.IsValid());
    EXPECT_EQ(reference.GetPlug(), plug);
    EXPECT_EQ(reference.GetSlot(), plug->GetHandleSlot());
    EXPECT_NE(reference.GetSerial(), 0u);
    EXPECT_NE(reference.GetSerial(), FreeSlotSerial);
    EXPECT_EQ(reference, NPlugReference(plug));
    EXPECT_FALSE(reference == NPlugReference(other));
    EXPECT_NE(NPlugReference(plug).GetSerial(), NPlugReference(other).GetSerial());

    const NPlugReference empty(nullptr);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetPlug(), nullptr);
    EXPECT_EQ(empty, NPlugReference());
    EXPECT_EQ(empty.GetSerial(), 0u);
    EXPECT_EQ(empty.GetSlot(), nullptr);

    plug->Destroy();
    EXPECT_FALSE(reference.IsValid());
    EXPECT_EQ(reference.GetPlug(), nullptr);
    other->Destroy();
}

TEST_F(PlugReferenceTest, StaleReferenceStaysInvalidWhileItsSlotIsReusedManyTimes) {
    auto* first = new NPlug;
    const NPlugReference stale(first);
    NPlugHandleSlot* slot = first->GetHandleSlot();
    first->Destroy();

    int reuses = 0;
    for (int i = 0; i < 5000; ++i) {
        auto* plug = new NPlug;
        if (plug->GetHandleSlot() == slot) {
            ++reuses;
        }
        EXPECT_FALSE(stale.IsValid());
        EXPECT_EQ(stale.GetPlug(), nullptr);
        EXPECT_FALSE(stale == NPlugReference(plug));
        plug->Destroy();
    }
    // Freed slots are taken again first, so the stale slot served every new plug.
    EXPECT_EQ(reuses, 5000);
    EXPECT_FALSE(stale.IsValid());
}

TEST_F(PlugReferenceTest, EverySlotReturnsAndBlocksHoldAThousandAndTwentyFourSlots) {
    const NPlugHandlePoolInfo before = GetPlugHandlePoolInfo();
    std::vector<NPlug*> plugs;
    std::vector<NPlugReference> references;
    for (int i = 0; i < 3000; ++i) {
        plugs.push_back(new NPlug);
        references.emplace_back(plugs.back());
    }
    const NPlugHandlePoolInfo during = GetPlugHandlePoolInfo();
    EXPECT_EQ(during.usedSlots, before.usedSlots + 3000);
    EXPECT_GE(during.blockCount * 1024, during.usedSlots);
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        EXPECT_EQ(references[i].GetPlug(), plugs[i]);
    }
    for (NPlug* plug : plugs) {
        plug->Destroy();
    }
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots);
    for (const NPlugReference& reference : references) {
        EXPECT_FALSE(reference.IsValid());
    }
}

TEST_F(PlugReferenceTest, ConnectionsHoldReferencesThatDieWithTheirPeer) {
    auto* source = new NPlug;
    auto* destination = new NPlug;
    destination->ConnectSrc(source, 0);
    const NPlugReference held = destination->GetSourceItem(0).reference;
    EXPECT_EQ(held, NPlugReference(source));
    source->Destroy();
    // Destruction disconnected the peer: no stale item is left behind.
    EXPECT_EQ(destination->GetSourceCount(), 0);
    EXPECT_FALSE(held.IsValid());
    destination->Destroy();
}

TEST_F(PlugReferenceTest, OnlyAReferencedPlugTakesASlotAndItTakesOne) {
    const NPlugHandlePoolInfo before = GetPlugHandlePoolInfo();
    auto* plug = new NPlug;
    auto* other = new NPlug;
    // Made, and asked about by plugs it is not connected to: no slot.
    EXPECT_FALSE(other->IsConnectedSrc(plug));
    EXPECT_FALSE(other->IsConnectedDst(plug));
    EXPECT_EQ(other->IndexOfSource(plug), -1);
    EXPECT_FALSE(other->DisconnectSrc(plug));
    EXPECT_FALSE(plug->HasHandleSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots);

    // The first reference takes a slot; later references, and the plug's own answer, name the same one.
    const NPlugReference first(plug);
    EXPECT_TRUE(plug->HasHandleSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots + 1);
    EXPECT_EQ(first.GetSlot()->plug, plug);
    EXPECT_EQ(NPlugReference(plug), first);
    EXPECT_EQ(plug->GetHandleSlot(), first.GetSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots + 1);

    // Asking for the slot takes one too.
    EXPECT_NE(other->GetHandleSlot(), nullptr);
    EXPECT_NE(other->GetHandleSlot(), first.GetSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots + 2);
    plug->Destroy();
    other->Destroy();
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots);
}

TEST_F(PlugReferenceTest, ConnectionTakesASlotAtBothEnds) {
    const int before = GetPlugHandlePoolInfo().usedSlots;
    auto* source = new NPlug;
    auto* destination = new NPlug;
    ASSERT_TRUE(destination->ConnectSrc(source, 0));
    EXPECT_TRUE(source->HasHandleSlot());
    EXPECT_TRUE(destination->HasHandleSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before + 2);
    EXPECT_EQ(destination->GetSource(0), source);
    EXPECT_EQ(source->GetDestination(0), destination);
    EXPECT_EQ(destination->GetSourceItem(0).reference, NPlugReference(source));
    EXPECT_TRUE(destination->DisconnectSrc(source));
    source->Destroy();
    destination->Destroy();
}

TEST_F(PlugReferenceTest, PlugWithoutASlotLeavesThePoolAsItWas) {
    // A slot given back heads the free list: the next plug to take a slot takes it, unless the destruction of
    // a plug that never had one disturbed the list in between.
    auto* first = new NPlug;
    NPlugHandleSlot* freed = first->GetHandleSlot();
    first->Destroy();
    const NPlugHandlePoolInfo before = GetPlugHandlePoolInfo();

    auto* unreferenced = new NPlug;
    unreferenced->Lock();
    unreferenced->Unlock();
    unreferenced->Destroy();
    const NPlugHandlePoolInfo after = GetPlugHandlePoolInfo();
    EXPECT_EQ(after.usedSlots, before.usedSlots);
    EXPECT_EQ(after.blockCount, before.blockCount);

    auto* next = new NPlug;
    EXPECT_EQ(next->GetHandleSlot(), freed);
    next->Destroy();
}

TEST_F(PlugReferenceTest, EveryPlugOfSeveralBlocksFindsItsOwnSlot) {
    // 3,000 plugs span at least three blocks of 1,024 slots: each index must lead to the plug's own slot.
    const NPlugHandlePoolInfo before = GetPlugHandlePoolInfo();
    std::vector<NPlug*> plugs;
    std::vector<NPlugReference> references;
    std::set<const NPlugHandleSlot*> slots;
    for (int i = 0; i < 3000; ++i) {
        plugs.push_back(new NPlug);
    }
    // Taken in an order other than that of the plugs' making.
    for (std::size_t i = plugs.size(); i-- > 0;) {
        references.emplace_back(plugs[i]);
    }
    EXPECT_GE(GetPlugHandlePoolInfo().blockCount, 3);
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        NPlug* plug = plugs[plugs.size() - 1 - i];
        NPlugHandleSlot* slot = plug->GetHandleSlot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, references[i].GetSlot());
        EXPECT_EQ(slot->plug, plug);
        EXPECT_EQ(references[i].GetPlug(), plug);
        slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), plugs.size());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots + 3000);
    for (NPlug* plug : plugs) {
        plug->Destroy();
    }
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots);
}

TEST_F(PlugReferenceTest, EverySlotOfABlockIsTakenBeforeANewBlockIsAdded) {
    // The free slots first, then two new blocks to the last slot, then one slot of a third.
    const NPlugHandlePoolInfo before = GetPlugHandlePoolInfo();
    const int freeSlots = before.blockCount * 1024 - before.usedSlots;
    const int taken = freeSlots + 2 * 1024 + 1;
    std::vector<NPlug*> plugs;
    int wrongCounts = 0;
    for (int i = 1; i <= taken; ++i) {
        plugs.push_back(new NPlug);
        ASSERT_NE(plugs.back()->GetHandleSlot(), nullptr);
        const int newSlots = std::max(0, i - freeSlots);
        if (GetPlugHandlePoolInfo().blockCount != before.blockCount + (newSlots + 1023) / 1024) {
            ++wrongCounts;
        }
    }
    EXPECT_EQ(wrongCounts, 0);
    EXPECT_EQ(GetPlugHandlePoolInfo().blockCount, before.blockCount + 3);
    for (NPlug* plug : plugs) {
        plug->Destroy();
    }
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, before.usedSlots);
}

} // namespace
