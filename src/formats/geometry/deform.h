// Deformed vertices for the side-format writers: a geometry's points in the pose its blend shapes and its
// skin clusters give it at the scene's default values (shapes at their default weights, bones at their
// default local transforms); no point in time is evaluated.
#pragma once

#include "attributes/geometry.h"
#include "foundation/transformmatrix.h"
#include "foundation/vector.h"
#include "scene/node.h"

namespace zyn {

// Adds every shape's offset from the input points, times the shape's weight (its curve's default value in
// the node's current take, in percent, divided by 100), to the points. The offsets are taken against the
// unchanged input, so the order of the shapes does not matter. A shape with fewer points than the geometry
// is skipped. points holds the geometry's control-point count of vectors. With weights given, shape i takes
// the weight of that geometry's shape i (a copy weighed by its source on the node); none there weighs 0.
void DeformByShapes(NZynGeometry& geometry, NZynVector4* points, NZynGeometry* weights = nullptr);

// Replaces each point that some cluster weight touches by its skinned position: per cluster with a link,
// V = Inverse(Inverse(L1) x R1) x (Inverse(L0) x R0) from the bind transforms (L0, R0) and the default
// globals of the link and of the reference (L1, R1; the reference is the associate model in the additive
// mode, else the mesh node's global matrix given). The first cluster's link mode governs: normalise (the
// weighted sum divided by the total weight), additive (the weighted blends applied in cluster order) or total
// one (the weighted sum plus the input times one minus the total weight). Zero weights, clusters without a
// link and indices outside the points are skipped.
void DeformByClusters(const NZynMatrix& nodeGlobal, NZynGeometry& geometry, NZynVector4* points);

// The node's local transform from its default translation, rotation and scaling (zeros where a property is
// missing); pivots and animation are not taken into account.
NZynMatrix GetDefaultLocalMatrix(NZynNode* node);
// The product of the default local matrices from the top of the node's chain down to the node; the same
// when memory is short (it needs none then, only more time).
NZynMatrix GetDefaultGlobalMatrix(NZynNode* node);

// On all 16 elements.
void ScaleMatrixElements(NZynMatrix& matrix, double s);
// Adds d to the four diagonal elements.
void AddToMatrixDiagonal(NZynMatrix& matrix, double d);
void AddMatrixElements(NZynMatrix& matrix, const NZynMatrix& other);

} // namespace zyn
