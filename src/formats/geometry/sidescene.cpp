// The side-format writers' node walk, geometry test, triangulated copies and global matrix.
#include "formats/geometry/sidescene.h"

#include <new>

#include "attributes/geometryconverter.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

// Turns a node tree into the flat list of meshes that a writer emits. CollectWrittenMeshes walks
// the tree through CollectDepthFirst, keeps the nodes that IsGeometryNode accepts and builds one
// NWrittenMesh for each, which either borrows the node's own mesh or owns a converted copy. The
// object manager destroys those copies, so it must outlive the list. Both collecting functions
// catch refused memory and report it through their result. The other functions read matrices and
// materials from the scene and change nothing in it.
std::vector<NZynNode*> CollectDepthFirst(NZynNode* root) {
    std::vector<NZynNode*> order;
    if (root == nullptr) {
        return order;
    }
    try {
        std::vector<NZynNode*> pending{root};
        while (!pending.empty()) {
            NZynNode* node = pending.back();
            pending.pop_back();
            order.push_back(node);
            // Children are pushed last to first so that child 0 is on top of the stack: with
            // children A and B, B is pushed before A, and A's whole subtree is listed before B.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = node->GetChild(i)) {
                    pending.push_back(child);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        // The partial order is dropped, so a caller never takes half a tree for the whole one.
        return std::vector<NZynNode*>();
    }
    return order;
}

NZynMesh* MeshOf(NZynNode* node) {
    NZynNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    return attribute != nullptr && attribute->GetAttributeType() == AttributeTypeMesh
               ? static_cast<NZynMesh*>(attribute)
               : nullptr;
}

bool IsGeometryNode(NZynNode* node) {
    NZynNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    if (attribute == nullptr) {
        return false;
    }
    const int type = attribute->GetAttributeType();
    return type == AttributeTypeMesh || type == AttributeTypeNurb || type == AttributeTypePatch;
}

NWrittenMesh::NWrittenMesh(NZynObjectManager* manager, NZynNode* node, bool forceMeshes)
    : manager(manager), node(node) {
    if (!IsGeometryNode(node)) {
        return;
    }
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    // Set before any conversion, so GetSource still answers the node's geometry when no copy could
    // be made.
    source = static_cast<NZynGeometry*>(attribute);
    const int type = attribute->GetAttributeType();
    if (type == AttributeTypeMesh && !forceMeshes) {
        mesh = static_cast<NZynMesh*>(attribute);
        // The mesh is borrowed: owned stays false and the destructor leaves the scene's mesh
        // alone.
        return;
    }
    NZynGeometryConverter* converter = manager->CreateGeometryConverter();
    if (converter == nullptr) {
        return;
    }
    if (type == AttributeTypeMesh) {
        mesh = converter->TriangulateMesh(static_cast<NZynMesh*>(attribute));
    } else if (type == AttributeTypeNurb) {
        mesh = converter->ConvertNurbsToMesh(static_cast<NZynNurb*>(attribute));
    } else {
        // Only a patch can reach this cast, since IsGeometryNode let through just the three types.
        mesh = converter->ConvertPatchToMesh(static_cast<NZynPatch*>(attribute));
    }
    manager->DestroyGeometryConverter(converter);
    owned = mesh != nullptr;
}

NWrittenMesh::NWrittenMesh(NWrittenMesh&& other) noexcept
    : manager(other.manager), node(other.node), source(other.source), mesh(other.mesh), owned(other.owned) {
    // A growing vector moves its elements and destroys the old ones; without this reset the copy
    // would be destroyed while the new element still points to it.
    other.mesh = nullptr;
    other.owned = false;
}

NWrittenMesh::~NWrittenMesh() {
    if (owned) {
        manager->DestroyNodeAttribute(mesh);
    }
}

// The old copy is destroyed first, so the new mesh must not be the one already owned. Null leaves
// the object without a mesh and with nothing to destroy.
void NWrittenMesh::Replace(NZynMesh* made) {
    if (owned) {
        manager->DestroyNodeAttribute(mesh);
    }
    mesh = made;
    owned = made != nullptr;
}

bool CollectWrittenMeshes(NZynObjectManager* manager, NZynNode* root, bool forceMeshes,
                          std::vector<NWrittenMesh>& meshes) {
    const std::vector<NZynNode*> nodes = CollectDepthFirst(root);
    // A null root is no failure: it appends nothing and answers true.
    if (root != nullptr && nodes.empty()) {
        return false;
    }
    try {
        for (NZynNode* node : nodes) {
            if (IsGeometryNode(node)) {
                // A node whose conversion failed still gets an entry, so users of the list must
                // test Get() for null.
                meshes.emplace_back(manager, node, forceMeshes);
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

NZynMatrix NodeGlobalMatrix(NZynNode* node) {
    NZynVector4 t;
    NZynVector4 r;
    NZynVector4 s;
    node->GetGlobalTFromCache(t, 0, false);
    node->GetGlobalRFromCache(r, 0, false);
    node->GetGlobalSFromCache(s, 0, false);
    return NZynMatrix(t, r, s);
}

bool IsExactIdentity(const NZynMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // No tolerance is applied: an element of 1e-17 off the diagonal or a NaN answers
            // false, while -0.0 passes as 0.0.
            if (m.Get(r, c) != (r == c ? 1.0 : 0.0)) {
                return false;
            }
        }
    }
    return true;
}

bool MaterialsWithoutMapping(NZynMesh* mesh) {
    NZynLayer* layer = mesh != nullptr ? mesh->GetLayer(0) : nullptr;
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) {
        return false;
    }
    const int mapping = element->GetMappingMode();
    return (mapping == MappingNone || mapping == MappingAllSame) &&
           (element->GetReferenceMode() == ReferenceDirect || element->GetIndexArray().GetCount() == 0);
}

NString UnmappedMaterialsNote(NZynNode* node, NZynMesh* mesh) {
    const int count = mesh != nullptr ? mesh->GetMaterialCount(0) : 0;
    // With fewer than two materials nothing is left out, so there is nothing to tell.
    if (count < 2 || !MaterialsWithoutMapping(mesh)) {
        return NString();
    }
    auto quoted = [mesh](int index) {
        NZynMaterial* material = mesh->GetMaterial(index, 0);
        return NString("\"") + (material != nullptr ? material->GetNameWithoutPrefix() : NString()) + "\"";
    };
    NString note("Mesh \"");
    note += node != nullptr ? node->GetNameWithoutPrefix() : NString();
    note += "\" has ";
    note += count;
    note += " materials without a mapping: the whole mesh takes the last, ";
    note += quoted(count - 1);
    note += "; left out: ";
    // Stops before the last material, the one the mesh takes: with A, B and C the note names "C"
    // as taken and "A", "B" as left out.
    for (int i = 0; i + 1 < count; ++i) {
        note += i > 0 ? ", " : "";
        note += quoted(i);
    }
    note += ".\n";
    return note;
}

} // namespace zyn
