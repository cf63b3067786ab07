// Conversion of a node's animation from one pivot set to the other: the matrix converter's source slots and
// options for one node, the translation offset added to its "T" curves, and the comparison of two affine
// matrices. NZynNode::ConvertPivots and ConvertPivotOffsets walk a subtree with them.
#pragma once

#include "animation/fcurvefiltermatrix.h"
#include "foundation/transformmatrix.h"
#include "foundation/vector.h"

#include <cstdint>
#include <vector>

namespace zyn {

class NZynGeometry;
class NZynNode;

// Source slots of the matrix converter that the conversions fill.
enum NZynPivotSlot : int {
    PivotSlotPreRotationChange = 3,
    PivotSlotPostRotationChange = 4,
    PivotSlotScalingOffset = 8,
    PivotSlotPreRotation = 9,
    PivotSlotPostRotationInverse = 10,
    PivotSlotRotationPivot = 11,
    PivotSlotScalingPivot = 12,
};

// One node's conversion: the converter with its source slots and options, the offset added to every take's
// translation curves, and whether the converter is to run at all.
struct NZynPivotConversion {
    NFCurveFilterMatrixConverter converter;
    NZynVector4 offset{0.0, 0.0, 0.0, 0.0};
    bool changed = false;
    // The node's geometry (null without one) and the pivot it is to store; with applyGeometryPivot its
    // control points and normals are moved by that pivot too.
    NZynGeometry* geometry = nullptr;
    NZynMatrix geometryPivot;
    bool applyGeometryPivot = false;
};

// 1 when any of the twelve affine terms (rows 0 to 3, columns 0 to 2) differ by more than the tolerance
// (strictly; a NaN term counts as a difference), else 0.
int MatrixCompare(const double* a, const double* b, double tolerance);

// Fills the conversion of one node from set X (0 when direction is non-zero, else 1) to the other set,
// changing nothing yet (the subtree walks carry it out). False (nothing filled) for a frame rate that is not
// positive and finite.
// ConvertPivots moves a geometry by its pivot: the new pivot is inverse(G_Y) then G_X then the old one, G the
// set's geometric scaling, then rotation, then translation (identity for a set not in force).
// ConvertPivotOffsets only shifts a geometry's pivot translation by -t / S turned by set X's post-rotation
// (t the rotation-pivot difference, S the default scaling with zeros read as 1), without moving the points.
bool PreparePivotConversion(NZynNode& node, int direction, double frameRate, bool reduceConstantKeys,
                            NZynPivotConversion& out);
bool PreparePivotOffsetConversion(NZynNode& node, int direction, double frameRate, bool reduceConstantKeys,
                                  NZynPivotConversion& out);

// What a subtree walk may still resample, and the nodes it left unconverted (pivots, geometry and curves as
// they were) because their conversion would have taken more than was left. One budget may serve several
// walks.
struct NZynPivotSampleBudget {
    int64_t remaining = 0;
    std::vector<NZynNode*> refused;
};

// The samples a prepared conversion adds to the node's curves: for each take whose curves it resamples, the
// samples over the span of the take's transform keys at the resampling period, less the keys of the take's
// fullest transform curve (a curve with a key a frame costs nothing more). 0 when it resamples nothing.
int64_t PivotConversionAddedSamples(NZynNode& node, const NZynPivotConversion& conversion);

}  // namespace zyn
