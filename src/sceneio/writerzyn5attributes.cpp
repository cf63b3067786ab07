// NWriterZyn5Runs: the choice of a node's attribute run, and the runs of nulls, markers, optical references,
// cameras, camera switchers, lights and skeletons.
#include <new>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/axischannels.h"
#include "attributes/cameraproperties.h"
#include "foundation/memoryrefusal.h"
#include "scene/takenode.h"
#include "sceneio/cameralens.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn5runs.h"

namespace zyn {

using namespace ZynScene;

namespace {

// The default of a channel (and component) in the node's current take; the fallback without that curve.
double CurrentTakeDefault(NZynNode* node, const char* channel, const char* component, double fallback) {
    // The current take is asked for only when the node holds at least one take node. From here a
    // null at any step (node, take, root curve node, channel, curve) is carried down to the last
    // line and ends in the fallback, so callers may pass a null node.
    NZynTakeNode* take =
        node != nullptr && node->GetTakeNodeCount() > 0 ? node->GetCurrentTakeNode() : nullptr;
    NFCurveNode* curveNode = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (curveNode != nullptr) {
        curveNode = curveNode->Find(channel);
    }
    // With a null component the channel's own curve node supplies the curve, as for a light's
    // intensity. A colour goes one level deeper, to the curve node named after the axis.
    if (curveNode != nullptr && component != nullptr) {
        curveNode = curveNode->Find(component);
    }
    NFCurve* curve = curveNode != nullptr ? curveNode->FCurveGet() : nullptr;
    return curve != nullptr ? curve->GetValue() : fallback;
}

// The range test comes before the table lookup because the table starts at CameraFormatNamedFirst:
// that format reads entry 0, the next one entry 1. The unnamed format lies within the range but is
// sent to the custom text, as is every value outside it.
const char* FormatNameOf(int format) {
    return format >= CameraFormatNamedFirst && format <= CameraFormatNamedLast &&
                   format != CameraFormatUnnamed
               ? CameraFormatNames[format - CameraFormatNamedFirst]
               : CameraFormatCustom;
}

// Film formats have no exception inside their range. A value outside it gets the same custom text
// as a camera format does, so the text lookup is never asked about a format it has no name for.
const char* FilmNameOf(int format) {
    return format >= FilmFormatNamedFirst && format <= FilmFormatNamedLast
               ? NZynCameraProperties::FilmFormatText(format)
               : CameraFormatCustom;
}

} // namespace

// The scratch is the caller's when one is passed, else this object's own. Null options make the
// choice of a run act as if geometry were switched off, and null names make NameOf use the
// objects' own names.
NWriterZyn5Runs::NWriterZyn5Runs(NZynObjectStore& store, const NStreamOptionsZyn* options,
                                 const NZynAnimatedChannels* channels, const NZynFileNames* names,
                                 NIOBase* statusOwner, NZynFieldScratch* sharedScratch)
    : store(store), options(options), channels(channels), names(names), statusOwner(statusOwner),
      scratch(sharedScratch != nullptr ? *sharedScratch : ownScratch) {}

// The object must not be null: without a name table it is dereferenced directly. WriteCamera
// therefore tests its node before it calls this.
const char* NWriterZyn5Runs::NameOf(const NZynNamedObject* object) const {
    return names != nullptr ? names->Of(object) : object->GetName();
}

// Writes one field holding several strings in the order given, which the root skeleton needs. Runs
// with a single flag write it as a plain value field instead.
void NWriterZyn5Runs::WriteTypeFlags(std::initializer_list<const char*> flags) {
    store.FieldWriteBegin(TypeFlags);
    for (const char* flag : flags) {
        store.FieldWriteS(flag);
    }
    store.FieldWriteEnd();
}

// The pointer must lead to at least three doubles. A four-component vector may be passed, and its
// fourth component is not written.
void NWriterZyn5Runs::WriteVector(const char* name, const double* values) {
    WriteDoublesField(store, name, values, 3);
}

// Only the first three components reach the file; anything the colour holds beyond them is
// dropped.
void NWriterZyn5Runs::WriteColor(const char* name, const NZynColor& color) {
    WriteDoublesField(store, name, static_cast<const double*>(color), 3);
}

// The public runs: a run that memory cuts short ends the write (see NoteMemoryShort).
void NWriterZyn5Runs::NoteMemoryShort() {
    NoteMemoryRefusal();
    // An error met before stays the one told.
    if (store.GetError().GetLastErrorID() == -1) {
        // The store's error carries the failure onward, since WriteAttributeRun returns nothing
        // and lets no bad_alloc out.
        store.GetError().SetLastError(NZynFile::ErrorNoSpace, "Not enough memory to write the file");
    }
}

// Only a memory failure is caught here; any other exception passes through. The fields and blocks
// open at the throw are not closed, so after such a failure the store's content must not be taken
// as complete.
void NWriterZyn5Runs::WriteAttributeRun(NZynNode* node) {
    try {
        WriteAttributeRunUnguarded(node);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

// The attribute's reported type alone picks the run and the static_cast that goes with it, so the
// two must agree. A node without an attribute gets the null form and still has a type in the file.
void NWriterZyn5Runs::WriteAttributeRunUnguarded(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) {
        WriteNullForm(nullptr);
        return;
    }
    // Missing options count as geometry off, not on.
    const bool geometry = options != nullptr && options->GetFlag(NStreamOptionsZyn::GeometryFlag);
    switch (attribute->GetAttributeType()) {
    case AttributeTypeNull:
        WriteNullForm(static_cast<NZynNull*>(attribute));
        break;
    case AttributeTypeMarker:
        WriteMarker(static_cast<NZynMarker*>(attribute));
        break;
    case AttributeTypeSkeleton:
        WriteSkeleton(static_cast<NZynSkeleton*>(attribute));
        break;
    case AttributeTypeMesh:
    case AttributeTypeNurb:
    case AttributeTypePatch:
        // With geometry off, a mesh, nurb or patch node is written as a null of the fallback size.
        // The node keeps its place in the scene and only its shape is left out.
        if (!geometry) {
            WriteNullForm(nullptr);
        } else if (attribute->GetAttributeType() == AttributeTypeMesh) {
            WriteMesh(static_cast<NZynMesh*>(attribute));
        } else if (attribute->GetAttributeType() == AttributeTypeNurb) {
            WriteNurb(static_cast<NZynNurb*>(attribute));
        } else {
            WritePatch(static_cast<NZynPatch*>(attribute));
        }
        break;
    case AttributeTypeCamera:
        // The false keeps the "Type" field, which a producer camera's run leaves out.
        WriteCamera(static_cast<NZynCamera*>(attribute), false);
        break;
    case AttributeTypeCameraSwitcher:
        WriteCameraSwitcher(static_cast<NZynCameraSwitcher*>(attribute));
        break;
    case AttributeTypeLight:
        WriteLight(static_cast<NZynLight*>(attribute));
        break;
    case AttributeTypeOpticalReference:
        WriteOptical();
        break;
    default:
        // Shapes and unknown kinds: nothing with geometry, else the null form.
        if (!geometry) {
            WriteNullForm(nullptr);
        }
        break;
    }
}

// The argument is null for a node without an attribute and for a kind written as a null in place
// of its own run. Only the size depends on it: the null's own when there is one, else
// NullFormSize.
void NWriterZyn5Runs::WriteNullForm(NZynNull* null) {
    WriteValueField(store, Type, TypeNull);
    WriteValueField(store, TypeFlags, TypeNull);
    store.FieldWriteBegin(AttributeProperties);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, AttributePropertiesVersion);
    WriteValueField(store, AttributeSize, null != nullptr ? null->GetSize() : NullFormSize);
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

void NWriterZyn5Runs::WriteMarker(NZynMarker* marker) {
    const int type = marker->GetMarkerType();
    // A marker type outside the table writes no "Type" field, but the rest of the run follows and
    // its type flags still mark the node as a marker.
    if (type >= 0 && type < static_cast<int>(std::size(MarkerTypes))) {
        WriteValueField(store, Type, MarkerTypes[type]);
    }
    WriteValueField(store, TypeFlags, TypeFlagMarker);
    // The colour is read once and written twice, in the property block and as channel defaults at
    // the end, so both places hold the same values.
    const NZynColor color = marker->GetColor();
    store.FieldWriteBegin(AttributeProperties);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, AttributePropertiesVersion);
    WriteValueField(store, Look, static_cast<int32_t>(marker->GetLook()));
    WriteValueField(store, AttributeSize, marker->GetSize());
    WriteColor(AttributeColor, color);
    WriteFlag(ShowLabel, marker->GetShowLabel());
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
    // The two reach values belong to IK effectors only. Each is tested separately, so one may be
    // written as a fixed value while the other, being animated, is left out.
    if (type == NZynMarker::MarkerIKEffector) {
        NZynNode* node = marker->GetNode();
        // A marker without a node counts as not animated, so both of its default reach values are
        // written.
        auto animated = [node](const char* channel) {
            return node != nullptr && node->IsChannelAnimated(nullptr, channel, nullptr);
        };
        if (!animated(NZynMarker::ChannelIKReachTranslation)) {
            WriteValueField(store, IKReachTranslation, marker->GetDefaultIKReachTranslation());
        }
        if (!animated(NZynMarker::ChannelIKReachRotation)) {
            WriteValueField(store, IKReachRotation, marker->GetDefaultIKReachRotation());
        }
    }
    // A channel block named for the colour encloses one channel block per axis, each holding just
    // a default. A colour of (1, 0.5, 0) gives three inner blocks with the defaults 1, 0.5 and 0.
    // Every begin is matched by an end in reverse order.
    store.FieldWriteBegin(Channel);
    store.FieldWriteS(AttributeColor);
    store.FieldWriteBlockBegin();
    for (int axis = 0; axis < 3; ++axis) {
        store.FieldWriteBegin(Channel);
        store.FieldWriteS(AxisChannelNames[axis]);
        store.FieldWriteBlockBegin();
        WriteValueField(store, ChannelDefault, color[axis]);
        store.FieldWriteBlockEnd();
        store.FieldWriteEnd();
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

// An optical reference shares the marker's type flag, so "Type" is the only field that tells the
// two apart. It has no property block.
void NWriterZyn5Runs::WriteOptical() {
    WriteValueField(store, Type, TypeOptical);
    WriteValueField(store, TypeFlags, TypeFlagMarker);
}

void NWriterZyn5Runs::WriteCamera(NZynCamera* camera, bool producer) {
    NZynNode* node = camera->GetNode();
    if (!producer) {
        WriteValueField(store, Type, TypeCamera);
    }
    WriteValueField(store, TypeFlags, TypeCamera);
    WriteValueField(store, Version, CameraVersion5);
    WriteValueField(store, AttributeName, node != nullptr ? NameOf(node) : "");
    // The position comes from the node's default translation, not from the camera attribute. A
    // camera without a node is written at the origin with an empty name.
    NZynVector4 position(0.0, 0.0, 0.0, 1.0);
    if (node != nullptr) {
        node->GetDefaultT(position);
    }
    WriteVector(CameraPosition, position);
    WriteVector(CameraUp, camera->GetUpVector());
    WriteVector(CameraLookAt, camera->GetInterestPosition());
    WriteValueField(store, CameraRoll, camera->GetRoll());
    WriteValueField(store, CameraTurnTable, camera->GetTurnTable());
    WriteValueField(store, CameraType, static_cast<int32_t>(camera->GetProjectionType()));
    WriteValueField(store, CameraFormatName, FormatNameOf(camera->GetCameraFormat()));
    WriteValueField(store, CameraAspectType, static_cast<int32_t>(camera->GetResolutionMode()));
    WriteValueField(store, CameraAspectW, camera->GetResolutionWidth());
    WriteValueField(store, CameraAspectH, camera->GetResolutionHeight());
    WriteValueField(store, CameraPixelRatio, camera->GetPixelRatio());
    WriteValueField(store, CameraNearPlane, camera->GetNearPlane());
    WriteValueField(store, CameraFarPlane, camera->GetFarPlane());
    WriteFlag(CameraLock, camera->GetLockMode());
    WriteValueField(store, CameraApertureFormat, FilmNameOf(camera->GetApertureFormat()));
    WriteValueField(store, CameraApertureMode, static_cast<int32_t>(camera->GetApertureMode()));
    const double film[2] = {camera->GetApertureWidth(), camera->GetApertureHeight()};
    WriteDoublesField(store, CameraAperture, film, 2);
    WriteValueField(store, CameraSqueezeRatio, camera->GetSqueezeRatio());
    WriteValueField(store, CameraFocalLength, camera->GetFocalLength());
    // This angle is computed by the camera at the time of writing, whereas the two fields of view
    // below are its stored defaults.
    WriteValueField(store, CameraApertureAngle, camera->ComputeFieldOfView());
    WriteValueField(store, CameraFieldOfViewX, camera->GetDefaultFieldOfViewX());
    WriteValueField(store, CameraFieldOfViewY, camera->GetDefaultFieldOfViewY());
    WriteValueField(store, CameraOpticalCenterX, camera->GetDefaultOpticalCenterX());
    WriteValueField(store, CameraOpticalCenterY, camera->GetDefaultOpticalCenterY());
    // WriteMedia sets this name on the cameras, so the media list has to be written before the
    // model blocks. A camera without a media name gets no field at all, not an empty one.
    if (const char* media = camera->GetBackgroundMediaName()) {
        WriteValueField(store, CameraMedia, media);
    }
    WriteValueField(store, CameraViewFrustumPlane,
                    static_cast<int32_t>(camera->GetViewFrustumBackPlaneMode()));
    WriteValueField(store, CameraBackgroundMode, static_cast<int32_t>(camera->GetBackgroundMode()));
    WriteFlag(CameraForegroundTransparent, camera->GetForegroundTransparent());
    WriteValueField(store, CameraBackgroundThreshold, camera->GetBackgroundAlphaTreshold());
    WriteValueField(store, CameraDisplayMode, static_cast<int32_t>(camera->GetBackgroundDisplayMode()));
    WriteValueField(store, CameraViewFrustumPlaneDistance, camera->GetBackPlaneDistance());
    WriteValueField(store, CameraViewFrustumPlaneDistanceMode,
                    static_cast<int32_t>(camera->GetBackPlaneDistanceMode()));
    WriteFlag(CameraViewLookAt, camera->GetViewCameraToLookAt());
    WriteFlag(CameraViewFrustum, camera->GetViewFrustumNearFarPlane());
    WriteFlag(CameraShowGrid, camera->GetShowGrid());
    WriteFlag(CameraShowAzimut, camera->GetShowAzimut());
    WriteFlag(CameraShowName, camera->GetShowName());
    WriteFlag(CameraShowInfoOnMoving, camera->GetShowInfoOnMoving());
    WriteFlag(CameraShowTimeCode, camera->GetShowTimeCode());
    WriteFlag(CameraDisplaySafeArea, camera->GetDisplaySafeArea());
    WriteValueField(store, CameraSafeAreaStyle, static_cast<int32_t>(camera->GetSafeAreaStyle()));
    WriteFlag(CameraDisplaySafeAreaOnRender, camera->GetDisplaySafeAreaOnRender());
    WriteFlag(CameraShowAudio, camera->GetShowAudio());
    WriteColor(CameraBackgroundColor, camera->GetBackgroundColor());
    WriteColor(CameraAudioColor, camera->GetAudioColor());
    WriteFlag(CameraUseFrameColor, camera->GetUseFrameColor());
    WriteColor(CameraFrameColor, camera->GetFrameColor());
    // The lens block, value by value from the table the reader walks.
    store.FieldWriteBegin(CameraAndLensField);
    store.FieldWriteBlockBegin();
    bool open = false;
    for (const NZynCameraLensValue& value : CameraLensValues) {
        // Position 0 starts a new field and closes the one before it. Table entries at positions
        // 0, 1, 0 thus give a field of two values followed by a field of one. The values of a
        // field must stand together in the table, and its first entry must be at position 0, or a
        // value would be written with no field open.
        if (value.position == 0) {
            if (open) {
                store.FieldWriteEnd();
            }
            store.FieldWriteBegin(value.field);
            open = true;
        }
        const double held = value.get(*camera);
        if (value.kind == NZynCameraLensValue::KindDouble) {
            store.FieldWriteD(held);
        } else {
            // The getter hands over every kind as a double. A kind other than double is cut to a
            // whole number, so its value must fit in 32 bits.
            store.FieldWriteI(static_cast<int32_t>(held));
        }
    }
    // No further position 0 follows the last field, so it is closed here. An empty table opens
    // nothing and leaves nothing to close.
    if (open) {
        store.FieldWriteEnd();
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

void NWriterZyn5Runs::WriteCameraSwitcher(NZynCameraSwitcher* switcher) {
    // A "Type" the reader knows, so that the node comes back with its kind rather than as a mesh.
    WriteValueField(store, Type, TypeCameraSwitcher);
    WriteValueField(store, TypeFlags, TypeCameraSwitcher);
    WriteValueField(store, SwitcherAnimationMode, SwitcherGlobal);
    WriteValueField(store, Version, SwitcherVersion);
    // The attribute name and the camera name are fixed texts here, unlike the camera run, which
    // takes the name from the node. Only the camera index comes from the switcher.
    WriteValueField(store, AttributeName, CameraSwitcherName);
    WriteValueField(store, SwitcherCameraId, static_cast<int32_t>(switcher->GetDefaultCameraIndex()));
    WriteValueField(store, SwitcherCameraName, SwitcherCameraNameValue);
}

void NWriterZyn5Runs::WriteLight(NZynLight* light) {
    NZynNode* node = light->GetNode();
    WriteValueField(store, Type, TypeLight);
    WriteValueField(store, TypeFlags, TypeLight);
    WriteValueField(store, GeometryVersion, GeometryVersion5);
    WriteValueField(store, LightTypeVersion, LightTypeVersionValue);
    WriteValueField(store, LightType, static_cast<int32_t>(light->GetLightType()));
    WriteFlag(CastLight, light->GetCastLight());
    const NZynColor color = light->GetDefaultColor();
    double rgb[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Each component falls back separately. If the light's default is (1, 1, 1) and the
        // current take has a curve for the second component alone, with the value 0.2, the field
        // holds 1, 0.2, 1.
        rgb[axis] = CurrentTakeDefault(node, NZynLight::ChannelColor, AxisChannelNames[axis], color[axis]);
    }
    WriteVector(AttributeColor, rgb);
    // Intensity, cone angle and fog have no components, so their curve sits on the channel itself.
    // The current take's value wins over the light's default, which is used when the node, the
    // take or the curve is missing.
    WriteValueField(
        store, Intensity,
        CurrentTakeDefault(node, NZynLight::ChannelIntensity, nullptr, light->GetDefaultIntensity()));
    WriteValueField(
        store, ConeAngle,
        CurrentTakeDefault(node, NZynLight::ChannelConeAngle, nullptr, light->GetDefaultConeAngle()));
    WriteValueField(store, Fog,
                    CurrentTakeDefault(node, NZynLight::ChannelFog, nullptr, light->GetDefaultFog()));
}

void NWriterZyn5Runs::WriteSkeleton(NZynSkeleton* skeleton) {
    const int type = skeleton->GetSkeletonType();
    // Every type but a limb and a limb node is written as a root: a type without a name of its own too, so
    // that the node comes back as a skeleton rather than as a mesh.
    const bool root = type != NZynSkeleton::SkeletonLimb && type != NZynSkeleton::SkeletonLimbNode;
    // The type indexes the table only when it is a limb or a limb node; every other value is
    // replaced by the root's index first, so an unknown type cannot read past the table.
    WriteValueField(store, Type, SkeletonTypes[root ? NZynSkeleton::SkeletonRoot : type]);
    if (root) {
        WriteTypeFlags({TypeNull, TypeFlagSkeleton, SkeletonTypes[NZynSkeleton::SkeletonRoot]});
    } else {
        WriteValueField(store, TypeFlags, TypeFlagSkeleton);
    }
    // Only a limb stores a length. A limb node shares its type flag but gets no length field.
    if (type == NZynSkeleton::SkeletonLimb) {
        WriteValueField(store, LimbLength, skeleton->GetLimbLength());
    }
    store.FieldWriteBegin(AttributeProperties);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, AttributePropertiesVersion);
    WriteValueField(store, AttributeSize, skeleton->GetSize());
    // A root stores its size alone, so its colour is not kept in the file.
    if (!root) {
        WriteColor(AttributeColor, skeleton->GetColor());
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

} // namespace zyn
