// Test helpers of the geometry tests: meshes built from point and polygon tables, and a cube of six quads.
#pragma once

#include "attributes/mesh.h"

#include <initializer_list>
#include <vector>

using namespace zyn;

inline void AddPoints(NZynMesh& mesh, std::initializer_list<NZynVector4> points) {
    mesh.InitControlPoints(static_cast<int>(points.size()));
    int i = 0;
    for (const NZynVector4& p : points) {
        mesh.GetControlPoints()[i++] = p;
    }
}

inline void AddPolygons(NZynMesh& mesh, const std::vector<std::vector<int>>& polygons) {
    for (const std::vector<int>& polygon : polygons) {
        mesh.BeginPolygon();
        for (int index : polygon) {
            mesh.AddPolygon(index);
        }
        mesh.EndPolygon();
    }
}

// The unit square in the z = 0 plane, counter-clockwise seen from +z.
inline void BuildSquare(NZynMesh& mesh) {
    AddPoints(mesh, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}});
    AddPolygons(mesh, {{0, 1, 2, 3}});
}

// A unit cube: eight points, six outward-facing quads (counter-clockwise seen from outside).
inline const std::vector<std::vector<int>>& CubeQuads() {
    static const std::vector<std::vector<int>> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                        {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    return quads;
}

inline void AddCubePoints(NZynMesh& mesh) {
    AddPoints(mesh, {{0, 0, 0, 1},
                     {1, 0, 0, 1},
                     {1, 1, 0, 1},
                     {0, 1, 0, 1},
                     {0, 0, 1, 1},
                     {1, 0, 1, 1},
                     {1, 1, 1, 1},
                     {0, 1, 1, 1}});
}
