// NWriterZyn5: writes a whole scene as a Zyn scene file in the legacy layout (section version 5800): the
// "Media" list, one "Model" block per node (depth first, with its children's names, its attribute run and
// the channels of its default take), "Takes", then the scene-level blocks (gobos, marker sets, actors,
// characters, poses and scene information, constraints, global settings) and, in binary files, the
// "Summary" section. It shares the version-6 writer's open, close, file names, take spans and summary.
// Code: writerzyn5.cpp (the write order, models, takes), writerzyn5scene.cpp (the scene-level blocks).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "sceneio/writerzyn5runs.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

class NZynCharacter;
class NZynControlSet;
class NZynProperty;
namespace ZynScene {
struct LegacyAnimatedChannel;
}

class NWriterZyn5 : public NWriterZyn6 {
public:
    // The tolerance under which a look-at rotation counts as zero (and is not written).
    static constexpr double RotationTolerance = 1e-6;

    NWriterZyn5(NZynObjectManager* manager, NIOBase* statusOwner);

    // The writer table's constructor (null when memory is short).
    static NWriter* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    // A user property's name as this layout stores it: the first of the suffixes " (Bool)", " (Real)",
    // " (Color)", " (Integer)" and " (Vector)" that ends the name is cut off (one suffix at most).
    static std::string FormatUserPropertyName(const char* name);
    // Whether a rotation (degrees) differs from zero by more than the tolerance, a rotation equivalent to
    // zero through the 180-degree flip counting as zero.
    static bool RotationDiffersFromZero(const NZynVector4& rotation, double tolerance);

protected:
    // As the version-6 writer's: into the given store (nested: no section end and no summary) or into the
    // writer's own file. False with error 4 (options missing or of another class), 2 (no file) or 3 (the
    // file could not be written).
    bool WriteInto(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target) override;
    // The take's object blocks: the camera switcher, the nodes depth first, the textures and the materials
    // (their "Shininess" curves on this layout's scale).
    void WriteTakeObjects(NZynScene* scene, const char* takeName) override;

private:
    // A field (with one string value when given) opening a block; EndObject closes it.
    void OpenBlock(const char* name, const char* value = nullptr);

    // ---- Models (writerzyn5.cpp) ----
    // The "Model" block of nodes[index].
    void WriteLegacyModel(size_t index, NWriterZyn5Runs& runs);
    void WriteLookAt(NZynNode* node);
    // "Limits": automatic flags always, the rest only for a kind that is not automatic and only where it
    // differs from what a reader assumes.
    void WriteLimits(NZynNode* node);
    // "AnimatedProperty" and "Animated" (the channels some take animates); the node's user properties are
    // kept for WriteUserProperties, which writes their "UserProperty" blocks next.
    void WriteAnimatedProperties(NZynNode* node);
    void WriteUserProperties();
    // "Children": the file names of the children of nodes[index], in order.
    void WriteChildren(size_t index);
    // The channels of the node's default take, which carry the node's state in this layout: their defaults
    // are brought up to the properties first. They hold single precision: a finite value beyond that range
    // refuses the write (the value check's code and status text) and the node's channels are not written.
    void WriteDefaultChannels(NZynNode* node);
    // Whether the write stops: the file failed or a value was refused.
    bool Stopped() const { return valueRefused || FileFailed(); }
    // A material's take block with its "Shininess" curve written on this layout's scale.
    void WriteMaterialTakeBlock(NZynMaterial* material, const char* takeName);

    // ---- Scene-level blocks (writerzyn5scene.cpp) ----
    // "Media": every texture file and camera background once under a unique media name (set on the
    // textures and cameras); answers the number of entries.
    int WriteMedia(NZynScene* scene, bool embed);
    void WriteGobos(NZynScene* scene);
    void WriteMarkerSets(NZynScene* scene);
    void WriteActors(NZynScene* scene);
    void WriteLegacyCharacters(NZynScene* scene);
    void WriteLegacyCharacterLinks(NZynScene* scene, NZynCharacter* character);
    // One group's "LINK" blocks: used links, and unset ones whose entry is required.
    void WriteCharacterLinkGroup(NZynScene* scene, NZynCharacter* character, int group);
    // A link's model, template name and offsets; false (nothing written) for a link neither used nor
    // required.
    bool WriteCharacterLinkContents(NZynScene* scene, NZynCharacter* character, int id, bool required);
    void WriteControlSet(NZynScene* scene, const NZynControlSet& controlSet);
    void WriteSolverParameters(NZynCharacter* character);
    // "SceneGenericPersistence" (nothing when the scene has no pose, no scene information and, with
    // characters, no character pose).
    void WriteLegacyPersistence(NZynScene* scene);
    void WriteLegacyCharacterPoses(NZynScene* scene);
    void WriteConstraints(NZynScene* scene);
    void WriteGlobalSettings(NZynScene* scene);
    // The producer camera's reduced "Model" block.
    void WriteProducerCamera(NZynNode* carrier, NWriterZyn5Runs& runs);
    // A node's name as the name fields of scene-level blocks carry it (its file name without "Model::").
    std::string ModelFieldName(const NZynNode* node) const;
    bool InScene(NZynScene* scene, const NZynNode* node) const;

    // Set when a value the layout cannot hold refused the write in progress.
    bool valueRefused = false;
    // The runs of the write in progress (null outside it).
    NWriterZyn5Runs* currentRuns = nullptr;
    // The channels and user properties of the node WriteAnimatedProperties wrote last.
    std::vector<const ZynScene::LegacyAnimatedChannel*> listedChannels;
    std::vector<NZynProperty*> userHandles;
};

} // namespace zyn
