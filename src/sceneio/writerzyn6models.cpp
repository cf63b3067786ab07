// NWriterZyn6: the "Model" objects of nodes with their attribute fields, the scene-level objects (generic
// nodes, control-set plugs, characters, poses, character poses) and the global settings, thumbnails and
// scene information.
#include <string>

#include "attributes/cameraswitcher.h"
#include "attributes/genericnode.h"
#include "attributes/pose.h"
#include "attributes/skeleton.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "scene/nodeattribute.h"
#include "scene/sceneinfo.h"
#include "scene/sceneregistry.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

using namespace ZynScene;

// Refills the scratch list shared by every object this writer handles. It is cleared first so that
// properties collected for the object before cannot end up in this one's block.
void NWriterZyn6::WriteProperties(NZynNamedObject* object) {
    propertyScratch.Clear();
    object->CollectProperties(propertyScratch);
    store->WriteProperties(propertyScratch);
}

// ---- Models ----

void NWriterZyn6::WriteModel(NZynNode* node) {
    // Has to come before WriteProperties below, which collects the node's properties: pivots and
    // limits brought over later would miss the file. This step works on the node itself, so
    // writing a model is not a read-only operation on the scene.
    node->SyncPropertiesFromPivotsAndLimits();
    BeginObject(KindModel, node, node->GetTypeName().Buffer());
    WriteField(Version, ModelVersion);
    WriteProperties(node);
    WriteField(MultiLayer, static_cast<int32_t>(node->GetMultiLayer() ? 1 : 0));
    WriteField(MultiTake, static_cast<int32_t>(node->GetMultiTake()));
    WriteNodeState(node);
    WriteModelAttribute(node);
    EndObject();
}

// Hidden is written only for an invisible node and Shading only for a mode that has a letter, so a
// missing field carries meaning here; Culling is written every time.
void NWriterZyn6::WriteNodeState(NZynNode* node) {
    if (!node->GetVisibility()) {
        WriteField(Hidden, HiddenTrue);
    }
    int shading = node->GetShadingMode();
    // The range test also guards the table index below: ShadingModeFirst itself picks letter 0 and
    // ShadingModeFirst + 2 picks letter 2. A mode outside the range leaves the field out instead
    // of reading past the table.
    if (shading >= ShadingModeFirst && shading <= ShadingModeLast) {
        store->FieldWriteBegin(Shading);
        store->FieldWriteC(ShadingLetters[shading - ShadingModeFirst]);
        store->FieldWriteEnd();
    }
    int culling = node->GetCullingMode();
    // Any mode other than the two named ones is written as CullingOff.
    WriteField(Culling, culling == NZynNode::CullingOnCCW  ? CullingOnCCW
                        : culling == NZynNode::CullingOnCW ? CullingOnCW
                                                           : CullingOff);
}

// Picks the type fields by the kind of the node's attribute. A node without an attribute still
// gets them, in the plain Null form.
void NWriterZyn6::WriteModelAttribute(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) {
        WriteNullFields(nullptr);
        return;
    }
    const bool geometry = options->GetFlag(NStreamOptionsZyn::GeometryFlag);
    switch (attribute->GetAttributeType()) {
    case AttributeTypeNull:
        WriteNullFields(attribute);
        break;
    case AttributeTypeMarker:
        // A marker takes its type name and flags from the node, whereas the Null and optical
        // reference cases take theirs from the attribute.
        WriteTypeFields(node);
        break;
    case AttributeTypeSkeleton:
        WriteSkeletonFields(static_cast<NZynSkeleton*>(attribute));
        break;
    case AttributeTypeMesh:
    case AttributeTypeNurb:
    case AttributeTypePatch:
        if (geometry) {
            WriteGeometryFields(attribute);
        } else {
            // With geometry switched off the model itself stays in the file, typed as a Null, so
            // its properties and its place among the objects are kept.
            WriteNullFields(nullptr);
        }
        break;
    case AttributeTypeCamera:
        WriteCameraFields(static_cast<NZynCamera*>(attribute));
        break;
    case AttributeTypeLight:
        WriteLightFields();
        break;
    case AttributeTypeCameraSwitcher:
        // A "Type" the reader knows, so that the node comes back with its kind rather than as a mesh.
        WriteField(Type, TypeCameraSwitcher);
        WriteField(TypeFlags, TypeCameraSwitcher);
        // The cast is checked, unlike the static casts of the other cases: an attribute that
        // reports this type but is of another class keeps its type fields and only loses the
        // camera index.
        if (const auto* switcher = dynamic_cast<const NZynCameraSwitcher*>(attribute)) {
            WriteField(SwitcherCameraId, static_cast<int32_t>(switcher->GetDefaultCameraIndex()));
        }
        break;
    case AttributeTypeOpticalReference:
        WriteNullFields(attribute);
        break;
    default:
        // A type not listed above becomes a Null when geometry is off; when it is on, no field is
        // added here.
        if (!geometry) {
            WriteNullFields(nullptr);
        }
        break;
    }
}

// Type holds one string, while TypeFlags is a single field with one value per flag, in list order.
// An empty list gives a TypeFlags field without values.
void NWriterZyn6::WriteTypeFlags(const NString& typeName, const NStringList& flags) {
    WriteField(Type, typeName.Buffer());
    store->FieldWriteBegin(TypeFlags);
    for (int i = 0; i < flags.GetCount(); ++i) {
        store->FieldWriteS(flags.GetStringAt(i));
    }
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteTypeFields(NZynNode* node) {
    WriteTypeFlags(node->GetTypeName(), node->GetTypeFlags());
}

// Works in two forms: a given attribute supplies its own type name and flags, and nullptr writes
// TypeNull for both. Callers pass nullptr when there is no attribute or when its geometry is being
// left out, so the attribute's real type does not show in the file.
void NWriterZyn6::WriteNullFields(NZynNodeAttribute* attribute) {
    if (attribute != nullptr) {
        WriteTypeFlags(attribute->GetTypeName(), attribute->GetTypeFlags());
        return;
    }
    WriteField(Type, TypeNull);
    WriteField(TypeFlags, TypeNull);
}

void NWriterZyn6::WriteSkeletonFields(NZynSkeleton* skeleton) {
    NZynNode* node = skeleton->GetNode();
    int type = skeleton->GetSkeletonType();
    // The node supplies the names in the usual case below, so a skeleton not attached to one
    // writes nothing.
    if (node == nullptr) {
        return;
    }
    // Both ends of the range are included. Within it the node's own type name and flags are used;
    // anything else falls through to the root form.
    if (type >= NZynSkeleton::SkeletonRoot && type <= SkeletonTypeLast) {
        WriteTypeFields(node);
        return;
    }
    // A type without a name of its own is written as a root, so that the node comes back as a skeleton
    // rather than as a mesh.
    NStringList flags;
    // The fallback writes three flags in this order, Null, skeleton, root, while Type repeats the
    // root name alone.
    flags.Add(TypeNull);
    flags.Add(TypeFlagSkeleton);
    flags.Add(SkeletonTypes[NZynSkeleton::SkeletonRoot]);
    WriteTypeFlags(NString(SkeletonTypes[NZynSkeleton::SkeletonRoot]), flags);
}

void NWriterZyn6::WriteCameraFields(NZynCamera* camera) {
    NZynNode* node = camera->GetNode();
    if (node == nullptr) {
        return;
    }
    WriteTypeFields(node);
    WriteField(GeometryVersion, AttributeGeometryVersion);
    // Writes the first three components of a four-component vector; the fourth is dropped.
    auto vector = [this](const char* name, const NZynVector4& value) {
        store->FieldWriteBegin(name);
        store->FieldWriteDoubles(static_cast<const double*>(value), 3);
        store->FieldWriteEnd();
    };
    NZynVector4 position;
    // The position comes from the node's default translation, not from the camera, which supplies
    // only the up vector and the point of interest.
    node->GetDefaultT(position);
    vector(CameraPosition, position);
    vector(CameraUp, camera->GetUpVector());
    vector(CameraLookAt, camera->GetInterestPosition());
    WriteField(CameraShowInfoOnMoving, static_cast<int32_t>(camera->GetShowInfoOnMoving() ? 1 : 0));
    WriteField(CameraShowAudio, static_cast<int32_t>(camera->GetShowAudio() ? 1 : 0));
    NZynColor audio = camera->GetAudioColor();
    store->FieldWriteBegin(CameraAudioColor);
    // Three values only: the colour's fourth component is not written.
    store->FieldWriteDoubles(static_cast<const double*>(audio), 3);
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteLightFields() {
    WriteField(Type, TypeLight);
    WriteField(TypeFlags, TypeLight);
    WriteField(GeometryVersion, AttributeGeometryVersion);
}

// ---- Generic nodes, control-set plugs, characters ----

void NWriterZyn6::WriteGenericNodes(NZynScene* scene) {
    for (int i = 0; i < scene->GetGenericNodeCount(); ++i) {
        NZynGenericNode* generic = scene->GetGenericNode(i);
        // Empty slots are skipped before BeginObject, so they leave no trace in the file. The
        // other object loops here do the same.
        if (generic == nullptr) {
            continue;
        }
        BeginObject(KindGenericNode, generic, generic->GetTypeName().Buffer());
        WriteField(Version, GenericNodeVersion);
        WriteProperties(generic);
        EndObject();
    }
}

void NWriterZyn6::WriteControlSetPlugs(NZynScene* scene) {
    for (int i = 0; i < scene->GetControlSetPlugCount(); ++i) {
        NZynControlSetPlug* plug = scene->GetControlSetPlug(i);
        if (plug == nullptr) {
            continue;
        }
        // Kept in a local because both BeginObject and the Type field take its buffer, which must
        // outlive the two calls.
        NString typeName = plug->GetTypeName();
        BeginObject(KindControlSetPlug, plug, typeName.Buffer());
        WriteField(Type, typeName.Buffer());
        WriteField(MultiLayer, 0);
        WriteProperties(plug);
        EndObject();
    }
}

void NWriterZyn6::WriteCharacters(NZynScene* scene) {
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        NZynCharacter* character = scene->GetCharacter(i);
        if (character == nullptr) {
            continue;
        }
        NString typeName = character->GetTypeName();
        // Characters go out under the constraint kind; the type name, given here and again in the
        // Type field, is what tells them apart.
        BeginObject(KindConstraint, character, typeName.Buffer());
        WriteField(Type, typeName.Buffer());
        WriteField(MultiLayer, 0);
        WriteProperties(character);
        WriteCharacterLinks(scene, character);
        EndObject();
    }
}

// Single links and link groups are treated differently: each single link gets a block, empty when
// the link is not in use, while a group lists only the entries in use.
void NWriterZyn6::WriteCharacterLinks(NZynScene* scene, NZynCharacter* character) {
    WriteField(CharacterCharacterize, 1);
    WriteField(CharacterLockTransform, 0);
    WriteField(CharacterLockPick, 0);
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    // The link when it is in use: its node belongs to this scene or it carries a template name.
    auto inUse = [&](int id, NZynCharacterLink& link) {
        if (!character->GetLink(id, &link)) {
            return false;
        }
        // A link to an object of another scene with no template name counts as unused. With a
        // template name it is written whatever its object is, even none.
        return (link.object != nullptr && link.object->GetSceneRegistry() == registry) ||
               !link.templateName.IsEmpty();
    };
    // Writes the template name and offsets only. The linked object itself is not named in this
    // block.
    auto contents = [&](const NZynCharacterLink& link) {
        if (!link.templateName.IsEmpty()) {
            WriteField(CharacterLinkName, link.templateName.Buffer());
        }
        const NZynVector4* offsets[3] = {&link.translationOffset, &link.rotationOffset, &link.scalingOffset};
        for (int o = 0; o < 3; ++o) {
            for (int axis = 0; axis < 3; ++axis) {
                // The table runs translation, rotation, scaling, three axes each: rotation (o = 1)
                // on the last axis (axis = 2) is entry 3 * 1 + 2 = 5, and scaling fills entries 6
                // to 8.
                WriteField(CharacterOffsetFields[3 * o + axis], (*offsets[o])[axis]);
            }
        }
    };
    for (int single = 0; single < CharacterSingleLinkCount; ++single) {
        store->FieldWriteBegin(GetCharacterSingleLinkKeyword(single));
        store->FieldWriteBlockBegin();
        // Declared inside the loop so that each pass starts from a fresh link and nothing carries
        // over from the one before.
        NZynCharacterLink link;
        if (inUse(GetCharacterSingleLinkId(single), link)) {
            contents(link);
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
    // The order of the groups in the file follows this table, not the group numbers.
    for (int group : CharacterGroupOrder) {
        store->FieldWriteBegin(GetCharacterLinkGroupKeyword(group));
        store->FieldWriteBlockBegin();
        for (int entry = 0; entry < GetCharacterLinkCount(group); ++entry) {
            NZynCharacterLink link;
            if (!inUse(GetCharacterLinkId(group, entry), link)) {
                continue;
            }
            store->FieldWriteBegin(CharacterLink);
            // The entry's name is a value of the link field and must come before its block opens.
            store->FieldWriteS(GetCharacterLinkName(group, entry));
            store->FieldWriteBlockBegin();
            contents(link);
            store->FieldWriteBlockEnd();
            store->FieldWriteEnd();
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
}

// ---- Poses ----

void NWriterZyn6::WritePoseNodes(NZynPose* pose) {
    // The loop below writes a block for each entry and skips none, so this count matches the
    // blocks that follow.
    WriteField(PoseNodeCount, static_cast<int32_t>(pose->GetCount()));
    const bool rest = !pose->IsBindPose();
    for (int i = 0; i < pose->GetCount(); ++i) {
        store->FieldWriteBegin(PoseNode);
        store->FieldWriteBlockBegin();
        // A missing node name becomes an empty string, which keeps the entry and so the count
        // above right.
        WriteField(PoseNodeName, pose->GetNodeName(i) != nullptr ? pose->GetNodeName(i) : "");
        store->FieldWriteBegin(PoseMatrix);
        // Without a matrix the field is still written, only with no values; otherwise it holds all
        // 16.
        if (const NZynMatrix44* matrix = pose->GetMatrix(i)) {
            store->FieldWriteDoubles(static_cast<const double*>(*matrix), 16);
        }
        store->FieldWriteEnd();
        // Only poses that are not bind poses carry the local flag.
        if (rest) {
            WriteField(PoseLocal, static_cast<int32_t>(pose->IsLocalMatrix(i) ? 1 : 0));
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
}

void NWriterZyn6::WritePoses(NZynScene* scene) {
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        NZynPose* pose = scene->GetPose(i);
        if (pose == nullptr) {
            continue;
        }
        NString typeName = pose->GetTypeName();
        BeginObject(KindPose, pose, typeName.Buffer());
        // Chosen by the same IsBindPose test that decides in WritePoseNodes whether entries carry
        // the local flag, so the two agree.
        WriteField(Type, pose->IsBindPose() ? TypeBindPose : TypeRestPose);
        WriteField(Version, PoseVersion);
        WriteProperties(pose);
        WritePoseNodes(pose);
        EndObject();
    }
}

void NWriterZyn6::WriteCharacterPoses(NZynScene* scene) {
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        NZynCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose == nullptr) {
            continue;
        }
        // Shares the pose kind with WritePoses; the type string sets the two apart.
        BeginObject(KindPose, pose, TypeCharacterPose);
        WriteField(Type, TypeCharacterPose);
        store->FieldWriteBegin(PoseScene);
        store->FieldWriteBlockBegin();
        // A pose without a scene still gets its scene field, with an empty block.
        if (NZynScene* poseScene = pose->GetScene()) {
            // The pose's scene in this file's layout, by a writer of its own on the same file.
            NWriterZyn6 nested(GetObjectManager(), nullptr);
            // The nested write gets options of its own, so the flags cleared below do not touch
            // those of the outer write. If they cannot be created, the block stays empty.
            NStreamOptionsZyn* poseOptions = NStreamOptionsZyn::Create();
            if (poseOptions != nullptr) {
                for (int flag : {0, 1, 2, 5, 6, 7, 9, 10, 12}) {
                    poseOptions->SetFlag(flag, false);
                }
                // Writes to the same store while the block is open, so the pose's whole scene
                // lands between FieldWriteBlockBegin and FieldWriteBlockEnd. The options may be
                // destroyed only after this returns.
                nested.Write(poseScene, poseOptions, store);
                poseOptions->Destroy();
            }
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
        EndObject();
    }
}

// ---- Global settings ----

void NWriterZyn6::WriteGlobalLightSettings(NZynScene* scene) {
    NZynSceneLightSettings* settings = scene->GetLightSettings();
    store->FieldWriteBegin(AmbientRenderSettings);
    store->FieldWriteBlockBegin();
    WriteField(Version, AmbientRenderSettingsVersion);
    NZynColor ambient = settings->GetAmbientColor();
    store->FieldWriteBegin(AmbientLightColor);
    store->FieldWriteDoubles(static_cast<const double*>(ambient), 4);
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();

    store->FieldWriteBegin(FogOptions);
    store->FieldWriteBlockBegin();
    WriteField(FogEnable, static_cast<int32_t>(settings->GetFogEnable() ? 1 : 0));
    WriteField(FogMode, static_cast<int32_t>(settings->GetFogMode()));
    WriteField(FogDensity, settings->GetFogDensity());
    WriteField(FogStart, settings->GetFogStart());
    WriteField(FogEnd, settings->GetFogEnd());
    NZynColor fog = settings->GetFogColor();
    // The fourth value is the constant FogColorAlpha, not the colour's own, unlike the ambient
    // colour above, which is written with all four of its components.
    const double fogValues[4] = {fog[0], fog[1], fog[2], FogColorAlpha};
    store->FieldWriteBegin(FogColor);
    store->FieldWriteDoubles(fogValues, 4);
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();

    const int planes = settings->GetShadowPlaneCount();
    // Without planes the whole section is absent, and with it UseShadow and ShadowIntensity, which
    // are written nowhere else in this method.
    if (planes > 0) {
        store->FieldWriteBegin(ShadowPlanes);
        store->FieldWriteBlockBegin();
        store->WriteComment(BannerShadowPlanes);
        store->WriteComment(std::string(ShortRuleLength, '-').c_str());
        WriteField(Version, ShadowPlanesVersion);
        WriteField(Count, static_cast<int32_t>(planes));
        for (int i = 0; i < planes; ++i) {
            NZynShadowPlane* plane = settings->GetShadowPlane(i);
            if (plane == nullptr) {
                continue;
            }
            // One field per plane holds seven values: origin, then normal, then the enabled flag
            // as an integer.
            const double values[6] = {plane->origin[0], plane->origin[1], plane->origin[2],
                                      plane->normal[0], plane->normal[1], plane->normal[2]};
            store->FieldWriteBegin(ShadowPlane);
            store->FieldWriteDoubles(values, 6);
            store->FieldWriteI(plane->enabled ? 1 : 0);
            store->FieldWriteEnd();
        }
        WriteField(UseShadow, static_cast<int32_t>(settings->GetUseShadow() ? 1 : 0));
        WriteField(ShadowIntensity, settings->GetShadowIntensity());
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
}

void NWriterZyn6::WriteTimeSettings(NZynScene* scene) {
    NZynGlobalTimeSettings* settings = scene->GetGlobalTimeSettings();
    store->FieldWriteBegin(TimeSettings);
    store->FieldWriteBlockBegin();
    // The frame rate is written by name; the other three settings are plain integers.
    WriteField(FrameRate, NTime::GetTimeModeName(settings->GetTimeMode()));
    WriteField(TimeFormat, static_cast<int32_t>(settings->GetTimeProtocol()));
    WriteField(SnapOnFrames, static_cast<int32_t>(settings->GetSnapOnFrames()));
    WriteField(ReferenceTimeIndex, static_cast<int32_t>(settings->GetCurrentTimeMarker()));
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteThumbnail(const NZynThumbnail* thumbnail) {
    // A missing or zero-sized thumbnail leaves no block at all, so callers can pass on whatever
    // they have.
    if (thumbnail == nullptr || thumbnail->GetSize() == 0) {
        return;
    }
    store->FieldWriteBegin(Thumbnail);
    store->FieldWriteBlockBegin();
    WriteField(Version, ThumbnailVersion);
    WriteField(ThumbnailFormat, static_cast<int32_t>(thumbnail->GetDataFormat()));
    WriteField(ThumbnailSize, static_cast<int32_t>(thumbnail->GetSize()));
    WriteField(ThumbnailEncoding, 0);
    const std::size_t bytes = thumbnail->GetSizeInBytes();
    const std::uint8_t* pixels = thumbnail->GetThumbnailImage();
    store->FieldWriteBegin(ThumbnailData);
    if (pixels != nullptr) {
        // Each byte is widened to an integer of its own, as FieldWriteInts works on integers. The
        // source is unsigned, so bytes 0, 128 and 255 become 0, 128 and 255, never negative. The
        // image must hold at least GetSizeInBytes bytes.
        intScratch.assign(pixels, pixels + bytes);
        store->FieldWriteInts(intScratch.data(), intScratch.size());
    }
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteSceneInfo(const NZynSceneInfo* info) {
    if (info == nullptr) {
        return;
    }
    store->FieldWriteBegin(SceneInfo);
    // The name is a value of the field, so it goes before the block. The thumbnail and the
    // metadata are both nested inside that block.
    store->FieldWriteS(SceneInfoName);
    store->FieldWriteBlockBegin();
    WriteField(Type, TypeUserData);
    WriteField(Version, SceneInfoVersion);
    WriteThumbnail(info->GetSceneThumbnail());
    store->FieldWriteBegin(MetaData);
    store->FieldWriteBlockBegin();
    WriteField(Version, MetaDataVersion);
    WriteField(MetaTitle, info->title.Buffer());
    WriteField(MetaSubject, info->subject.Buffer());
    WriteField(MetaAuthor, info->author.Buffer());
    WriteField(MetaKeywords, info->keywords.Buffer());
    WriteField(MetaRevision, info->revision.Buffer());
    WriteField(MetaComment, info->comment.Buffer());
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::WritePasswordId() {
    // Both conditions are needed: an enabled but empty password writes nothing and gives no
    // message.
    if (!options->GetPasswordEnabled() || options->GetPassword().IsEmpty()) {
        return;
    }
    // Only a binary store receives the password id. For any other the status owner, if there is
    // one, is told that it was left out, and the method returns without writing.
    if (!store->IsBinary()) {
        if (GetStatusOwner() != nullptr) {
            GetStatusOwner()->ReportStatus(0, TextPasswordNotWritten, nullptr, 0.0f);
        }
        return;
    }
    store->WritePasswordId(options->GetPassword().Buffer());
}

} // namespace zyn
