// Shape and cluster deformation of a geometry's points. The cluster blend is linear in the matrices, so each
// point accumulates the weighted transformed positions (and its weight) instead of a weighted matrix: the
// same result as summing matrices and applying the sum, in 40 bytes a point instead of 136.
#include "formats/geometry/deform.h"

#include <memory>
#include <new>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/shape.h"
#include "scene/node.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// The shape's weight in percent: its curve's default in the node's current take; the "Default" take's when
// the node has no current take.
double ShapeWeight(NZynGeometry& geometry, int shapeIndex) {
    NZynNode* node = geometry.GetNode();
    NZynTakeNode* take = node != nullptr ? node->GetCurrentTakeNode() : nullptr;
    if (take == nullptr) {
        return geometry.GetDefaultShape(shapeIndex);
    }
    NFCurve* curve = geometry.GetShapeChannel(take, shapeIndex);
    return curve != nullptr ? curve->GetValue() : 0.0;
}

// x, y, z of the point through the matrix's 3x4 part.
NZynVector4 Apply(const NZynMatrix& m, const NZynVector4& p) {
    return m.MultT(p);
}

} // namespace

void DeformByShapes(NZynGeometry& geometry, NZynVector4* points, NZynGeometry* weights) {
    const int count = geometry.GetControlPointsCount();
    if (points == nullptr || count <= 0) {
        return;
    }
    std::unique_ptr<NZynVector4[]> result(new (std::nothrow) NZynVector4[static_cast<size_t>(count)]);
    if (!result) {
        return;
    }
    for (int j = 0; j < count; ++j) {
        result[j] = points[j];
    }
    for (int i = 0; i < geometry.GetShapeCount(); ++i) {
        NZynShape* shape = geometry.GetShape(i);
        if (shape == nullptr || shape->GetControlPointsCount() < count) {
            continue;
        }
        NZynGeometry& weighing = weights != nullptr ? *weights : geometry;
        const double factor = i < weighing.GetShapeCount() ? ShapeWeight(weighing, i) / 100.0 : 0.0;
        if (factor == 0.0) {
            continue;
        }
        const NZynVector4* target = shape->GetControlPoints();
        for (int j = 0; j < count; ++j) {
            result[j] += (target[j] - points[j]) * factor;
        }
    }
    for (int j = 0; j < count; ++j) {
        points[j] = result[j];
    }
}

void DeformByClusters(const NZynMatrix& nodeGlobal, NZynGeometry& geometry, NZynVector4* points) {
    const int count = geometry.GetControlPointsCount();
    const int clusterCount = geometry.GetClusterCount();
    if (points == nullptr || count <= 0 || clusterCount <= 0) {
        return;
    }
    NZynCluster* first = geometry.GetCluster(0);
    const int mode = first != nullptr ? first->GetLinkMode() : ClusterLinkNone;
    const bool additive = mode == ClusterLinkAdditive;
    // Additive: each touched point is carried through the clusters' blends in place, so only the weights
    // (touched or not) are kept; the other modes sum the weighted positions against the unchanged input.
    std::unique_ptr<double[]> weights(new (std::nothrow) double[static_cast<size_t>(count)]());
    std::unique_ptr<NZynVector4[]> sums;
    if (!additive) {
        sums.reset(new (std::nothrow) NZynVector4[static_cast<size_t>(count)]);
    }
    if (!weights || (!additive && !sums)) {
        return;
    }
    for (int c = 0; c < clusterCount; ++c) {
        NZynCluster* cluster = geometry.GetCluster(c);
        NZynNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
        if (link == nullptr) {
            continue;
        }
        NZynNode* associate = cluster->GetAssociateModel();
        NZynMatrix r0;
        NZynMatrix r1;
        if (additive && associate != nullptr) {
            r0 = cluster->GetTransformAssociateModelMatrix();
            r1 = GetDefaultGlobalMatrix(associate);
        } else {
            r0 = cluster->GetTransformMatrix();
            r1 = nodeGlobal;
        }
        const NZynMatrix l0 = cluster->GetTransformLinkMatrix();
        const NZynMatrix l1 = GetDefaultGlobalMatrix(link);
        const NZynMatrix a = l0.Inverse() * r0;
        const NZynMatrix b = l1.Inverse() * r1;
        const NZynMatrix v = b.Inverse() * a;
        const int n = cluster->GetControlPointIndicesCount();
        const int* indices = cluster->GetControlPointIndices();
        const double* clusterWeights = cluster->GetControlPointWeights();
        for (int k = 0; k < n; ++k) {
            const int j = indices[k];
            const double w = clusterWeights[k];
            if (w == 0.0 || j < 0 || j >= count) {
                continue;
            }
            if (additive) {
                // (w V + (1 - w) I) applied to the point as it stands.
                const NZynVector4 moved = Apply(v, points[j]);
                const NZynVector4& p = points[j];
                points[j] = NZynVector4(w * moved[0] + (1.0 - w) * p[0], w * moved[1] + (1.0 - w) * p[1],
                                        w * moved[2] + (1.0 - w) * p[2], 0.0);
                weights[j] = 1.0;
            } else {
                sums[j] += Apply(v, points[j]) * w;
                weights[j] += w;
            }
        }
    }
    if (additive) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double s = weights[i];
        if (s == 0.0) {
            continue;
        }
        const NZynVector4 q = points[i];
        NZynVector4 p = sums[i];
        if (mode == ClusterLinkNone) {
            p /= s;
        } else if (mode == ClusterLinkTotal1) {
            p += q * (1.0 - s);
        }
        points[i] = p;
    }
}

NZynMatrix GetDefaultLocalMatrix(NZynNode* node) {
    NZynMatrix matrix;
    if (node == nullptr) {
        return matrix;
    }
    NZynVector4 t;
    NZynVector4 r;
    NZynVector4 s;
    node->GetDefaultT(t);
    node->GetDefaultR(r);
    node->GetDefaultS(s);
    matrix.SetT(t);
    matrix.SetR(r);
    matrix.SetS(s);
    return matrix;
}

NZynMatrix GetDefaultGlobalMatrix(NZynNode* node) {
    // Walked up without recursion: a deep chain costs no stack. The product runs from the top down; the
    // chain is listed first, and when memory refuses the list each node's ancestor is found by walking up
    // again, which costs time but gives the same matrix.
    std::vector<NZynNode*> chain;
    try {
        for (NZynNode* n = node; n != nullptr; n = n->GetParent()) {
            chain.push_back(n);
        }
    } catch (const std::bad_alloc&) {
        std::size_t depth = 0;
        for (NZynNode* n = node; n != nullptr; n = n->GetParent()) {
            ++depth;
        }
        NZynMatrix global;
        for (std::size_t up = depth; up-- > 0;) {
            NZynNode* n = node;
            for (std::size_t k = 0; k < up; ++k) {
                n = n->GetParent();
            }
            global = up + 1 == depth ? GetDefaultLocalMatrix(n) : global * GetDefaultLocalMatrix(n);
        }
        return global;
    }
    NZynMatrix global;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        global = it == chain.rbegin() ? GetDefaultLocalMatrix(*it) : global * GetDefaultLocalMatrix(*it);
    }
    return global;
}

void ScaleMatrixElements(NZynMatrix& matrix, double s) {
    double* m = matrix;
    for (int i = 0; i < 16; ++i) {
        m[i] *= s;
    }
}

void AddToMatrixDiagonal(NZynMatrix& matrix, double d) {
    double* m = matrix;
    for (int i = 0; i < 4; ++i) {
        m[5 * i] += d;
    }
}

void AddMatrixElements(NZynMatrix& matrix, const NZynMatrix& other) {
    double* m = matrix;
    const double* o = other;
    for (int i = 0; i < 16; ++i) {
        m[i] += o[i];
    }
}

} // namespace zyn
