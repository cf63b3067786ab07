// Scene helpers shared by the side-format readers and writers: the depth-first node walk, geometry nodes and
// their triangulation in place, a node's global matrix from its cached global transform, and the name that
// keeps a file's name whole when the object manager prefixes it.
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
// Whether the matrix is the identity exactly (points written through it would come out unchanged).
bool IsExactIdentity(const NZynMatrix& m);

} // namespace zyn
