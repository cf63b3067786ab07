// Two threads make the first reference to the same fresh plug at once: the plug takes one handle slot, and
// both references name it. Under ThreadSanitizer an attach outside the pool's lock, or a slot read before
// its index is published, is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "objectmodel/classid.h"
#include "objectmodel/plug.h"

using namespace zyn;

namespace {

TEST(PlugReferenceThreadsTest, TwoThreadsReferringToAFreshPlugShareItsOneSlot) {
    constexpr int Rounds = 2000;
    EnsureClassRegistry();
    const int slotsBefore = GetPlugHandlePoolInfo().usedSlots;
    std::vector<NPlug*> plugs;
    for (int i = 0; i < Rounds; ++i) {
        plugs.push_back(new NPlug);
    }
    std::vector<NPlugReference> seen[2] = {std::vector<NPlugReference>(Rounds),
                                           std::vector<NPlugReference>(Rounds)};
    std::atomic<int> arrived{0};
    auto refer = [&](int thread) {
        for (int round = 0; round < Rounds; ++round) {
            // Both threads reach the round before either takes its reference.
            arrived.fetch_add(1, std::memory_order_acq_rel);
            while (arrived.load(std::memory_order_acquire) < 2 * (round + 1)) {
                std::this_thread::yield();
            }
            const auto at = static_cast<std::size_t>(round);
            seen[thread][at] = NPlugReference(plugs[at]);
        }
    };
    std::thread other(refer, 1);
    refer(0);
    other.join();

    int disagreements = 0;
    for (std::size_t round = 0; round < plugs.size(); ++round) {
        if (!(seen[0][round] == seen[1][round]) || seen[0][round].GetPlug() != plugs[round]) {
            ++disagreements;
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, slotsBefore + Rounds);
    for (NPlug* plug : plugs) {
        plug->Destroy();
    }
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, slotsBefore);
}

} // namespace
