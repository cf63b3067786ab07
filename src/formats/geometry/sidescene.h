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
// Whether the mesh's layer-0 materials have no mapping: the element maps nothing to polygons or points and
// holds no index that picks one of them, so the whole mesh takes the last one listed.
bool MaterialsWithoutMapping(NZynMesh* mesh);
// For a format that keeps no material unless a polygon uses it: the status line of a mesh whose several
// materials have no mapping (the whole mesh takes the last one, the others are left out); empty otherwise.
NString UnmappedMaterialsNote(NZynNode* node, NZynMesh* mesh);
// The name to create an object of the kind with, so that a name read from a file comes back whole: the
// kind's prefix in front, which the object manager takes as the prefix and leaves a "::" of the name alone.
NString KindName(int kind, const char* name);

} // namespace zyn
