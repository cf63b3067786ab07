// A curve under a memory shortage: a key reservation the heap refuses part way, the filters' scratch curves
// refused their keys, and the caches a curve keeps beside its keys. Each allocation is refused in a forked
// child (common/heaprefusal.h), so that a write through a key the storage never made fails the test, not
// the program.
#include "curvetesting.h"
#include "fcurvenodetesting.h"

#include "animation/animationlayer.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterreduce.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// The calls of the kinds the work makes with nothing refused.
template <class Work> long long CountCalls(unsigned kinds, Work work) {
    ArmHeapRefusal(kinds, 0);
    work();
    return DisarmHeapRefusal();
}

struct KeyValue {
    std::int64_t ticks;
    float value;
    bool operator==(const KeyValue& other) const { return ticks == other.ticks && value == other.value; }
};

std::vector<KeyValue> KeysOf(const NFCurve& curve) {
    std::vector<KeyValue> keys;
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        keys.push_back({curve.KeyAt(i).GetTime().GetTicks(), curve.KeyAt(i).GetValue()});
    }
    return keys;
}

// Keys 0 .. n - 1 at one a second; a flat run in the middle gives the reducers keys to take away.
void FillForFilters(NFCurve& curve, int n) {
    for (int i = 0; i < n; ++i) {
        const float value = i > n / 4 && i < 3 * n / 4 ? 5.0f : static_cast<float>((i * 7) % 11);
        curvetesting::AddKeys(curve, {{static_cast<double>(i), value, Cubic, Auto}});
    }
}

} // namespace

// Each realloc of a bulk reservation of 3,300 keys (the chunk table, the first chunk and its growth, the
// second and third chunks), refused alone: the reservation answers false and notes the refusal, the storage
// stays valid, the capacity it tells counts only the chunks that hold a block, and the room it tells covers
// only blocks that were made: every key of it is written (the
// sanitizer watches the writes) and a bulk fill keeps them. A later reservation, with memory again, makes
// the rest.
TEST(FCurveShortage, ARefusedReservationIsNotedAndTellsOnlyTheRoomItMade) {
    constexpr int Keys = 3300;
    const long long calls = CountCalls(HeapRealloc, [] {
        NFCurve curve;
        curve.KeyReserve(Keys);
    });
    ASSERT_GE(calls, 3);
    for (long long call = 1; call <= calls; ++call) {
        SCOPED_TRACE("realloc " + std::to_string(call) + " of " + std::to_string(calls));
        const int status = RunInChild([call] {
            NFCurve curve;
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(HeapRealloc, call);
            const bool reserved = curve.KeyBulkBegin(Keys);
            DisarmHeapRefusal();
            if (reserved) {
                return 2;
            }
            if (MemoryRefusalCount() == before) {
                return 3;
            }
            if (!curve.IsStorageValid() || curve.KeyGetRoom() >= Keys ||
                curve.KeyGetRoom() > curve.KeyGetCapacity()) {
                return 4;
            }
            // The capacity counts the chunks that hold a block, never one the refusal kept from being made.
            const int chunksHeld =
                (curve.KeyGetBlockCount() + NFCurve::BlocksPerChunk - 1) / NFCurve::BlocksPerChunk;
            if (curve.KeyGetCapacity() != chunksHeld * NFCurve::KeysPerChunk) {
                return 9;
            }
            const int room = curve.KeyGetRoom();
            for (int i = 0; i < room; ++i) {
                curve.KeyAt(i).Set(curvetesting::Seconds(i), static_cast<float>(i));
            }
            if (!curve.KeyBulkEnd(room) || curve.KeyGetCount() != room) {
                return 5;
            }
            if (room > 0 && curve.KeyAt(room - 1).GetValue() != static_cast<float>(room - 1)) {
                return 6;
            }
            if (!curve.KeyBulkBegin(Keys) || curve.KeyGetRoom() < Keys) {
                return 7;
            }
            for (int i = room; i < Keys; ++i) {
                curve.KeyAt(i).Set(curvetesting::Seconds(i), static_cast<float>(i));
            }
            return curve.KeyBulkEnd(Keys) && curve.IsStorageValid() ? 0 : 8;
        });
        EXPECT_EQ(status, 0);
    }
}

// The constant key reducer and the key reducer work on small scratch curves; each realloc of their run,
// refused alone, either leaves the result of the run without a shortage or fails the filter with the
// refusal noted, never a write through a scratch key that was not made.
TEST(FCurveShortage, TheReducersScratchCurvesRefusedTheirKeys) {
    struct Row {
        const char* name;
        bool (*apply)(NFCurve& curve);
    };
    const Row rows[] = {
        {"constant key reducer",
         [](NFCurve& curve) {
             NFCurveFilterConstantKeyReducer filter;
             return filter.Apply(curve);
         }},
        {"key reducer",
         [](NFCurve& curve) {
             NFCurveFilterKeyReducer filter;
             filter.SetPrecision(0.01);
             return filter.Apply(curve);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NFCurve whole;
        FillForFilters(whole, 40);
        ASSERT_TRUE(row.apply(whole));
        const std::vector<KeyValue> expected = KeysOf(whole);
        const long long calls = CountCalls(HeapRealloc, [&] {
            NFCurve curve;
            FillForFilters(curve, 40);
            row.apply(curve);
        });
        ASSERT_GT(calls, 0);
        for (long long call = 1; call <= calls; ++call) {
            SCOPED_TRACE("realloc " + std::to_string(call) + " of " + std::to_string(calls));
            const int status = RunInChild([&] {
                NFCurve curve;
                FillForFilters(curve, 40);
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(HeapRealloc, call);
                const bool applied = row.apply(curve);
                DisarmHeapRefusal();
                if (applied && KeysOf(curve) == expected) {
                    return 0;
                }
                return MemoryRefusalCount() != before ? 0 : 2;
            });
            EXPECT_EQ(status, 0);
        }
    }
}

// The segment a curve remembers between evaluations and the record that holds it are caches: with every
// operator new refused the value is the one a curve with memory gives, and no refusal is noted, so that no
// read or write that evaluates fails for them.
TEST(FCurveShortage, AnEvaluationCacheRefusedChangesNoValueAndIsNotNoted) {
    NFCurve reference;
    curvetesting::AddKeys(reference, {{0.0, 0.0f}, {1.0, 4.0f}, {2.0, -2.0f}, {3.0, 1.0f}});
    const double times[] = {0.25, 0.5, 1.5, 2.75};
    std::vector<double> expected;
    for (double t : times) {
        expected.push_back(reference.Evaluate(curvetesting::Seconds(t)));
    }
    const int status = RunInChild([&] {
        NFCurve curve;
        curvetesting::AddKeys(curve, {{0.0, 0.0f}, {1.0, 4.0f}, {2.0, -2.0f}, {3.0, 1.0f}});
        const std::uint64_t before = MemoryRefusalCount();
        ArmHeapRefusal(HeapNew | HeapMalloc | HeapCalloc, 1, true);
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i) {
            same = curve.Evaluate(curvetesting::Seconds(times[i])) == expected[i] && same;
        }
        const long long refused = HeapCallsRefused();
        DisarmHeapRefusal();
        if (!same) {
            return 2;
        }
        if (refused == 0) {
            return 3;
        }
        return MemoryRefusalCount() == before ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// A layered translation baked through a time warp of 40 channels, wider than the count of its values walks
// without the heap. Each allocation of the merge refused alone, then with every later one: the merge answers
// true or false, and never evaluates the warp into room sized by a count that memory cut short (the
// sanitizer watches the writes in the child).
TEST(FCurveShortage, AMergeThroughAWideTimeWarpNeverWritesPastItsValues) {
    using nodetesting::MakeChannelNode;
    using nodetesting::MakeLeaf;
    using nodetesting::NodePtr;
    struct Merge {
        NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
        NodePtr destination = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
        Merge() {
            node->AddLayer(1);
            NodePtr warp(NFCurveNode::Create("Warp", nullptr, NFCurveNode::LayerAdditive, 0));
            for (int i = 0; i < 40; ++i) {
                warp->AddChild(
                    MakeLeaf(("W" + std::to_string(i)).c_str(), {{0.0, 0.25f * i}, {1.0, 1.0f + 0.25f * i}})
                        .release());
            }
            EXPECT_TRUE(node->SetTimeWarpNode(warp.release()));
        }
        bool Run() {
            return MergeLayers(node.get(), nullptr, 0, 0, 0, curvetesting::Seconds(1.0),
                               curvetesting::Seconds(0.1), destination.get(), nullptr, true, nullptr);
        }
    };
    long long calls = 0;
    {
        Merge merge;
        calls =
            CountCalls(HeapNew | HeapMalloc | HeapCalloc | HeapRealloc, [&] { EXPECT_TRUE(merge.Run()); });
    }
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            Merge merge;
            ArmHeapRefusal(HeapNew | HeapMalloc | HeapCalloc | HeapRealloc, call, everyLater);
            merge.Run();
            DisarmHeapRefusal();
            return 0;
        });
        EXPECT_EQ(status, 0);
    });
}
