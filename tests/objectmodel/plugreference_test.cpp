// Tests of weak plug references and the handle pool: validity, equality, stale references after slot reuse
// and the return of every slot.
#include "objectmodel/plug.h"
#include "objectmodel/plugreference.h"
#include "recording.h"

#include <gtest/gtest.h>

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

} // namespace
