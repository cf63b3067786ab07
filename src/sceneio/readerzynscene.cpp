// NReaderZyn: the sections that belong to the scene as a whole: the camera switcher's list, light settings,
// gobos, marker sets, actors, characters with their links, solver parameters and control sets, poses and
// character poses, time and camera settings, and the media clips of version-5 files.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/pose.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterlinktable.h"
#include "character/characterparameters.h"
#include "character/characterpose.h"
#include "character/controlset.h"
#include "character/markerset.h"
#include "foundation/paths.h"
#include "scene/globalcamerasettings.h"
#include "scene/globaltimesettings.h"
#include "scene/objectmanager.h"
#include "scene/scenelightsettings.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"
#include "sceneio/mediasteps.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// Character poses being read on this thread, outermost first: each holds a nested scene read by a reader of
// its own, so the depth lives outside any one reader.
thread_local int characterPoseDepth = 0;
// With nothing to destroy, the counter needs no destructor registered to run at thread exit, so a
// thread that never reads a character pose pays nothing for it.
static_assert(std::is_trivially_destructible_v<decltype(characterPoseDepth)>);

// "Name", then "Name1", "Name2", ... for the sets, actors and characters a file leaves unnamed.
NString RunningName(const char* base, int& unnamed) {
    // The caller's counter starts at 0 and moves only for unnamed items, so a named item in
    // between uses up no number: unnamed, named, unnamed gives the bare base, the file's own name,
    // then the base followed by 1.
    NString name(base);
    if (unnamed > 0) {
        name += std::to_string(unnamed).c_str();
    }
    ++unnamed;
    return name;
}

// An empty path is answered with false before the file system is asked, so callers can pass on a
// path they never filled.
bool FileExists(const NString& path) {
    struct stat status {};
    return !path.IsEmpty() && ::stat(path.Buffer(), &status) == 0;
}

} // namespace

// ---- The dispatch of the read's scene-level steps ----

bool NReaderZyn::ReadSceneSection(NZynScene* scene, int step) {
    switch (step) {
    // The two switcher steps are separate because the second depends on the first. Renumbering
    // maps the camera names that ReadCameraSwitcher stored, and it also needs the scene's cameras
    // in the registry, so it has to run after both are in place.
    case SectionSwitcher:
        ReadCameraSwitcher(scene);
        break;
    case SectionSwitcherIndices:
        RenumberCameraIndices(scene);
        break;
    case SectionMedia:
        ReadMedia(scene);
        break;
    case SectionGobos:
        ReadGobos(scene);
        break;
    case SectionCharacters:
        // The order matters. ReadActors ties actors to marker sets by index and checks that index
        // against the sets already in the scene, and ReadCharacters does the same with actors.
        // Read the other way round, the range checks would fail and the ties would be dropped.
        ReadMarkerSets(scene);
        ReadActors(scene);
        ReadCharacters(scene);
        break;
    case SectionGenericPersistence:
        ReadSceneGenericPersistence(scene);
        break;
    case SectionGlobalSettings:
        // Legacy files hold these sections at the level where the store already stands. Other
        // files wrap them in a Version5 block, which has to be entered first and closed again.
        // Only the legacy path reads camera settings here, through ReadRendererSettings, while
        // ReadSettings covers time alone.
        if (IsLegacy()) {
            ReadLightSettings(scene);
            ReadRendererSettings(scene);
        } else if (store->FieldReadBegin(T::Version5)) {
            if (store->FieldReadBlockBegin()) {
                ReadLightSettings(scene);
                ReadSettings(scene);
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        break;
    default:
        break;
    }
    // No scene-level step fails the read.
    return true;
}

// ---- Camera switcher ----

void NReaderZyn::ReadCameraSwitcher(NZynScene* scene) {
    // The count is checked before the node is made, so reading a file without a switcher section
    // does not add a switcher to the scene.
    if (store->FieldGetInstanceCount(T::Switcher) == 0) {
        return;
    }
    // A scene made without its camera-switcher node makes it now.
    if (!scene->MakeCameraSwitcher()) {
        NoteMemoryShort("the camera switcher");
        return;
    }
    NZynCameraSwitcher* switcher = scene->GetCameraSwitcherAttribute();
    if (switcher == nullptr || !store->FieldReadBegin(T::Switcher)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        switcher->SetDefaultCameraIndex(store->FieldReadI(T::SwitcherCameraId, 0));
        // The list is emptied first so that the file's names start at position 0.
        // RenumberCameraIndices relies on the position of a name in this list being its stored
        // index less one.
        switcher->RemoveAllCameraNames();
        if (store->FieldReadBegin(T::SwitcherCameraIndexName)) {
            // All names are values of a single field, so the number of values gives the length of
            // the list, and each FieldReadS moves on to the next one.
            const int count = store->FieldReadGetCount();
            for (int i = 0; i < count; ++i) {
                switcher->AddCameraName(store->FieldReadS().Buffer());
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

// Switcher curves store a camera as its 1-based place in the file's name list, and this turns that
// into its place among the scene's cameras. With the list B, A and the scene order A, B, stored 1
// means B and becomes 2, and stored 2 becomes 1. A second run would map the new numbers again and
// undo the swap, so it must run once per read.
void NReaderZyn::RenumberCameraIndices(NZynScene* scene) {
    NZynCameraSwitcher* switcher = scene->GetCameraSwitcherAttribute();
    NZynNode* switcherNode = scene->GetCameraSwitcher();
    const int names = switcher != nullptr ? switcher->GetCameraNameCount() : 0;
    if (names == 0 || switcherNode == nullptr) {
        return;
    }
    // The cameras by full name (the first of a name kept), 1-based in depth-first order.
    NBlockArray<NZynNode*> cameras(64);
    scene->GetSceneRegistry()->GetNodesByAttributeType(cameras, AttributeTypeCamera, true);
    std::unordered_map<std::string, int> position;
    for (int i = 0; i < cameras.GetCount(); ++i) {
        // emplace leaves an existing entry alone, but a repeated name still takes up a number:
        // cameras A, A, B give A the position 1 and B the position 3.
        position.emplace(cameras[i]->GetName(), i + 1);
    }
    // There is one slot more than there are names, so the 1-based index can be used directly. The
    // value 0 marks a name that no camera in the scene carries.
    std::vector<int> mapped(static_cast<size_t>(names) + 1, 0);
    for (int k = 1; k <= names; ++k) {
        const char* name = switcher->GetCameraName(k - 1);
        auto found = name != nullptr ? position.find(name) : position.end();
        mapped[static_cast<size_t>(k)] = found != position.end() ? found->second : 0;
    }
    // The cast drops any fraction, so 2.9 is looked up as 2. An index outside the list, or one
    // whose camera was not found, returns false without touching out, and the caller then leaves
    // the stored value as it was.
    auto remap = [&](float value, float& out) {
        const auto v = static_cast<int64_t>(value);
        if (v >= 1 && v <= names && mapped[static_cast<size_t>(v)] > 0) {
            out = static_cast<float>(mapped[static_cast<size_t>(v)]);
            return true;
        }
        return false;
    };
    // Each take has a curve of its own for the index, so all of them are mapped with the one
    // table. A take without the channel, or a channel without a curve, has nothing to map.
    for (int t = 0; t < switcherNode->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = switcherNode->GetTakeNode(t);
        NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
        NFCurveNode* channel = root != nullptr ? root->Find(T::SwitcherCameraIndexChannel) : nullptr;
        NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
        if (curve == nullptr) {
            continue;
        }
        float value = 0.0f;
        // The curve's own value is held apart from its keys, so it is mapped separately, and this
        // also covers a curve that has no keys.
        if (remap(curve->GetValue(), value)) {
            curve->SetValue(value);
        }
        for (int i = 0; i < curve->KeyGetCount(); ++i) {
            // The key is changed in a local and written back at the same index. Only its value is
            // altered, so the loop can go on counting through the keys as before.
            NFCurveKey key = curve->KeyGet(i);
            if (remap(key.GetValue(), value)) {
                key.SetValue(value);
                curve->KeySet(i, key);
            }
        }
    }
}

// ---- Light settings ----

void NReaderZyn::ReadLightSettings(NZynScene* scene) {
    NZynSceneLightSettings* settings = scene->GetLightSettings();
    // Resetting first means that a section the file leaves out ends up with the reset values, not
    // with what the scene held before this read.
    settings->Reset();
    auto readColor = [this](const char* name, NZynColor& out) {
        // A missing field returns false and leaves out untouched. The fog color below uses that to
        // stay as it is, while the ambient color ignores the result and is set either way, from a
        // default-constructed color if the field is absent.
        double values[4] = {out[0], out[1], out[2], out[3]};
        if (!store->FieldReadBegin(name)) {
            return false;
        }
        store->FieldReadDoubles(values, 4);
        store->FieldReadEnd();
        out = NZynColor(values[0], values[1], values[2], values[3]);
        return true;
    };
    if (store->FieldReadBegin(T::AmbientRenderSettings)) {
        if (store->FieldReadBlockBegin()) {
            NZynColor ambient;
            readColor(T::AmbientLightColor, ambient);
            settings->SetAmbientColor(ambient);
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    if (store->FieldReadBegin(T::FogOptions)) {
        if (store->FieldReadBlockBegin()) {
            settings->SetFogEnable(store->FieldReadI(T::FogEnable, 0) != 0);
            settings->SetFogMode(store->FieldReadI(T::FogMode, 0));
            settings->SetFogDensity(store->FieldReadD(T::FogDensity, 0.0));
            settings->SetFogStart(store->FieldReadD(T::FogStart, 0.0));
            settings->SetFogEnd(store->FieldReadD(T::FogEnd, 0.0));
            NZynColor fog = settings->GetFogColor();
            if (readColor(T::FogColor, fog)) {
                settings->SetFogColor(fog);
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    settings->RemoveAllShadowPlanes();
    if (store->FieldReadBegin(T::ShadowPlanes)) {
        if (store->FieldReadBlockBegin()) {
            const int count = store->FieldReadI(T::Count, 0);
            // The count also governs the two shadow settings after the loop: with a count of 0 or
            // less, the shadow switch and intensity in the file are not read and keep their reset
            // values.
            if (count > 0) {
                // Never more planes than the block holds, whatever the count says.
                const int present = std::min(count, store->FieldGetInstanceCount(T::ShadowPlane));
                for (int i = 0; i < present; ++i) {
                    if (!store->FieldReadBegin(T::ShadowPlane)) {
                        break;
                    }
                    // The first three numbers are the origin and the next three the normal. The
                    // starting values describe a plane through the origin whose normal points
                    // along positive Y.
                    double values[6] = {0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
                    store->FieldReadDoubles(values, 6);
                    NZynShadowPlane plane;
                    plane.origin = NZynVector4(values[0], values[1], values[2], 0.0);
                    plane.normal = NZynVector4(values[3], values[4], values[5], 0.0);
                    // The enabled flag follows the six numbers in the same field, so it has to be
                    // read after them and before the field is closed.
                    plane.enabled = store->FieldReadI() != 0;
                    store->FieldReadEnd();
                    settings->AddShadowPlane(plane);
                }
                settings->SetUseShadow(store->FieldReadI(T::UseShadow, 0) != 0);
                settings->SetShadowIntensity(store->FieldReadD(T::ShadowIntensity, 0.0));
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
}

// ---- Gobos ----

void NReaderZyn::ReadGobos(NZynScene* scene) {
    // This works in two passes over one block: first every gobo is created, then the light-to-gobo
    // entries are resolved by name. Gobos are made through the object manager before it is known
    // whether a light uses them, so each carries a flag, and the unclaimed ones are destroyed at
    // the end.
    if (!store->FieldReadBegin(T::GoboManager)) {
        return;
    }
    NZynObjectManager* manager = GetObjectManager();
    struct Entry {
        NZynGobo* gobo;
        bool used;
    };
    std::vector<Entry> gobos;
    if (store->FieldReadBlockBegin()) {
        while (store->FieldReadBegin(T::Gobo)) {
            if (store->FieldReadBlockBegin()) {
                // The name as the file holds it, so that a gobo named without its kind prefix keeps it.
                if (NZynGobo* gobo = manager->CreateGobo(store->FieldReadS(T::GoboName, "").Buffer())) {
                    gobo->SetPath(store->FieldReadS(T::GoboPath, "").Buffer());
                    if (store->FieldReadBegin(T::GoboDrawComponent)) {
                        // The three switches are successive values of one field, so the order of
                        // these calls decides which component gets which value.
                        gobo->SetDrawComponent1(store->FieldReadI() != 0);
                        gobo->SetDrawComponent2(store->FieldReadI() != 0);
                        gobo->SetDrawComponent3(store->FieldReadI() != 0);
                        store->FieldReadEnd();
                    }
                    gobos.push_back({gobo, false});
                }
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        // Without gobos the light entries could connect nothing, so neither the name tables are
        // built nor the entries read.
        if (!gobos.empty()) {
            std::unordered_map<std::string, size_t> byName;
            // By full name, and by the name without its kind prefix (older writers named gobos so).
            for (size_t i = 0; i < gobos.size(); ++i) {
                const std::string full = gobos[i].gobo->GetName();
                // The map holds positions in the vector, and emplace lets the first holder of a
                // name win. A gobo called K::Spot is found under both K::Spot and Spot, unless an
                // earlier gobo already took the short form. Only the part up to the first double
                // colon is cut, so A::B::C is also listed as B::C.
                byName.emplace(full, i);
                const size_t colon = full.find("::");
                if (colon != std::string::npos) {
                    byName.emplace(full.substr(colon + 2), i);
                }
            }
            // The index is built once from the scene's tree before the loop, so the light nodes
            // have to be in the tree by the time this section is read.
            NZynTreeNameIndex tree(scene->GetRootNode());
            while (store->FieldReadBegin(T::LightGobo)) {
                // The light's name comes first in the field and the gobo's second. Swapping the
                // two reads would look up each name in the wrong table.
                NString lightName = store->FieldReadS();
                NString goboName = store->FieldReadS();
                store->FieldReadEnd();
                // The name with the model prefix is tried first, and the name exactly as stored
                // only if that finds nothing.
                NZynNode* node = tree.Find(std::string(T::ModelPrefix) + lightName.Buffer());
                if (node == nullptr) {
                    node = tree.Find(lightName.Buffer());
                }
                auto* light = node != nullptr ? dynamic_cast<NZynLight*>(node->GetNodeAttribute()) : nullptr;
                auto found = byName.find(goboName.Buffer());
                // A gobo counts as used only once a light has accepted it. An entry with an
                // unknown light or gobo, or one that SetGobo turns down, leaves the flag as it is.
                // Several lights may share one gobo.
                if (light != nullptr && found != byName.end() && light->SetGobo(gobos[found->second].gobo)) {
                    gobos[found->second].used = true;
                }
            }
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    // This runs after the whole section is closed, since a later light entry could still have
    // claimed any of these gobos.
    for (const Entry& entry : gobos) {
        if (!entry.used) {
            manager->DestroyGobo(entry.gobo);
        }
    }
}

// ---- Marker sets and actors ----

void NReaderZyn::ReadMarkerSets(NZynScene* scene) {
    // Sets are created in file order, and ReadActors later refers to them by index. The running
    // number is shared by the whole loop, so that unnamed sets in one file get different names.
    int unnamed = 0;
    while (store->FieldReadBegin(T::MarkerSetSection)) {
        if (store->FieldReadBlockBegin()) {
            NString name = store->FieldGetInstanceCount(T::UpperName) > 0
                               ? store->FieldReadS(T::UpperName, "")
                               : RunningName(T::MarkerSetName, unnamed);
            const int index = scene->CreateMarkerSet(name.Buffer());
            // When the set cannot be made, its markers are skipped, but the block and field are
            // still closed below, so the store stands correctly for the next set.
            if (NZynMarkerSet* set = index >= 0 ? scene->GetMarkerSet(index) : nullptr) {
                while (store->FieldReadBegin(T::MarkerSetMarker)) {
                    if (store->FieldReadBlockBegin()) {
                        ReadMarkerSetMarker(set);
                        store->FieldReadBlockEnd();
                    }
                    store->FieldReadEnd();
                }
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadMarkerSetMarker(NZynMarkerSet* set) {
    NZynMarkerSetMarker marker;
    // A default of -1 tells an absent version apart from any stored one that is zero or higher,
    // and the index correction below depends on that.
    const int version = store->FieldReadI(T::UpperVersion, -1);
    int nodeIndex = store->FieldReadI(T::MarkerNodeIndex, -1);
    marker.name = store->FieldReadS(T::UpperName, "");
    marker.oriented = store->FieldReadI(T::MarkerOriented, 0) != 0;
    // These are only fallback values. The shift for older files is added to them first, and then
    // they serve as defaults for the explicit offset fields further down.
    for (int axis = 0; axis < 3; ++axis) {
        marker.translationOffset[axis] = store->FieldReadD(T::MarkerDefaults[axis], 0.0);
    }
    // A marker without a version number counts the actor's body nodes from 9 on one lower than now, and the
    // body node that is now 10 sat lower then: its index is raised by one, and that node's offset too.
    constexpr int olderNumberingFirst = 9;
    constexpr int olderShiftedPart = 10;
    // For a marker without a version, stored index 8 stays 8, 9 becomes 10 and has its offset
    // shifted, and 12 becomes 13 with no shift. A marker with a version keeps its index whatever
    // it is.
    if (version < 0 && nodeIndex >= olderNumberingFirst) {
        ++nodeIndex;
        if (nodeIndex == olderShiftedPart) {
            const double shift[4] = {0.0, 10.8, 2.0, 1.0};
            for (int i = 0; i < 4; ++i) {
                marker.translationOffset[i] += shift[i];
            }
        }
    }
    // An explicit translation field replaces the default together with any shift added above. If
    // it is absent, the shifted default stands. Rotation has no such earlier value and falls back
    // to 0.
    for (int axis = 0; axis < 3; ++axis) {
        marker.translationOffset[axis] =
            store->FieldReadD(T::CharacterOffsetFields[axis], marker.translationOffset[axis]);
        marker.rotationOffset[axis] = store->FieldReadD(T::CharacterOffsetFields[3 + axis], 0.0);
    }
    NString model = store->FieldReadS(T::UpperModel, "");
    NZynNode* node = FindModel((std::string(T::ModelPrefix) + model.Buffer()));
    // The range is checked after the older index has been raised, so it is the current numbering
    // that must fit. A marker whose model is not found is dropped, because it would have no node
    // to follow.
    if (nodeIndex >= 0 && nodeIndex < ActorNodeCount && node != nullptr) {
        if (marker.name.IsEmpty()) {
            marker.name = node->GetName();
        }
        marker.node = node;
        set->AddMarker(nodeIndex, marker);
    }
}

void NReaderZyn::ReadActors(NZynScene* scene) {
    int unnamed = 0;
    // The marker set index is noted while the actors are read and turned into a set once the loop
    // is done. The pointer and its index travel together, so actors that could not be created
    // leave no gap to account for.
    std::vector<std::pair<NZynActor*, int>> markerSets;
    while (store->FieldReadBegin(T::ActorSection)) {
        if (store->FieldReadBlockBegin()) {
            NString name = store->FieldGetInstanceCount(T::ConstraintName) > 0
                               ? store->FieldReadS(T::ConstraintName, "")
                               : RunningName(T::ActorName, unnamed);
            const int index = scene->CreateActor(name.Buffer());
            if (NZynActor* actor = index >= 0 ? scene->GetActor(index) : nullptr) {
                markerSets.emplace_back(actor, store->FieldReadI(T::ActorMarkerSetIndex, -1));
                // The scales have no index of their own: the first field belongs to body node 0,
                // the next to node 1, and so on. Reading stops at the first missing field, and the
                // remaining nodes keep the scale the actor was created with.
                for (int part = 0; part < ActorNodeCount; ++part) {
                    NZynVector4 scale(1.0, 1.0, 1.0, 1.0);
                    if (!store->FieldReadBegin(T::ActorNodeScale)) {
                        break;
                    }
                    double values[3] = {1.0, 1.0, 1.0};
                    store->FieldReadDoubles(values, 3);
                    store->FieldReadEnd();
                    scale = NZynVector4(values[0], values[1], values[2], 1.0);
                    actor->SetNodeScale(part, scale);
                }
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    for (const auto& [actor, setIndex] : markerSets) {
        // An index of -1, which stands for an absent field, or one past the last set leaves the
        // actor without a marker set from this file.
        if (setIndex >= 0 && setIndex < scene->GetMarkerSetCount()) {
            actor->SetMarkerSet(scene->GetMarkerSet(setIndex));
        }
    }
}

// ---- Characters ----

void NReaderZyn::ReadCharacters(NZynScene* scene) {
    // Only legacy files describe characters in a section of their own. ReadCharacter itself
    // handles both kinds of file, so changes there must keep both paths working.
    if (!IsLegacy()) {
        return;
    }
    int unnamed = 0;
    // Inputs are attached after the loop because a character may take its input from one that
    // stands later in the file. If character 0 names character 2, there is nothing to attach until
    // all three have been created.
    std::vector<std::pair<NZynCharacter*, int>> inputs;
    while (store->FieldReadBegin(T::CharacterSection)) {
        if (store->FieldReadBlockBegin()) {
            NString name = store->FieldGetInstanceCount(T::ConstraintName) > 0
                               ? store->FieldReadS(T::ConstraintName, "")
                               : RunningName(T::CharacterName, unnamed);
            const int index = scene->CreateCharacter(name.Buffer());
            if (index >= 0) {
                // ReadCharacter hands the input index back through this member. Clearing it first
                // keeps an early return there from passing on the index of the character before.
                pendingInputIndex = -1;
                ReadCharacter(scene, index, name);
                if (NZynCharacter* character = scene->GetCharacter(index)) {
                    inputs.emplace_back(character, pendingInputIndex);
                }
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    for (const auto& [character, inputIndex] : inputs) {
        // ReadCharacter has already stored the input type with no source, so the type is read back
        // from the character and decides whether the index is looked up among characters or
        // actors. An index out of range leaves the type set and the source empty.
        const int type = character->GetInputType();
        if (type == NZynCharacter::InputTypeCharacter && inputIndex >= 0 &&
            inputIndex < scene->GetCharacterCount()) {
            character->SetInput(type, scene->GetCharacter(inputIndex));
        } else if (type == NZynCharacter::InputTypeActor && inputIndex >= 0 &&
                   inputIndex < scene->GetActorCount()) {
            character->SetInput(type, scene->GetActor(inputIndex));
        }
    }
}

bool NReaderZyn::ReadCharacter(NZynScene* scene, int index, const NString& name) {
    (void)name;
    NZynCharacter* character = scene->GetCharacter(index);
    // This is the one case that returns false. Missing links, parameters or control set fields
    // simply leave the character as it was.
    if (character == nullptr) {
        return false;
    }
    if (!IsLegacy()) {
        store->ReadObjectProperties(character->GetProperties());
    }
    EnsurePropertyHandles(character);
    if (IsLegacy()) {
        const int type = store->FieldReadI(T::CharacterInputType, character->GetInputType());
        // The type decides which field holds the index, an actor's or a character's. For any other
        // type there is no source, and -1 keeps ReadCharacters from attaching one.
        pendingInputIndex =
            type == NZynCharacter::InputTypeActor       ? store->FieldReadI(T::CharacterActorIndex, -1)
            : type == NZynCharacter::InputTypeCharacter ? store->FieldReadI(T::CharacterCharacterIndex, -1)
                                                        : -1;
        // Only the type can be set now, as the source may not exist yet. ReadCharacters calls
        // SetInput again with the object once all characters are made.
        character->SetInput(type, nullptr);
    }
    auto setLink = [character](int id, const NZynCharacterLink& link) { character->SetLink(id, link, true); };
    // Each single link has a field name of its own, unlike the groups below, where many entries
    // share one name and have to be told apart by name or position.
    for (int single = 0; single < CharacterSingleLinkCount; ++single) {
        if (store->FieldReadBegin(GetCharacterSingleLinkKeyword(single))) {
            if (store->FieldReadBlockBegin()) {
                setLink(GetCharacterSingleLinkId(single), ReadCharacterLink());
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
    }
    // The group reader works out which link an entry belongs to, and the callback reads that
    // entry's fields. It is called with the entry's block open, which ReadCharacterLink needs.
    for (int group : T::CharacterGroupOrder) {
        ReadCharacterLinkGroup(group, [&](int id) { setLink(id, ReadCharacterLink()); });
    }
    // Other files are done at this point, as their properties were read at the top. What follows,
    // the extra parent group, the solver parameters and the control set, is read from legacy files
    // alone.
    if (!IsLegacy()) {
        return true;
    }
    ReadCharacterLinkGroup(T::CharacterGameModeParentGroup,
                           [&](int id) { setLink(id, ReadCharacterLink()); });
    if (store->FieldReadBegin(T::FilterSet)) {
        if (store->FieldReadBlockBegin()) {
            ReadSolverParameters(character->GetParameters());
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    // The control set may stand under either of two field names. The older one is tried only when
    // the current one is absent, and if neither is there the control set stays untouched.
    const char* controlSetName =
        store->FieldGetInstanceCount(T::ControlSet) > 0 ? T::ControlSet : T::ControlSetOlder;
    if (store->FieldReadBegin(controlSetName)) {
        if (store->FieldReadBlockBegin()) {
            ReadControlSet(character->GetControlSet());
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    return true;
}

NZynCharacterLink NReaderZyn::ReadCharacterLink() {
    NZynCharacterLink link;
    // The caller must have opened the link's block. Only legacy files name the linked model here,
    // so for other files the object is left as the link's constructor set it.
    if (IsLegacy()) {
        NString model = store->FieldReadS(T::UpperModel, "");
        link.object = FindModel(std::string(T::ModelPrefix) + model.Buffer());
    }
    NString templateName = store->FieldReadS(T::CharacterLinkName, "");
    // An empty or missing name leaves the link's initial template name in place instead of
    // blanking it.
    if (!templateName.IsEmpty()) {
        link.templateName = templateName;
    }
    NZynVector4* offsets[3] = {&link.translationOffset, &link.rotationOffset, &link.scalingOffset};
    // The nine field names run translation, rotation, scaling, with three axes each. For scaling
    // on the second axis, o is 2 and axis is 1, which gives field 7. A missing scale reads as 1,
    // because 0 would flatten the link, while missing translations and rotations read as 0.
    for (int o = 0; o < 3; ++o) {
        for (int axis = 0; axis < 3; ++axis) {
            (*offsets[o])[axis] =
                store->FieldReadD(T::CharacterOffsetFields[3 * o + axis], o == 2 ? 1.0 : 0.0);
        }
    }
    return link;
}

void NReaderZyn::ReadCharacterLinkGroup(int group, const std::function<void(int)>& readLink) {
    if (!store->FieldReadBegin(GetCharacterLinkGroupKeyword(group))) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        // Entries may carry a link name or rely on their order. The first entry is probed to
        // decide this for the whole group, so a file is expected not to mix the two styles within
        // one group.
        bool named = false;
        if (store->FieldReadBegin(T::CharacterLink)) {
            named = !store->FieldReadS().IsEmpty();
            store->FieldReadEnd();
        }
        // The probe has moved past the first entry. Without this rewind the loop would start at
        // the second one, and links read by position would all be off by one.
        store->FieldReadResetPosition();
        int limit = group;
        int position = 0;
        const int count = GetCharacterLinkCount(group);
        while (store->FieldReadBegin(T::CharacterLink)) {
            int id = -1;
            if (named) {
                NString linkName = store->FieldReadS();
                // The lookup gets a copy of limit and may change it to the group where the name
                // was found. Only a successful lookup is carried over to the next entry, so an
                // unknown name does not disturb the ones after it.
                int foundGroup = limit;
                int entry = -1;
                if (FindCharacterLinkByName(linkName.Buffer(), true, &foundGroup, &entry)) {
                    limit = foundGroup;
                    id = GetCharacterLinkId(foundGroup, entry);
                }
            } else if (position < count) {
                // Entry 0 takes the group's first link, entry 1 the second, and so on. Entries
                // beyond the number of links in the group keep the id -1.
                id = GetCharacterLinkId(group, position);
            }
            // The position advances for skipped entries too, since it counts fields in the file
            // and not links that were read.
            ++position;
            // An entry without a known link is passed over unread. Its field is still closed
            // below, which lets the loop move on to the next entry.
            if (id >= 0 && store->FieldReadBlockBegin()) {
                readLink(id);
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

void NReaderZyn::ReadSolverParameters(NZynCharacterParameters& parameters) {
    while (store->FieldReadBegin(T::FilterParam)) {
        if (store->FieldReadBlockBegin()) {
            NString name = store->FieldReadS(T::UpperName, T::FilterParam);
            const int mode = store->FieldReadI(T::UpperMode, 0);
            const double value = store->FieldReadD(T::FilterValue, 0.0);
            // The indexed field wins, then the plain value, then 0. With only a plain value of 5
            // in the file, value0 becomes 5.
            const double value0 = store->FieldReadD(T::FilterValues[0], value);
            // The limits are read but their results are dropped, so the limits in the file do not
            // reach the parameters.
            store->FieldReadD(T::FilterMin, 0.0);
            store->FieldReadD(T::FilterMax, 0.0);
            auto set = [&](const NString& parameter, double v) {
                // A name the parameters do not know is ignored, so a file may carry filters that
                // have no counterpart here.
                const int index = parameters.Find(parameter.Buffer());
                if (index >= 0) {
                    parameters.SetMode(index, mode);
                    parameters.SetValue(index, v);
                }
            };
            // Two filters are stored as one entry with three values but are kept here as three
            // parameters, named by adding an axis suffix. The second and third values fall back to
            // the first, so an entry holding only 5 sets all three axes to 5. The mode is the same
            // for each axis.
            if (name == T::FilterSplitParams[0] || name == T::FilterSplitParams[1]) {
                const double values[3] = {value0, store->FieldReadD(T::FilterValues[1], value0),
                                          store->FieldReadD(T::FilterValues[2], value0)};
                for (int axis = 0; axis < 3; ++axis) {
                    NString axisName = name;
                    axisName += T::FilterAxisSuffixes[axis];
                    set(axisName, values[axis]);
                }
            } else {
                set(name, value0);
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadControlSet(NZynControlSet& controlSet) {
    // The current settings serve as defaults here and for the two locks, so a field the file lacks
    // changes nothing.
    controlSet.SetType(store->FieldReadI(T::UpperType, controlSet.GetType()));
    controlSet.SetLockTransform(
        store->FieldReadI(T::CharacterLockTransform, controlSet.GetLockTransform() ? 1 : 0) != 0);
    controlSet.SetLockPick(store->FieldReadI(T::CharacterLockPick, controlSet.GetLockPick() ? 1 : 0) != 0);
    auto readLink = [&](int id) {
        NZynControlSetLink link;
        NString model = store->FieldReadS(T::UpperModel, "");
        link.node = FindModel(std::string(T::ModelPrefix) + model.Buffer());
        link.templateName = store->FieldReadS(T::CharacterLinkName, "");
        // A link that gives neither a node nor a template name says nothing, so the slot in the
        // control set is left as it is.
        if (link.node != nullptr || !link.templateName.IsEmpty()) {
            controlSet.SetLink(id, link);
        }
    };
    // Of the single links, only the first is read for a control set, whereas ReadCharacter goes
    // through all of them.
    if (store->FieldReadBegin(GetCharacterSingleLinkKeyword(0))) {
        if (store->FieldReadBlockBegin()) {
            readLink(GetCharacterSingleLinkId(0));
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    for (int group : T::CharacterGroupOrder) {
        // The props group is the one group left out here, though ReadCharacter reads it from the
        // same list.
        if (group != T::CharacterPropsGroup) {
            ReadCharacterLinkGroup(group, readLink);
        }
    }
    auto readEffectors = [&](const char* blockName, bool auxiliary) {
        if (!store->FieldReadBegin(blockName)) {
            return;
        }
        if (store->FieldReadBlockBegin()) {
            while (store->FieldReadBegin(T::CharacterLink)) {
                if (store->FieldReadBlockBegin()) {
                    // A missing name is looked up as the unknown effector. A negative result, or a
                    // model that is not in the scene, skips the entry, but its block is still
                    // closed.
                    const int index =
                        FindControlSetEffector(store->FieldReadS(T::UpperName, T::EffectorUnknown).Buffer());
                    NString model = store->FieldReadS(T::UpperModel, "");
                    NZynNode* node = FindModel(std::string(T::ModelPrefix) + model.Buffer());
                    if (index >= 0 && node != nullptr) {
                        if (auxiliary) {
                            controlSet.SetEffectorAux(index, node, 1);
                        } else {
                            NZynControlSetEffector effector;
                            // The effector starts from its current state, so flags that the file
                            // leaves out keep their values instead of being cleared by
                            // SetEffector.
                            controlSet.GetEffector(index, &effector);
                            effector.node = node;
                            // The pointers have to stand in the same order as the field names in
                            // EffectorFlags, since the loop pairs the two by position alone.
                            bool* flags[5] = {&effector.show, &effector.translationActive,
                                              &effector.rotationActive, &effector.candidateTranslationActive,
                                              &effector.candidateRotationActive};
                            for (int f = 0; f < 5; ++f) {
                                *flags[f] = store->FieldReadI(T::EffectorFlags[f], *flags[f] ? 1 : 0) != 0;
                            }
                            controlSet.SetEffector(index, effector);
                        }
                    }
                    store->FieldReadBlockEnd();
                }
                store->FieldReadEnd();
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    };
    readEffectors(T::ControlSetEffector, false);
    readEffectors(T::ControlSetEffectorAux, true);
}

// ---- Poses ----

void NReaderZyn::ReadSceneGenericPersistence(NZynScene* scene) {
    if (!store->FieldReadBegin(T::SceneGenericPersistence)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        if (GetFlag(NStreamOptionsZyn::CharactersFlag)) {
            if (ReadPoses(scene, true) == 0) {
                ReadPoses(scene, false);
            }
        } else {
            ReadPoses(scene, false);
        }
        // The scene's own info is replaced only if the file yields a new one. The old one is
        // destroyed first, because the scene is about to point at its successor.
        if (NZynSceneInfo* info = ReadSceneInfo()) {
            if (NZynSceneInfo* old = scene->GetSceneInfo()) {
                GetObjectManager()->DestroySceneInfo(old);
            }
            scene->SetSceneInfo(info);
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

int NReaderZyn::ReadPoses(NZynScene* scene, bool withCharacterPoses) {
    // The result drops to 0 as soon as a bind or rest pose is met, even if that pose cannot be
    // created, and stays 1 when there is none. Character poses do not affect it.
    int result = 1;
    NZynObjectManager* manager = GetObjectManager();
    while (store->FieldReadBegin(T::KindPose)) {
        NString name = store->FieldReadS();
        if (store->FieldReadBlockBegin()) {
            NString type = store->FieldReadS(T::Type, "");
            if (type == T::TypeBindPose || type == T::TypeRestPose) {
                result = 0;
                const bool bind = type == T::TypeBindPose;
                if (NZynPose* pose = manager->CreatePose(name.Buffer(), bind ? 1 : 0)) {
                    // A pose that was not added to the scene has no other holder, so it is
                    // destroyed here.
                    if (!ReadPoseNodes(pose, bind) || !scene->AddPose(pose)) {
                        manager->DestroyPose(pose);
                    }
                }
            } else if (withCharacterPoses && type == T::TypeCharacterPose &&
                       store->FieldGetInstanceCount(T::PoseScene) > 0) {
                // Unlike the other poses, a character pose is created inside the scene before it
                // is read, because the nested read needs the pose's own scene to fill. If that
                // read fails, the pose is taken out again.
                const int index = scene->CreateCharacterPose(name.Buffer());
                if (index >= 0 && !ReadCharacterPose(scene, index)) {
                    scene->DestroyCharacterPose(index);
                }
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    return result;
}

bool NReaderZyn::ReadPose(NZynPose* pose) {
    // The version is read but its value is not used, so the nodes are read in the same way for any
    // version.
    store->FieldReadI(T::Version, 100);
    store->ReadObjectProperties(pose->GetProperties());
    EnsurePropertyHandles(pose);
    // Whether this is a bind pose is asked of the pose itself after its properties are in, whereas
    // ReadPoses takes it from the type string in the file.
    return ReadPoseNodes(pose, pose->IsBindPose());
}

bool NReaderZyn::ReadPoseNodes(NZynPose* pose, bool bind) {
    const int count = store->FieldReadI(T::PoseNodeCount, 0);
    // Never more nodes than the block holds, whatever the count says.
    const int present = std::min(count, store->FieldGetInstanceCount(T::PoseNode));
    for (int i = 0; i < present; ++i) {
        if (!store->FieldReadBegin(T::PoseNode)) {
            break;
        }
        if (store->FieldReadBlockBegin()) {
            NString node = store->FieldReadS(T::PoseNodeName, "");
            NZynMatrix44 matrix;
            double* values = matrix;
            const NZynMatrix44 identity;
            // A missing matrix field gives the identity, so the node is still added to the pose
            // with a neutral transform.
            store->FieldReadDoubles(T::PoseMatrix, values, static_cast<const double*>(identity), 16);
            // A bind pose does not look at the local flag at all: its matrices are added as not
            // local even if the file says otherwise.
            const bool local = !bind && store->FieldReadI(T::PoseLocal, 0) != 0;
            pose->Add(node.Buffer(), &matrix, local);
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    return true;
}

bool NReaderZyn::ReadCharacterPose(NZynScene* scene, int index) {
    NZynCharacterPose* pose = scene->GetCharacterPose(index);
    NZynScene* poseScene = pose != nullptr ? pose->GetScene() : nullptr;
    if (poseScene == nullptr || !store->FieldReadBegin(T::PoseScene)) {
        return false;
    }
    bool read = false;
    // Each level reads a whole scene: a file may not nest them without bound.
    if (characterPoseDepth < MaxCharacterPoseDepth && store->FieldReadBlockBegin()) {
        // The counter has to be raised before the import, since the nested reader may come back to
        // this method on the same thread. Nothing below returns early, so it is lowered again and
        // the block is closed whether or not the import succeeds.
        ++characterPoseDepth;
        NZynObjectManager* manager = GetObjectManager();
        if (NZynImporter* importer = manager->CreateImporter()) {
            // The nested importer reads from the same store, which stands inside the PoseScene
            // block. The inner read therefore sees that block as its scene, and the outer read
            // goes on after it once the block is closed.
            if (NStreamOptions* options = importer->GetStoreImportOptions(store)) {
                if (auto* zynOptions = dynamic_cast<NStreamOptionsZyn*>(options)) {
                    // The flags are switched off on the options made for this nested read, and
                    // before ImportFromStore is given them.
                    for (int flag : {0, 1, 2, 5, 6, 7, 9, 10}) {
                        zynOptions->SetFlag(flag, false);
                    }
                    read = importer->ImportFromStore(poseScene, options, store);
                }
                // The options are released before the importer they were obtained from. This also
                // happens when they turn out to be of another type and no import took place, in
                // which case the method reports failure.
                options->Destroy();
            }
            manager->DestroyImporter(importer);
        }
        --characterPoseDepth;
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    return read;
}

// ---- Time and camera settings ----

void NReaderZyn::ReadTimeFields(NZynGlobalTimeSettings* settings) {
    // The default is a marker string meaning that no rate was stored. Only then is the numeric
    // time mode used, and its own default is the current mode converted to file numbering, because
    // the result is converted back right after.
    NString rate = store->FieldReadS(T::FrameRate, T::NoFrameRate);
    if (rate == T::NoFrameRate) {
        const int number =
            store->FieldReadI(T::TimeMode, NTime::TimeModeToFileNumber(settings->GetTimeMode()));
        settings->SetTimeMode(NTime::FileNumberToTimeMode(number));
    } else {
        settings->SetTimeMode(NTime::NameToTimeMode(rate.Buffer()));
    }
    settings->SetTimeProtocol(store->FieldReadI(T::TimeFormat, settings->GetTimeProtocol()));
    settings->SetSnapOnFrames(static_cast<std::uint32_t>(
        store->FieldReadI(T::SnapOnFrames, static_cast<int32_t>(settings->GetSnapOnFrames()))));
    const int markers = store->FieldGetInstanceCount(T::TimeMarker);
    for (int i = 0; i < markers; ++i) {
        if (!store->FieldReadBegin(T::TimeMarker)) {
            break;
        }
        NZynTimeMarker marker;
        // The name is a value of the field itself and is read before the block is opened. The time
        // and loop flag are inside the block.
        marker.name = store->FieldReadS();
        if (store->FieldReadBlockBegin()) {
            marker.time = store->FieldReadT(T::TimeMarkerTime);
            marker.loop = store->FieldReadI(T::TimeMarkerLoop, 0) != 0 ? 1 : 0;
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
        // The marker is added even when it has no block, with its name and the time and loop flag
        // it was constructed with. This keeps the markers in step with the index read below.
        settings->AddTimeMarker(marker);
    }
    // The current marker is an index into the list just filled, so it is read last, and not at all
    // while there are no markers.
    if (settings->GetTimeMarkerCount() > 0) {
        settings->SetCurrentTimeMarker(
            store->FieldReadI(T::ReferenceTimeIndex, settings->GetCurrentTimeMarker()));
    }
}

void NReaderZyn::ReadSettings(NZynScene* scene) {
    NZynGlobalTimeSettings* settings = scene->GetGlobalTimeSettings();
    // ReadTimeFields uses the current settings as defaults, so resetting first makes missing
    // fields fall back to the reset values.
    settings->Reset();
    if (store->FieldReadBegin(T::TimeSettings)) {
        if (store->FieldReadBlockBegin()) {
            ReadTimeFields(settings);
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
}

NString NReaderZyn::ProducerCameraName(const NString& name) {
    const std::string_view view(name.Buffer(), static_cast<size_t>(name.GetLen()));
    const std::string_view prefix(T::ModelPrefix);
    // A name without the prefix comes back unchanged. With it, the prefix is dropped only if the
    // rest is exactly a producer view's name or the camera switcher's, so an ordinary camera keeps
    // its full name.
    if (!view.starts_with(prefix)) {
        return name;
    }
    const std::string_view rest = view.substr(prefix.size());
    // "Producer Bottom" keeps its prefix, as files have always had it.
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        if (view != NZynGlobalCameraSettings::ProducerBottom &&
            rest == NZynGlobalCameraSettings::ProducerNames[view]) {
            return NString(std::string(rest).c_str());
        }
    }
    if (rest == NZynGlobalCameraSettings::CameraSwitcherName) {
        return NString(std::string(rest).c_str());
    }
    return name;
}

void NReaderZyn::ReadRendererSettings(NZynScene* scene) {
    NZynGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
    NZynGlobalTimeSettings* time = scene->GetGlobalTimeSettings();
    // The camera settings may be absent, and each use below checks for that. The time settings are
    // read regardless, so a scene without camera settings still gets its frame rate and markers.
    if (cameras != nullptr) {
        cameras->Reset();
    }
    time->Reset();
    if (cameras != nullptr && store->FieldReadBegin(T::RendererSetting)) {
        if (store->FieldReadBlockBegin()) {
            // The current default camera is turned into an empty string if there is none, because
            // it serves as the default for the field read below.
            NString current(cameras->GetDefaultCamera() != nullptr ? cameras->GetDefaultCamera() : "");
            cameras->SetDefaultCamera(
                ProducerCameraName(store->FieldReadS(T::DefaultCamera, current.Buffer())).Buffer());
            cameras->SetDefaultViewingMode(
                store->FieldReadI(T::DefaultViewingMode, cameras->GetDefaultViewingMode()));
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    if (!store->FieldReadBegin(T::TimeSettings)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        // In legacy files the time settings block also holds the cameras, so both are read within
        // this one block before it is closed.
        const int count = store->FieldGetInstanceCount(T::SettingsCamera);
        for (int i = 0; i < count; ++i) {
            if (!store->FieldReadBegin(T::SettingsCamera)) {
                break;
            }
            NString name = ProducerCameraName(store->FieldReadS());
            int producer = -1;
            for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
                if (name == NZynGlobalCameraSettings::ProducerNames[view]) {
                    producer = view;
                }
            }
            // A scene made without its producer cameras makes them now.
            if (cameras != nullptr && producer >= 0 && !cameras->HasProducerCameras() &&
                !cameras->MakeProducerCameras()) {
                // Running out of memory here is noted and the read goes on: the camera is then
                // looked up as usual, and its fields are skipped if there is none.
                NoteMemoryShort("the producer cameras");
            }
            NZynCamera* camera =
                cameras != nullptr && producer >= 0 ? cameras->GetProducerCamera(producer) : nullptr;
            // A camera that is no producer view has no target here, so its block is not opened and
            // only its field is closed.
            if (camera != nullptr && store->FieldReadBlockBegin()) {
                ReadCameraFields(camera);
                store->FieldReadBlockEnd();
            }
            store->FieldReadEnd();
        }
        ReadTimeFields(time);
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

// ---- Media of version-5 files ----

void NReaderZyn::ReadMedia(NZynScene* scene) {
    // This runs in two stages: the clips are gathered as a map from clip name to file, then
    // textures and camera backgrounds that refer to a clip by name are given its file. For files
    // that are not legacy the map stays empty and the method ends there.
    std::unordered_map<std::string, NString> clips;
    if (IsLegacy()) {
        auto key = [](const NString& name) {
            return std::string(name.Buffer(), static_cast<size_t>(name.GetLen()));
        };
        // The first function decides whether a clip is read at all. Once a name has a file, later
        // clips of that name are skipped and their embedded content is not extracted again. If the
        // first clip yielded no file, a later one with the same name still gets its turn.
        ForEachMediaClip([&](const NString& name) { return !name.IsEmpty() && clips.count(key(name)) == 0; },
                         [&](const NString& name) {
                             NString file = ReadClip();
                             if (!file.IsEmpty()) {
                                 clips.emplace(key(name), file);
                             }
                         });
    }
    if (clips.empty()) {
        return;
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        NZynTexture* texture = registry->GetTexture(i);
        if (texture == nullptr) {
            continue;
        }
        auto found = clips.find(texture->GetMediaName().Buffer());
        if (found == clips.end()) {
            continue;
        }
        texture->SetFileName(NormalizePath(found->second).Buffer());
        const char* relative = texture->GetRelativeFileName();
        // The main file name is replaced whenever a clip matches, but a relative name the texture
        // already has is kept and only a missing one is derived.
        if (relative == nullptr || *relative == '\0') {
            texture->SetRelativeFileName(store->GetRelativeFilePath(found->second.Buffer()).Buffer());
        }
    }
    NBlockArray<NZynNode*> cameras(64);
    registry->GetNodesByAttributeType(cameras, AttributeTypeCamera, false);
    for (int i = 0; i < cameras.GetCount(); ++i) {
        auto* camera = dynamic_cast<NZynCamera*>(cameras[i]->GetNodeAttribute());
        const char* media = camera != nullptr ? camera->GetBackgroundMediaName() : nullptr;
        if (media == nullptr) {
            continue;
        }
        auto found = clips.find(media);
        // The camera must already know its background by clip name. A name without a matching clip
        // leaves its background file as it was.
        if (found != clips.end()) {
            camera->SetBackgroundFileName(NormalizePath(found->second).Buffer());
        }
    }
}

NString NReaderZyn::ReadClip() {
    const int version = store->FieldReadI(T::Version, 100);
    bool keptFormat = true;
    NString storedName;
    // The two fields about the original format are read only for versions above 100. For others
    // the clip counts as being in its original format, so no conversion is tried below.
    if (version > 100) {
        keptFormat = store->FieldReadI(T::VideoOriginalFormat, 1) != 0;
        storedName = store->FieldReadS(T::VideoOriginalFilename, "");
    }
    NString path = store->FieldReadS(T::VideoFilename, "");
    NString relative = store->FieldReadS(T::VideoRelativeFilename, "");
    // Without embedded content the clip can only refer to a file on disk, so one is picked from
    // the two stored names.
    if (!store->FieldReadBegin(T::VideoContent)) {
        return ChooseClipFile(path, relative);
    }
    bool written = false;
    // Only a file this extraction wrote is converted, renamed or removed afterwards.
    const bool extracted = store->ExtractEmbeddedMedia(path, relative, "", &written);
    store->FieldReadEnd();
    // If the content cannot be extracted, the clip falls back to the files on disk, just as if
    // nothing had been embedded.
    if (!extracted) {
        return ChooseClipFile(path, relative);
    }
    // Extraction can succeed without writing a file, so only a path that was really written goes
    // on the list of extracted media.
    if (written) {
        extractedMedia.push_back(path);
    }
    if (!keptFormat) {
        // The path is remembered because the conversion may change it. If it does, the new file is
        // listed as well: a clip written as a and restored as b leaves both on the list.
        const NString before = path;
        if (RestoreExtractedMedia(GetObjectManager(), path, storedName, written) && !(path == before)) {
            extractedMedia.push_back(path);
        }
    }
    return path;
}

NString NReaderZyn::ChooseClipFile(const NString& fileName, const NString& relativeFileName) {
    const NString full = fileName.IsEmpty() ? NString() : store->GetFullPath(fileName.Buffer());
    const NString relative =
        relativeFileName.IsEmpty() ? NString() : store->GetFullPath(relativeFileName.Buffer());
    // An existing file wins, the full name before the relative one. If neither exists, a name is
    // still returned, so the scene keeps a reference to the missing file. With both names given
    // and only the relative file on disk, the relative one is returned, and with neither on disk,
    // the full one.
    if (FileExists(full)) {
        return full;
    }
    if (FileExists(relative)) {
        return relative;
    }
    if (!fileName.IsEmpty()) {
        return full;
    }
    // The result is empty only when the clip holds neither name, and ReadMedia then leaves the
    // clip out of its map.
    return relativeFileName.IsEmpty() ? NString() : relative;
}

} // namespace zyn
