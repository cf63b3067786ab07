// Checks shared by the geometry and deformer tests: matrices equal within a tolerance, and a triangle
// mesh's polygons as index triples.
#pragma once

#include "attributes/mesh.h"
#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace zyn {

namespace zyntest {

// Every element within the tolerance (a NaN anywhere fails).
inline bool MatricesNear(const NZynMatrix& a, const NZynMatrix& b, double tolerance) {
    const double* x = a;
    const double* y = b;
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(x[i] - y[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

using Triangle = std::array<int, 3>;

// The mesh's polygons in order, each expected to be a triangle.
inline std::vector<Triangle> Triangles(NZynMesh& mesh) {
    std::vector<Triangle> out;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        EXPECT_EQ(mesh.GetPolygonSize(p), 3);
        out.push_back({mesh.GetPolygonVertex(p, 0), mesh.GetPolygonVertex(p, 1), mesh.GetPolygonVertex(p, 2)});
    }
    return out;
}

} // namespace zyntest

}  // namespace zyn
