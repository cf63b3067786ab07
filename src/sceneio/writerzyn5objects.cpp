// NWriterZyn5Runs: the "Texture", "Material" and "Link" blocks of a geometry run, and the animation-flag
// pass whose maps the texture and material blocks consult.
#include "attributes/axischannels.h"
#include "scene/sceneregistry.h"
#include "sceneio/clustermatrix.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn5runs.h"

namespace zyn {

using namespace ZynScene;

namespace {

using Channels = NZynAnimatedChannels;

// The animated channels of the version-5 blocks: the channel's name, and whether its components "X", "Y"
// and "Z" are tested in place of the channel itself.
struct NamedChannel {
    const char* name;
    bool vector;
};

// Texture flags in their order, each with the name the block lists it under.
constexpr NamedChannel TextureChannels[Channels::TextureCount] = {{TextureTranslation, true},
                                                                  {TextureRotation, true},
                                                                  {TextureScaling, true},
                                                                  {TextureAlphaChannel, false}};
// Material flags in their order.
constexpr NamedChannel MaterialChannels[Channels::MaterialCount] = {
    {MaterialAmbient, true},      {MaterialDiffuse, true},  {MaterialSpecular, true},
    {MaterialEmissive, true},     {MaterialOpacity, false}, {MaterialShininess, false},
    {MaterialReflectivity, false}};
// The order in which a material block lists its animated channels.
constexpr int MaterialListOrder[Channels::MaterialCount] = {
    Channels::MaterialEmissive, Channels::MaterialAmbient, Channels::MaterialDiffuse,
    Channels::MaterialSpecular, Channels::MaterialOpacity, Channels::MaterialReflectivity,
    Channels::MaterialShininess};

// A vector channel counts as animated as soon as one of its axes is, and the remaining axes are
// then not asked. A plain channel is asked for by its name alone, with no component.
bool ChannelAnimated(NZynTakeNodeContainer* object, const NamedChannel& channel) {
    if (!channel.vector) {
        return object->IsChannelAnimated(nullptr, channel.name, nullptr);
    }
    for (const char* axis : AxisChannelNames) {
        if (object->IsChannelAnimated(nullptr, channel.name, axis)) {
            return true;
        }
    }
    return false;
}

// Flag i always belongs to row i of the table, and N is taken from the table so that the two
// lengths cannot differ. WriteAnimatedLists depends on this when it looks up a name by the flag's
// index.
template <size_t N>
std::array<bool, N> FlagsOf(NZynTakeNodeContainer* object, const NamedChannel (&table)[N]) {
    std::array<bool, N> flags{};
    for (size_t i = 0; i < N; ++i) {
        flags[i] = ChannelAnimated(object, table[i]);
    }
    return flags;
}

const char* MappingTypeName(int type) {
    // "UV" is the name of type 6 and of every type without a name of its own.
    constexpr int uvType = 6;
    // Both ends of the range are tested before the table is read: type -1, or one past the last
    // name, gives the entry at index 6.
    return type >= 0 && type < static_cast<int>(std::size(TextureMappingNames)) ? TextureMappingNames[type]
                                                                                : TextureMappingNames[uvType];
}

// A value outside the table takes the first name, so the table must have at least one entry. The
// sign is tested before the cast, because a negative int would turn into a huge size_t.
const char* NameIn(const char* const* names, size_t count, int value) {
    return value >= 0 && static_cast<size_t>(value) < count ? names[value] : names[0];
}

} // namespace

// Builds the maps that WriteTexture and WriteMaterial look in, so it has to run before the blocks
// are written. The old content is dropped first, and a scene without a registry gives true with
// empty maps. The keys are the object pointers themselves, so an entry is of use only while its
// texture or material exists.
bool CollectAnimatedChannels(NZynScene* scene, NZynAnimatedChannels& channels) {
    FreeAnimatedChannels(channels);
    NZynSceneRegistry* registry = scene != nullptr ? scene->GetSceneRegistry() : nullptr;
    if (registry == nullptr) {
        return true;
    }
    try {
        // The registry's count is an upper bound, because null entries are skipped below.
        channels.textures.reserve(static_cast<size_t>(registry->GetTextureCount()));
        for (int i = 0; i < registry->GetTextureCount(); ++i) {
            if (NZynTexture* texture = registry->GetTexture(i)) {
                // An object with nothing animated gets an entry as well, with all its flags false.
                // The writer then finds it and lists nothing.
                channels.textures[texture] = FlagsOf(texture, TextureChannels);
            }
        }
        channels.materials.reserve(static_cast<size_t>(registry->GetMaterialCount()));
        for (int i = 0; i < registry->GetMaterialCount(); ++i) {
            if (NZynMaterial* material = registry->GetMaterial(i)) {
                channels.materials[material] = FlagsOf(material, MaterialChannels);
            }
        }
    } catch (const std::bad_alloc&) {
        // Half-filled maps would make some animated objects look still, so both are emptied before
        // the failure is noted and returned.
        FreeAnimatedChannels(channels);
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

void FreeAnimatedChannels(NZynAnimatedChannels& channels) {
    // Moved-from empty maps: giving the storage back allocates nothing.
    channels.textures = decltype(channels.textures)();
    channels.materials = decltype(channels.materials)();
}

// Writes "AnimatedProperty" and "Animated", each listing the names of the flags set, in the order given;
// nothing when no flag is set.
template <size_t N>
static void WriteAnimatedLists(NZynObjectStore& store, const std::array<bool, N>& flags,
                               const NamedChannel (&table)[N], const int* order) {
    // The flags are looked through before a field is opened; otherwise an object without animation
    // would get two empty lists.
    bool any = false;
    for (bool flag : flags) {
        any = any || flag;
    }
    if (!any) {
        return;
    }
    // Both fields receive the same names in the same order.
    for (const char* field : {AnimatedProperty, Animated}) {
        store.FieldWriteBegin(field);
        for (size_t k = 0; k < N; ++k) {
            // An order maps the place in the list to the row in the table; without one the table's
            // own order is used. For a material with ambient and emissive animated, the flags set
            // are those two rows, but MaterialListOrder starts with emissive, so the list reads
            // emissive, ambient.
            const size_t i = order != nullptr ? static_cast<size_t>(order[k]) : k;
            if (flags[i]) {
                store.FieldWriteS(table[i].name);
            }
        }
        store.FieldWriteEnd();
    }
}

// Writes one whole block, from its opening to its end, with the default values first and the
// animated lists last. WriteGeometryObjects counts these blocks to number the textures, so each
// call must produce exactly one.
void NWriterZyn5Runs::WriteTexture(NZynTexture* texture) {
    const char* name = NameOf(texture);
    store.FieldWriteBegin(KindTexture);
    store.FieldWriteS(name);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Type, texture->GetType().Buffer());
    WriteValueField(store, Version, TextureVersion);
    WriteValueField(store, TextureName, name);
    WriteValueField(store, TextureMedia, texture->GetMediaName().Buffer());
    const double translation[2] = {texture->GetTranslationU(), texture->GetTranslationV()};
    WriteDoublesField(store, TextureTranslation, translation, 2);
    const double scaling[2] = {texture->GetScaleU(), texture->GetScaleV()};
    WriteDoublesField(store, TextureScaling, scaling, 2);
    // Only the first two components of the UV vectors are written; the field holds a U and a V.
    const double uvTranslation[2] = {texture->GetUVTranslation()[0], texture->GetUVTranslation()[1]};
    WriteDoublesField(store, TextureUVTranslation, uvTranslation, 2);
    const double uvScaling[2] = {texture->GetUVScaling()[0], texture->GetUVScaling()[1]};
    WriteDoublesField(store, TextureUVScaling, uvScaling, 2);
    const double rotation[3] = {texture->GetRotationU(), texture->GetRotationV(), texture->GetRotationW()};
    WriteDoublesField(store, TextureRotation, rotation, 3);
    WriteValueField(store, ElementTextureAlpha, texture->GetDefaultAlpha());
    const int alphaSource = texture->GetAlphaSource();
    // Any source other than the two named ones is written as none.
    WriteValueField(store, TextureAlphaSource,
                    alphaSource == AlphaSourceRGBIntensity ? AlphaRGBIntensity
                    : alphaSource == AlphaSourceBlack      ? AlphaBlack
                                                           : AlphaNone);
    const int32_t cropping[4] = {texture->GetCropping0(), texture->GetCropping1(), texture->GetCropping2(),
                                 texture->GetCropping3()};
    WriteIntsField(store, TextureCropping, cropping, 4);
    WriteValueField(store, TextureMappingType, MappingTypeName(texture->GetMappingType()));
    WriteValueField(store, TexturePlanarMappingNormal,
                    NameIn(TexturePlanarNormalNames, std::size(TexturePlanarNormalNames),
                           texture->GetPlanarMappingNormal()));
    WriteFlag(TextureSwapUV, texture->GetSwapUV());
    WriteFlag(TextureMaterialMode, texture->GetMaterialMode() != 0);
    WriteValueField(store, TextureUse,
                    NameIn(TextureUseNames, std::size(TextureUseNames), texture->GetTextureUse()));
    WriteValueField(store, TextureWrapU, static_cast<int32_t>(texture->GetWrapModeU()));
    WriteValueField(store, TextureWrapV, static_cast<int32_t>(texture->GetWrapModeV()));
    WriteValueField(store, ElementBlendMode, static_cast<int32_t>(texture->GetBlendMode()));
    // Without the collected maps the block is still complete, only without its animated lists.
    if (channels != nullptr) {
        // The lookup uses find, since indexing the map would add an entry for a texture that was
        // never collected. Such a texture simply gets no lists.
        auto found = channels->textures.find(texture);
        if (found != channels->textures.end()) {
            // The null order lists the channels as they stand in the table.
            WriteAnimatedLists(store, found->second, TextureChannels, nullptr);
        }
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

void NWriterZyn5Runs::WriteMaterial(NZynMaterial* material) {
    store.FieldWriteBegin(KindMaterial);
    store.FieldWriteS(NameOf(material));
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, MaterialVersion5);
    // The lowering is done on a temporary string, so the material keeps its own spelling. The
    // temporary lives until the end of the statement, which keeps the buffer valid for the write.
    WriteValueField(store, MaterialShadingModel, NString(material->GetShadingModel()).Lower().Buffer());
    // Pairs each field name with the getter that fills its color, so one loop writes all four in
    // the order of the rows. A new color needs only a new row.
    const struct {
        const char* name;
        void (NZynMaterial::*get)(NZynColor&) const;
    } colors[] = {{MaterialAmbient, &NZynMaterial::GetDefaultAmbient},
                  {MaterialDiffuse, &NZynMaterial::GetDefaultDiffuse},
                  {MaterialSpecular, &NZynMaterial::GetDefaultSpecular},
                  {MaterialEmissive, &NZynMaterial::GetDefaultEmissive}};
    for (const auto& entry : colors) {
        NZynColor color;
        (material->*entry.get)(color);
        WriteColor(entry.name, color);
    }
    // The material keeps its shininess in [0, 1]; the block holds it in percent.
    WriteValueField(store, MaterialShininess, material->GetDefaultShininess() * ShininessPercent);
    WriteValueField(store, MaterialAlpha, material->GetDefaultOpacity());
    WriteValueField(store, MaterialReflectivity, material->GetDefaultReflectivity());
    // As for textures, a material that is missing from the maps gets no animated lists.
    if (channels != nullptr) {
        auto found = channels->materials.find(material);
        if (found != channels->materials.end()) {
            WriteAnimatedLists(store, found->second, MaterialChannels, MaterialListOrder);
        }
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

// Relies on the matrix giving its 16 values as one unbroken run of doubles, which are written as
// they lie.
void NWriterZyn5Runs::WriteMatrix(const char* name, const NZynMatrix& matrix) {
    WriteDoublesField(store, name, static_cast<const double*>(matrix), 16);
}

// Writes a cluster as a block named after the node it is linked to. Without that node there is no
// name to write under, so the cluster is skipped and nothing on it is changed.
void NWriterZyn5Runs::WriteLink(NZynCluster* cluster) {
    NZynNode* link = cluster->GetLink();
    if (link == nullptr) {
        return;
    }
    store.FieldWriteBegin(Link);
    store.FieldWriteS(NameOf(link));
    store.FieldWriteBlockBegin();
    const int linkMode = cluster->GetLinkMode();
    // Only these two modes have a field of their own; for any other mode the field is left out.
    if (linkMode == ClusterModeAdditive || linkMode == ClusterModeTotal1) {
        WriteValueField(store, DeformerMode,
                        linkMode == ClusterModeAdditive ? ClusterAdditive : ClusterTotal1);
    }
    store.FieldWriteBegin(DeformerUserData);
    store.FieldWriteS(cluster->GetUserDataID().Buffer());
    store.FieldWriteS(cluster->GetUserData().Buffer());
    store.FieldWriteEnd();
    // One count serves both arrays, so index i and weight i belong together and each array must
    // hold at least that many items.
    const int count = cluster->GetControlPointIndicesCount();
    WriteIntsField(store, DeformerIndexes, cluster->GetControlPointIndices(), static_cast<size_t>(count));
    WriteDoublesField(store, DeformerWeights, cluster->GetControlPointWeights(), static_cast<size_t>(count));
    // The link matrix is rebuilt once and used three times: as the base for the cluster's
    // transform, as the link transform itself and as the base for the associate's transform. Using
    // the unrebuilt matrix in one of these places would make the written matrices disagree.
    const NZynMatrix rebuiltLink = RebuiltMatrix(cluster->GetTransformLinkMatrix());
    WriteMatrix(DeformerTransform, RebuiltRelativeTo(cluster->GetTransformMatrix(), rebuiltLink));
    WriteMatrix(DeformerTransformLink, rebuiltLink);
    NZynNode* associate = cluster->GetAssociateModel();
    // The associate's block reuses the transform field name, but the nesting keeps it apart from
    // the cluster's own transform. Its matrix, too, is relative to the rebuilt link.
    if (associate != nullptr) {
        store.FieldWriteBegin(DeformerAssociateModel);
        store.FieldWriteS(NameOf(associate));
        store.FieldWriteBlockBegin();
        WriteMatrix(DeformerTransform,
                    RebuiltRelativeTo(cluster->GetTransformAssociateModelMatrix(), rebuiltLink));
        store.FieldWriteBlockEnd();
        store.FieldWriteEnd();
    }
    // The parent matrix is written only if the cluster says it was set. It is rebuilt on its own
    // and, unlike the transforms above, not made relative to the link.
    if (cluster->IsTransformParentSet()) {
        WriteMatrix(DeformerTransformParent, RebuiltMatrix(cluster->GetTransformParentMatrix()));
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
    // The cluster keeps the names its nodes carry now.
    cluster->SetLink(link);
    // The pointer set here is the one read earlier, so the cluster stays with the same associate,
    // or with none if it was null.
    cluster->SetAssociateModel(associate);
}

} // namespace zyn
