// NReaderZyn: the parts of a model block (display state, culling, target names, child names, layering, the
// channels of the default take, the property block) and the generic-node object.
#include "animation/fcurvenode.h"
#include "scene/takenode.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

void NReaderZyn::ReadVisibilityAndShading(NZynNode* node) {
    node->SetVisibility(true);
    if (store->FieldReadBegin(T::Hidden)) {
        if (store->FieldReadS().CompareNoCase(T::HiddenTrue) == 0) {
            node->SetVisibility(false);
        }
        store->FieldReadEnd();
    }
    node->SetShadingMode(0);
    if (store->FieldReadBegin(T::Shading)) {
        char shading = store->FieldReadC();
        for (int mode = 0; mode < 5; ++mode) {
            if (shading == T::ShadingLetters[mode]) {
                node->SetShadingMode(mode + 1);
            }
        }
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadCulling(NZynNode* node) {
    NString culling = store->FieldReadS(T::Culling, "");
    int mode = NZynNode::CullingOff;
    if (culling == T::CullingOnCCW) {
        mode = NZynNode::CullingOnCCW;
    } else if (culling == T::CullingOnCW) {
        mode = NZynNode::CullingOnCW;
    }
    node->SetCullingMode(mode);
}

void NReaderZyn::ReadLookAt(NZynNode* node) {
    if (store->FieldReadBegin(T::LookAtModel)) {
        NString name = store->FieldReadS();
        lookAtNames.emplace_back(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())), node);
        store->FieldReadEnd();
    }
    static constexpr double zero[3] = {0.0, 0.0, 0.0};
    double values[3];
    store->FieldReadDoubles(T::PostTargetRotation, values, zero, 3);
    node->SetPostTargetRotation(NZynVector4(values[0], values[1], values[2], 0.0));
    store->FieldReadDoubles(T::UpTargetRotation, values, zero, 3);
    node->SetUpTargetRotation(NZynVector4(values[0], values[1], values[2], 0.0));
    if (store->FieldReadBegin(T::UpVectorModel)) {
        NString name = store->FieldReadS();
        upVectorNames.emplace_back(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())), node);
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadChildren(NZynNode* node) {
    if (!store->FieldReadBegin(T::Children)) {
        return;
    }
    for (;;) {
        NString name = store->FieldReadS();
        if (name.IsEmpty()) {
            break;
        }
        node->AddPendingChildName(name);
    }
    store->FieldReadEnd();
}

void NReaderZyn::ReadLayering(NZynNode* node) {
    node->SetMultiLayer(store->FieldReadI(T::MultiLayer, 1) != 0);
    node->SetMultiTake(store->FieldReadI(T::MultiTake, 0));
}

void NReaderZyn::ReadDefaultTakeChannels(NZynTakeNodeContainer* object) {
    NZynTakeNode* take = object->GetDefaultTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    while (NFCurveNode::ReadChannel(*store, root, false, true, true) != nullptr) {
    }
}

void NReaderZyn::ReadNodeProperties(NZynNode* node) {
    NBlockArray<NProperty*> properties(64);
    node->CollectProperties(properties);
    store->ReadProperties(properties, node->GetProperties());
    node->UpdateDefaultTakeFromProperties();
    node->SyncPivotsAndLimitsFromProperties();
}

bool NReaderZyn::ReadGenericNode(NZynGenericNode* node) {
    store->FieldReadI(T::Version, 100);
    store->ReadObjectProperties(node->GetProperties());
    EnsurePropertyHandles(node);
    return true;
}

} // namespace zyn
