// Helpers shared by the curve-node tests: channel nodes built from key lists, rotation matrices of angle
// triples, and a callback that records what a node delivers.
#pragma once

#include "animation/fcurvenode.h"
#include "curvetesting.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"
#include "objectmodel/datatype.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

using namespace zyn;

namespace nodetesting {

using curvetesting::KeyShape;
using curvetesting::Seconds;

struct NodeDeleter {
    void operator()(NFCurveNode* node) const { NFCurveNode::Destroy(node); }
};
using NodePtr = std::unique_ptr<NFCurveNode, NodeDeleter>;

// A node of the data type with one child a component, every leaf with an empty curve of the given default.
inline NodePtr MakeChannelNode(const char* name, const char* typeName,
                               std::initializer_list<double> defaults) {
    NodePtr node(NFCurveNode::CreateForDataType(FindDataType(typeName), name));
    node->EnsureLeafCurves();
    std::vector<double> values(defaults);
    node->SetDefaultValues(values.data());
    return node;
}

// A leaf with a curve holding the keys.
inline NodePtr MakeLeaf(const char* name, std::initializer_list<KeyShape> keys, float defaultValue = 0.0f) {
    NodePtr node(NFCurveNode::Create(name, nullptr, NFCurveNode::LayerAdditive, 0));
    node->FCurveSet(NFCurve::Create(), true);
    node->FCurveGet()->SetValue(defaultValue);
    curvetesting::AddKeys(*node->FCurveGet(), keys);
    return node;
}

// "Defaults" holding "Transform" (T, R and S of three components each) and "Visibility".
inline NodePtr MakeDefaultsTree() {
    NodePtr root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* transform = NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0);
    root->AddChild(transform);
    transform->AddChild(MakeChannelNode("T", "Lcl Translation", {1, 2, 3}).release());
    transform->AddChild(MakeChannelNode("R", "Lcl Rotation", {0, 0, 0}).release());
    transform->AddChild(MakeChannelNode("S", "Lcl Scaling", {1, 1, 1}).release());
    root->AddChild(MakeChannelNode("Visibility", "Visibility", {1}).release());
    return root;
}

// The values EvaluateEx writes.
inline std::vector<double> Evaluate(NFCurveNode& node, NTime time, bool useCache = true) {
    std::vector<double> values(static_cast<std::size_t>(node.GetValueCount()), -12345.0);
    int written = node.EvaluateEx(values.data(), time, nullptr, useCache);
    EXPECT_EQ(written, node.GetValueCount());
    return values;
}

// The 3x3 rotation of angles in an order code.
inline std::vector<double> Rotation(const double* angles, int order) {
    std::vector<double> m(16, 0.0);
    MatrixIdentity(m.data());
    NRotationOrder(order).EulerToMatrix(m.data(), angles);
    return m;
}

inline void ExpectSameRotation(const double* a, const double* b, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a[4 * r + c], b[4 * r + c], tolerance) << "element " << r << c;
        }
    }
}

// Everything callbacks received, in order, tagged by the callback's user data.
struct NodeEventLog {
    struct Entry {
        NFCurveNode* node;
        NFCurveNodeEvent event;
        int tag;
    };
    std::vector<Entry> entries;
};

struct TaggedListener {
    NodeEventLog* log;
    int tag;
    static void Record(NFCurveNode* node, NFCurveNodeEvent* event, void* user) {
        auto* self = static_cast<TaggedListener*>(user);
        self->log->entries.push_back({node, *event, self->tag});
    }
};

} // namespace nodetesting
