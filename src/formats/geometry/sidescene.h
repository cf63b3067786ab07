// Scene helpers shared by the side-format writers: the depth-first node walk, geometry nodes and their
// triangulation in place, and a node's global matrix from its cached global transform.
#pragma once

#include <vector>

#include "attributes/mesh.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

// The node and its descendants, each before its children, children in index order; walked on a stack of
// its own, so a deep tree costs no call stack.
std::vector<NZynNode*> CollectDepthFirst(NZynNode* root);
// The node's mesh, or null when its attribute is not a mesh.
NZynMesh* MeshOf(NZynNode* node);
// Whether the node has a mesh, NURBS or patch.
bool IsGeometryNode(NZynNode* node);
// NURBS and patches (and meshes when forced) replaced by a triangulated mesh through a geometry converter.
void TriangulateNode(NZynObjectManager* manager, NZynNode* node, bool forceMeshes);
// The node's global translation, rotation and scaling (pivot set 0, no forced refresh) as a matrix.
NZynMatrix NodeGlobalMatrix(NZynNode* node);

} // namespace zyn
