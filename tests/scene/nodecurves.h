// Test helpers shared by the scene tests: a node's take curves, keys on them, vectors compared by component.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "scene/node.h"
#include "scene/takenode.h"

namespace zyn {

// Ticks in one second.
constexpr std::int64_t Second = 46186158000LL;

// The curve at a channel path of a node's take, or null.
inline NFCurve* CurveAt(NZynNode* node, int take, const char* path) {
    NZynTakeNode* found = node->GetTakeNode(take);
    NFCurveNode* curveNode = found != nullptr ? found->GetRootCurveNode()->Find(path) : nullptr;
    return curveNode != nullptr ? curveNode->FCurveGet() : nullptr;
}

// A key at a time with a value, inserted with the curve's defaults.
inline void AddKey(NFCurve* curve, NTime time, float value) {
    ASSERT_NE(curve, nullptr);
    const int index = curve->KeyInsert(time);
    NFCurveKey key;
    ASSERT_TRUE(curve->KeyGet(index, key));
    key.SetValue(value);
    curve->KeySet(index, key);
}

inline void ExpectVector(const NZynVector4& v, double x, double y, double z) {
    EXPECT_NEAR(v[0], x, 1e-6);
    EXPECT_NEAR(v[1], y, 1e-6);
    EXPECT_NEAR(v[2], z, 1e-6);
}

}  // namespace zyn
