// NWriterZyn5: the write order of the legacy layout, its "Model" blocks and its take blocks.
#include "sceneio/writerzyn5.h"

#include <cmath>
#include <new>
#include <string_view>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/axischannels.h"
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "foundation/feedback.h"
#include "foundation/vector3.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/curvedefault.h"
#include "scene/nodeattribute.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/scenetokens.h"

namespace zyn {

using namespace ZynScene;

NWriterZyn5::NWriterZyn5(NZynObjectManager* manager, NIOBase* statusOwner)
    : NWriterZyn6(manager, statusOwner) {
    // Set in the body, after the base constructor has run, so it replaces any version the base
    // chose.
    fileVersion = ZynFormat::Version5;
}

NWriter* NWriterZyn5::Construct(NZynObjectManager* manager, NIOBase* statusOwner) {
    // The nothrow form answers null when the object itself cannot be allocated, so the result must
    // be tested before use.
    return new (std::nothrow) NWriterZyn5(manager, statusOwner);
}

// Writes the scene into a file of its own, or, when target is given, into that store as part of
// another write. There is one way out: every failure falls through to the end, where store,
// options and progress are put back. Only then is a memory shortage thrown on or the result read
// from the last error.
bool NWriterZyn5::WriteInto(NZynScene* scene, NStreamOptions* given, NZynObjectStore* target) {
    // The result at the end is the last error compared with none, so an error left from earlier
    // work would make a good write look failed.
    GetError().ClearError();
    NFeedback* feedback = GetFeedback();
    feedback->BeginProgress();
    NStreamOptionsZyn* local = nullptr;
    NZynObjectStore* saved = nullptr;
    // Motion options write models and their animation alone.
    bool failed = !BeginWrite(scene, given, target, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12}, local, saved);
    bool memoryShort = false;
    if (!failed) {
        // The total starts at 1 for the part outside the takes and grows by one for each selected
        // take: three take records with two selected give 3.
        int total = 1;
        for (int i = 0; i < options->GetTakeInfoCount(); ++i) {
            if (options->GetTakeInfo(i)->selected != 0) {
                ++total;
            }
        }
        feedback->SetProgressTotal(total);
        // A nested write keeps the layout of the file it writes into (a version-6 file carries property
        // blocks and version-6 curve nodes); a file of its own is in the legacy layout.
        const bool legacy = store->IsLegacyLayout();
        // The test is on target, not on the store's present state: only a file of its own is
        // switched over, and the models below ask the store which layout holds.
        if (target == nullptr) {
            store->SetLegacyLayout(true);
        }
        // Stays 0 when the names are refused or textures are off; the summary gets the number
        // either way.
        int mediaCount = 0;
        // What the write set up is put back below however it ends; a shortage then goes on to the caller,
        // which names it.
        try {
            scene->ConnectLayerMaterials();
            scene->ConnectLayerTextures();
            // Fills the nodes list that the model loop, the child lists and the take blocks all
            // walk. The file names come after it and before the first block, because a block may
            // name another node that is written later.
            CollectNodes(scene);
            valueRefused = false;
            const bool refused = !AssignFileNames(scene);
            // Once a name is refused, neither media nor any block below is written; a file of its
            // own still gets its section end.
            if (!refused && options->GetFlag(NStreamOptionsZyn::TexturesFlag)) {
                mediaCount = WriteMedia(scene, options->GetFlag(NStreamOptionsZyn::EmbedMediaFlag));
            }
            if (!refused && !FileFailed()) {
                NZynAnimatedChannels channels;
                if (!CollectAnimatedChannels(scene, channels)) {
                    // The refusal is noted; the catch below answers the shortage.
                    throw std::bad_alloc();
                }
                NWriterZyn5Runs runs(*store, options, &channels, &names, GetStatusOwner(), &scratch);
                // This points at a local of the block, so it must be null again before the write
                // ends: the normal path clears it after the last group, and the catch clears it
                // when an exception has already destroyed the runs.
                currentRuns = &runs;
                NZynNode* root = scene->GetRootNode();
                StartProgress(StatusStoringModels, root != nullptr ? root->GetChildCount() : 0);
                for (size_t i = 0; i < nodes.size(); ++i) {
                    if (Stopped()) {
                        break;
                    }
                    // The root stands in the list but gets no Model block. The index is handed on
                    // rather than the node, since the children are looked up by position in the
                    // list.
                    if (nodes[i] != root) {
                        StepProgress();
                        WriteLegacyModel(i, runs);
                    }
                }
                feedback->StepProgress(0, 0);
                // A nested write leaves the password to the file it writes into.
                if (!Stopped() && target == nullptr) {
                    WritePasswordId();
                }
                if (!Stopped() && options->GetFlag(NStreamOptionsZyn::AnimationFlag)) {
                    WriteTakes(scene);
                }
                FreeAnimatedChannels(channels);
                // The scene-level groups, each only while the file takes what is written.
                if (!Stopped() && options->GetFlag(NStreamOptionsZyn::GobosFlag)) {
                    WriteGobos(scene);
                }
                if (!Stopped() && options->GetFlag(NStreamOptionsZyn::CharactersFlag)) {
                    WriteMarkerSets(scene);
                    WriteActors(scene);
                    WriteLegacyCharacters(scene);
                }
                // This group depends on no option flag. It stands between the characters and the
                // constraints, which is why the characters flag is tested a second time below.
                if (!Stopped()) {
                    WriteLegacyPersistence(scene);
                }
                if (!Stopped() && options->GetFlag(NStreamOptionsZyn::CharactersFlag)) {
                    WriteConstraints(scene);
                }
                if (!Stopped() && options->GetFlag(NStreamOptionsZyn::GlobalSettingsFlag)) {
                    WriteGlobalSettings(scene);
                }
                currentRuns = nullptr;
            }
        } catch (const std::bad_alloc&) {
            currentRuns = nullptr;
            memoryShort = true;
        }
        failed = memoryShort || FileFailed();
        // After a memory shortage nothing more is written; a nested write leaves the section end
        // and the summary to the outer one.
        if (target == nullptr && !memoryShort) {
            // The section end and the summary are written even after a failure, as the file allows.
            store->EndSection();
            if (mode != ModeAscii) {
                WriteSummary(scene, mediaCount);
            }
            failed = failed || FileFailed();
        }
        if (failed && !memoryShort && FileFailed()) {
            // The system's reason for the refused write, with its code.
            SetFileFailure();
        } else if (failed) {
            GetError().SetLastErrorID(ErrorOutOfDiskSpace);
        }
        // Put back on the failed paths too, so that a store used again afterwards keeps the layout
        // it had.
        store->SetLegacyLayout(legacy);
    }
    store = saved;
    // Whether the options were local or the caller's, the writer keeps no pointer to them after
    // the write.
    options = nullptr;
    if (local != nullptr) {
        local->Destroy();
    }
    // The list holds plain pointers into the scene, which may change or go away once the write is
    // over.
    nodes.clear();
    names.Reset(RootModelName);
    feedback->EndProgressSteps();
    feedback->EndProgress();
    // Thrown last, when the layout, the store, the options and the progress are all back in order,
    // so the caller can handle the shortage without cleaning up here.
    if (memoryShort) {
        throw std::bad_alloc();
    }
    return GetLastErrorID() == -1;
}

// Begins a field, writes its value if there is one and opens its block; the caller closes it with
// EndObject. A null value leaves the value out, while an empty string is still written as one.
void NWriterZyn5::OpenBlock(const char* name, const char* value) {
    store->FieldWriteBegin(name);
    if (value != nullptr) {
        store->FieldWriteS(value);
    }
    store->FieldWriteBlockBegin();
}

// ---- Models ----

void NWriterZyn5::WriteLegacyModel(size_t index, NWriterZyn5Runs& runs) {
    NZynNode* node = nodes[index];
    OpenBlock(KindModel, NameInFile(node));
    WriteField(Version, ModelVersion5);
    WriteField(MultiLayer, static_cast<int32_t>(node->GetMultiLayer() ? 1 : 0));
    WriteField(MultiTake, static_cast<int32_t>(node->GetMultiTake()));
    WriteNodeState(node);
    WriteLimits(node);
    WriteLookAt(node);
    // Must run before WriteUserProperties, which writes the handles this call gathers and does not
    // look at the node itself.
    WriteAnimatedProperties(node);
    WriteUserProperties();
    runs.WriteAttributeRun(node);
    // Reached only in a nested write into a file of the newer layout. The properties are first
    // brought in line with the pivots and limits, so that the property block agrees with the
    // Limits block above it.
    if (!store->IsLegacyLayout()) {
        node->SyncPropertiesFromPivotsAndLimits();
        WriteProperties(node);
    }
    WriteDefaultChannels(node);
    WriteChildren(index);
    EndObject();
}

void NWriterZyn5::WriteLimits(NZynNode* node) {
    // Read without making limits for a node that has none: it reads as the defaults, whose types are all
    // Auto, so nothing below asks them for what only the node's pivot set 0 knows.
    const NZynNodeLimits* limits = &node->ReadLimits();
    // The block is written even for a node without limits; it then holds just the three Auto
    // fields.
    OpenBlock(Limits);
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
    auto group = [this, limits](const char* const(&fieldNames)[3][3],
                                NZynVector4 (NZynNodeLimits::*get)(int) const) {
        // One loop serves default, minimum and maximum through the member pointer. For a scaling
        // of (1, 2, 1) only the second axis is written; for a translation of (0, 0, 0) nothing is.
        for (int type = 0; type < 3; ++type) {
            if (limits->GetAuto(type)) {
                continue;
            }
            const NZynVector4 value = (limits->*get)(type);
            const double unset = type == 2 ? 1.0 : 0.0;
            for (int axis = 0; axis < 3; ++axis) {
                // Compared exactly, without a tolerance: a scaling of 1.0001 is written, since
                // leaving it out would read back as 1.0.
                if (value[axis] != unset) {
                    WriteField(fieldNames[type][axis], value[axis]);
                }
            }
        }
    };
    group(LimitDefault, &NZynNodeLimits::GetDefault);
    group(LimitMin, &NZynNodeLimits::GetMin);
    group(LimitMax, &NZynNodeLimits::GetMax);
    // Only rotation has these extra fields. RType is written just when it is zero and RClampType
    // just when it is set, so a missing field stands for the opposite value; an axis component of
    // 0 and a length of 1 are left out likewise.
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
    EndObject();
}

bool NWriterZyn5::RotationDiffersFromZero(const NZynVector4& rotation, double tolerance) {
    const double zero[3] = {0.0, 0.0, 0.0};
    // Only the first three components are compared; the vector's fourth has no influence.
    const double values[3] = {rotation[0], rotation[1], rotation[2]};
    return RotationsDiffer(values, zero, tolerance);
}

void NWriterZyn5::WriteLookAt(NZynNode* node) {
    auto rotation = [this](const char* name, const NZynVector4& value) {
        // Within the tolerance of zero the whole field is left out; otherwise all three values are
        // written, even if just one differs, because they are told apart by position.
        if (!RotationDiffersFromZero(value, RotationTolerance)) {
            return;
        }
        store->FieldWriteBegin(name);
        for (int i = 0; i < 3; ++i) {
            store->FieldWriteD(value[i]);
        }
        store->FieldWriteEnd();
    };
    // The two rotations belong to the target and are skipped without one. The up vector model is
    // independent of it and may be written alone.
    if (NZynNode* target = node->GetTarget()) {
        WriteField(LookAtModel, NameInFile(target));
        rotation(PostTargetRotation, node->GetPostTargetRotation());
        rotation(UpTargetRotation, node->GetUpTargetRotation());
    }
    if (NZynNode* up = node->GetUpVectorTarget()) {
        WriteField(UpVectorModel, NameInFile(up));
    }
}

// Removes at most one suffix, the first in the table that fits, so the table's order matters where
// one suffix ends in another. A name of 12 characters with a suffix of 3 keeps its first 9; a null
// name gives an empty string.
std::string NWriterZyn5::FormatUserPropertyName(const char* name) {
    std::string_view text(name != nullptr ? name : "");
    for (const char* suffix : UserPropertySuffixes) {
        if (text.ends_with(suffix)) {
            text.remove_suffix(std::string_view(suffix).size());
            break;
        }
    }
    return std::string(text);
}

void NWriterZyn5::WriteAnimatedProperties(NZynNode* node) {
    // Kept between nodes, so that a node's lists cost no allocation.
    std::vector<const LegacyAnimatedChannel*>& listed = listedChannels;
    listed.clear();
    // The transform channels are listed whether they are animated or not; the channels added below
    // must be animated.
    for (const LegacyAnimatedChannel& channel : ModelTransformChannels) {
        listed.push_back(&channel);
    }
    auto animated = [node](const LegacyAnimatedChannel& channel) {
        // A vector channel counts as animated when at least one of its axes is, so a curve on Y
        // alone lists the whole channel.
        if (!channel.vector) {
            return node->IsChannelAnimated(nullptr, channel.channel, nullptr);
        }
        for (const char* axis : AxisChannelNames) {
            if (node->IsChannelAnimated(nullptr, channel.channel, axis)) {
                return true;
            }
        }
        return false;
    };
    if (animated(ModelVisibilityChannel)) {
        listed.push_back(&ModelVisibilityChannel);
    }
    // The channels of the attribute's kind: light, camera, optical marker or effector, the first that fits.
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    // Without an attribute the type is -1, which matches none of the tables below.
    const int type = attribute != nullptr ? attribute->GetAttributeType() : -1;
    auto add = [&](const auto& table) {
        for (const LegacyAnimatedChannel& channel : table) {
            if (animated(channel)) {
                listed.push_back(&channel);
            }
        }
    };
    if (type == AttributeTypeLight) {
        add(LightAnimatedChannels);
    } else if (type == AttributeTypeCamera) {
        add(CameraAnimatedChannels);
    } else if (type == AttributeTypeMarker) {
        const auto* marker = dynamic_cast<NZynMarker*>(attribute);
        // An attribute that calls itself a marker but is not of the marker class gives -1 and adds
        // no channels, as do the other marker kinds.
        const int markerType = marker != nullptr ? marker->GetMarkerType() : -1;
        if (markerType == NZynMarker::MarkerOptical) {
            add(OpticalMarkerAnimatedChannels);
        } else if (markerType == NZynMarker::MarkerIKEffector) {
            add(EffectorAnimatedChannels);
        }
    }
    // One pass over the handles finds the user properties for both lists here and for WriteUserProperties.
    userHandles.clear();
    for (int i = 0; i < node->GetPropertyHandleCount(); ++i) {
        NZynProperty* handle = node->GetPropertyHandle(i);
        if (handle != nullptr && handle->GetFlag(HandleFlagUser)) {
            userHandles.push_back(handle);
        }
    }
    // The same channels are written twice in the same order, first under their legacy names and
    // then under their present ones. The user properties follow with the same names in both lists,
    // animated or not.
    for (bool legacyNames : {true, false}) {
        store->FieldWriteBegin(legacyNames ? AnimatedProperty : Animated);
        for (const LegacyAnimatedChannel* channel : listed) {
            store->FieldWriteS(legacyNames ? channel->legacyName : channel->name);
        }
        for (NZynProperty* handle : userHandles) {
            // The string is a temporary that lives until the end of this statement, so its pointer
            // must not be kept.
            store->FieldWriteS(FormatUserPropertyName(handle->GetName()).c_str());
        }
        store->FieldWriteEnd();
    }
}

// Writes one block for each handle the last WriteAnimatedProperties gathered, in the same order
// and with the same shortened names, so the blocks match the lists above them.
void NWriterZyn5::WriteUserProperties() {
    for (NZynProperty* handle : userHandles) {
        OpenBlock(UserProperty);
        WriteField(UserPropertyName, FormatUserPropertyName(handle->GetName()).c_str());
        const char* typeName = GetPropertyTypeName(handle->GetPropertyType());
        WriteField(Type, typeName != nullptr ? typeName : "");
        const char* label = handle->GetLabel();
        // An empty or missing label falls back to the handle's full name, with the suffix that the
        // name field drops.
        WriteField(UserPropertyLabel, label != nullptr && *label != '\0' ? label : handle->GetName());
        // An infinite bound means no limit and is left out, here and for the maximum.
        if (handle->GetMin() > -HUGE_VAL) {
            WriteField(UserPropertyMin, handle->GetMin());
        }
        if (handle->GetMax() < HUGE_VAL) {
            WriteField(UserPropertyMax, handle->GetMax());
        }
        EndObject();
    }
}

void NWriterZyn5::WriteChildren(size_t index) {
    std::span<NZynNode* const> children = ChildrenOf(index);
    // A node without children gets no Children field at all, rather than an empty one.
    if (children.empty()) {
        return;
    }
    store->FieldWriteBegin(Children);
    for (NZynNode* child : children) {
        store->FieldWriteS(NameInFile(child));
    }
    store->FieldWriteEnd();
}

void NWriterZyn5::WriteDefaultChannels(NZynNode* node) {
    // Bringing the defaults up is also the check of their range: it names the property that does not fit,
    // and the status text names the node, the property and the value.
    if (NProperty* unfit = node->UpdateDefaultTakeFromProperties()) {
        // A single number uses the first place and leaves the others at 0; vectors and colours are
        // fetched whole below, so that each component can be checked and the one at fault
        // reported.
        double values[4] = {unfit->GetAsDouble(), 0.0, 0.0, 0.0};
        switch (unfit->GetValueType()) {
        case ValueTypeVector3D:
        case ValueTypeColorRGB:
        case ValueTypeVector4D:
        case ValueTypeColorRGBA:
            unfit->GetValue(values, nullptr, NTime(0));
            break;
        default:
            break;
        }
        for (double value : values) {
            if (!FitsCurveValue(value) &&
                !CheckWritableFloat(value, node->GetNameWithoutPrefix(), unfit->GetName())) {
                // The first refused component ends the channels of this node, but not its block:
                // the caller still writes the children and closes it.
                valueRefused = true;
                return;
            }
        }
    }
    NZynTakeNode* take = node->GetDefaultTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // The count is taken again after each child: storing a channel may complete the tree.
    for (int i = 0; i < root->GetChildCount(); ++i) {
        if (NFCurveNode* channel = root->GetChild(i)) {
            channel->Store(*store, true, true, true, Channel, true, store->IsLegacyLayout());
        }
    }
}

// ---- Takes ----

void NWriterZyn5::WriteTakeObjects(NZynScene* scene, const char* takeName) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynNode* root = scene->GetRootNode();
    // Each banner is three comment lines: the text, a rule of dashes and an empty one.
    auto banner = [this](const char* text) {
        store->WriteComment(text);
        store->WriteComment(std::string(ShortRuleLength, '-').c_str());
        store->WriteComment("");
    };
    banner(BannerModelsAnimation);
    if (NZynNode* switcher = scene->GetCameraSwitcher()) {
        WriteTakeBlock(switcher, takeName, KindModel);
    }
    for (NZynNode* node : nodes) {
        // Stepped before the root is sorted out, so the progress advances once for every entry of
        // the list; the textures and materials below count their empty places in the same way.
        StepProgress();
        if (node != root) {
            WriteTakeBlock(node, takeName, KindModel);
        }
    }
    banner(BannerTexturesAnimation);
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        StepProgress();
        if (NZynTexture* texture = registry->GetTexture(i)) {
            WriteTakeBlock(texture, takeName, KindTexture);
        }
    }
    banner(BannerMaterialsAnimation);
    for (int i = 0; i < registry->GetMaterialCount(); ++i) {
        StepProgress();
        if (NZynMaterial* material = registry->GetMaterial(i)) {
            // Materials have a method of their own because their shininess is rescaled on the way
            // out.
            WriteMaterialTakeBlock(material, takeName);
        }
    }
}

void NWriterZyn5::WriteMaterialTakeBlock(NZynMaterial* material, const char* takeName) {
    int index = -1;
    // The search ends at the first take of that name; a material without one gets no block.
    for (int i = 0; i < material->GetTakeNodeCount() && index < 0; ++i) {
        const char* name = material->GetTakeNodeName(i);
        if (name != nullptr && std::string_view(name) == takeName) {
            index = i;
        }
    }
    if (index < 0) {
        return;
    }
    // The material stays on this take after the return, so code that follows cannot count on the
    // take that was current before.
    material->SetCurrentTakeNode(index);
    OpenBlock(KindMaterial, NameInFile(material));
    WriteField(Version, TakeBlockVersion);
    NZynTakeNode* take = material->GetCurrentTakeNode();
    // When the current take is the default one, no channels are taken from it, since
    // WriteDefaultChannels handles defaults apart from takes; the block then holds only its
    // version.
    NFCurveNode* root =
        take != nullptr && take != material->GetDefaultTakeNode() ? take->GetRootCurveNode() : nullptr;
    const int count = root != nullptr ? root->GetChildCount() : 0;
    for (int i = 0; i < count; ++i) {
        NFCurveNode* channel = root->GetChild(i);
        if (channel == nullptr) {
            continue;
        }
        NFCurve* curve = channel->FCurveGet();
        // Every other channel, and a shininess channel that has no curve, is stored as it stands.
        if (curve == nullptr || std::string_view(channel->GetName()) != MaterialShininess) {
            channel->Store(*store, false, true, true, Channel, true, store->IsLegacyLayout());
            continue;
        }
        // The material's curve holds the shininess on its own scale; this layout keeps it on a scale of
        // 100. A copy is scaled, so that the scene's keys stay as they are.
        NFCurveNode* copy = channel->Clone(false);
        NFCurve* scaled = copy != nullptr ? copy->FCurveGet() : nullptr;
        if (scaled == nullptr) {
            NFCurveNode::Destroy(copy);
            channel->Store(*store, false, true, true, Channel, true, store->IsLegacyLayout());
            continue;
        }
        // A key at half of ShininessScale comes out as half of ShininessPercent, that is 50 on the
        // scale of 100.
        const auto factor = static_cast<float>(ShininessPercent / NZynMaterial::ShininessScale);
        // The slopes are scaled along with the values, or the curve would change its shape between
        // the keys. The curve's own value is scaled separately, so that it stays on the same scale
        // as the keys.
        scaled->ScaleKeyValuesAndSlopes(false, factor);
        scaled->SetValue(scaled->GetValue() * factor);
        copy->Store(*store, false, true, true, Channel, true, store->IsLegacyLayout());
        // The clone belongs to this loop and is not needed once it is stored.
        NFCurveNode::Destroy(copy);
    }
    EndObject();
}

} // namespace zyn
