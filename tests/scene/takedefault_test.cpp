// Tests of the node's "Default" take, whose curve nodes, curves and bindings are built when first reached: a
// node never reached answers, once reached, exactly what a node reached from the start answers after the same
// calls (trees, defaults, bindings, takes, property values), and the calls that only set defaults leave the
// tree unbuilt.
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "objectmodel/datatype.h"
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "takedescribe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// The path of the curve below the tree's root ("Transform/T/X"), "(elsewhere)" when no node holds it.
std::string PathOfDefaultCurve(const NFCurveNode* node, const NFCurve* curve) {
    // Depth-first search that tests a child's own curve before going below it and never tests the
    // node it was first given, so the root's name stays out of the path. For the X curve of the
    // translation the calls return "X", then "T/X", then "Transform/T/X". An empty string means
    // nothing was found at or below this level, and DescribeNodeTakes prints that as
    // "(elsewhere)".
    for (int i = 0; i < node->GetChildCount(); ++i) {
        const NFCurveNode* child = node->GetChild(i);
        if (child == nullptr) {
            continue;
        }
        if (child->FCurveGet() == curve) {
            return child->GetName();
        }
        std::string below = PathOfDefaultCurve(child, curve);
        if (!below.empty()) {
            return std::string(child->GetName()) + "/" + below;
        }
    }
    return "";
}

// What a caller reads of a node's takes and bindings: every take's tree (without change counters), the
// bindings in order with the curves they hold, and the transform and visibility values.
std::string DescribeNodeTakes(NZynNode* node, bool withCounters = false) {
    // Describing a node is not passive: it asks every take for its root and then reads the
    // bindings, which builds whatever was still waiting. A check that a tree is unbuilt therefore
    // has to come before this call. Two nodes are compared by the text alone, so a difference in
    // count, order, path or value shows up as a differing line.
    std::string text = "takes " + std::to_string(node->GetTakeNodeCount()) + " current " +
                       std::to_string(node->GetCurrentTakeNodeIndex()) + "\n";
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        text += std::string("take ") + take->GetName() + "\n" +
                zyntest::DescribeTakeTree(take->GetRootCurveNode(), withCounters);
    }
    // Binding paths are looked up in the tree of "Default" alone, so a binding that holds a curve
    // of another take's tree prints as "(elsewhere)" instead of a path that looks right.
    const NFCurveNode* root = node->GetDefaultTakeNode()->GetRootCurveNode();
    text += "bindings " + std::to_string(node->GetBindingCount()) + "\n";
    for (int i = 0; i < node->GetBindingCount(); ++i) {
        const NZynCurveBinding* binding = node->GetBinding(i);
        std::string path = PathOfDefaultCurve(root, binding->curve);
        text += std::string(binding->property->GetName()) + " " + std::to_string(binding->component) + " " +
                (path.empty() ? "(elsewhere)" : path) + "\n";
    }
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility"}) {
        NProperty* property = node->GetProperties()->FindProperty(name);
        // Zeroed anew for each name, so components a property does not write print as 0:
        // Visibility fills one value and reads "Visibility 1 0 0". A property that is missing
        // prints three zeros and keeps its line, which holds the layout steady.
        double values[4] = {};
        if (property != nullptr) {
            property->GetValue(values, nullptr, NTime(0));
        }
        char line[160];
        // The %g format keeps six significant digits, so values that differ only beyond those read
        // as equal here.
        std::snprintf(line, sizeof line, "%s %g %g %g\n", name, values[0], values[1], values[2]);
        text += line;
    }
    return text;
}

// Returns void because ASSERT_NE leaves the function with a plain return. A failure ends only this
// helper; the calling test carries on and is marked failed.
void AddAnimatableHandle(NZynObjectManager& manager, NZynNode* node, const char* name) {
    NZynProperty* handle = manager.CreatePropertyHandle(name, "Real", "");
    ASSERT_NE(handle, nullptr);
    // The flags have to be in place before the handle is added: an animatable handle makes the
    // node build the tree of "Default", while the plain handle in OnlyCallsThatReachTheTreeBuildIt
    // leaves it unbuilt.
    handle->SetFlag(HandleFlagUser | HandleFlagAnimatable, true);
    node->AddPropertyHandle(handle);
    handle->Set(2.5);
}

// An attribute that adds one channel to each take and counts the calls.
class ChannelCountingAttribute : public NZynNodeAttribute {
public:
    ChannelCountingAttribute() : NZynNodeAttribute(nullptr) {}
    int GetAttributeType() const override { return AttributeTypeNull; }
    NString GetTypeName() const override { return NString("Counting"); }
    void AddChannels(NZynTakeNode* take) override {
        // Counted before the root is asked for, so the number is that of calls made and not of
        // channels added. Asking for the root reaches the take and has its tree built.
        ++calls;
        if (NFCurveNode* root = take->GetRootCurveNode()) {
            root->FindOrCreate("Counted", true);
        }
    }
    int calls = 0;
};

// One named step of a table-driven test; the name goes into the failure trace. The step is run
// twice, on nodes of two separate managers, so it must do the same both times and leave nothing
// behind that the second run could notice. What it creates has to come from the manager it is
// handed.
struct DefaultTakeCall {
    const char* what;
    std::function<void(NZynObjectManager&, NZynNode*)> apply;
};

// Calls that reach the "Default" take, its curves or its bindings, or set defaults that the built tree reads.
const std::vector<DefaultTakeCall>& DefaultTakeCalls() {
    // CallsAfterCopy reuses these steps on a node that already has a take "Run" at index 1. A step
    // here must therefore hold both for a node with one take and for a node with two, and index 1
    // names a different take in each case.
    static const std::vector<DefaultTakeCall> calls = {
        {"transform through the handles",
         [](NZynObjectManager&, NZynNode* node) {
             // Written through the handles while the tree may still be unbuilt: a tree built
             // afterwards has to start with these values as the defaults of its curves, just as
             // one built before has them set.
             node->FindPropertyHandleByName("Lcl Translation")->Set(1.0, -2.0, 3.5);
             node->FindPropertyHandleByName("Lcl Scaling")->Set(2.0, 2.0, 0.5);
         }},
        {"visibility and defaults",
         [](NZynObjectManager&, NZynNode* node) {
             node->SetVisibility(false);
             node->SetDefaultT(NZynVector4(4.0, 5.0, 6.0, 0.0));
         }},
        {"property written, defaults taken from the properties",
         [](NZynObjectManager&, NZynNode* node) {
             double values[3] = {9.0, 8.0, 7.0};
             // Writes the property itself and not its handle; the next call then takes the
             // defaults from the properties, so 9, 8, 7 have to arrive in the rotation curves
             // whether these exist already or are built later.
             node->GetProperties()->FindProperty("Lcl Rotation")->SetValue(values, nullptr, NTime(0));
             node->UpdateDefaultTakeFromProperties();
         }},
        {"animatable handle added",
         [](NZynObjectManager& manager, NZynNode* node) { AddAnimatableHandle(manager, node, "Weight"); }},
        {"animatable property made in the holder, as a reader does",
         [](NZynObjectManager&, NZynNode* node) {
             // Makes the property in the holder without a handle, so the node gets no
             // AddPropertyHandle call for it. The case after this one repeats the step and then
             // makes the handles as well.
             NDataType* real = FindDataType("Real");
             node->GetProperties()->CreateProperty("Gain", DataTypeToValueType(real), real, true, true,
                                                   nullptr);
         }},
        {"animatable property made in the holder, then its handle",
         [](NZynObjectManager&, NZynNode* node) {
             NDataType* real = FindDataType("Real");
             node->GetProperties()->CreateProperty("Gain", DataTypeToValueType(real), real, true, true,
                                                   nullptr);
             node->CreateHolderPropertyHandles(dynamic_cast<NZynPropertyHandler*>(node->GetProperties()));
         }},
        {"handle of a channel removed",
         [](NZynObjectManager& manager, NZynNode* node) {
             // Adding the handle builds the tree, and the removal then works on a built tree in
             // both runs. What the removal leaves of the channel and its binding has to agree.
             AddAnimatableHandle(manager, node, "Weight");
             node->RemovePropertyHandle(node->FindPropertyHandleByName("Weight"));
         }},
        {"takes added and written",
         [](NZynObjectManager&, NZynNode* node) {
             ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
             // The name differs from "Default" only in case and is still accepted as a take of its
             // own, so take names are told apart by case.
             ASSERT_NE(node->AddTakeNode("default"), nullptr);
             ASSERT_TRUE(node->SetCurrentTakeNode(1));
             // With take 1 current, one write goes through the handle and the next straight into a
             // curve of the current take. The description covers every take, so a write that lands
             // in a different take in one of the runs is seen.
             node->FindPropertyHandleByName("Lcl Translation")->Set(7.0, 7.0, 7.0);
             node->GetCurrentTakeNode()->GetTranslationY()->SetValue(-1.0f);
         }},
        {"bindings unbound", [](NZynObjectManager&, NZynNode* node) { node->UnbindAllCurves(); }},
        {"attribute set",
         [](NZynObjectManager& manager, NZynNode* node) { node->SetNodeAttribute(manager.CreateLight()); }},
        {"attribute reaching the take set and taken off",
         [](NZynObjectManager&, NZynNode* node) {
             // The attribute lives on the stack and belongs to no manager, so it has to be taken
             // off the node before the step ends; otherwise the node would keep a pointer to a
             // destroyed object.
             ChannelCountingAttribute attribute;
             node->SetNodeAttribute(&attribute);
             // One call for each take: 1 on a fresh node, 2 when the node already has "Run" from
             // CopyOfNeverReachedDefaultAnswersAsCopyOfReachedOne.
             EXPECT_EQ(attribute.calls, node->GetTakeNodeCount());
             node->SetNodeAttribute(nullptr);
         }},
        {"camera set",
         [](NZynObjectManager& manager, NZynNode* node) { node->SetNodeAttribute(manager.CreateCamera()); }},
        {"marker set",
         [](NZynObjectManager& manager, NZynNode* node) { node->SetNodeAttribute(manager.CreateMarker()); }},
        {"mesh set, then a shape added",
         [](NZynObjectManager& manager, NZynNode* node) {
             NZynMesh* mesh = manager.CreateMesh();
             node->SetNodeAttribute(mesh);
             // Here the node already holds the mesh when the shape arrives; the next case adds the
             // shape first and then sets the mesh. Both orders need covering because the shape
             // reaches the node by a different route in each.
             EXPECT_EQ(mesh->AddShape(manager.CreateShape(), "Smile"), 0);
         }},
        {"mesh with a shape set",
         [](NZynObjectManager& manager, NZynNode* node) {
             NZynMesh* mesh = manager.CreateMesh();
             EXPECT_EQ(mesh->AddShape(manager.CreateShape(), "Smile"), 0);
             node->SetNodeAttribute(mesh);
         }},
        {"light replaced by a mesh",
         [](NZynObjectManager& manager, NZynNode* node) {
             // SetNodeAttribute hands back the attribute it replaces, and the caller has to
             // destroy it. The second line thus destroys the light just set, and the node is left
             // with the mesh.
             manager.DestroyNodeAttribute(node->SetNodeAttribute(manager.CreateLight()));
             manager.DestroyNodeAttribute(node->SetNodeAttribute(manager.CreateMesh()));
         }},
        {"mesh replaced by a light",
         [](NZynObjectManager& manager, NZynNode* node) {
             manager.DestroyNodeAttribute(node->SetNodeAttribute(manager.CreateMesh()));
             manager.DestroyNodeAttribute(node->SetNodeAttribute(manager.CreateLight()));
         }},
        {"copied from a changed node",
         [](NZynObjectManager& manager, NZynNode* node) {
             // The source is itself a node whose "Default" was not reached, in both runs. What
             // differs between the runs is whether the tree of the node being overwritten was
             // built.
             NZynNode* source = manager.CreateNode("Source");
             source->FindPropertyHandleByName("Lcl Rotation")->Set(10.0, 20.0, 30.0);
             ASSERT_NE(source->AddTakeNode("Run"), nullptr);
             node->Copy(*source);
         }},
        {"copied into another node",
         [](NZynObjectManager& manager, NZynNode* node) {
             // Only the node copied from is described afterwards, not "Target": the case checks
             // that serving as a source leaves a node reading the same in both runs.
             node->FindPropertyHandleByName("Lcl Rotation")->Set(10.0, 20.0, 30.0);
             manager.CreateNode("Target")->Copy(*node);
         }},
    };
    return calls;
}

} // namespace

// A fresh node's "Default" take waits until reached, and is then the tree and bindings it always was.
TEST(DefaultTakeTest, FreshNodeBuildsTheDefaultTreeAndBindingsWhenReached) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Fresh");
    ASSERT_NE(node, nullptr);
    // Has to come before DescribeNodeTakes, which reaches the root and so builds the tree.
    EXPECT_FALSE(node->GetDefaultTakeNode()->IsTreeMade());
    // The two constants are the parts of a curve node's line that are the same for all nine
    // transform components. Between them go the two parts that vary, the default value and the
    // colour.
    const char* const leaf = " 0 0 0 0 0 96 0 0 curve ";
    const char* const rest = " 0 0 1 0 1 0 9223372036854775807 0.000000 0 0 1 1 0 0\n";
    std::string expected = "takes 1 current 0\ntake Default\n"
                           "Defaults [Defaults]  0 0 0 0 0 96 0 0\n"
                           "  Transform [Transform]  0 0 0 0 0 96 0 0\n";
    const char* const colors[3] = {"1.000000 0.000000 0.000000", "0.000000 1.000000 0.000000",
                                   "0.000000 0.000000 1.000000"};
    for (const char* channel : {"T Lcl Translation", "R Lcl Rotation", "S Lcl Scaling"}) {
        // Each string packs two names: the first character is the node's name and the text from
        // offset 2 is the property it stands for, so "T Lcl Translation" gives "T" and "Lcl
        // Translation".
        const std::string name(channel, 1);
        expected += "    " + name + " [" + name + "] " + std::string(channel + 2) + " 0 0 0 0 0 96 0 0\n";
        for (int axis = 0; axis < 3; ++axis) {
            const std::string component(1, static_cast<char>('X' + axis));
            // Scaling components start at 1 and the others at 0; the colour goes by axis, so X has
            // the same one under T, R and S.
            expected += "      " + component + " [" + component + "] " + leaf +
                        (name == "S" ? "1.000000 " : "0.000000 ") + colors[axis] + rest;
        }
    }
    // The std::string is needed because two character pointers cannot be added. The count of 10 is
    // three components for each of three transform properties, plus one for Visibility.
    expected += std::string("  Visibility [Visibility] Visibility 0 0 0 0 0 96 0 0 curve 1.000000 0.750000 "
                            "0.000000 0.000000") +
                rest + "bindings 10\n";
    for (const char* channel : {"Lcl Translation T", "Lcl Rotation R", "Lcl Scaling S"}) {
        const std::string text(channel);
        for (int axis = 0; axis < 3; ++axis) {
            // Here the node's letter stands last, so dropping two characters leaves the property
            // name: "Lcl Rotation R" with axis 1 gives "Lcl Rotation 1 Transform/R/Y". The cast
            // matters, since 'X' + axis is an int and would not append as a letter.
            expected += text.substr(0, text.size() - 2) + " " + std::to_string(axis) + " Transform/" +
                        text.back() + "/" + static_cast<char>('X' + axis) + "\n";
        }
    }
    expected += "Visibility 0 Visibility\n"
                "Lcl Translation 0 0 0\nLcl Rotation 0 0 0\nLcl Scaling 1 1 1\nVisibility 1 0 0\n";
    EXPECT_EQ(DescribeNodeTakes(node), expected);
    EXPECT_TRUE(node->GetDefaultTakeNode()->IsTreeMade());
}

// After any of the calls, a node whose "Default" was never reached before reads exactly as one whose
// "Default" was built before the calls.
TEST(DefaultTakeTest, NeverReachedNodeAnswersAsOneReachedFirst) {
    for (const DefaultTakeCall& call : DefaultTakeCalls()) {
        SCOPED_TRACE(call.what);
        NZynObjectManager reachedManager;
        NZynNode* reached = reachedManager.CreateNode("Node");
        // Building the tree before the step is the one difference between the two nodes;
        // everything else, the node's name included, is kept the same so that the texts can be
        // compared whole.
        reached->MakeDefaultTakeTree();
        ASSERT_TRUE(reached->GetDefaultTakeNode()->IsTreeMade());
        call.apply(reachedManager, reached);
        NZynObjectManager waitingManager;
        NZynNode* waiting = waitingManager.CreateNode("Node");
        call.apply(waitingManager, waiting);
        EXPECT_EQ(DescribeNodeTakes(waiting), DescribeNodeTakes(reached));
    }
}

// Calls that only set defaults, add takes or ask about keys leave the tree unbuilt; every way into the tree,
// its curves or its bindings builds it.
TEST(DefaultTakeTest, OnlyCallsThatReachTheTreeBuildIt) {
    // The flag is what IsTreeMade must answer for "Default" once the step has run.
    struct Case {
        const char* what;
        bool builds;
        std::function<void(NZynObjectManager&, NZynNode*)> apply;
    };
    // A light builds the tree while a mesh without shapes does not, so setting an attribute is not
    // in itself a reason to build.
    const std::vector<Case> cases = {
        {"handle values", false,
         [](NZynObjectManager&, NZynNode* node) {
             node->FindPropertyHandleByName("Lcl Rotation")->Set(1.0, 2.0, 3.0);
             node->FindPropertyHandleByName("Visibility")->Set(0.0);
         }},
        {"visibility", false, [](NZynObjectManager&, NZynNode* node) { node->SetVisibility(false); }},
        {"defaults from the properties", false,
         [](NZynObjectManager&, NZynNode* node) { node->UpdateDefaultTakeFromProperties(); }},
        {"take added, made current and asked about", false,
         [](NZynObjectManager&, NZynNode* node) {
             ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
             ASSERT_NE(node->AddTakeNode("default"), nullptr);
             // The added takes have to stay unbuilt too. The questions about keys below are
             // answered with false, for "Walk" as the current take and then for "Default", without
             // building the tree of "Default".
             EXPECT_FALSE(node->GetTakeNode(1)->IsTreeMade());
             EXPECT_FALSE(node->GetTakeNode(2)->IsTreeMade());
             EXPECT_TRUE(node->SetCurrentTakeNode("Walk"));
             NTime start(0);
             NTime stop(0);
             EXPECT_FALSE(node->GetAnimationInterval(start, stop));
             EXPECT_FALSE(node->IsChannelAnimated("Transform", "T", "X"));
             EXPECT_TRUE(node->SetCurrentTakeNode(0));
             EXPECT_FALSE(node->GetAnimationInterval(start, stop));
         }},
        {"plain handle added", false,
         [](NZynObjectManager& manager, NZynNode* node) {
             // No flags are set on this handle, which is what sets it apart from the one
             // AddAnimatableHandle makes.
             NZynProperty* handle = manager.CreatePropertyHandle("Note", "Real", "");
             node->AddPropertyHandle(handle);
         }},
        {"binding count", true,
         [](NZynObjectManager&, NZynNode* node) { EXPECT_EQ(node->GetBindingCount(), 10); }},
        {"binding", true,
         [](NZynObjectManager&, NZynNode* node) { EXPECT_NE(node->GetBinding(9), nullptr); }},
        {"root", true,
         [](NZynObjectManager&, NZynNode* node) {
             EXPECT_NE(node->GetDefaultTakeNode()->GetRootCurveNode(), nullptr);
         }},
        {"named curve", true,
         [](NZynObjectManager&, NZynNode* node) {
             EXPECT_NE(node->GetDefaultTakeNode()->GetScalingZ(), nullptr);
         }},
        {"animatable handle added", true,
         [](NZynObjectManager& manager, NZynNode* node) { AddAnimatableHandle(manager, node, "Weight"); }},
        {"light set", true,
         [](NZynObjectManager& manager, NZynNode* node) { node->SetNodeAttribute(manager.CreateLight()); }},
        {"mesh set", false,
         [](NZynObjectManager& manager, NZynNode* node) { node->SetNodeAttribute(manager.CreateMesh()); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh manager and node for each case, since a tree built by one case would hide that a
        // later one does not build it.
        NZynObjectManager manager;
        NZynNode* node = manager.CreateNode("Node");
        test.apply(manager, node);
        EXPECT_EQ(node->GetDefaultTakeNode()->IsTreeMade(), test.builds);
    }
}

// A tree built late is bound as one built at once: a default written into a curve reaches the property, and
// the property's handle sets the curve's default.
TEST(DefaultTakeTest, LateTreeIsBoundBothWays) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Node");
    node->FindPropertyHandleByName("Lcl Translation")->Set(1.0, 2.0, 3.0);
    NZynTakeNode* take = node->GetDefaultTakeNode();
    // This getter is the first to reach the tree, so the curve is built here and has to pick up
    // the 2.0 set through the handle earlier.
    EXPECT_FLOAT_EQ(take->GetTranslationY()->GetValue(), 2.0f);
    // From curve to property: the Z value of 3 set by the handle must now read -4 in the property.
    // The Visibility lines below test the opposite direction, from handle to curve.
    take->GetTranslationZ()->SetValue(-4.0f);
    double values[3] = {};
    node->GetProperties()->FindProperty("Lcl Translation")->GetValue(values, nullptr, NTime(0));
    EXPECT_DOUBLE_EQ(values[2], -4.0);
    node->FindPropertyHandleByName("Visibility")->Set(0.0);
    EXPECT_FLOAT_EQ(take->GetVisibility()->GetValue(), 0.0f);
}

// Nodes given a take one after another, with the same defaults or not: each take answers its own node's
// defaults, and writes into one never show in another.
TEST(DefaultTakeTest, TakesAddedToNeverReachedNodesAnswerTheirOwnDefaults) {
    NZynObjectManager manager;
    struct Case {
        const char* name;
        double x;
        double visible;
    };
    // Neighbours with equal defaults (A and B, C and D), one that differs from its neighbour only
    // in visibility (E), and F, which returns to the values of A after others came between.
    // Reusing a take made for the wrong values would show in one of them.
    const std::vector<Case> cases = {{"A", 0.0, 1.0}, {"B", 0.0, 1.0}, {"C", 2.5, 1.0},
                                     {"D", 2.5, 1.0}, {"E", 2.5, 0.0}, {"F", 0.0, 1.0}};
    std::vector<NZynNode*> nodes;
    for (const Case& test : cases) {
        NZynNode* node = manager.CreateNode(test.name);
        node->FindPropertyHandleByName("Lcl Translation")->Set(test.x, 0.0, 0.0);
        node->FindPropertyHandleByName("Visibility")->Set(test.visible);
        // The defaults have to be set before this line, because the take holds the values as they
        // are when it is added.
        ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
        nodes.push_back(node);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        NZynTakeNode* walk = nodes[i]->GetTakeNode(1);
        // Checked while the takes of earlier nodes are already built and written, so building one
        // node's take must not build that of the next, even with equal defaults.
        EXPECT_FALSE(walk->IsTreeMade());
        EXPECT_FALSE(nodes[i]->GetDefaultTakeNode()->IsTreeMade());
        EXPECT_FLOAT_EQ(walk->GetTranslationX()->GetValue(), static_cast<float>(cases[i].x));
        EXPECT_FLOAT_EQ(walk->GetVisibility()->GetValue(), static_cast<float>(cases[i].visible));
        // A different value for each node, from 10 for A to 15 for F, so that a curve shared
        // between two nodes cannot pass unnoticed.
        walk->GetTranslationY()->SetValue(static_cast<float>(i) + 10.0f);
    }
    // A separate loop, run after all the writes: with a shared curve an earlier node would read a
    // later node's value here, which a check inside the first loop would miss.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FLOAT_EQ(nodes[i]->GetTakeNode(1)->GetTranslationY()->GetValue(),
                        static_cast<float>(i) + 10.0f);
        EXPECT_FLOAT_EQ(nodes[i]->GetDefaultTakeNode()->GetTranslationY()->GetValue(), 0.0f);
    }
}

namespace {

// A node of a derived type, as a host's own node is: its takes are never shared with other nodes.
class DerivedNode : public NZynNode {
public:
    using NZynNode::NZynNode;
};

// Makes the manager's nodes DerivedNode objects, so the tests using it exercise takes that belong
// to a single node.
class DerivedNodeManager : public NZynObjectManager {
public:
    NZynNode* NewNode(const char* name) override { return new DerivedNode(this, name); }
};

// An attribute whose channel shows up only once switched on; switching it on reaches no take, and taking it
// off leaves its channels.
class LateChannelAttribute : public NZynNodeAttribute {
public:
    LateChannelAttribute() : NZynNodeAttribute(nullptr) {}
    int GetAttributeType() const override { return AttributeTypeNull; }
    void AddChannels(NZynTakeNode* take) override {
        // The switch is read when the call is made. A tree built after it was turned on could
        // therefore gain a channel that a tree built earlier does not have, which the case
        // "attribute switched on after it was set" provokes.
        if (on) {
            take->GetRootCurveNode()->FindOrCreate("Late", true);
        }
    }
    bool on = false;
};

// Calls made after a take was copied from "Default": besides those reaching "Default", those that write into
// the copy or would change what it was copied from.
std::vector<DefaultTakeCall> CallsAfterCopy() {
    // Works on its own copy of the list, so the steps added below do not reach
    // NeverReachedNodeAnswersAsOneReachedFirst, whose nodes have no take "Run".
    std::vector<DefaultTakeCall> calls = DefaultTakeCalls();
    const std::vector<DefaultTakeCall> more = {
        {"nothing", [](NZynObjectManager&, NZynNode*) {}},
        {"copy made current, its handle written",
         [](NZynObjectManager&, NZynNode* node) {
             ASSERT_TRUE(node->SetCurrentTakeNode("Run"));
             node->FindPropertyHandleByName("Lcl Rotation")->Set(-3.0, 0.5, 12.0);
             node->FindPropertyHandleByName("Visibility")->Set(0.0);
         }},
        {"copy written, then the handles",
         [](NZynObjectManager&, NZynNode* node) {
             node->GetTakeNode(1)->GetTranslationX()->SetValue(6.5f);
             node->FindPropertyHandleByName("Lcl Translation")->Set(-1.0, -1.0, -1.0);
         }},
        {"attribute switched on after it was set",
         [](NZynObjectManager&, NZynNode* node) {
             // Static, so it outlives the node and manager of either run. Both runs use the same
             // object, which is why the switch is turned off before it is set and again at the
             // end.
             static LateChannelAttribute attribute;
             attribute.on = false;
             node->SetNodeAttribute(&attribute);
             attribute.on = true;
             // Reaches the copy while the switch is on. The copy was made earlier, so building its
             // tree at this point must not add the "Late" channel in one run and leave it out in
             // the other.
             node->GetTakeNode(1)->GetRootCurveNode();
             node->SetNodeAttribute(nullptr);
             attribute.on = false;
         }},
        {"default reached, then a property written and the defaults taken from the properties",
         [](NZynObjectManager&, NZynNode* node) {
             // Builds "Default" after the copy was taken from it and then changes its defaults;
             // the copy has to keep the translation of 1.5, 2.5, 3.5 it was made with.
             node->GetDefaultTakeNode()->GetRootCurveNode();
             double values[3] = {9.0, 8.0, 7.0};
             node->GetProperties()->FindProperty("Lcl Translation")->SetValue(values, nullptr, NTime(0));
             node->UpdateDefaultTakeFromProperties();
         }},
        {"copy removed", [](NZynObjectManager&, NZynNode* node) { ASSERT_TRUE(node->RemoveTakeNode("Run")); }},
        {"copy copied into another node",
         [](NZynObjectManager& manager, NZynNode* node) {
             NZynNode* target = manager.CreateNode("Target");
             target->Copy(*node);
             node->FindPropertyHandleByName("Lcl Scaling")->Set(3.0, 3.0, 3.0);
             // The scaling was 0.5 when the target was copied, so the 3.0 written into the source
             // afterwards must not reach the target's take.
             EXPECT_FLOAT_EQ(target->GetTakeNode(1)->GetScalingX()->GetValue(), 0.5f);
         }},
    };
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// The copy's tree read before anything else of the node, then everything.
std::string DescribeCopyFirst(NZynNode* node) {
    // The last take is "Run" unless the step added or removed takes: after "copy removed" it is
    // "Default" itself.
    NZynTakeNode* copy = node->GetTakeNode(node->GetTakeNodeCount() - 1);
    return zyntest::DescribeTakeTree(copy->GetRootCurveNode(), false) + DescribeNodeTakes(node);
}

} // namespace

// A take copied from a "Default" never reached answers, after any call, as one copied from a "Default"
// reached before: the copy holds the tree "Default" had when copied, whatever comes after.
TEST(DefaultTakeTest, CopyOfNeverReachedDefaultAnswersAsCopyOfReachedOne) {
    for (const DefaultTakeCall& call : CallsAfterCopy()) {
        SCOPED_TRACE(call.what);
        // Gives both nodes defaults other than the initial ones before the copy is made, so a copy
        // that fell back to the initial values would differ.
        auto prepare = [](NZynNode* node) {
            node->FindPropertyHandleByName("Lcl Translation")->Set(1.5, 2.5, 3.5);
            node->FindPropertyHandleByName("Lcl Scaling")->Set(0.5, 0.5, 0.5);
        };
        DerivedNodeManager reachedManager;
        NZynNode* reached = reachedManager.CreateNode("Node");
        prepare(reached);
        reached->MakeDefaultTakeTree();
        // Has to follow MakeDefaultTakeTree, so that this copy comes from a built tree while the
        // other node's comes from one still waiting.
        ASSERT_NE(reached->AddTakeNode("Run"), nullptr);
        call.apply(reachedManager, reached);

        DerivedNodeManager waitingManager;
        NZynNode* waiting = waitingManager.CreateNode("Node");
        prepare(waiting);
        ASSERT_NE(waiting->AddTakeNode("Run"), nullptr);
        call.apply(waitingManager, waiting);
        EXPECT_EQ(DescribeCopyFirst(waiting), DescribeCopyFirst(reached));
    }
}

// The copy of a never-reached "Default" is built once, on first use, straight into the take; "Default"
// stays unbuilt, and a copy of the copy is a record of it.
TEST(DefaultTakeTest, CopyOfNeverReachedDefaultIsBuiltOnFirstUse) {
    DerivedNodeManager manager;
    NZynNode* node = manager.CreateNode("Node");
    node->FindPropertyHandleByName("Lcl Rotation")->Set(0.0, 45.0, 0.0);
    NZynTakeNode* run = node->AddTakeNode("Run");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->IsTreeDeferred());
    NZynTakeNode* walk = node->AddTakeNode("Walk");
    ASSERT_NE(walk, nullptr);
    // Copying "Walk" ends its deferred state without building its tree: afterwards it is neither
    // deferred nor made. "Run" was not copied and goes from deferred to built on its first use
    // below.
    NZynTakeNode copied(*walk);
    EXPECT_FALSE(walk->IsTreeDeferred());
    EXPECT_FALSE(walk->IsTreeMade());
    EXPECT_FALSE(copied.IsTreeMade());
    ASSERT_NE(run->GetRotationY(), nullptr);
    EXPECT_FLOAT_EQ(run->GetRotationY()->GetValue(), 45.0f);
    EXPECT_TRUE(run->IsTreeMade());
    EXPECT_FALSE(node->GetDefaultTakeNode()->IsTreeMade());
    // Changes "Default" after all three copies exist. At this point "Run" is built while the other
    // two are still records, and each of them has to answer 45 and not 90.
    node->FindPropertyHandleByName("Lcl Rotation")->Set(0.0, 90.0, 0.0);
    for (NZynTakeNode* take : {run, walk, &copied}) {
        EXPECT_FLOAT_EQ(take->GetRotationY()->GetValue(), 45.0f);
    }
    EXPECT_FLOAT_EQ(node->GetDefaultTakeNode()->GetRotationY()->GetValue(), 90.0f);
    // Still the ten bindings of a fresh node: the takes copied from "Default" add none, even after
    // their trees are built.
    EXPECT_EQ(node->GetBindingCount(), 10);
}
