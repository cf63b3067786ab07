// Curve nodes under a memory shortage: the shared name texts met for the first time (in a fresh copy of the
// test program), and the calls that walk a layer chain or count a wide node's values (a node of more
// channels than the count keeps at hand), each with every allocation refused in turn, alone and with every
// later one, in a forked child.
#include "fcurvefiltertesting.h"
#include "fcurvenodetesting.h"

#include "animation/animationlayer.h"
#include "animation/fcurvefilterreduce.h"
#include "common/callsweep.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/freshprogram.h"
#include "foundation/memoryrefusal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

using namespace zyn;
using namespace zyn::zyntest;
using namespace nodetesting;

namespace {

// ---- First use ----

// Each row answers 1 for what it answers with memory, another number for a failure it reports.
const FirstUseRow FirstUseRows[] = {
    {"NFCurveNodeName",
     [] {
         NFCurveNodeName name("Fresh Channel", nullptr);
         const bool named = std::strcmp(name.GetName().Buffer(), "Fresh Channel") == 0;
         const bool invalidUserName = !name.GetUserName().IsValid();
         // Without memory for the text the name is the empty text, the refusal noted.
         return invalidUserName ? (named ? 1 : 2) : 0;
     }},
    {"NFCurveNode::CreateForDataType",
     [] {
         NFCurveNode* node = NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "T");
         if (node == nullptr) {
             return 2;
         }
         const int answer = std::strcmp(node->GetName(), "T") == 0 && node->GetChildCount() == 3 ? 1 : 3;
         NFCurveNode::Destroy(node);
         return answer;
     }},
    {"NFCurveNode::GetUserName",
     [] {
         NFCurveNode* node = NFCurveNode::Create("Fresh", nullptr, NFCurveNode::LayerAdditive, 0);
         if (node == nullptr) {
             return 2;
         }
         node->SetUserName("Shown");
         const NString& shown = node->GetUserName();
         const int answer = shown.IsValid() && std::strcmp(shown.Buffer(), "Shown") == 0 ? 1 : 3;
         NFCurveNode::Destroy(node);
         return answer;
     }},
};

const FirstUseRunner runner(FirstUseRows);

// ---- Sweeps ----

constexpr int WideChannels = 40;

// A node of WideChannels leaf channels, each with an empty curve of default i, and layer 1 after it.
NodePtr MakeWideNode() {
    NodePtr node(NFCurveNode::Create("Wide", nullptr, NFCurveNode::LayerAdditive, 0));
    for (int i = 0; i < WideChannels; ++i) {
        node->AddChild(MakeLeaf("c", {}, static_cast<float>(i)).release());
    }
    node->AddLayer(1);
    return node;
}

// The total of a wide node, in storage of its own: the calls run with allocations refused.
struct WideTotals {
    double values[WideChannels];
    WideTotals() {
        for (int i = 0; i < WideChannels; ++i) {
            values[i] = 100.0 + i;
        }
    }
    const double* data() const { return values; }
};

const WideTotals& WideTotal() {
    static const WideTotals totals;
    return totals;
}

// The candidate flags of the chain and of every layer's channels and the defaults of those channels, in one
// number.
double CandidateAndDefaults(NFCurveNode& node) {
    double state = 0.0;
    int layerIndex = 0;
    for (NFCurveNode* layer = &node; layer != nullptr; layer = layer->GetNextLayer(), ++layerIndex) {
        state += (layer->IsTotalCandidateSet() ? 1.0 : 0.0) * 1e9 * (layerIndex + 1);
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            state += (layer->GetChild(i)->IsTotalCandidateSet() ? 1.0 : 0.0) * 1e12 * (layerIndex + 1);
            const NFCurve* curve = layer->GetChild(i)->FCurveGet();
            state += curve != nullptr ? curve->GetValue() * (i + 1) * (layerIndex + 3) : 0.0;
            state += curve != nullptr ? curve->KeyGetCount() * 1e6 : 0.0;
        }
    }
    return state;
}

struct NodeCall {
    const char* name;
    std::function<NodePtr()> prepare;
    std::function<double(NFCurveNode&)> call;
    // What the call leaves, in one number; null where the row checks only the answer.
    std::function<double(NFCurveNode&)> state;
};

// The rotation node "R" with keys that wrap past 180 degrees, its channels keyed at times of their own.
NodePtr MakeWrappingRotation() {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    const float angles[] = {170.0f, -170.0f, 160.0f, -150.0f};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 4; ++k) {
            const double seconds = k + (c == 1 && k > 0 && k < 3 ? 0.5 : 0.0);
            curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(), {{seconds, angles[k] + 10.0f * c}});
        }
    }
    return node;
}

const NodeCall NodeCalls[] = {
    {"NFCurveNode::ClearCandidate",
     [] {
         NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
         node->AddLayer(1);
         node->AddLayer(2);
         const double total[] = {4, 5, 6};
         node->SetTotalCandidate(Seconds(1.0), total, 2);
         return node;
     },
     [](NFCurveNode& node) { return static_cast<double>(node.ClearCandidate(0, true)); }, &CandidateAndDefaults},
    {"NFCurveNode::SetQuaternionInterpolation",
     [] {
         NodePtr node = MakeChannelNode("R", "Lcl Rotation", {1, 2, 3});
         node->AddLayer(1);
         const double total[] = {4, 5, 6};
         node->SetTotalCandidate(Seconds(1.0), total, 1);
         return node;
     },
     [](NFCurveNode& node) {
         node.SetQuaternionInterpolation(true);
         return 0.0;
     },
     &CandidateAndDefaults},
    {"NFCurveNode::GetTotalCandidate",
     [] {
         NodePtr node = MakeWideNode();
         const WideTotals& total = WideTotal();
         node->SetTotalCandidate(Seconds(1.0), total.data(), 0);
         return node;
     },
     [](NFCurveNode& node) {
         double out[WideChannels] = {};
         const double* end = node.GetTotalCandidate(out);
         double sum = 0.0;
         for (double value : out) {
             sum += value;
         }
         return static_cast<double>(end - out) * 1e6 + sum;
     },
     &CandidateAndDefaults},
    {"NFCurveNode::SolveLayerValue",
     [] { return MakeWideNode(); },
     [](NFCurveNode& node) {
         const WideTotals& total = WideTotal();
         double out[WideChannels] = {};
         const double* end = node.SolveLayerValue(out, total.data(), Seconds(1.0), 1, nullptr);
         double sum = 0.0;
         for (double value : out) {
             sum += value;
         }
         return static_cast<double>(end - out) * 1e6 + sum;
     },
     &CandidateAndDefaults},
    {"NFCurveNode::SetTotalCandidate",
     [] { return MakeWideNode(); },
     [](NFCurveNode& node) {
         const WideTotals& total = WideTotal();
         return static_cast<double>(node.SetTotalCandidate(Seconds(1.0), total.data(), 1) - total.data());
     },
     &CandidateAndDefaults},
    {"NFCurveNode::DeriveSpecificCandidate",
     [] {
         NodePtr node = MakeWideNode();
         const WideTotals& total = WideTotal();
         node->SetTotalCandidate(Seconds(1.0), total.data(), 0);
         node->SetSpecificCandidate(Seconds(1.0), total.data(), 0);
         node->SetTotalCandidate(Seconds(1.0), total.data(), 0);
         return node;
     },
     [](NFCurveNode& node) {
         node.DeriveSpecificCandidate(1);
         return 0.0;
     },
     nullptr},
    {"NFCurveNode::KeyCandidate",
     [] {
         NodePtr node = MakeWideNode();
         const WideTotals& total = WideTotal();
         node->SetTotalCandidate(Seconds(1.0), total.data(), 1);
         return node;
     },
     [](NFCurveNode& node) {
         return static_cast<double>(node.KeyCandidate(nullptr, 1, NChannelMask(), false, Cubic, Auto, false, false,
                                                      NTime::Infinite, 0.0));
     },
     nullptr},
    // The layer stack calls on the wide node: working values past those kept on the stack.
    {"LayerEvaluateChannels",
     [] { return MakeWideNode(); },
     [](NFCurveNode& node) {
         double out[WideChannels] = {};
         LayerEvaluateChannels(&node, out, Seconds(1.0));
         double sum = 0.0;
         for (double value : out) {
             sum += value;
         }
         return sum;
     },
     nullptr},
    {"LayerEvaluateStack",
     [] { return MakeWideNode(); },
     [](NFCurveNode& node) {
         WideTotals accumulated;
         const WideTotals before;
         if (!LayerEvaluateStack(&node, accumulated.values, Seconds(1.0), nullptr)) {
             // A failure leaves the values as they were.
             return std::memcmp(accumulated.values, before.values, sizeof before.values) == 0 ? -1.0 : -2.0;
         }
         double sum = 0.0;
         for (double value : accumulated.values) {
             sum += value;
         }
         return sum;
     },
     nullptr},
    {"LayerSolveTarget",
     [] { return MakeWideNode(); },
     [](NFCurveNode& node) {
         NBlockArray<NFCurveNode*> below;
         NBlockArray<NFCurveNode*> above;
         const WideTotals reference;
         double out[WideChannels] = {};
         if (!LayerSolveTarget(&node, out, reference.values, Seconds(1.0), below, above, nullptr)) {
             for (double value : out) {
                 if (value != 0.0) {
                     return -2.0;
                 }
             }
             return -1.0;
         }
         double sum = 0.0;
         for (double value : out) {
             sum += value;
         }
         return sum;
     },
     nullptr},
    {"NFCurveFilterUnroll::Apply",
     [] { return MakeWrappingRotation(); },
     [](NFCurveNode& node) {
         NFCurveFilterUnroll unroll;
         return unroll.Apply(node, false) ? 1.0 : 0.0;
     },
     &CandidateAndDefaults},
};

// The call on a fresh node, with each of its allocations refused in turn, alone and with every later one, in
// a child (SweepCallUnderShortage).
int SweepUnderShortage(const NodeCall& row) {
    return SweepCallUnderShortage(row.name, HeapAny, 120, row.prepare, row.call,
                                  [&](NFCurveNode& node) { return row.state ? row.state(node) : 0.0; });
}

} // namespace

// Each row in a fresh program, with each of its allocations refused in turn, alone and with every later
// one: no exception leaves the call, and it answers what it answers with memory or a failure with the
// refusal noted.
TEST(FCurveNodeShortage, TheSharedNameTextsMadeOnFirstUseAnswerAShortageWithoutAnException) {
    ExpectEachFirstUseRowAnswers(FirstUseRows);
}

// Each call of the table on a fresh node, with each of its allocations refused in turn, alone and with every
// later one: no exception leaves it, it answers as with memory or with the refusal noted, and (where its row
// checks it) it leaves the node's candidates, layer defaults and keys as with memory or as they were.
TEST(FCurveNodeShortage, LayerWalksAndWideCountsAnswerAShortageWithoutAnException) {
    for (const NodeCall& row : NodeCalls) {
        SCOPED_TRACE(row.name);
        ExpectSweptWhole(SweepUnderShortage(row));
    }
}
