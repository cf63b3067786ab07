// The side-format writers' node walk, geometry test, triangulation and global matrix.
#include "formats/geometry/sidescene.h"

#include "attributes/geometryconverter.h"

namespace zyn {

std::vector<NZynNode*> CollectDepthFirst(NZynNode* root) {
    std::vector<NZynNode*> order;
    if (root == nullptr) {
        return order;
    }
    std::vector<NZynNode*> pending{root};
    while (!pending.empty()) {
        NZynNode* node = pending.back();
        pending.pop_back();
        order.push_back(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (NZynNode* child = node->GetChild(i)) {
                pending.push_back(child);
            }
        }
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

void TriangulateNode(NZynObjectManager* manager, NZynNode* node, bool forceMeshes) {
    if (!IsGeometryNode(node) ||
        (node->GetNodeAttribute()->GetAttributeType() == AttributeTypeMesh && !forceMeshes)) {
        return;
    }
    NZynGeometryConverter* converter = manager->CreateGeometryConverter();
    if (converter != nullptr) {
        converter->TriangulateInPlace(node);
        manager->DestroyGeometryConverter(converter);
    }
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
            if (m.Get(r, c) != (r == c ? 1.0 : 0.0)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace zyn
