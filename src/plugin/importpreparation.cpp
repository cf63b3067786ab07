// SceneImporter: the scene made ready for Layout: layer names, the axis-conversion root, the scaling check,
// the skin clusters and mesh nodes the later steps use.
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/material.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "foundation/transformmatrix.h"
#include "plugin/importwalk.h"
#include "plugin/sceneimporter.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/nodevisitor.h"
#include "scene/objectname.h"
#include "scene/takenode.h"

#include <cmath>
#include <utility>
#include <vector>

namespace zyn {

namespace {

// The rotation that turns the scene's axes into Layout's, and the one the export writes to undo it.
constexpr NZynVector4 ImportWrapperRotation(90, 0, -90, 0);
constexpr NZynVector4 ExportInverseRotation(-90, 90, 0, 0);
constexpr double InverseRotationTolerance = 1e-6;

bool IsGeometryType(int type) {
    return type == AttributeTypeMesh || type == AttributeTypeNurb || type == AttributeTypePatch;
}

int AttributeTypeOf(const NZynNode* node) {
    const NZynNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute != nullptr ? attribute->GetAttributeType() : -1;
}

NString StrippedNameOf(const char* name) {
    NString text(name);
    StripKindPrefix(text);
    return text;
}

bool HasInverseRotation(const NZynNode* node) {
    NZynVector4 rotation(0, 0, 0, 0);
    node->GetDefaultR(rotation);
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(rotation[i] - ExportInverseRotation[i]) > InverseRotationTolerance) {
            return false;
        }
    }
    return true;
}

// Layer names: "Car [Body]" becomes "Car:Body"; of "a:b [c]" only the last object part stays ("b:c").
NString LayerNameOf(const NString& name) {
    const int open = name.Find(" [");
    if (open <= 0) {
        return name;
    }
    NString object = name.Left(open);
    for (int colon = object.Find(':'); colon >= 1; colon = object.Find(':')) {
        object = object.Mid(colon + 1);
    }
    NString layer = name.Mid(open + 2);
    const int close = layer.Find(']');
    if (close < 1) {
        return name;
    }
    object += ":";
    object += layer.Left(close);
    return object;
}

} // namespace

void SceneImporter::NormalizeNames(NZynNode* top) {
    WalkImportTree(top, [](NZynNode* node) {
        NZynNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute != nullptr && IsGeometryType(attribute->GetAttributeType())) {
            auto* geometry = static_cast<NZynGeometry*>(attribute);
            for (int i = 0; i < geometry->GetTextureCount(0); ++i) {
                if (NZynTexture* texture = geometry->GetTexture(i, 0)) {
                    texture->SetName(StrippedNameOf(texture->GetName()));
                }
            }
            for (int i = 0; i < geometry->GetMaterialCount(0); ++i) {
                if (NZynMaterial* material = geometry->GetMaterial(i, 0)) {
                    material->SetName(StrippedNameOf(material->GetName()));
                }
            }
        }
        NString name = LayerNameOf(StrippedNameOf(node->GetName()));
        // A control character would end or split the Layout commands that carry the name.
        for (int i = 0; i < name.GetLen(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || c == 0x7F) {
                name[i] = '_';
            }
        }
        node->SetName(name);
    });
}

void SceneImporter::PrepareRoot(NZynNode* root) {
    if (root == nullptr || manager == nullptr) {
        return;
    }
    const int count = root->GetChildCount();
    NZynNode* wrapper = manager->CreateNode(ImportRootName);
    if (wrapper == nullptr) {
        return;
    }
    NCaseClashNameUniquifier renamer(NCaseClashDirection::Encode, false);
    NZynObjectName wrapperName(wrapper->GetName());
    renamer.MakeUnique(wrapperName);

    if (count == 1) {
        NZynNode* child = root->GetChild(0);
        const NString name = StrippedNameOf(child->GetName());
        if (name != ImportRootName && name != ExportRootName) {
            wrapper->SetDefaultR(ImportWrapperRotation);
            wrapper->AddChild(child);
            root->AddChild(wrapper);
            return;
        }
        if (HasInverseRotation(child)) {
            // A file of this plug-in: the export's root undoes the axis change, so both go.
            root->RemoveChild(child);
            MoveChildrenInOrder(*child, *root);
            return;
        }
        // Another wrapper: the axis change is folded into it (its own transform first, then the turn).
        NZynVector4 t(0, 0, 0, 0);
        NZynVector4 r(0, 0, 0, 0);
        NZynVector4 s(1, 1, 1, 0);
        child->GetDefaultT(t);
        child->GetDefaultR(r);
        child->GetDefaultS(s);
        const NZynMatrix folded =
            NZynMatrix(NZynVector4(0, 0, 0, 0), ImportWrapperRotation, NZynVector4(1, 1, 1, 0)) *
            NZynMatrix(t, r, s);
        child->SetDefaultT(folded.GetT());
        child->SetDefaultR(folded.GetR());
        child->SetDefaultS(folded.GetS());
        return;
    }

    // The children as they are (up to a gap in the list); each one's fate is settled in their order, then the
    // ones that go leave the root from the last one on, so that the root's list never moves its entries up
    // once per child.
    enum class Fate { Wrapped, StaysOnTop, Lifted };
    std::vector<std::pair<NZynNode*, Fate>> children;
    children.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        NZynNode* child = root->GetChild(i);
        if (child == nullptr) {
            break;
        }
        children.emplace_back(child, Fate::Wrapped);
    }
    for (auto& [child, fate] : children) {
        const NString name = StrippedNameOf(child->GetName());
        if (name.Find(ImportRootName) >= 0 || name.Find(ExportRootName) >= 0) {
            if (HasInverseRotation(child)) {
                fate = Fate::Lifted;
            } else {
                NZynObjectName childName(child->GetName());
                renamer.MakeUnique(childName);
                child->SetName(childName.GetName());
            }
        } else if (AttributeTypeOf(child) == AttributeTypeCamera && child->GetTarget() != nullptr) {
            // A targeted camera aims in world space: it stays at the top, its path turned instead.
            if (NZynTakeNode* take = child->GetCurrentTakeNode()) {
                take->BakeRotationIntoTranslation(ImportWrapperRotation);
            }
            fate = Fate::StaysOnTop;
        }
    }
    for (auto entry = children.rbegin(); entry != children.rend(); ++entry) {
        if (entry->second != Fate::StaysOnTop) {
            root->RemoveChild(entry->first);
        }
    }
    // An export root's children follow the cameras that stay, root by root; the rest go into the wrapper.
    for (const auto& [child, fate] : children) {
        if (fate == Fate::Lifted) {
            MoveChildrenInOrder(*child, *root);
        } else if (fate == Fate::Wrapped) {
            wrapper->AddChild(child);
        }
    }
    if (wrapper->GetChildCount() > 0) {
        wrapper->SetDefaultR(ImportWrapperRotation);
        root->AddChild(wrapper);
    }
}

void SceneImporter::CheckScaling(NZynNode* root) {
    if (root == nullptr) {
        return;
    }
    NZynScalingChecker checker;
    checker.SetTolerance(1e-6);
    checker.SetCheckNonUnit(false);
    checker.SetCheckNegative(false);
    checker.SetCheckNonUniform(true);
    checker.Collect(root);
    NBlockArray<NZynNode*>& reported = checker.GetCurrentTakeNonUniformNodes();
    for (int i = 0; i < reported.GetCount(); ++i) {
        NZynNode* node = reported[i];
        for (int c = 0; c < node->GetChildCount(); ++c) {
            int inherit = -1;
            node->GetChild(c)->GetInheritType(inherit);
            if (inherit == 0) {
                scalingWarnings += "Node ";
                scalingWarnings += node->GetName();
                scalingWarnings +=
                    " has a Non-uniform scale and one or more child that have a RrSs-type "
                    "scaling which is not supported by Lightwave.\n Some shearing that was not "
                    "present in Gestalia may appear on a child.\n";
                break;
            }
        }
    }
}

void SceneImporter::CollectClusters(NZynNode* top) {
    WalkImportTree(top, [this](NZynNode* node) {
        NZynNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute == nullptr || !IsGeometryType(attribute->GetAttributeType())) {
            return;
        }
        auto* geometry = static_cast<NZynGeometry*>(attribute);
        for (int i = 0; i < geometry->GetClusterCount(); ++i) {
            if (NZynCluster* cluster = geometry->GetCluster(i)) {
                cluster->SetAssociateModel(node);
                skinClusters.push_back(cluster);
            }
        }
    });
}

void SceneImporter::CollectMeshNodes(NZynNode* top) {
    WalkImportTree(top, [this](NZynNode* node) {
        if (AttributeTypeOf(node) == AttributeTypeMesh) {
            meshNodes.push_back(node);
        }
    });
}

} // namespace zyn
