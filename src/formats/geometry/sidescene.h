// Scene helpers shared by the side-format readers and writers: the depth-first node walk, geometry nodes and
// the triangulated copies the writers write of them, a node's global matrix from its cached global transform,
// and the materials of a mesh that has no mapping for them.
#pragma once

#include <vector>

#include "attributes/mesh.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

// The node and its descendants, each before its children, children in index order; walked on a stack of
// its own, so a deep tree costs no call stack. Empty, with the refusal noted (NoteMemoryRefusal), when memory
// is refused to the list: a root given otherwise answers at least itself.
std::vector<NZynNode*> CollectDepthFirst(NZynNode* root);
// The node's mesh, or null when its attribute is not a mesh.
NZynMesh* MeshOf(NZynNode* node);
// Whether the node has a mesh, NURBS or patch.
bool IsGeometryNode(NZynNode* node);

// The mesh a writer writes for a geometry node, the caller's node left as it is: the node's own mesh, or a
// triangulated copy (NURBS and patches always, meshes when forced) made through a geometry converter and
// destroyed with this object. Get() is null for a node without geometry or when no copy could be made.
class NWrittenMesh {
public:
    NWrittenMesh(NZynObjectManager* manager, NZynNode* node, bool forceMeshes);
    NWrittenMesh(NWrittenMesh&& other) noexcept;
    NWrittenMesh& operator=(NWrittenMesh&&) = delete;
    NWrittenMesh(const NWrittenMesh&) = delete;
    NWrittenMesh& operator=(const NWrittenMesh&) = delete;
    ~NWrittenMesh();

    NZynNode* GetNode() const { return node; }
    NZynMesh* Get() const { return mesh; }
    // Whether the mesh is a copy of the write's own.
    bool IsOwned() const { return owned; }
    // The node's own geometry, whose shapes weigh the copy's (the copy keeps their order).
    NZynGeometry* GetSource() const { return source; }
    // Replaces the mesh written by another one made through the manager, which this object then destroys.
    void Replace(NZynMesh* made);

private:
    NZynObjectManager* manager;
    NZynNode* node;
    NZynGeometry* source = nullptr;
    NZynMesh* mesh = nullptr;
    bool owned = false;
};

// Appends the written meshes of the geometry nodes of the subtree, depth first, to meshes. False, with the
// refusal noted (NoteMemoryRefusal), when memory is refused to the list (meshes then holds those appended
// so far).
bool CollectWrittenMeshes(NZynObjectManager* manager, NZynNode* root, bool forceMeshes,
                          std::vector<NWrittenMesh>& meshes);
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

} // namespace zyn
