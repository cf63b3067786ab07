// Tests of the pivot conversions: which converter slots and options one node's conversion fills, the offset
// added to the translation curves of every take, the converter running only when something changed, the
// subtree walk, refused frame rates, and the affine matrix comparison.
#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "attributes/mesh.h"
#include "foundation/matrix.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/pivotconversion.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zyn;

namespace {

// Compares exactly, with no tolerance: a translation of 1e-9 already makes a slot count as set. A
// slot that was filled with an exact identity can't be told from one left alone.
bool SlotIsIdentity(const NFCurveFilterMatrixConverter& converter, int slot) {
    double m[16];
    converter.GetSourceMatrix(slot, m);
    double identity[16];
    MatrixIdentity(identity);
    for (int i = 0; i < 16; ++i) {
        if (m[i] != identity[i]) {
            return false;
        }
    }
    return true;
}

// Lists the slots in ascending order. The tests compare this list as a whole, so an expected list
// with several slots has to be ascending too.
std::vector<int> SetSlots(const NFCurveFilterMatrixConverter& converter) {
    std::vector<int> slots;
    for (int i = 0; i < NFCurveFilterMatrixConverter::ChainLength; ++i) {
        if (!SlotIsIdentity(converter, i)) {
            slots.push_back(i);
        }
    }
    return slots;
}

// Each test gets its own manager. Within one test, table rows share it and create nodes of the
// same name, so a row must work on the node it has just created and not on one looked up by name.
class PivotConversionTest : public ::testing::Test {
protected:
    NZynObjectManager manager;

    // Both sets in force.
    NZynNode* Node(const char* name) {
        NZynNode* node = manager.CreateNode(name);
        node->SetPivotState(0, PivotStateActive);
        node->SetPivotState(1, PivotStateActive);
        // Without this the pre- and post-rotations fill no slot, as the "rotation inactive" row
        // below expects, and the rotation rows would test nothing.
        node->GetNodeProperties()->rotationActive.Set(true);
        return node;
    }
};

// Each row applies one difference to a new node, prepares the conversion towards set 1 and checks
// two results that don't follow from each other. Equal pre-rotations fill a slot but leave changed
// false, while different rotation orders set changed without filling a slot.
TEST_F(PivotConversionTest, SlotsAndChangedFlagPerDifference) {
    const NZynVector4 zero(0.0, 0.0, 0.0, 1.0);
    struct Row {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything; each one
        // builds its values itself.
        void (*set)(NZynNode*);
        std::vector<int> slots;
        bool changed;
    };
    // The scaling rows fix a tolerance: a difference of 1e-6 still counts as none, and for the
    // pivot 2e-6 counts. The rotation pivot has no such margin, since 1e-9 is enough to fill its
    // slot and set changed.
    const Row rows[] = {
        {"nothing", [](NZynNode*) {}, {}, false},
        {"rotation pivot 1e-9",
         [](NZynNode* n) { n->SetRotationPivot(0, NZynVector4(0.0, 1e-9, 0.0, 1.0)); },
         {PivotSlotRotationPivot},
         true},
        {"scaling pivot 1e-6",
         [](NZynNode* n) { n->SetScalingPivot(0, NZynVector4(1e-6, 0.0, 0.0, 1.0)); },
         {},
         false},
        {"scaling pivot 2e-6",
         [](NZynNode* n) { n->SetScalingPivot(0, NZynVector4(2e-6, 0.0, 0.0, 1.0)); },
         {PivotSlotScalingPivot},
         true},
        {"scaling offset 1e-6",
         [](NZynNode* n) { n->SetScalingOffset(1, NZynVector4(0.0, 0.0, 1e-6, 1.0)); },
         {},
         false},
        {"scaling offset 1",
         [](NZynNode* n) { n->SetScalingOffset(1, NZynVector4(0.0, 0.0, 1.0, 1.0)); },
         {PivotSlotScalingOffset},
         true},
        {"equal pre-rotations",
         [](NZynNode* n) {
             // With the same pre-rotation in both sets there is nothing to convert, so changed
             // stays false. The shared rotation still goes into the converter, in
             // PivotSlotPreRotation and not in the slot for a change.
             n->SetPreRotation(0, NZynVector4(10.0, 0.0, 0.0, 1.0));
             n->SetPreRotation(1, NZynVector4(10.0, 0.0, 0.0, 1.0));
         },
         {PivotSlotPreRotation},
         false},
        {"different pre-rotations",
         [](NZynNode* n) { n->SetPreRotation(0, NZynVector4(0.0, 30.0, 0.0, 1.0)); },
         {PivotSlotPreRotationChange},
         true},
        {"equal post-rotations",
         [](NZynNode* n) {
             // The same rule on the post side: the shared rotation fills the inverse slot, and
             // only a difference uses PivotSlotPostRotationChange.
             n->SetPostRotation(0, NZynVector4(0.0, 0.0, 20.0, 1.0));
             n->SetPostRotation(1, NZynVector4(0.0, 0.0, 20.0, 1.0));
         },
         {PivotSlotPostRotationInverse},
         false},
        {"different post-rotations",
         [](NZynNode* n) { n->SetPostRotation(1, NZynVector4(5.0, 0.0, 0.0, 1.0)); },
         {PivotSlotPostRotationChange},
         true},
        {"rotation orders", [](NZynNode* n) { n->SetRotationOrder(1, 3); }, {}, true},
        {"rotation inactive",
         [](NZynNode* n) {
             // Both rotations below differ between the sets, and switching rotationActive off is
             // what makes them count for nothing.
             n->GetNodeProperties()->rotationActive.Set(false);
             n->SetPreRotation(0, NZynVector4(0.0, 30.0, 0.0, 1.0));
             n->SetPostRotation(1, NZynVector4(5.0, 0.0, 0.0, 1.0));
         },
         {},
         false},
        {"rotation space for limits only",
         [](NZynNode* n) {
             // This flag has the same effect as inactive rotation: the pre-rotation set next is
             // left out of the chain.
             n->GetNodeProperties()->rotationSpaceForLimitOnly.Set(true);
             n->SetPreRotation(0, NZynVector4(0.0, 30.0, 0.0, 1.0));
         },
         {},
         false},
        {"set 0 not in force",
         [](NZynNode* n) {
             // Both sets are taken out of force, so the pivot given to set 0 must neither fill a
             // slot nor set changed.
             n->SetPivotState(0, PivotStateReference);
             n->SetPivotState(1, PivotStateReference);
             n->SetRotationPivot(0, NZynVector4(1.0, 2.0, 3.0, 1.0));
         },
         {},
         false},
    };
    (void)zero;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NZynNode* node = Node("N");
        row.set(node);
        NZynPivotConversion conversion;
        // The second argument is the set to convert to, so set 0 is the source here. ASSERT ends
        // the whole test on failure, so later rows don't run then; the trace names the row that
        // failed.
        ASSERT_TRUE(PreparePivotConversion(*node, 1, 30.0, false, conversion));
        EXPECT_EQ(SetSlots(conversion.converter), row.slots);
        EXPECT_EQ(conversion.changed, row.changed);
    }
}

// Gives the two sets different values, so that a swapped subtraction, a missing inverse or
// exchanged source and destination would show in the numbers.
TEST_F(PivotConversionTest, SlotContentsAndOptions) {
    NZynNode* node = Node("N");
    node->SetRotationPivot(0, NZynVector4(1.0, 2.0, 3.0, 1.0));
    node->SetRotationPivot(1, NZynVector4(0.5, 0.0, 0.0, 1.0));
    node->SetPreRotation(1, NZynVector4(0.0, 90.0, 0.0, 1.0));
    node->SetRotationOrder(0, 2);
    node->SetRotationOrder(1, 1);
    NZynPivotConversion conversion;
    ASSERT_TRUE(PreparePivotConversion(*node, 1, 25.0, true, conversion));
    double m[16];
    conversion.converter.GetSourceMatrix(PivotSlotRotationPivot, m);
    // Elements 12 to 14 hold the translation, which is source minus destination: 1.0 - 0.5 = 0.5,
    // then 2.0 - 0 and 3.0 - 0. These values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(m[12], 0.5);
    EXPECT_EQ(m[13], 2.0);
    EXPECT_EQ(m[14], 3.0);
    // Pre-rotation change: identity then the inverse of 90 degrees about Y.
    conversion.converter.GetSourceMatrix(PivotSlotPreRotationChange, m);
    double expected[16];
    EulerXYZToMatrix(expected, 0.0, -90.0, 0.0);
    // MatrixCompare also looks at the translation elements, so they are cleared to leave a pure
    // rotation to compare with.
    MatrixClearTranslation(expected);
    EXPECT_EQ(MatrixCompare(m, expected, 1e-12), 0);
    // The converter numbers the rotation orders differently from the node: order 2 of set 0
    // arrives as 4, and order 1 of set 1 arrives as 2.
    EXPECT_EQ(conversion.converter.sourceRotationOrder, 4);
    EXPECT_EQ(conversion.converter.destinationRotationOrder, 2);
    NTime period;
    // The resampling period is one frame at the given rate, here 1 / 25 = 0.04 seconds. Comparing
    // ticks avoids comparing rounded seconds.
    period.SetSecondDouble(1.0 / 25.0);
    EXPECT_EQ(conversion.converter.GetResamplingPeriod().GetTicks(), period.GetTicks());
    // This option follows the last bool argument: true here, and false in the opposite conversion
    // below.
    EXPECT_TRUE(conversion.converter.GetApplyConstantKeyReducer());
    EXPECT_TRUE(conversion.converter.GetApplyUnroll());
    EXPECT_TRUE(conversion.converter.GetLastKeyOnStopTime());
    EXPECT_FALSE(conversion.converter.GetConvertTranslation());

    // The other direction converts from set 1.
    NZynPivotConversion back;
    // With destination 0 the roles swap: the pivot slot becomes 0.5 - 1.0 = -0.5, and the source
    // order is now set 1's, order 1 arriving as 2.
    ASSERT_TRUE(PreparePivotConversion(*node, 0, 25.0, false, back));
    back.converter.GetSourceMatrix(PivotSlotRotationPivot, m);
    EXPECT_EQ(m[12], -0.5);
    EXPECT_EQ(back.converter.sourceRotationOrder, 2);
    EXPECT_FALSE(back.converter.GetApplyConstantKeyReducer());
}

// The difference of the rotation offsets, 1 - 0 on X, is added to the translation curves
// themselves: to the curve's own value and to each of its keys, in both takes.
TEST_F(PivotConversionTest, RotationOffsetGoesIntoEveryTakesTranslationCurves) {
    NZynNode* node = Node("N");
    node->AddTakeNode("Walk");
    node->SetRotationOffset(0, NZynVector4(1.0, 0.0, 0.0, 1.0));
    // The node already has one take before "Walk" is added, so indices 0 and 1 are both valid.
    for (int t = 0; t < 2; ++t) {
        NFCurve* x = node->GetTakeNode(t)->GetTranslationX();
        x->KeyAppend(NTime(0), 2.0f);
        x->KeyAppend(NTime(100), 3.0f);
    }
    // Read before the conversion, so the later check compares with the real starting value and
    // doesn't assume one.
    const float yBefore = node->GetTakeNode(1)->GetTranslationY()->GetValue();
    ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
    for (int t = 0; t < 2; ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        NFCurve* x = take->GetTranslationX();
        // The curve's own value goes from 0 to 1, and the keys go from 2 to 3 and from 3 to 4.
        EXPECT_EQ(x->GetValue(), 1.0f);
        EXPECT_EQ(x->KeyAt(0).GetValue(), 3.0f);
        EXPECT_EQ(x->KeyAt(1).GetValue(), 4.0f);
        EXPECT_EQ(take->GetTranslationY()->GetValue(), yBefore);
        // An axis without an offset must not gain keys.
        EXPECT_EQ(take->GetTranslationZ()->KeyGetCount(), 0);
    }
    // Twice applies twice.
    ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
    // The conversion doesn't reset the offsets it has applied, so a second run adds them again: 3
    // + 1 + 1 = 5. A caller who wants the offset once must convert once.
    EXPECT_EQ(node->GetTakeNode(1)->GetTranslationX()->KeyAt(1).GetValue(), 5.0f);
}

TEST_F(PivotConversionTest, UnchangedNodeKeepsItsCurvesAndChildrenAreConverted) {
    NZynNode* parent = Node("Parent");
    NZynNode* child = Node("Child");
    NZynNode* grandchild = Node("Grandchild");
    parent->AddChild(child);
    child->AddChild(grandchild);
    // Only the grandchild has something to convert. The walk must therefore go on through a parent
    // and a child that need no change themselves.
    grandchild->SetRotationOffset(0, NZynVector4(0.0, 0.0, 2.0, 1.0));
    NFCurve* rotation = parent->GetDefaultTakeNode()->GetRotationX();
    // Two keys far enough apart to reveal a run of the converter, which would resample the curve
    // between them.
    rotation->KeyAppend(NTime(0), 10.0f);
    rotation->KeyAppend(NTime(1000), 20.0f);
    ASSERT_TRUE(parent->ConvertPivots(1, 30.0, false));
    // The converter did not run on the parent: its two keys stay.
    EXPECT_EQ(rotation->KeyGetCount(), 2);
    EXPECT_EQ(grandchild->GetDefaultTakeNode()->GetTranslationZ()->GetValue(), 2.0f);
}

// The resampling period is the inverse of the rate, so these rates give no usable period. NaN
// needs care in the check: it compares false with everything, so a test for rate <= 0 alone would
// let it through.
TEST_F(PivotConversionTest, FrameRatesThatAreNotPositiveAndFiniteChangeNothing) {
    NZynNode* node = Node("N");
    node->SetRotationOffset(0, NZynVector4(1.0, 0.0, 0.0, 1.0));
    for (double rate :
         {0.0, -30.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(node->ConvertPivots(1, rate, false)) << rate;
        // The offset conversion has to refuse the same rates as the plain one.
        EXPECT_FALSE(node->ConvertPivotOffsets(1, rate, false)) << rate;
        NZynPivotConversion conversion;
        EXPECT_FALSE(PreparePivotConversion(*node, 1, rate, false, conversion));
    }
    // The refusal must come before any curve is touched: the rotation offset of 1 would otherwise
    // show here as 1.0.
    EXPECT_EQ(node->GetDefaultTakeNode()->GetTranslationX()->GetValue(), 0.0f);
}

// Builds a chain of 2000 links below the top node and puts the only offset on the last one, so the
// result is right only if the walk reaches the very end.
TEST_F(PivotConversionTest, DeepChainIsWalkedWithoutRecursion) {
    NZynNode* top = Node("Top");
    NZynNode* last = top;
    for (int i = 0; i < 2000; ++i) {
        NZynNode* next = manager.CreateNode("Link");
        last->AddChild(next);
        last = next;
    }
    // The links come straight from the manager and not from Node(), so set 0 has to be put in
    // force here for its offset to count. Set 1 stays as created.
    last->SetPivotState(0, PivotStateActive);
    last->SetRotationOffset(0, NZynVector4(0.0, 1.0, 0.0, 1.0));
    ASSERT_TRUE(top->ConvertPivots(1, 30.0, false));
    EXPECT_EQ(last->GetDefaultTakeNode()->GetTranslationY()->GetValue(), 1.0f);
}

// The offset conversion treats rotation pivots differently from the plain one: they end up in the
// offset for the translation curves and leave PivotSlotRotationPivot empty. The parent's pivot and
// post-rotation enter the child's offset as well.
TEST_F(PivotConversionTest, OffsetConversionSlotsAndParentPivots) {
    NZynNode* parent = Node("Parent");
    NZynNode* node = Node("N");
    parent->AddChild(node);
    parent->SetRotationPivot(0, NZynVector4(1.0, 0.0, 0.0, 1.0));
    parent->SetPostRotation(0, NZynVector4(0.0, 0.0, 90.0, 1.0));
    node->SetRotationPivot(0, NZynVector4(0.0, 0.0, 3.0, 1.0));
    // In the plain conversion this equal pair would fill PivotSlotPreRotation and leave changed
    // false; here it fills the change slot and sets changed.
    node->SetPreRotation(0, NZynVector4(10.0, 0.0, 0.0, 1.0));
    node->SetPreRotation(1, NZynVector4(10.0, 0.0, 0.0, 1.0));
    NZynPivotConversion conversion;
    ASSERT_TRUE(PreparePivotOffsetConversion(*node, 1, 30.0, false, conversion));
    // Equal pre-rotations still set slot 3: no identity test here.
    EXPECT_EQ(SetSlots(conversion.converter), std::vector<int>{PivotSlotPreRotationChange});
    EXPECT_TRUE(conversion.changed);
    // (0, 0, 3) minus the parent's pivot (1, 0, 0) times the transposed 90-degree Z rotation.
    double rotation[16];
    // The expected value is built with the library's own matrix functions, so it follows their
    // sign and row conventions and doesn't repeat them as literals.
    EulerXYZToMatrix(rotation, 0.0, 0.0, 90.0);
    double transposed[16];
    TransposeMatrix3x3(transposed, rotation);
    const double pivot[3] = {1.0, 0.0, 0.0};
    double v[3];
    RotateVectorByMatrix(v, transposed, pivot);
    EXPECT_NEAR(conversion.offset[0], -v[0], 1e-12);
    EXPECT_NEAR(conversion.offset[1], -v[1], 1e-12);
    // A rotation about Z leaves the parent's pivot in the XY plane, so v[2] is 0 and the node's
    // own 3.0 remains.
    EXPECT_NEAR(conversion.offset[2], 3.0 - v[2], 1e-12);
}

// A mesh node with both sets in force, two control points and one normal a point.
NZynMesh* AttachMesh(NZynObjectManager& manager, NZynNode* node) {
    NZynMesh* mesh = manager.CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(2);
    mesh->InitNormals(0);
    mesh->SetControlPointAt(NZynVector4(1.0, 2.0, 3.0, 1.0), NZynVector4(1.0, 0.0, 0.0, 1.0), 0);
    // This normal has length 2 on purpose of the check on turned normals, which expects the length
    // to be kept and not normalised.
    mesh->SetControlPointAt(NZynVector4(-4.0, 0.5, 0.0, 1.0), NZynVector4(0.0, 0.0, 2.0, 1.0), 1);
    return mesh;
}

void ExpectNear3(const NZynVector4& actual, const NZynVector4& expected, double tolerance) {
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(actual[axis], expected[axis], tolerance) << "axis " << axis;
    }
}

TEST_F(PivotConversionTest, GeometricTranslationMovesTheMeshThroughItsPivot) {
    NZynNode* node = Node("Body");
    NZynMesh* mesh = AttachMesh(manager, node);
    node->SetGeometricTranslation(0, NZynVector4(0.0, 5.0, 0.0, 1.0));
    NZynPivotConversion conversion;
    ASSERT_TRUE(PreparePivotConversion(*node, 1, 30.0, false, conversion));
    // The geometry alone neither sets a slot nor makes the converter run.
    EXPECT_TRUE(SetSlots(conversion.converter).empty());
    EXPECT_FALSE(conversion.changed);
    // The mesh is reported apart from the changed flag, so geometry can need work while the
    // converter has none.
    EXPECT_EQ(conversion.geometry, mesh);

    ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
    // Only Y moves: 2 + 5 = 7 for the first point and 0.5 + 5 = 5.5 for the second.
    ExpectNear3(mesh->GetControlPoints()[0], NZynVector4(1.0, 7.0, 3.0, 1.0), 1e-12);
    ExpectNear3(mesh->GetControlPoints()[1], NZynVector4(-4.0, 5.5, 0.0, 1.0), 1e-12);
    EXPECT_EQ(mesh->GetControlPoints()[0][3], 1.0);
    // A translation must not reach the normals, which are directions.
    ExpectNear3(mesh->GetNormals()[0], NZynVector4(1.0, 0.0, 0.0, 1.0), 1e-12);
    NZynMatrix pivot;
    mesh->GetPivot(pivot);
    // The applied matrix is also kept as the mesh's pivot, with its translation in row 3.
    EXPECT_NEAR(pivot.Get(3, 1), 5.0, 1e-12);

    // The stored pivot is applied again by a second run.
    ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
    // The second run combines the stored 5 with the node's 5 into a pivot of 10, and moves the
    // point that is already at 7 to 17.
    ExpectNear3(mesh->GetControlPoints()[0], NZynVector4(1.0, 17.0, 3.0, 1.0), 1e-12);

    // Converting the other way takes set 0's translation out.
    NZynNode* back = Node("Back");
    NZynMesh* backMesh = AttachMesh(manager, back);
    back->SetGeometricTranslation(0, NZynVector4(0.0, 5.0, 0.0, 1.0));
    ASSERT_TRUE(back->ConvertPivots(0, 30.0, false));
    // With set 1 empty and set 0 as the destination, the inverse of set 0 is applied: 2 - 5 = -3.
    ExpectNear3(backMesh->GetControlPoints()[0], NZynVector4(1.0, -3.0, 3.0, 1.0), 1e-12);
}

// Checks the full matrix for rotation, scaling and translation together, where a wrong order of
// the factors would give other numbers. Sets out of force carry large values, so reading them by
// mistake would be noticed.
TEST_F(PivotConversionTest, GeometricTransformsGiveTheProductOfBothSetsAndTheOldPivot) {
    const NZynVector4 none(0.0, 0.0, 0.0, 1.0);
    const NZynVector4 unit(1.0, 1.0, 1.0, 1.0);
    struct Geometric {
        NZynVector4 t, r, s;
    };
    struct Row {
        const char* what;
        Geometric x, y;
        bool xInForce, yInForce;
        NZynVector4 oldPivotT, oldPivotR;
    };
    const Row rows[] = {
        {"rotation of X", {none, {0.0, 0.0, 90.0, 1.0}, unit}, {none, none, unit}, true, true, none, none},
        {"scaling of X", {none, none, {2.0, 3.0, 0.5, 1.0}}, {none, none, unit}, true, true, none, none},
        {"all three in both sets",
         {{1.0, -2.0, 3.0, 1.0}, {30.0, 45.0, -60.0, 1.0}, {2.0, 1.0, 4.0, 1.0}},
         {{0.5, 0.0, -1.0, 1.0}, {-10.0, 20.0, 5.0, 1.0}, {0.5, 2.0, 1.0, 1.0}},
         true,
         true,
         {3.0, 0.0, 1.0, 1.0},
         {0.0, 15.0, 0.0, 1.0}},
        {"only Y in force",
         {{9.0, 9.0, 9.0, 1.0}, {90.0, 0.0, 0.0, 1.0}, {5.0, 5.0, 5.0, 1.0}},
         {{0.0, 0.0, 4.0, 1.0}, {0.0, 90.0, 0.0, 1.0}, {2.0, 2.0, 2.0, 1.0}},
         false,
         true,
         none,
         none},
        {"neither in force",
         {{9.0, 9.0, 9.0, 1.0}, {90.0, 0.0, 0.0, 1.0}, {5.0, 5.0, 5.0, 1.0}},
         {{0.0, 0.0, 4.0, 1.0}, {0.0, 90.0, 0.0, 1.0}, {2.0, 2.0, 2.0, 1.0}},
         false,
         false,
         {1.0, 2.0, 3.0, 1.0},
         none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NZynNode* node = Node("Body");
        NZynMesh* mesh = AttachMesh(manager, node);
        const NZynMatrix oldPivot(row.oldPivotT, row.oldPivotR, unit);
        // Must be set before the conversion, because the old pivot is a factor of the result even
        // when neither set is in force. In that last row the point (1, 2, 3) still moves by the
        // pivot (1, 2, 3) to (2, 4, 6).
        mesh->SetPivot(oldPivot);
        node->SetGeometricTranslation(0, row.x.t);
        node->SetGeometricRotation(0, row.x.r);
        node->SetGeometricScaling(0, row.x.s);
        node->SetGeometricTranslation(1, row.y.t);
        node->SetGeometricRotation(1, row.y.r);
        node->SetGeometricScaling(1, row.y.s);
        node->SetPivotState(0, row.xInForce ? PivotStateActive : PivotStateReference);
        node->SetPivotState(1, row.yInForce ? PivotStateActive : PivotStateReference);
        // Copies, because the conversion overwrites the control points in place.
        const NZynVector4 before[2] = {mesh->GetControlPoints()[0], mesh->GetControlPoints()[1]};

        // inverse(G_Y), then G_X, then the old pivot; a product applies its right-hand matrix first.
        const NZynMatrix gx = row.xInForce ? NZynMatrix(row.x.t, row.x.r, row.x.s) : NZynMatrix();
        // A set that is not in force counts as the identity, whatever its stored values are.
        const NZynMatrix gy = row.yInForce ? NZynMatrix(row.y.t, row.y.r, row.y.s) : NZynMatrix();
        const NZynMatrix expected = oldPivot * gx * gy.Inverse();

        ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
        NZynMatrix pivot;
        mesh->GetPivot(pivot);
        // The tolerance leaves room for the rounding of the angles, the inverse and the two
        // products.
        EXPECT_EQ(MatrixCompare(pivot, expected, 1e-9), 0);
        for (int i = 0; i < 2; ++i) {
            ExpectNear3(mesh->GetControlPoints()[i], expected.MultT(before[i]), 1e-9);
        }
    }
}

TEST_F(PivotConversionTest, GeometricRotationTurnsTheNormals) {
    NZynNode* node = Node("Body");
    NZynMesh* mesh = AttachMesh(manager, node);
    node->SetGeometricRotation(0, NZynVector4(0.0, 0.0, 90.0, 1.0));
    ASSERT_TRUE(node->ConvertPivots(1, 30.0, false));
    ExpectNear3(mesh->GetNormals()[0], NZynVector4(0.0, 1.0, 0.0, 1.0), 1e-12);
    ExpectNear3(mesh->GetNormals()[1], NZynVector4(0.0, 0.0, 2.0, 1.0), 1e-12);
    // A quarter turn about Z takes (x, y) to (-y, x), so (1, 2, 3) becomes (-2, 1, 3). The first
    // normal turns from X to Y in the same way, and the second lies on the axis and stays.
    ExpectNear3(mesh->GetControlPoints()[0], NZynVector4(-2.0, 1.0, 3.0, 1.0), 1e-12);
}

// Unlike ConvertPivots, the offset conversion only adds a shift to the translation of the mesh's
// stored pivot. The shift is the negated difference of the rotation pivots, divided by the node's
// default scaling and turned by the source post-rotation; a scaling of 0 on an axis counts as 1.
TEST_F(PivotConversionTest, OffsetConversionShiftsTheGeometryPivotWithoutMovingPoints) {
    struct Row {
        const char* what;
        bool xInForce, yInForce;
        NZynVector4 pivotX, pivotY, postX, scaling;
        // Added to row 3 of the pivot; just the first three components are read. For "only Y in
        // force" the difference is 0 - 2 = -2, which gives +2 on X, still on X because set 0's
        // post-rotation is ignored.
        NZynVector4 shift;
    };
    const NZynVector4 none(0.0, 0.0, 0.0, 1.0);
    const Row rows[] = {
        // t = (2, 4, 6), S = (2, 1, 4): -t / S = (-1, -4, -1.5), turned 90 degrees about Z as a row vector.
        {"post-rotation and a zero scaling",
         true,
         true,
         {2.0, 4.0, 6.0, 1.0},
         none,
         {0.0, 0.0, 90.0, 1.0},
         {2.0, 0.0, 4.0, 1.0},
         {4.0, -1.0, -1.5, 0.0}},
        {"no post-rotation",
         true,
         true,
         {2.0, 4.0, 6.0, 1.0},
         {1.0, 1.0, 1.0, 1.0},
         none,
         {1.0, 1.0, 1.0, 1.0},
         {-1.0, -3.0, -5.0, 0.0}},
        // Set X not in force: its pivot and post-rotation count as zero.
        {"only Y in force",
         false,
         true,
         {5.0, 5.0, 5.0, 1.0},
         {2.0, 0.0, 0.0, 1.0},
         {0.0, 0.0, 90.0, 1.0},
         {1.0, 1.0, 1.0, 1.0},
         {2.0, 0.0, 0.0, 0.0}},
        {"neither in force",
         false,
         false,
         {5.0, 5.0, 5.0, 1.0},
         {2.0, 0.0, 0.0, 1.0},
         none,
         {1.0, 1.0, 1.0, 1.0},
         {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NZynNode* node = Node("Body");
        NZynMesh* mesh = AttachMesh(manager, node);
        // The old pivot has its own translation and rotation, to show that the shift is added as
        // it is and not turned by the old rotation.
        NZynMatrix oldPivot(NZynVector4(10.0, 0.0, 0.0, 1.0), NZynVector4(0.0, 30.0, 0.0, 1.0),
                            NZynVector4(1.0, 1.0, 1.0, 1.0));
        mesh->SetPivot(oldPivot);
        node->SetPivotState(0, row.xInForce ? PivotStateActive : PivotStateReference);
        node->SetPivotState(1, row.yInForce ? PivotStateActive : PivotStateReference);
        node->SetRotationPivot(0, row.pivotX);
        node->SetRotationPivot(1, row.pivotY);
        node->SetPostRotation(0, row.postX);
        node->SetDefaultS(row.scaling);
        const NZynVector4 before = mesh->GetControlPoints()[0];

        ASSERT_TRUE(node->ConvertPivotOffsets(1, 30.0, false));
        NZynMatrix pivot;
        mesh->GetPivot(pivot);
        NZynMatrix expected = oldPivot;
        for (int axis = 0; axis < 3; ++axis) {
            // Only the translation row changes. In the first row of the table it goes from (10, 0,
            // 0) to (14, -1, -1.5).
            expected.Set(3, axis, oldPivot.Get(3, axis) + row.shift[axis]);
        }
        EXPECT_EQ(MatrixCompare(pivot, expected, 1e-12), 0);
        // Zero tolerance: the points must come out exactly as they went in.
        ExpectNear3(mesh->GetControlPoints()[0], before, 0.0);
    }
}

// MatrixCompare returns 0 for equal and 1 for different. Elements 3 and 15 lie in the last column,
// which an affine matrix doesn't use, so even a difference of 5 there is ignored.
TEST(MatrixCompareTest, AffineTermsAgainstTheTolerance) {
    double a[16];
    MatrixIdentity(a);
    struct Row {
        int index;
        double delta;
        double tolerance;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two edge cases limit how the comparison may be written: equal matrices must pass with a
    // tolerance of 0, and a NaN must count as a difference although it compares false with any
    // tolerance.
    const Row rows[] = {
        {0, 1e-7, 1e-6, 0}, {0, 2e-6, 1e-6, 1}, {14, 1e-3, 1e-6, 1}, {3, 5.0, 1e-6, 0},
        {15, 5.0, 1e-6, 0}, {5, 1e-9, 0.0, 1},  {5, 0.0, 0.0, 0},    {9, nan, 1e-6, 1},
    };
    for (const Row& row : rows) {
        double b[16];
        MatrixIdentity(b);
        b[row.index] += row.delta;
        EXPECT_EQ(MatrixCompare(a, b, row.tolerance), row.expected) << row.index << " " << row.delta;
    }
}

} // namespace
