// NWriterZyn5: the scene-level blocks of the legacy layout: the media list, gobos, marker sets, actors,
// characters with their links, solver parameters and control sets, the poses and scene information, the
// constraints list and the global settings with the producer cameras and time markers.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "attributes/camera.h"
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
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "scene/globalcamerasettings.h"
#include "scene/globaltimesettings.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "sceneio/mediasteps.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn5.h"

namespace zyn {

using namespace ZynScene;

namespace {

// The media list of one write: each path once under a name that no other entry has. Paths and names are
// found through hash sets, and each base name keeps the last number it tried, so that many files of one
// name cost no repeated search.
class NZynMediaNames {
public:
    // Entries stay in the order their paths were first seen, and WriteMedia writes the clip blocks
    // in that order.
    struct Entry {
        NString path;
        std::string name;
    };

    // The entry's media name for the path, listing the path under a free name made from base when new.
    const std::string& Add(const NString& path, const std::string& base) {
        // The path is compared byte for byte over its full length, so two spellings of one file
        // count as two entries. WriteMedia normalizes paths before they get here.
        const std::string key(path.Buffer(), static_cast<size_t>(path.GetLen()));
        auto found = byPath.find(key);
        // For a known path the base is ignored. A file first listed as "wood" is answered as
        // "wood" even when the second caller would have named it "wood.png".
        if (found != byPath.end()) {
            return entries[found->second].name;
        }
        std::string name = base;
        if (taken.count(name) != 0) {
            // The counter starts at 0 and is raised before use, so three different paths with the
            // base "wood" become "wood", "wood1" and "wood2". The loop still tests each candidate,
            // because "wood1" may already be taken as the base name of another file.
            int& number = nextNumber[base];
            do {
                name = base + std::to_string(++number);
            } while (taken.count(name) != 0);
        }
        taken.insert(name);
        // The index is stored rather than a pointer, since entries may move its elements as it
        // grows. It must be read before the push_back below, while the size is still the position
        // the new entry will get.
        byPath.emplace(key, entries.size());
        entries.push_back({path, std::move(name)});
        // The reference holds until the next Add, which may move the entries. The nameOf lambda in
        // WriteMedia returns a copy for that reason.
        return entries.back().name;
    }
    const std::vector<Entry>& GetEntries() const { return entries; }

private:
    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> byPath;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextNumber;
};

// Copies by the stored length rather than up to a terminator.
std::string TextOf(const NString& text) {
    return std::string(text.Buffer(), static_cast<size_t>(text.GetLen()));
}

} // namespace

// The node's name as fields refer to it: the name it has in this file, less the ModelPrefix when
// it starts with one. The result is a string of its own, so a caller may use c_str() on it within
// the same statement.
std::string NWriterZyn5::ModelFieldName(const NZynNode* node) const {
    std::string_view name(NameInFile(node));
    if (name.starts_with(ModelPrefix)) {
        name.remove_prefix(std::string_view(ModelPrefix).size());
    }
    return std::string(name);
}

// A node belongs to the scene when both share one registry. Null answers false, so callers can
// pass an unset link straight in and use the node after a true answer.
bool NWriterZyn5::InScene(NZynScene* scene, const NZynNode* node) const {
    return node != nullptr && node->GetSceneRegistry() == scene->GetSceneRegistry();
}

// ---- Media ----

int NWriterZyn5::WriteMedia(NZynScene* scene, bool embed) {
    // The work runs in three stages: collect a name for every texture and camera background, hand
    // the names to the objects, then write one clip block per distinct path. The names given to
    // the objects are the names of those blocks, which is how a texture or camera refers to its
    // clip.
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynMediaNames media;
    // The media name of a file: its entry's (listed on first sight), or the bare name when the path or the
    // name is empty.
    auto nameOf = [&media](const char* file, bool keepExtension) {
        // A null file name is treated like an empty one: it yields an empty name and no entry in
        // the list.
        const NString path = NormalizePath(NString(file != nullptr ? file : ""));
        // Textures ask for the name without its extension and camera backgrounds for the name with
        // it. Textures are visited first, so a file used by both is listed under the texture's
        // form.
        const std::string name = TextOf(ExtractFileName(path, keepExtension));
        return !path.IsEmpty() && !name.empty() ? media.Add(path, name) : name;
    };
    // The names are found first and given once every one was: a shortage leaves the scene's names alone.
    std::vector<std::pair<NZynTexture*, std::string>> textureNames;
    std::vector<std::pair<NZynCamera*, std::string>> cameraNames;
    const NRefusalOutcome found = RunCountingRefusals([&] {
        for (int i = 0; i < registry->GetTextureCount(); ++i) {
            if (NZynTexture* texture = registry->GetTexture(i)) {
                textureNames.emplace_back(texture, nameOf(texture->GetFileName(), false));
            }
        }
        NBlockArray<NZynNode*> cameras(64);
        registry->GetNodesByAttributeType(cameras, AttributeTypeCamera, false);
        for (int i = 0; i < cameras.GetCount(); ++i) {
            // A node whose attribute turns out not to be a camera is passed over. A camera met
            // twice does no harm, since its path is found again and gives the same name.
            if (auto* camera = dynamic_cast<NZynCamera*>(cameras[i]->GetNodeAttribute())) {
                cameraNames.emplace_back(camera, nameOf(camera->GetBackgroundFileName(), true));
            }
        }
        return true;
    });
    // A shortage can show up as an exception or as a counted refusal, and both become one
    // bad_alloc here. This happens before the first OpenBlock, so no half-written media section is
    // left behind.
    if (found.thrown || found.refused) {
        throw std::bad_alloc();
    }
    for (const auto& [texture, name] : textureNames) {
        texture->SetMediaName(name.c_str());
    }
    for (const auto& [camera, name] : cameraNames) {
        camera->SetBackgroundMediaName(name.c_str());
    }
    OpenBlock(SectionMedia);
    OpenBlock(KindVideo);
    // Embedding needs both the caller's wish and a binary store; for a text file the request is
    // ignored.
    const bool embedding = embed && store->IsBinary();
    NZynMediaPreparation preparation;
    for (const NZynMediaNames::Entry& entry : media.GetEntries()) {
        // Prepare works on a copy, so the entry keeps the path it was listed under. The relative
        // path is taken after Prepare, so that both paths written below describe the same file.
        NString path = entry.path;
        NZynImage image;
        preparation.Prepare(GetObjectManager(), embedding, path, image);
        const NString relative = store->GetRelativeFilePath(path.Buffer());
        OpenBlock(KindVideo, entry.name.c_str());
        WriteField(Type, TypeClip);
        WriteMediaFields(embedding, image, path, relative);
        EndObject();
    }
    EndObject();
    EndObject();
    // This must follow the loop: the clip blocks are written from the paths and images that the
    // preparation supplied.
    preparation.RemoveConvertedFiles();
    // The count is of distinct paths, not of objects: five textures sharing one file count as 1,
    // and objects without a file name add nothing.
    return static_cast<int>(media.GetEntries().size());
}

// ---- Gobos ----

void NWriterZyn5::WriteGobos(NZynScene* scene) {
    NBlockArray<NZynNode*> found(64);
    scene->GetSceneRegistry()->GetNodesByAttributeType(found, AttributeTypeLight, false);
    // From the last light to the first: each gobo once; lights without gobo dropped.
    std::vector<NZynNode*> lights;
    std::vector<NZynGobo*> gobos;
    std::unordered_set<const NZynGobo*> listed;
    // Walking backwards here and writing backwards below restores the lights' order but places
    // each gobo by its last light. With lights L0, L1, L2 using gobos A, B, A, the walk collects A
    // then B; the file gets gobos B, A and lights L0, L1, L2.
    for (int i = found.GetCount() - 1; i >= 0; --i) {
        auto* light = dynamic_cast<NZynLight*>(found[i]->GetNodeAttribute());
        NZynGobo* gobo = light != nullptr ? light->GetGobo() : nullptr;
        if (gobo == nullptr) {
            continue;
        }
        lights.push_back(found[i]);
        // The insertion succeeds on the first sight of a gobo, so a gobo shared by several lights
        // is written once while each of its lights is kept.
        if (listed.insert(gobo).second) {
            gobos.push_back(gobo);
        }
    }
    OpenBlock(GoboManager);
    for (auto it = gobos.rbegin(); it != gobos.rend(); ++it) {
        NZynGobo* gobo = *it;
        OpenBlock(Gobo);
        WriteField(Version, GoboVersion);
        WriteField(GoboName, gobo->GetName());
        WriteField(GoboPath, gobo->GetPath() != nullptr ? gobo->GetPath() : "");
        // The three switches are values of one field, so their order is what tells them apart.
        store->FieldWriteBegin(GoboDrawComponent);
        store->FieldWriteI(gobo->GetDrawComponent1() ? 1 : 0);
        store->FieldWriteI(gobo->GetDrawComponent2() ? 1 : 0);
        store->FieldWriteI(gobo->GetDrawComponent3() ? 1 : 0);
        store->FieldWriteEnd();
        EndObject();
    }
    // The lights in the registry's order.
    for (auto it = lights.rbegin(); it != lights.rend(); ++it) {
        // The plain cast and the unchecked gobo rest on the first loop, which kept a node only
        // after its attribute proved to be a light with a gobo.
        auto* light = static_cast<NZynLight*>((*it)->GetNodeAttribute());
        store->FieldWriteBegin(LightGobo);
        store->FieldWriteS(NameInFile(*it));
        store->FieldWriteS(light->GetGobo()->GetName());
        store->FieldWriteEnd();
    }
    EndObject();
}

// ---- Marker sets and actors ----

void NWriterZyn5::WriteMarkerSets(NZynScene* scene) {
    // Null sets are skipped, and a set without usable markers still gets its block with the name
    // alone.
    for (int s = 0; s < scene->GetMarkerSetCount(); ++s) {
        NZynMarkerSet* set = scene->GetMarkerSet(s);
        if (set == nullptr) {
            continue;
        }
        OpenBlock(MarkerSetSection);
        WriteField(UpperName, set->GetName());
        for (int i = 0; i < set->GetMarkerCount(); ++i) {
            NZynMarkerSetMarker marker;
            int part = 0;
            int position = 0;
            // The order of the tests matters: GetMarker fills marker.node, which InScene then
            // checks. A marker without a node in this scene is left out entirely, so the code
            // below can use the node freely.
            if (!set->GetMarker(i, &marker) || !set->GetMarkerPart(i, &part, &position) ||
                !InScene(scene, marker.node)) {
                continue;
            }
            OpenBlock(MarkerSetMarker);
            WriteField(UpperVersion, MarkerVersionValue);
            if (marker.name.IsEmpty()) {
                std::string_view model(marker.node->GetName());
                // An unnamed marker takes its node's name after the last colon: "Set:Body:Knee"
                // gives "Knee", and "Knee" without a colon stays whole. The piece is copied into a
                // string because the field needs terminated text.
                const size_t colon = model.rfind(':');
                WriteField(
                    UpperName,
                    std::string(colon == std::string_view::npos ? model : model.substr(colon + 1)).c_str());
            } else {
                WriteField(UpperName, marker.name.Buffer());
            }
            WriteField(MarkerNodeIndex, static_cast<int32_t>(part));
            WriteField(MarkerOriented, static_cast<int32_t>(marker.oriented ? 1 : 0));
            // The translation offset is written twice, here under the default names and below as
            // the first three offset fields. A change to one must be made to the other to keep
            // them equal.
            for (int axis = 0; axis < 3; ++axis) {
                WriteField(MarkerDefaults[axis], marker.translationOffset[axis]);
            }
            for (int axis = 0; axis < 3; ++axis) {
                WriteField(CharacterOffsetFields[axis], marker.translationOffset[axis]);
            }
            // Rotation takes offset fields 3 to 5, directly after the translation in 0 to 2.
            for (int axis = 0; axis < 3; ++axis) {
                WriteField(CharacterOffsetFields[3 + axis], marker.rotationOffset[axis]);
            }
            WriteField(UpperModel, ModelFieldName(marker.node).c_str());
            EndObject();
        }
        EndObject();
    }
}

void NWriterZyn5::WriteActors(NZynScene* scene) {
    auto color = [this](const char* name, const double(&values)[3]) {
        store->FieldWriteBegin(name);
        store->FieldWriteDoubles(values, 3);
        store->FieldWriteEnd();
    };
    // The marker sets' positions, the first of a set kept.
    std::unordered_map<const NZynMarkerSet*, int> setIndex;
    // Going from the last set to the first lets a lower position overwrite a higher one: a set
    // listed at 1 and 4 ends up as 1.
    for (int s = scene->GetMarkerSetCount() - 1; s >= 0; --s) {
        setIndex[scene->GetMarkerSet(s)] = s;
    }
    for (int a = 0; a < scene->GetActorCount(); ++a) {
        NZynActor* actor = scene->GetActor(a);
        if (actor == nullptr) {
            continue;
        }
        OpenBlock(ActorSection);
        WriteField(ActorActive, 1);
        WriteField(ConstraintName, actor->GetName());
        WriteField(ActorOutputMarkerSetIndex, -1);
        OpenBlock(ActorProperties);
        WriteField(Version, ActorPropertiesVersion);
        color(ActorMeshColor, ActorMeshColorValue);
        color(ActorBoneColor, ActorBoneColorValue);
        WriteField(ActorMarkerSize, ActorMarkerSizeValue);
        EndObject();
        // An actor without a set, or with a set that this scene does not list, is written with
        // index -1.
        auto set = actor->GetMarkerSet() != nullptr ? setIndex.find(actor->GetMarkerSet()) : setIndex.end();
        WriteField(ActorMarkerSetIndex, static_cast<int32_t>(set != setIndex.end() ? set->second : -1));
        // One field per body part, each with the first three components of the scale. No field
        // names its part, so the loop's order is the only thing that identifies it.
        for (int part = 0; part < ActorNodeCount; ++part) {
            const NZynVector4 scale = actor->GetNodeScale(part);
            store->FieldWriteBegin(ActorNodeScale);
            store->FieldWriteDoubles(static_cast<const double*>(scale), 3);
            store->FieldWriteEnd();
        }
        EndObject();
    }
}

// ---- Characters ----

void NWriterZyn5::WriteLegacyCharacters(NZynScene* scene) {
    // The input objects' positions among the scene's actors and characters, looked up once.
    std::unordered_map<const NZynNamedObject*, int> actorIndex;
    std::unordered_map<const NZynNamedObject*, int> characterIndex;
    // Both maps are filled backwards so that the first position of a repeated object wins. The
    // keys are base-class pointers, because the input object is known only as a named object and
    // must compare equal to the actor or character it is.
    for (int a = scene->GetActorCount() - 1; a >= 0; --a) {
        actorIndex[scene->GetActor(a)] = a;
    }
    for (int c = scene->GetCharacterCount() - 1; c >= 0; --c) {
        characterIndex[scene->GetCharacter(c)] = c;
    }
    auto indexIn = [](const std::unordered_map<const NZynNamedObject*, int>& positions,
                      const NZynNamedObject* object) {
        // Null, or an object the scene does not list, gives -1.
        auto found = object != nullptr ? positions.find(object) : positions.end();
        return static_cast<int32_t>(found != positions.end() ? found->second : -1);
    };
    for (int c = 0; c < scene->GetCharacterCount(); ++c) {
        NZynCharacter* character = scene->GetCharacter(c);
        if (character == nullptr) {
            continue;
        }
        OpenBlock(CharacterSection);
        WriteField(CharacterCharacterize, 1);
        WriteField(CharacterLockTransform, 0);
        WriteField(CharacterLockPick, 0);
        WriteField(ConstraintName, NameInFile(character));
        // Both index fields are written whatever the type, but at most one holds a position. Input
        // from the actor at position 2 gives actor index 2 and character index -1; for other input
        // types both are -1.
        const int type = character->GetInputType();
        WriteField(CharacterInputType, static_cast<int32_t>(type));
        const NZynNamedObject* input = character->GetInputObject();
        WriteField(CharacterActorIndex,
                   type == NZynCharacter::InputTypeActor ? indexIn(actorIndex, input) : -1);
        WriteField(CharacterCharacterIndex,
                   type == NZynCharacter::InputTypeCharacter ? indexIn(characterIndex, input) : -1);
        WriteLegacyCharacterLinks(scene, character);
        WriteSolverParameters(character);
        WriteCharacterLinkGroup(scene, character, CharacterGameModeParentGroup);
        WriteControlSet(scene, character->GetControlSet());
        EndObject();
    }
}

// Writes fields into a block the caller has already opened and opens none itself. False means that
// nothing was written, which happens for an unused link that is not required.
bool NWriterZyn5::WriteCharacterLinkContents(NZynScene* scene, NZynCharacter* character, int id,
                                             bool required) {
    NZynCharacterLink link;
    // A link counts as used when it exists and has either a node of this scene or a template name.
    const bool used =
        character->GetLink(id, &link) && (InScene(scene, link.object) || !link.templateName.IsEmpty());
    if (!used) {
        if (!required) {
            return false;
        }
        // A required link is written with the default offsets.
        link = NZynCharacterLink();
    } else {
        if (link.object != nullptr) {
            WriteField(UpperModel, ModelFieldName(link.object).c_str());
        }
        if (!link.templateName.IsEmpty()) {
            WriteField(CharacterLinkName, link.templateName.Buffer());
        }
    }
    // The nine field names run translation, rotation, scaling, with three axes each: for rotation
    // (o = 1) on the last axis the index is 3 * 1 + 2 = 5.
    const NZynVector4* offsets[3] = {&link.translationOffset, &link.rotationOffset, &link.scalingOffset};
    for (int o = 0; o < 3; ++o) {
        for (int axis = 0; axis < 3; ++axis) {
            WriteField(CharacterOffsetFields[3 * o + axis], (*offsets[o])[axis]);
        }
    }
    return true;
}

void NWriterZyn5::WriteCharacterLinkGroup(NZynScene* scene, NZynCharacter* character, int group) {
    OpenBlock(GetCharacterLinkGroupKeyword(group));
    for (int entry = 0; entry < GetCharacterLinkCount(group); ++entry) {
        const int id = GetCharacterLinkId(group, entry);
        // Entries with a version up to RequiredLinkVersion get a block even when nothing is
        // linked. Later ones appear only when used.
        const bool required = GetCharacterLinkVersion(group, entry) <= RequiredLinkVersion;
        NZynCharacterLink link;
        // This repeats the test in WriteCharacterLinkContents because the decision must fall
        // before the block is opened. Keep the two tests alike, or an optional link could leave an
        // empty block.
        const bool used =
            character->GetLink(id, &link) && (InScene(scene, link.object) || !link.templateName.IsEmpty());
        if (!required && !used) {
            continue;
        }
        OpenBlock(CharacterLink, GetCharacterLinkName(group, entry));
        WriteCharacterLinkContents(scene, character, id, required);
        EndObject();
    }
    EndObject();
}

void NWriterZyn5::WriteLegacyCharacterLinks(NZynScene* scene, NZynCharacter* character) {
    for (int single = 0; single < CharacterSingleLinkCount; ++single) {
        OpenBlock(GetCharacterSingleLinkKeyword(single));
        // Single links are passed as required, so each of these blocks is present with its offsets
        // even when the character links nothing there.
        WriteCharacterLinkContents(scene, character, GetCharacterSingleLinkId(single), true);
        EndObject();
    }
    for (int group : CharacterGroupOrder) {
        WriteCharacterLinkGroup(scene, character, group);
    }
}

void NWriterZyn5::WriteSolverParameters(NZynCharacter* character) {
    const NZynCharacterParameters& parameters = character->GetParameters();
    OpenBlock(FilterSet);
    for (int i = 0; i < parameters.GetCount(); ++i) {
        OpenBlock(FilterParam);
        WriteField(UpperName, parameters.GetName(i));
        WriteField(UpperMode, static_cast<int32_t>(parameters.GetMode(i)));
        // Both limits are written as zero for every parameter; the value itself goes into the
        // first of the filter value fields.
        WriteField(FilterMin, 0.0);
        WriteField(FilterMax, 0.0);
        WriteField(FilterValues[0], parameters.GetValue(i));
        EndObject();
    }
    EndObject();
}

void NWriterZyn5::WriteControlSet(NZynScene* scene, const NZynControlSet& controlSet) {
    OpenBlock(ControlSetOlder);
    WriteField(UpperType, static_cast<int32_t>(controlSet.GetType()));
    WriteField(CharacterLockTransform, static_cast<int32_t>(controlSet.GetLockTransform() ? 1 : 0));
    WriteField(CharacterLockPick, static_cast<int32_t>(controlSet.GetLockPick() ? 1 : 0));
    // Control-set links carry their node (when of this scene) and template name, no offsets.
    auto contents = [&](const NZynControlSetLink& link) {
        if (InScene(scene, link.node)) {
            WriteField(UpperModel, ModelFieldName(link.node).c_str());
        }
        if (!link.templateName.IsEmpty()) {
            WriteField(CharacterLinkName, link.templateName.Buffer());
        }
    };
    // Uses the same test as for character links. The link may be partly filled even when the
    // answer is false, so its contents are used only after true.
    auto linkOf = [&](int id, NZynControlSetLink& link) {
        return controlSet.GetLink(id, &link) && (InScene(scene, link.node) || !link.templateName.IsEmpty());
    };
    OpenBlock(GetCharacterSingleLinkKeyword(0));
    NZynControlSetLink reference;
    // The reference block is opened and closed in either case and stays empty when the link is
    // unused.
    if (linkOf(CharacterLinkIdReference, reference)) {
        contents(reference);
    }
    EndObject();
    for (int group : CharacterGroupOrder) {
        if (group == CharacterPropsGroup) {
            continue;
        }
        OpenBlock(GetCharacterLinkGroupKeyword(group));
        for (int entry = 0; entry < GetCharacterLinkCount(group); ++entry) {
            NZynControlSetLink link;
            const bool used = linkOf(GetCharacterLinkId(group, entry), link);
            // The version rule is that of the character groups, but a required entry that is
            // unused becomes an empty block, since control-set links have no offsets to fall back
            // on.
            if (!used && GetCharacterLinkVersion(group, entry) > RequiredLinkVersion) {
                continue;
            }
            OpenBlock(CharacterLink, GetCharacterLinkName(group, entry));
            if (used) {
                contents(link);
            }
            EndObject();
        }
        EndObject();
    }
    OpenBlock(ControlSetEffector);
    for (int i = 0; i < ControlSetEffectorCount; ++i) {
        NZynControlSetEffector effector;
        // An effector without a node in this scene gets no block, so effectors are told apart by
        // the name written below and not by their position.
        if (!controlSet.GetEffector(i, &effector) || !InScene(scene, effector.node)) {
            continue;
        }
        OpenBlock(CharacterLink);
        WriteField(UpperName, GetControlSetEffectorName(i));
        WriteField(UpperModel, ModelFieldName(effector.node).c_str());
        // The order of these values must match that of the EffectorFlags names, as the two are
        // paired by index.
        const bool flags[5] = {effector.show, effector.translationActive, effector.rotationActive,
                               effector.candidateTranslationActive, effector.candidateRotationActive};
        for (int f = 0; f < 5; ++f) {
            WriteField(EffectorFlags[f], static_cast<int32_t>(flags[f] ? 1 : 0));
        }
        EndObject();
    }
    EndObject();
    OpenBlock(ControlSetEffectorAux);
    for (int i = 0; i < ControlSetEffectorCount; ++i) {
        NZynNode* auxiliary = nullptr;
        // Room is given for a single auxiliary, matching the one pointer passed, so at most one
        // per effector is written.
        if (!controlSet.GetEffectorAux(i, &auxiliary, 1) || !InScene(scene, auxiliary)) {
            continue;
        }
        OpenBlock(CharacterLink);
        WriteField(UpperName, GetControlSetEffectorName(i));
        WriteField(UpperModel, ModelFieldName(auxiliary).c_str());
        EndObject();
    }
    EndObject();
    EndObject();
}

// ---- Poses, scene information, constraints ----

void NWriterZyn5::WriteLegacyCharacterPoses(NZynScene* scene) {
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        NZynCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose == nullptr) {
            continue;
        }
        OpenBlock(KindPose, NameInFile(pose));
        WriteField(Type, TypeCharacterPose);
        OpenBlock(PoseScene);
        if (NZynScene* poseScene = pose->GetScene()) {
            // The pose's scene by a writer of its own into this file: models, deformers and characters.
            NWriterZyn5 nested(GetObjectManager(), nullptr);
            // The nested writer shares this store, so its blocks land inside the open PoseScene
            // block. Without options nothing is nested, but both blocks are still closed below and
            // the nesting stays balanced.
            if (NStreamOptionsZyn* poseOptions = NStreamOptionsZyn::Create()) {
                for (int flag : {0, 1, 2, 5, 6, 7, 9, 10, 12}) {
                    poseOptions->SetFlag(flag, false);
                }
                nested.Write(poseScene, poseOptions, store);
                poseOptions->Destroy();
            }
        }
        EndObject();
        EndObject();
    }
}

void NWriterZyn5::WriteLegacyPersistence(NZynScene* scene) {
    const bool characters = options->GetFlag(NStreamOptionsZyn::CharactersFlag);
    // No block is opened when there is nothing to put in it. Character poses count only with the
    // characters option on: with it off, a scene holding just three character poses writes nothing
    // here.
    if (scene->GetPoseCount() == 0 && scene->GetSceneInfo() == nullptr &&
        !(characters && scene->GetCharacterPoseCount() > 0)) {
        return;
    }
    OpenBlock(SceneGenericPersistence);
    if (characters) {
        WriteLegacyCharacterPoses(scene);
    }
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        NZynPose* pose = scene->GetPose(i);
        if (pose == nullptr) {
            continue;
        }
        OpenBlock(KindPose, NameInFile(pose));
        WriteField(Type, pose->IsBindPose() ? TypeBindPose : TypeRestPose);
        WritePoseNodes(pose);
        EndObject();
    }
    WriteSceneInfo(scene->GetSceneInfo());
    EndObject();
}

void NWriterZyn5::WriteConstraints(NZynScene* scene) {
    if (scene->GetCharacterCount() == 0 && scene->GetActorCount() == 0) {
        return;
    }
    OpenBlock(Constraints);
    WriteField(Version, ConstraintsVersion);
    OpenBlock(Group, ConstraintGroupName);
    // Characters and actors share one block shape but differ in values: a character gets
    // MultiLayer 1, the active flag and a description, an actor gets MultiLayer 0, no flag field
    // and an empty description.
    auto entry = [this](const char* name, bool character) {
        OpenBlock(ConstraintEntry, name);
        WriteField(Type, character ? TypeCharacter : TypeActor);
        WriteField(MultiLayer, character ? 1 : 0);
        if (character) {
            WriteField(ConstraintFlags, ConstraintActive);
        }
        WriteField(ConstraintDescription, character ? TypeCharacter : "");
        EndObject();
    };
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        if (NZynCharacter* character = scene->GetCharacter(i)) {
            // Characters go by their name in the file and actors by their own name, the same
            // choice as in WriteLegacyCharacters and WriteActors, so an entry here carries the
            // name its object was written with.
            entry(NameInFile(character), true);
        }
    }
    for (int i = 0; i < scene->GetActorCount(); ++i) {
        if (NZynActor* actor = scene->GetActor(i)) {
            entry(actor->GetName(), false);
        }
    }
    EndObject();
    EndObject();
}

// ---- Global settings ----

void NWriterZyn5::WriteProducerCamera(NZynNode* carrier, NWriterZyn5Runs& runs) {
    // The carrier must already hold the camera as its attribute, since the last line casts it
    // unchecked. The caller opens and closes the block around these fields.
    WriteField(Version, ModelVersion5);
    WriteField(MultiLayer, static_cast<int32_t>(carrier->GetMultiLayer() ? 1 : 0));
    WriteField(MultiTake, static_cast<int32_t>(carrier->GetMultiTake()));
    WriteNodeState(carrier);
    WriteLimits(carrier);
    if (!store->IsLegacyLayout()) {
        // The sync has to come before WriteProperties, so that the properties written reflect the
        // carrier's current pivots and limits.
        carrier->SyncPropertiesFromPivotsAndLimits();
        WriteProperties(carrier);
    }
    WriteAnimatedProperties(carrier);
    runs.WriteCamera(static_cast<NZynCamera*>(carrier->GetNodeAttribute()), true);
}

void NWriterZyn5::WriteGlobalSettings(NZynScene* scene) {
    WriteGlobalLightSettings(scene);
    NZynGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
    OpenBlock(RendererSetting);
    // Missing camera settings and a missing default camera both give an empty name, and the
    // viewing mode falls back to 0.
    const char* defaultCamera = cameras != nullptr ? cameras->GetDefaultCamera() : nullptr;
    WriteField(DefaultCamera, defaultCamera != nullptr ? defaultCamera : "");
    WriteField(DefaultViewingMode,
               static_cast<int32_t>(cameras != nullptr ? cameras->GetDefaultViewingMode() : 0));
    EndObject();

    OpenBlock(TimeSettings);
    // Producer cameras hang on no node, yet their block needs node state, so one temporary node is
    // lent to each in turn. It is not created without camera settings or without currentRuns,
    // which the loop dereferences.
    NZynNode* carrier =
        cameras != nullptr && currentRuns != nullptr ? GetObjectManager()->CreateNode("") : nullptr;
    if (carrier != nullptr) {
        carrier->SetVisibility(false);
        carrier->SetShadingMode(1);
        for (const char* name : ProducerCameraNames) {
            NZynCamera* camera = nullptr;
            // ProducerCameraNames sets the order in the file, and the settings are searched by
            // name for each. A name without a match, or whose camera is null, leaves camera null
            // and is skipped.
            for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount && camera == nullptr; ++view) {
                if (std::string_view(NZynGlobalCameraSettings::ProducerNames[view]) == name) {
                    camera = cameras->GetProducerCamera(view);
                }
            }
            // A camera some node holds already is not taken from it.
            if (camera == nullptr || camera->GetNode() != nullptr) {
                continue;
            }
            carrier->SetName(name);
            carrier->SetNodeAttribute(camera);
            // A camera whose channels memory refused stays off the carrier: the write then fails as short.
            if (carrier->GetNodeAttribute() != camera) {
                NoteMemoryRefusal();
                continue;
            }
            try {
                OpenBlock(SettingsCamera, name);
                WriteProducerCamera(carrier, *currentRuns);
                EndObject();
            } catch (const std::bad_alloc&) {
                // The camera goes back to the settings alone.
                carrier->SetNodeAttribute(nullptr);
                GetObjectManager()->DestroyNode(carrier, false);
                throw;
            }
            // The detachment also frees the carrier for the next camera and leaves this one
            // without a node, as the check above expects on a later write.
            carrier->SetNodeAttribute(nullptr);
        }
        GetObjectManager()->DestroyNode(carrier, false);
    }
    NZynGlobalTimeSettings* time = scene->GetGlobalTimeSettings();
    const int timeMode = time->GetTimeMode();
    // The time mode is written twice, as the file's own number and as a name, both from the same
    // value so that they agree.
    WriteField(TimeMode, static_cast<int32_t>(NTime::TimeModeToFileNumber(timeMode)));
    WriteField(FrameRate, NTime::GetTimeModeName(timeMode));
    WriteField(TimeFormat, static_cast<int32_t>(time->GetTimeProtocol()));
    WriteField(SnapOnFrames, static_cast<int32_t>(time->GetSnapOnFrames()));
    WriteField(ReferenceTimeIndex, static_cast<int32_t>(time->GetCurrentTimeMarker()));
    for (int i = 0; i < time->GetTimeMarkerCount(); ++i) {
        NZynTimeMarker* marker = time->GetTimeMarker(i);
        if (marker == nullptr) {
            continue;
        }
        // Time markers sit in the same TimeSettings block as the producer cameras, which closes
        // only after this loop.
        OpenBlock(TimeMarker, marker->name.Buffer());
        store->FieldWriteBegin(TimeMarkerTime);
        store->FieldWriteT(marker->time);
        store->FieldWriteEnd();
        WriteField(TimeMarkerLoop, static_cast<int32_t>(marker->loop));
        EndObject();
    }
    EndObject();
}

} // namespace zyn
