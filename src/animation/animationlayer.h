// Animation layers: the arithmetic that combines a layer's values with those accumulated before it (per layer
// type, rotation layers in the node's rotation order), the evaluation of a layer stack, the solve for one
// layer against a reference, key cursors over the layers' curves, and MergeLayers, which bakes a node's
// layers into plain curves by sampling.
//
// Value vectors hold one double per channel of a node: the node's leaf curves in tree order (one for a node
// with only a curve). Their length is the node's channel count (LayerChannelCount), never a fixed four.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/time.h"

#include <cstdint>

namespace zyn {

class NFCurve;
class NFCurveNode;

// The most samples one merge (and the scene's scaling checker and rotation bake) takes over its span; a span
// needing more is refused, so that sampling set by file data stays bounded.
inline constexpr std::int64_t MaxLayerSamples = 10000000;

// Options of the key-preserving merge. Plain values with these defaults.
struct NLayerMergeKeyOptions {
    // Key the result only at the layers' own key times.
    bool mKeepKeyTimes = false;
    bool mFitTangents = true;
    double mSlopeTolerance = 1.0;
    NTime mSlopeDelta{NTime::TicksPerSecond / 120};
    bool mRefine = true;
    double mValueTolerance = 0.25;
    bool mRefineTangents = true;
    int mSubdivisions = 2;
    bool mUseSampledCurves = false;
};

struct NLayerMergeOptions {
    NTime mStart{NTime::MinusInfiniteTicks + 1};
    NTime mStop{NTime::InfiniteTicks};
    NTime mPeriod{NTime::TicksPerSecond / 30};
    NLayerMergeKeyOptions mKeyOptions;
};

// A curve of a layer and the index of its next key not yet passed.
struct LayerKeyCursor {
    const NFCurve* mCurve = nullptr;
    int mNext = 0;
};

// Cursors a layer keeps: one per channel, for layers of at most four channels.
inline constexpr int LayerCursorCount = 4;

// Flag bits of MergeLayers.
enum NLayerMergeFlag : int {
    LayerMergeRemoveLayers = 2,
    LayerMergeClearLayers = 4,
    LayerMergeIntoTarget = 8,
    LayerMergeReplaceTarget = 16
};

// ---- Arithmetic ----
// The number of values of the node's layer vectors: its leaf curves (1 for a node with only a curve).
int LayerChannelCount(const NFCurveNode* node);
// out = p + q over n values (out may be p or q).
void LayerCombineAdditive(double* out, const double* p, const double* q, int n);
// out = the angles of R(q) x R(p) in the rotation order (three values; q's rotation applied first).
void LayerCombineRotation(double* out, const double* p, const double* q, int rotationOrder);
void LayerCombineMultiplicative(double* out, const double* p, const double* q, int n);
// The Hamilton product p . q of (x, y, z, w) quaternions.
void LayerCombineQuaternion(double* out, const double* p, const double* q);
// Combines by the node's layer type over its channel count. Rotation and quaternion types act as such on
// three and four channels, otherwise as additive; multiplicative multiplies; other types leave p.
void LayerCombine(const NFCurveNode* node, double* out, const double* p, const double* q);
// The inverse of the value under the node's layer type (out may be value).
void LayerInverse(const NFCurveNode* node, double* out, const double* value);
// Writes the identity of the node's layer type over its channel count.
void LayerIdentityValues(const NFCurveNode* node, double* out);

// ---- Stacks ----
// The node's leaf curves' values at the time, in tree order; a leaf without a curve gives the identity of
// the node's layer type. Writes LayerChannelCount values; allocates nothing.
void LayerEvaluateChannels(const NFCurveNode* node, double* out, NTime time);
// Combines into accumulated the values of the node and every later layer of its chain, each by its own layer
// type; with an id list (ascending) only the listed layers. False, accumulated unchanged, when memory for the
// working values (needed past 20 channels) is refused (the refusal noted).
bool LayerEvaluateStack(const NFCurveNode* node, double* accumulated, NTime time, const NBlockArray<int>* ids,
                        int* hint = nullptr);
// Appends to below the layers (of the chain, or the listed ones) with ids under the target id and to above
// those with ids over it. Ids naming no layer are skipped.
void LayerSplitAroundTarget(const NFCurveNode* node, const NBlockArray<int>* ids, int targetId,
                            NBlockArray<NFCurveNode*>& below, NBlockArray<NFCurveNode*>& above);
// The target layer value making below (+) target (+) above equal the reference; a rotation node (order other
// than spheric) is then made continuous with the previous value. False, out unchanged, when memory for the
// working values (needed past 4 channels) is refused (the refusal noted).
bool LayerSolveTarget(const NFCurveNode* node, double* out, const double* reference, NTime time,
                      const NBlockArray<NFCurveNode*>& below, const NBlockArray<NFCurveNode*>& above,
                      const double* previous);
// The smallest key time after the time over every cursor (the largest time when none); channels, when given,
// receives the channel indices (0 to 3) with a key exactly then, each once.
void NextLayerKeyTime(NTime& out, NTime time, LayerKeyCursor (*cursors)[LayerCursorCount], int layerCount,
                      NBlockArray<int>* channels);

// ---- Merge ----
// Bakes the layers (all, or the listed ones) of the node by sampling from start to stop every period and
// hands the result curves on as the flags say. False, nothing changed, for a period of 0 or less, a stop
// before start, a span needing more than MaxLayerSamples samples, a target layer that cannot be made for
// flags 8 or 16, or refused memory.
bool MergeLayers(NFCurveNode* node, const NBlockArray<int>* ids, int targetId, int flags, NTime start,
                 NTime stop, NTime period, NFCurveNode* destination, NFCurveNode* reference, bool useTimeWarp,
                 const NLayerMergeKeyOptions* keyOptions);
// Sets the tangents of the keyed node's keys to the slopes of the sampled node over delta where they differ
// by more than the tolerance. Nodes of different child counts are skipped.
void FitKeyTangents(NFCurveNode* keyed, const NFCurveNode* sampled, NTime delta, double tolerance);
// Inserts keys into the keyed node where it strays from the sampled node by more than the value tolerance.
void RefineNodeKeys(NFCurveNode* keyed, const NFCurveNode* sampled, double valueTolerance, int subdivisions,
                    bool refineTangents, NTime delta, double slopeTolerance);
// One interval [t0, t1] of RefineNodeKeys on one curve; budget counts the points it may still examine.
void RefineCurveSpan(NFCurve* keyed, const NFCurve* sampled, NTime t0, NTime t1, double valueTolerance,
                     int subdivisions, bool refineTangents, NTime delta, double slopeTolerance,
                     std::int64_t& budget);

}  // namespace zyn
