// NReaderZyn: the node attribute of a model block chosen by "Type", with the fields of nulls, markers,
// skeletons, lights and cameras, and the limits and pivots of the version-5 layout.
#include <cstring>
#include <string_view>

#include "attributes/cameraswitcher.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/opticalreference.h"
#include "attributes/patch.h"
#include "attributes/skeleton.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "scene/objectmanager.h"
#include "sceneio/readerkeywords.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The skeleton kind of an "Effector" model, which reads no fields.
constexpr int SkeletonEffectorKind = 3;

bool Is(const NString& text, const char* token) {
    return IsKeyword(text, token);
}

} // namespace

// Reads three numbers and takes the fourth component from the caller. When the read fails, out is
// left as it was and false comes back, so a caller can skip its setter and keep the value it
// already has. For example, 1, 2, 3 read with w 1.0 gives (1, 2, 3, 1).
bool NReaderZyn::ReadVectorField(const char* name, NZynVector4& out, double w) {
    double values[3] = {0.0, 0.0, 0.0};
    if (!store->FieldReadDoubles(name, values, nullptr, 3)) {
        return false;
    }
    out = NZynVector4(values[0], values[1], values[2], w);
    return true;
}

// The three defaults go to the store as the fallback, and the result of the read is dropped, so a
// caller cannot tell a stored colour from the default one. Callers that must keep an existing
// colour check FieldGetInstanceCount first. The fourth component is fixed at 1.0.
NZynColor NReaderZyn::ReadColorField(const char* name, double r, double g, double b) {
    double fallback[3] = {r, g, b};
    double values[3];
    store->FieldReadDoubles(name, values, fallback, 3);
    return NZynColor(values[0], values[1], values[2], 1.0);
}

// Picks one branch from the "Type" text, makes the attribute through the manager, fills it with
// the matching field reader and attaches it to the node. The last steps are shared: user
// properties for the version-5 layout, the memory note, and the clearing of legacyTextures.
void NReaderZyn::ReadNodeAttribute(NZynNode* node) {
    NZynObjectManager* manager = GetObjectManager();
    // FieldReadEnd pairs with a FieldReadBegin that succeeded, so the field is closed only when it
    // was found. It is closed before any branch reads other fields of the block.
    bool hasType = store->FieldReadBegin(T::Type);
    NString type = hasType ? store->FieldReadS() : NString();
    if (hasType) {
        store->FieldReadEnd();
    }
    // These two tell three results apart at the end: an attribute was made, a known kind could not
    // be made, or the type text matched nothing.
    NZynNodeAttribute* attribute = nullptr;
    bool known = true;
    if (!hasType && !IsLegacy() && Is(modelObjectType, T::TypeOptical)) {
        // An optical reference written before these carried a "Type": its object's type names it.
        if ((attribute = manager->CreateOpticalReference()) != nullptr) {
            node->SetNodeAttribute(attribute);
        }
    } else if (!hasType) {
        // A block without a "Type" counts as a mesh. The optical test has to stay above this
        // branch, or such a block would end up here.
        attribute = manager->CreateMesh();
        if (attribute != nullptr) {
            ReadGeometryFields(node, attribute);
            node->SetNodeAttribute(attribute);
        }
    } else if (Is(type, T::TypeNull)) {
        if (auto* null = manager->CreateNull()) {
            attribute = null;
            if (store->FieldReadBegin(T::AttributeProperties)) {
                if (store->FieldReadBlockBegin()) {
                    // The null's current size is the default, so a missing size field changes
                    // nothing. The other readers use the same pattern wherever a getter is passed
                    // as the default.
                    null->SetSize(store->FieldReadD(T::AttributeSize, null->GetSize()));
                    store->FieldReadBlockEnd();
                }
                store->FieldReadEnd();
            }
            node->SetNodeAttribute(null);
        }
    } else if (int markerType = KeywordIndex(type, T::MarkerTypes, 0, -1); markerType >= 0) {
        if (auto* marker = manager->CreateMarker()) {
            attribute = marker;
            marker->SetMarkerType(markerType);
            node->SetNodeAttribute(marker);
            ReadMarkerFields(marker);
        }
    } else if (int skeletonType = KeywordIndex(type, T::SkeletonTypes, 0, -1); skeletonType >= 0) {
        if (auto* skeleton = manager->CreateSkeleton()) {
            attribute = skeleton;
            skeleton->SetSkeletonType(skeletonType);
            // The comparison is with the table position, so SkeletonEffectorKind must stay equal
            // to the place of that entry in T::SkeletonTypes.
            if (skeletonType != SkeletonEffectorKind) {
                ReadSkeletonFields(skeleton);
            }
            node->SetNodeAttribute(skeleton);
        }
    } else if (Is(type, T::TypeNurb) || Is(type, T::TypePatch)) {
        // The two calls give different pointer types, and the casts bring both arms of the
        // conditional to the common base.
        attribute = Is(type, T::TypeNurb) ? static_cast<NZynNodeAttribute*>(manager->CreateNurb())
                                          : static_cast<NZynNodeAttribute*>(manager->CreatePatch());
        if (attribute != nullptr) {
            ReadGeometryFields(node, attribute);
            node->SetNodeAttribute(attribute);
        }
    } else if (Is(type, T::TypeLight)) {
        if (auto* light = manager->CreateLight()) {
            attribute = light;
            node->SetNodeAttribute(light);
            ReadLightFields(light);
        }
    } else if (Is(type, T::TypeCamera)) {
        if (auto* camera = manager->CreateCamera()) {
            attribute = camera;
            ReadCameraFields(camera);
            node->SetNodeAttribute(camera);
        }
    } else if (Is(type, T::TypeOptical)) {
        if ((attribute = manager->CreateOpticalReference()) != nullptr) {
            node->SetNodeAttribute(attribute);
        }
    } else if (Is(type, T::TypeCameraSwitcher)) {
        if (auto* switcher = manager->CreateCameraSwitcher()) {
            attribute = switcher;
            node->SetNodeAttribute(switcher);
            // The index is set only when the field is present, so the fallback 0 does not replace
            // the switcher's own default for a missing field.
            if (store->FieldGetInstanceCount(T::SwitcherCameraId) > 0) {
                switcher->SetDefaultCameraIndex(store->FieldReadI(T::SwitcherCameraId, 0));
            }
        }
    } else {
        // An unrecognised type leaves the node without a new attribute and is not reported as a
        // memory shortage.
        known = false;
    }
    // Both conditions count: a version-5 node whose attribute was not made gets no user properties
    // here.
    if (attribute != nullptr && IsLegacy()) {
        ReadUserProperties(node);
    }
    // A kind made above without an attribute is one the manager refused for lack of memory.
    if (attribute == nullptr && known) {
        NoteMemoryShort(std::string("the attribute of ") + node->GetName());
    }
    // No branch returns early, so this runs for each block and no entry is carried over to the
    // next node.
    legacyTextures.clear();
}

// The size comes from the properties block when there is one. Otherwise only a limb node takes it,
// from a size field directly in the model block. Needs the skeleton type to be set already, since
// the type decides which fields are read.
void NReaderZyn::ReadSkeletonFields(NZynSkeleton* skeleton) {
    int type = skeleton->GetSkeletonType();
    // The length lies beside the properties block, not inside it, so it is read before that block
    // is entered.
    if (type == NZynSkeleton::SkeletonLimb) {
        skeleton->SetLimbLength(store->FieldReadD(T::LimbLength, skeleton->GetLimbLength()));
    }
    bool hasProperties = store->FieldReadBegin(T::AttributeProperties);
    if (hasProperties) {
        if (store->FieldReadBlockBegin()) {
            skeleton->SetSize(store->FieldReadD(T::AttributeSize, skeleton->GetSize()));
            // A root skeleton keeps its own colour even if the file holds one. For the other types
            // the count check means a missing colour is not turned into black.
            if (type != NZynSkeleton::SkeletonRoot && store->FieldGetInstanceCount(T::AttributeColor) > 0) {
                skeleton->SetColor(ReadColorField(T::AttributeColor, 0.0, 0.0, 0.0));
            }
            store->FieldReadBlockEnd();
        }
        // Closes the field even when its block did not open, because the field itself was begun.
        store->FieldReadEnd();
    } else if (type == NZynSkeleton::SkeletonLimbNode && store->FieldGetInstanceCount(T::AttributeSize) > 0) {
        // The bare size is stored at a hundredth of the scale used here: 0.5 in the file becomes
        // 50. The size in the properties block is taken without this factor.
        skeleton->SetSize(store->FieldReadD(T::AttributeSize, 0.0) * 100.0);
    }
}

// The colour starts as the marker's own in rgb, is overwritten by whichever layout the block has,
// and is set once after both paths. A component missing from the file therefore keeps its earlier
// value.
void NReaderZyn::ReadMarkerFields(NZynMarker* marker) {
    NZynColor color = marker->GetColor();
    double rgb[3] = {color[0], color[1], color[2]};
    if (store->FieldReadBegin(T::AttributeProperties)) {
        if (store->FieldReadBlockBegin()) {
            marker->SetLook(store->FieldReadI(T::Look, marker->GetLook()));
            marker->SetSize(store->FieldReadD(T::AttributeSize, marker->GetSize()));
            // A separate copy, because rgb is the array being written and should not also serve as
            // the source of the defaults.
            double fallback[3] = {rgb[0], rgb[1], rgb[2]};
            store->FieldReadDoubles(T::AttributeColor, rgb, fallback, 3);
            NZynVector4 pivot;
            // The file holds x, y and z only, so the marker's present w is passed in and survives
            // the update.
            if (ReadVectorField(T::IKPivot, pivot, marker->GetIKPivot()[3])) {
                marker->SetIKPivot(pivot);
            }
            marker->SetShowLabel(store->FieldReadI(T::ShowLabel, marker->GetShowLabel() ? 1 : 0) != 0);
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    } else {
        // Older files keep the colour as the defaults of a "Color" channel; the channel reader still has to
        // find every "Channel" afterwards.
        while (store->FieldReadBegin(T::Channel)) {
            // The first value of a "Channel" is its name. Channels with other names are closed and
            // passed over until the colour one turns up.
            bool isColor = store->FieldReadS() == T::AttributeColor;
            if (isColor && store->FieldReadBlockBegin()) {
                while (store->FieldReadBegin(T::Channel)) {
                    NString axis = store->FieldReadS();
                    // The nested channels X, Y and Z stand for red, green and blue: a "Y" channel
                    // with default 0.5 sets rgb[1] to 0.5. Any other name gives -1 and its block
                    // is not entered.
                    int index = Is(axis, "X") ? 0 : Is(axis, "Y") ? 1 : Is(axis, "Z") ? 2 : -1;
                    if (index >= 0 && store->FieldReadBlockBegin()) {
                        rgb[index] = store->FieldReadD(T::ChannelDefault, rgb[index]);
                        store->FieldReadBlockEnd();
                    }
                    store->FieldReadEnd();
                }
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
            // The break comes after FieldReadEnd so that the field is closed before the loop is
            // left.
            if (isColor) {
                break;
            }
        }
        store->FieldReadResetPosition();
    }
    // Neither layout supplies a fourth component, so it is taken from the colour the marker had on
    // entry.
    marker->SetColor(NZynColor(rgb[0], rgb[1], rgb[2], color[3]));
    if (marker->GetMarkerType() == NZynMarker::MarkerIKEffector) {
        marker->SetDefaultIKReachTranslation(store->FieldReadD(T::IKReachTranslation, 0.0));
        marker->SetDefaultIKReachRotation(store->FieldReadD(T::IKReachRotation, 0.0));
        NObject* holder = marker->GetProperties();
        // Makes sure both reach channels exist as properties. One that is already there is
        // skipped, so there is no duplicate and its flags stay as they are; without a property
        // holder nothing is made.
        for (const char* name : {NZynMarker::ChannelIKReachTranslation, NZynMarker::ChannelIKReachRotation}) {
            if (holder == nullptr || holder->FindProperty(name) != nullptr) {
                continue;
            }
            NDataType* dataType = FindDataType(name);
            // A name with no registered data type still gets a property, created as a plain double
            // with a null data type.
            int valueType = dataType != nullptr ? DataTypeToValueType(dataType) : ValueTypeDouble;
            if (NProperty* made = holder->CreateProperty(name, valueType, dataType, true, false, nullptr)) {
                made->SetDescriptionFlag(PropertyAnimatable, true);
                made->SetFlag(PropertyFlagAnimated, true);
            }
        }
    }
}

void NReaderZyn::ReadLightFields(NZynLight* light) {
    // A missing version reads as 0, and 201 itself does not pass, so the defaults below are read
    // from 202 onwards. Past this test a missing intensity, cone angle or fog is set to 0, while a
    // missing colour leaves the light's own.
    if (store->FieldReadI(T::LightTypeVersion, 0) > 201) {
        if (store->FieldGetInstanceCount(T::AttributeColor) > 0) {
            light->SetDefaultColor(ReadColorField(T::AttributeColor, 0.0, 0.0, 0.0));
        }
        light->SetDefaultIntensity(store->FieldReadD(T::Intensity, 0.0));
        light->SetDefaultConeAngle(store->FieldReadD(T::ConeAngle, 0.0));
        light->SetDefaultFog(store->FieldReadD(T::Fog, 0.0));
    }
    light->SetLightType(store->FieldReadI(T::LightType, 0));
    // Casting light is on unless the file stores 0.
    light->SetCastLight(store->FieldReadI(T::CastLight, 1) != 0);
}

// ---- Version-5 limits and pivots ----

void NReaderZyn::ReadLegacyLimitsAndPivots(NZynNode* node) {
    if (store->FieldReadBegin(T::Limits)) {
        if (store->FieldReadBlockBegin()) {
            NZynNodeLimits* limits = node->GetLimits();
            // Builds one vector from three separately named fields that share a fallback, with w
            // at 0. Taking the names as a reference to an array of exactly three makes the
            // compiler reject a table of another size.
            auto group = [&](const char* const(&names)[3], double fallback) {
                return NZynVector4(store->FieldReadD(names[0], fallback),
                                   store->FieldReadD(names[1], fallback),
                                   store->FieldReadD(names[2], fallback), 0.0);
            };
            // The type number indexes the keyword tables and the node's limits alike, so both must
            // use the same order. Missing fields leave a limit automatic but not enabled.
            for (int type = 0; type < 3; ++type) {
                limits->SetAuto(type, store->FieldReadI(T::LimitAuto[type], 1) != 0);
            }
            for (int type = 0; type < 3; ++type) {
                limits->SetEnable(type, store->FieldReadI(T::LimitEnable[type], 0) != 0);
            }
            for (int type = 0; type < 3; ++type) {
                // The third group falls back to 1 and the first two to 0, here and for the minimum
                // and maximum. With no fields stored, types 0 and 1 get (0, 0, 0) and type 2 gets
                // (1, 1, 1).
                limits->SetDefault(type, group(T::LimitDefault[type], type == 2 ? 1.0 : 0.0));
            }
            for (int type = 0; type < 3; ++type) {
                limits->SetMin(type, group(T::LimitMin[type], type == 2 ? 1.0 : 0.0));
            }
            for (int type = 0; type < 3; ++type) {
                limits->SetMax(type, group(T::LimitMax[type], type == 2 ? 1.0 : 0.0));
            }
            limits->SetRotationType(store->FieldReadI(T::RType, 1) != 0);
            limits->SetRotationClampType(store->FieldReadI(T::RClampType, 0) != 0);
            limits->SetRotationAxis(group(T::RotationAxis, 0.0));
            limits->SetAxisLength(store->FieldReadD(T::AxisLen, 1.0));
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    // The flag is tested first, so when it is off the field is not begun and the return leaves
    // nothing open.
    if (!GetFlag(NStreamOptionsZyn::OlderPivotsFlag) || !store->FieldReadBegin(T::Pivots)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        store->FieldReadI(T::Version, 0);
        // Set 0 is read from the package field and set 1 from the file field, and the same number
        // selects the node's pivot set. A missing field goes straight to the next set, with
        // nothing to close.
        for (int set = 0; set < 2; ++set) {
            if (!store->FieldReadBegin(set == 0 ? T::PivotPackage : T::PivotFile)) {
                continue;
            }
            if (store->FieldReadBlockBegin()) {
                if (store->FieldGetInstanceCount(T::PivotEnabled) > 0) {
                    // The state runs opposite to the stored flag: 0 in the file gives state 1, and
                    // any other number gives state 0. Without the field the state is untouched.
                    node->SetPivotState(set, store->FieldReadI(T::PivotEnabled, 0) == 0 ? 1 : 0);
                }
                // x, y and z from the file; w keeps its value.
                auto apply = [&](const char* name, NZynVector4& target) {
                    NZynVector4 read;
                    if (ReadVectorField(name, read, target[3])) {
                        target = read;
                    }
                };
                // The getters return references and apply assigns through them, so the node is
                // changed in place with no setter call. The translation offset of the file goes to
                // the rotation offset of the node.
                apply(T::TranslationOffset, node->GetRotationOffset(set));
                apply(T::RotationPivot, node->GetRotationPivot(set));
                apply(T::PreRotation, node->GetPreRotation(set));
                apply(T::PostRotation, node->GetPostRotation(set));
                apply(T::ScalingPivot, node->GetScalingPivot(set));
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

} // namespace zyn
