// NWriterZyn5: the write order of the legacy layout and its "Model" blocks.
#include "sceneio/writerzyn5.h"

#include <new>

#include "animation/fcurvenode.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/feedback.h"
#include "scene/takenode.h"
#include "sceneio/scenetokens.h"

namespace zyn {

using namespace ZynScene;

NWriterZyn5::NWriterZyn5(NZynObjectManager* manager, NIOBase* statusOwner)
    : NWriterZyn6(manager, statusOwner) {
    fileVersion = ZynFormat::Version5;
}

NWriter* NWriterZyn5::Construct(NZynObjectManager* manager, NIOBase* statusOwner) {
    return new (std::nothrow) NWriterZyn5(manager, statusOwner);
}

bool NWriterZyn5::Write(NZynScene* scene, NStreamOptions* given, NZynObjectStore* target) {
    GetError().ClearError();
    NFeedback* feedback = GetFeedback();
    feedback->BeginProgress();
    NStreamOptionsZyn* local = nullptr;
    NZynObjectStore* saved = nullptr;
    // Motion options write models and their animation alone: every other flag cleared.
    bool failed = !BeginWrite(scene, given, target, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}, local, saved);
    feedback->SetProgressTotal(1);
    if (!failed) {
        const bool legacy = store->IsLegacyLayout();
        store->SetLegacyLayout(true);
        scene->ConnectLayerMaterials();
        scene->ConnectLayerTextures();
        CollectNodes(scene);
        AssignFileNames(scene);
        NZynAnimatedChannels channels;
        CollectAnimatedChannels(scene, channels);
        {
            NWriterZyn5Runs runs(*store, options, &channels, &names, GetStatusOwner(), &scratch);
            NZynNode* root = scene->GetRootNode();
            StartProgress(StatusStoringModels, static_cast<int>(nodes.size()));
            for (NZynNode* node : nodes) {
                if (FileFailed()) {
                    break;
                }
                StepProgress();
                if (node != root) {
                    WriteLegacyModel(node, runs);
                }
            }
        }
        FreeAnimatedChannels(channels);
        if (!FileFailed() && options->GetFlag(NStreamOptionsZyn::AnimationFlag)) {
            WriteTakes(scene);
        }
        if (!FileFailed() && target == nullptr) {
            WritePasswordId();
        }
        if (target == nullptr && !FileFailed()) {
            store->EndSection();
            if (mode != ModeAscii) {
                WriteSummary(scene, 0);
            }
        }
        if (FileFailed()) {
            GetError().SetLastErrorID(ErrorOutOfDiskSpace);
        }
        store->SetLegacyLayout(legacy);
    }
    store = saved;
    options = nullptr;
    if (local != nullptr) {
        local->Destroy();
    }
    nodes.clear();
    names.Reset(RootModelName);
    feedback->EndProgressSteps();
    feedback->EndProgress();
    return GetLastErrorID() == -1;
}

void NWriterZyn5::WriteLegacyModel(NZynNode* node, NWriterZyn5Runs& runs) {
    store->FieldWriteBegin(KindModel);
    store->FieldWriteS(NameInFile(node));
    store->FieldWriteBlockBegin();
    WriteField(Version, ModelVersion);
    WriteNodeState(node);
    WriteLookAt(node);
    WriteChildren(node);
    runs.WriteAttributeRun(node);
    WriteLimits(node);
    WriteField(MultiLayer, static_cast<int32_t>(node->GetMultiLayer() ? 1 : 0));
    WriteField(MultiTake, static_cast<int32_t>(node->GetMultiTake()));
    WriteDefaultChannels(node);
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn5::WriteLimits(NZynNode* node) {
    NZynNodeLimits* limits = node->GetLimits();
    if (limits == nullptr) {
        return;
    }
    store->FieldWriteBegin(Limits);
    store->FieldWriteBlockBegin();
    for (int type = 0; type < 3; ++type) {
        WriteField(LimitAuto[type], static_cast<int32_t>(limits->GetAuto(type) ? 1 : 0));
    }
    for (int type = 0; type < 3; ++type) {
        if (!limits->GetAuto(type)) {
            WriteField(LimitEnable[type], static_cast<int32_t>(limits->GetEnable(type) ? 1 : 0));
        }
    }
    // A component equal to the reader's default is left out: 0 for translation and rotation, exactly 1.0 for
    // scaling.
    auto group = [this, limits](const char* const(&names)[3][3],
                                NZynVector4 (NZynNodeLimits::*get)(int) const) {
        for (int type = 0; type < 3; ++type) {
            if (limits->GetAuto(type)) {
                continue;
            }
            const NZynVector4 value = (limits->*get)(type);
            const double unset = type == 2 ? 1.0 : 0.0;
            for (int axis = 0; axis < 3; ++axis) {
                if (value[axis] != unset) {
                    WriteField(names[type][axis], value[axis]);
                }
            }
        }
    };
    group(LimitDefault, &NZynNodeLimits::GetDefault);
    group(LimitMin, &NZynNodeLimits::GetMin);
    group(LimitMax, &NZynNodeLimits::GetMax);
    if (!limits->GetAuto(1)) {
        if (!limits->GetRotationType()) {
            WriteField(RType, static_cast<int32_t>(0));
        }
        if (limits->GetRotationClampType()) {
            WriteField(RClampType, static_cast<int32_t>(1));
        }
        const NZynVector4 axisValue = limits->GetRotationAxis();
        for (int axis = 0; axis < 3; ++axis) {
            if (axisValue[axis] != 0.0) {
                WriteField(RotationAxis[axis], axisValue[axis]);
            }
        }
        if (limits->GetAxisLength() != 1.0) {
            WriteField(AxisLen, limits->GetAxisLength());
        }
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn5::WriteLookAt(NZynNode* node) {
    auto rotation = [this](const char* name, const NZynVector4& value) {
        store->FieldWriteBegin(name);
        for (int i = 0; i < 3; ++i) {
            store->FieldWriteD(value[i]);
        }
        store->FieldWriteEnd();
    };
    if (NZynNode* target = node->GetTarget()) {
        WriteField(LookAtModel, NameInFile(target));
    }
    rotation(PostTargetRotation, node->GetPostTargetRotation());
    rotation(UpTargetRotation, node->GetUpTargetRotation());
    if (NZynNode* up = node->GetUpVectorTarget()) {
        WriteField(UpVectorModel, NameInFile(up));
    }
}

void NWriterZyn5::WriteChildren(NZynNode* node) {
    if (node->GetChildCount() == 0) {
        return;
    }
    store->FieldWriteBegin(Children);
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (NZynNode* child = node->GetChild(i)) {
            store->FieldWriteS(NameInFile(child));
        }
    }
    store->FieldWriteEnd();
}

void NWriterZyn5::WriteDefaultChannels(NZynNode* node) {
    // The channels carry the node's state in this layout (visibility, transforms ...): their defaults are
    // brought up to the properties first.
    node->UpdateDefaultTakeFromProperties();
    NZynTakeNode* take = node->GetDefaultTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    for (int i = 0; i < root->GetChildCount(); ++i) {
        if (NFCurveNode* channel = root->GetChild(i)) {
            channel->Store(*store, false, true, true, Channel, true, false);
        }
    }
}

} // namespace zyn
