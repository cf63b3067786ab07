// The stand-in host's service tables: C functions over the current host's scene model and user interface.
#include "host/standinhost.h"

#include "host/hostcommands.h"
#include "host/hosttext.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace zyn {

namespace {

// Serves a plug-in's calls from plain C functions, which carry no object pointer and so share this
// one. GetGlobalFunc hands out the lookup, GetService finds a table by name, and the table's
// functions forward to the scene or user interface of the host that MakeCurrent put here. With no
// host current they do nothing or give a neutral answer such as zero, null or -1. The pointer does
// not own the host.
StandInHost* currentHost = nullptr;
// The current host's item arrays, or none: the item service reads them without asking for the host first.
const HostItemTables noItemTables;
// Points to the empty tables, not to null, while no host is current, so walkField and itemParam
// can dereference it unchecked. It has to change together with currentHost, as it does in
// MakeCurrent and the destructor.
const HostItemTables* currentItemTables = &noItemTables;

HostScene* scene() {
    return currentHost != nullptr ? &currentHost->GetScene() : nullptr;
}
// Also true when no host is current, so a caller that only needs to know whether to refuse can
// rely on this test alone. The envelope and image calls ask it after their null checks, so a call
// refused for a null argument does not reach ShouldFail.
bool failing(HostCall call) {
    return currentHost == nullptr || currentHost->ShouldFail(call);
}
const HostItem* item(LwItemId id) {
    return currentHost != nullptr ? currentHost->GetScene().GetItem(id) : nullptr;
}
// An id of another type answers null just as a missing item does. The camera, light, bone and
// object functions thus fall back to their neutral answer instead of reading a part of the record
// that does not apply to the item.
const HostItem* itemOfType(LwItemId id, int type) {
    const HostItem* found = item(id);
    return found != nullptr && found->type == type ? found : nullptr;
}
void zero3(double* vector) {
    vector[0] = vector[1] = vector[2] = 0;
}

// ---- "LW Item Info 3" ----

LwItemId itemFirst(int type, LwItemId parent) {
    return scene() != nullptr ? scene()->First(type, parent) : LwItemNone;
}
// A field of the walk entry of a live or removed item, or the answer for an id no item ever had: an id check
// and one load.
template <class T> T walkField(LwItemId id, T HostItemWalk::*field, T none) {
    const HostItemTables& tables = *currentItemTables;
    const uint32_t index = HostScene::ItemIndex(id);
    // The index is unsigned, so this one comparison is the whole range check: with a count of 5,
    // indexes 0 to 4 are read and anything from 5 up answers none.
    if (index >= tables.count) {
        return none;
    }
    return tables.walk[index].*field;
}

// Continues a walk begun with itemFirst, but takes the link from the walk table rather than asking
// the scene.
LwItemId itemNext(LwItemId id) {
    return walkField(id, &HostItemWalk::nextOfType, LwItemNone);
}
LwItemId itemFirstChild(LwItemId id) {
    return scene() != nullptr ? scene()->FirstChild(id) : LwItemNone;
}
LwItemId itemNextChild(LwItemId parent, LwItemId child) {
    return scene() != nullptr ? scene()->NextChild(parent, child) : LwItemNone;
}
LwItemId itemParent(LwItemId id) {
    const HostItem* found = item(id);
    return found != nullptr ? found->parent : LwItemNone;
}
LwItemId itemTarget(LwItemId id) {
    const HostItem* found = item(id);
    return found != nullptr ? found->target : LwItemNone;
}
// A removed item's walk entry answers -1 and null.
int itemType(LwItemId id) {
    return walkField(id, &HostItemWalk::type, -1);
}
const char* itemName(LwItemId id) {
    // The template argument is spelled out because a bare nullptr would deduce T as
    // std::nullptr_t, in conflict with the type of the name field.
    return walkField<const char*>(id, &HostItemWalk::name, nullptr);
}
// Tries the item's kept values first and falls back to the scene's GetParam for another time, a
// parameter outside position to scale, or values older than the latest envelope edit. Without a
// host the vector is zeroed.
void itemParam(LwItemId id, int param, double time, double vector[3]) {
    // A walk asks every item for the same time: its kept values answer without the item record.
    const HostItemTables& tables = *currentItemTables;
    uint32_t index = HostScene::ItemIndex(id);
    // A parameter below LwParamPosition becomes a huge unsigned number (a difference of -1 gives
    // 4294967295 with 32 bits), so the single upper bound in the next test rejects both ends of
    // the range.
    unsigned slot = unsigned(param - LwParamPosition);
    if (index < tables.count && slot <= unsigned(LwParamScale - LwParamPosition)) {
        const HostItemValues& kept = tables.values[index];
        // The time must match exactly; a NaN time equals nothing and goes to GetParam. The edit
        // count is shared by all envelopes, so one noted edit anywhere makes the kept values of
        // every item stale.
        if (kept.valueEdit == HostEnvelope::GetEditCount() && kept.valueTime == time) [[likely]] {
            // Each parameter takes three doubles in a row: slot 2 is read from values[6] to
            // values[8].
            std::memcpy(vector, kept.values + slot * 3, 3 * sizeof(double));
            return;
        }
    }
    if (scene() == nullptr) {
        zero3(vector);
        return;
    }
    scene()->GetParam(id, param, time, vector);
}
// Only rotation has recorded limits. Another kind, or a missing item, gets zeros and no flags, so
// both arrays are filled on every path.
unsigned itemLimits(LwItemId id, int kind, double minimum[3], double maximum[3]) {
    const HostItem* found = item(id);
    if (found == nullptr || kind != LwLimitRotation) {
        zero3(minimum);
        zero3(maximum);
        return 0;
    }
    // The size comes from the record's array: minimum is a pointer here, and sizeof minimum would
    // give the size of a pointer.
    std::memcpy(minimum, found->limitMin, sizeof found->limitMin);
    std::memcpy(maximum, found->limitMax, sizeof found->limitMax);
    return found->limitFlags;
}
LwChannelGroupId itemChannelGroup(LwItemId id) {
    const HostItem* found = item(id);
    return found != nullptr ? ToHandle(found->group) : nullptr;
}
const char* itemServer(LwItemId id, const char* className, int index) {
    const HostItem* found = item(id);
    if (found == nullptr || className == nullptr || index < 0) {
        return nullptr;
    }
    int seen = 0;
    for (const HostServer& server : found->servers) {
        // The counter moves only when the class matches, since && stops before seen++ otherwise.
        // With servers of classes A, B, A, asking for A with index 1 skips B and finds the third
        // entry.
        if (server.className == className && seen++ == index) {
            return server.name.c_str();
        }
    }
    return nullptr;
}
// An axis outside 0 to 2 answers 0, as a missing item does, instead of reading past the three
// controllers.
int itemController(LwItemId id, int axis) {
    const HostItem* found = item(id);
    return found != nullptr && axis >= 0 && axis < 3 ? found->controllers[axis] : 0;
}

// Filled by position, as are the other tables below, so the order must follow the struct in the
// plug-in interface. Swapping two functions of the same signature, such as itemNext and
// itemFirstChild, would still compile.
const LwItemInfo itemInfo = {itemFirst,        itemNext,   itemFirstChild, itemNextChild, itemParent,
                             itemTarget,       itemType,   itemName,       itemParam,     itemLimits,
                             itemChannelGroup, itemServer, itemController};

// ---- "LW Object Info 5" ----

HostObject* object(LwItemId id) {
    // Null either for an id that is no object or for an object item without object data; the
    // callers' one null check covers both.
    const HostItem* found = itemOfType(id, LwItemObject);
    return found != nullptr ? found->object.get() : nullptr;
}
const char* objectFilename(LwItemId id) {
    HostObject* found = object(id);
    return found != nullptr ? found->fileName.c_str() : nullptr;
}
int objectNumPoints(LwItemId id) {
    HostObject* found = object(id);
    return found != nullptr ? int(found->GetPointCount()) : 0;
}
int objectNumPolygons(LwItemId id) {
    HostObject* found = object(id);
    return found != nullptr ? int(found->GetPolygonCount()) : 0;
}
LwMeshInfo* objectMeshInfo(LwItemId id, int frozen) {
    HostObject* found = object(id);
    return found != nullptr && !failing(HostCall::MeshInfo) ? found->CreateMeshInfo(frozen != 0) : nullptr;
}
// An object with no bone source set answers its own id, which leaves LwItemNone to mean that the
// id is no object.
LwItemId objectBoneSource(LwItemId id) {
    HostObject* found = object(id);
    if (found == nullptr) {
        return LwItemNone;
    }
    return found->boneSource != LwItemNone ? found->boneSource : id;
}
int objectLayerNumber(LwItemId id) {
    HostObject* found = object(id);
    return found != nullptr ? found->layerNumber : 0;
}
const char* objectLayerName(LwItemId id) {
    HostObject* found = object(id);
    return found != nullptr ? found->layerName.c_str() : nullptr;
}

const LwObjectInfo objectInfo = {objectFilename,   objectNumPoints,   objectNumPolygons, objectMeshInfo,
                                 objectBoneSource, objectLayerNumber, objectLayerName};

// ---- "Scene Objects 4" ----

int sceneNumVMaps(LwFourCC type) {
    return scene() != nullptr ? scene()->GetMapCount(type) : 0;
}
const char* sceneVMapName(LwFourCC type, int index) {
    return scene() != nullptr ? scene()->GetMapName(type, index) : nullptr;
}

const LwSceneObjects sceneObjects = {sceneNumVMaps, sceneVMapName};

// ---- Cameras, lights, bones ----

double standard(LwItemId id, HostStandardChannel channel, double time) {
    // Makes no check of the item's type, so the camera and light functions test it before they
    // call this.
    return scene() != nullptr ? scene()->GetStandardValue(id, channel, time) : 0;
}
double cameraZoom(LwItemId id, double time) {
    return itemOfType(id, LwItemCamera) != nullptr ? standard(id, HostZoomFactor, time) : 0;
}
// The time is ignored: the pixel aspect is a fixed field of the camera, while the zoom factor is
// read from a channel at the given time.
double cameraAspect(LwItemId id, double) {
    const HostItem* found = itemOfType(id, LwItemCamera);
    return found != nullptr ? found->camera.pixelAspect : 0;
}

const LwCameraInfo cameraInfo = {cameraZoom, cameraAspect};

int lightType(LwItemId id) {
    const HostItem* found = itemOfType(id, LwItemLight);
    return found != nullptr ? found->light.lightType : -1;
}
void lightColor(LwItemId id, double time, double color[3]) {
    // Zeroed first, so an id that is no light answers black rather than leaving the caller's array
    // unset.
    zero3(color);
    if (itemOfType(id, LwItemLight) != nullptr) {
        for (int i = 0; i < 3; ++i) {
            // Stepping from HostColorR relies on the red, green and blue channels being
            // consecutive, in that order, in HostStandardChannel.
            color[i] = standard(id, HostStandardChannel(HostColorR + i), time);
        }
    }
}
double lightIntensity(LwItemId id, double time) {
    return itemOfType(id, LwItemLight) != nullptr ? standard(id, HostIntensity, time) : 0;
}
// The radius can change over time, the edge is a fixed field of the light. Both are written on
// every path, so neither pointer may be null.
void lightCone(LwItemId id, double time, double* radius, double* edge) {
    const HostItem* found = itemOfType(id, LwItemLight);
    *radius = found != nullptr ? standard(id, HostConeAngle, time) : 0;
    *edge = found != nullptr ? found->light.coneEdge : 0;
}
// Ambient light belongs to the scene and not to a light, hence no id; the time is ignored because
// one fixed colour is kept.
void lightAmbient(double, double color[3]) {
    zero3(color);
    if (scene() != nullptr) {
        std::memcpy(color, scene()->ambient, sizeof scene()->ambient);
    }
}

const LwLightInfo lightInfo = {lightType, lightColor, lightIntensity, lightCone, lightAmbient};

// Points into the item's own record, so the answer is valid no longer than the item.
const HostBone* bone(LwItemId id) {
    const HostItem* found = itemOfType(id, LwItemBone);
    return found != nullptr ? &found->bone : nullptr;
}
unsigned boneFlags(LwItemId id) {
    const HostBone* found = bone(id);
    return found != nullptr ? found->flags : 0;
}
void boneRestParam(LwItemId id, int param, double vector[3]) {
    const HostBone* found = bone(id);
    // Clearing before the choice gives zeros both for an id that is no bone and for a parameter
    // other than rest position or rest rotation.
    zero3(vector);
    if (found != nullptr && param == LwBoneRestPosition) {
        std::memcpy(vector, found->restPosition, sizeof found->restPosition);
    } else if (found != nullptr && param == LwBoneRestRotation) {
        std::memcpy(vector, found->restRotation, sizeof found->restRotation);
    }
}
double boneRestLength(LwItemId id) {
    const HostBone* found = bone(id);
    return found != nullptr ? found->restLength : 0;
}
void boneLimits(LwItemId id, double* inner, double* outer) {
    const HostBone* found = bone(id);
    *inner = found != nullptr ? found->innerLimit : 0;
    *outer = found != nullptr ? found->outerLimit : 0;
}
// Null says that the bone has no weight map, which a caller could not tell from a map with an
// empty name if the string were returned regardless.
const char* boneWeightMap(LwItemId id) {
    const HostBone* found = bone(id);
    return found != nullptr && found->hasWeightMap ? found->weightMap.c_str() : nullptr;
}
double boneStrength(LwItemId id) {
    const HostBone* found = bone(id);
    return found != nullptr ? found->strength : 0;
}
int boneFalloff(LwItemId id) {
    const HostBone* found = bone(id);
    return found != nullptr ? found->falloffType : 0;
}

const LwBoneInfo boneInfo = {boneFlags,     boneRestParam, boneRestLength, boneLimits,
                             boneWeightMap, boneStrength,  boneFalloff};

// ---- Surfaces and textures ----

LwSurfaceId surfaceFirst() {
    // The empty list has to be caught here, because front() on an empty vector is undefined.
    if (scene() == nullptr || scene()->GetSurfaces().empty()) {
        return nullptr;
    }
    return ToHandle(scene()->GetSurfaces().front().get());
}
LwSurfaceId surfaceNext(LwSurfaceId surface) {
    if (scene() == nullptr || surface == nullptr) {
        return nullptr;
    }
    // The walk relies on each surface's index being its position in the scene's list. In a list of
    // three, the surface with index 2 gives 3, which is past the end, and the null answer ends the
    // walk.
    size_t next = size_t(FromHandle(surface)->index) + 1;
    const auto& list = scene()->GetSurfaces();
    return next < list.size() ? ToHandle(list[next].get()) : nullptr;
}
const LwSurfaceId* surfaceByObject(const char* fileName) {
    // An empty list that ends at its first entry, so a caller can loop over the answer without
    // testing it for null. It is static because its address outlives the call.
    static const LwSurfaceId none[1] = {nullptr};
    return scene() != nullptr && fileName != nullptr ? scene()->GetSurfacesOf(fileName) : none;
}
const char* surfaceName(LwSurfaceId surface) {
    return surface != nullptr ? FromHandle(surface)->name.c_str() : nullptr;
}
const char* surfaceSceneObject(LwSurfaceId surface) {
    return surface != nullptr ? FromHandle(surface)->objectFile.c_str() : nullptr;
}
// Compares the channel with each known name and answers a pointer to the surface's own values, not
// a copy; an unknown name answers null.
const double* surfaceValues(LwSurfaceId surface, const char* channel) {
    if (surface == nullptr || channel == nullptr) {
        return nullptr;
    }
    for (int c = 0; c < HostSurfaceChannelCount; ++c) {
        if (std::strcmp(channel, HostSurfaceChannels[c]) == 0) {
            return FromHandle(surface)->values[c];
        }
    }
    return nullptr;
}
LwTextureId surfaceTexture(LwSurfaceId surface, const char* channel) {
    // Only the first name in HostSurfaceChannels can carry a texture; for the others the answer is
    // null even when the surface has one.
    if (surface == nullptr || channel == nullptr || std::strcmp(channel, HostSurfaceChannels[0]) != 0 ||
        !FromHandle(surface)->hasTexture) {
        return nullptr;
    }
    // A texture has no record of its own: its handle is the surface's address under another type,
    // which textureSurface turns back. It is therefore valid only as long as the surface.
    return reinterpret_cast<LwTextureId>(surface);
}

const LwSurfaceFunctions surfaceFunctions = {surfaceFirst,       surfaceNext,   surfaceByObject, surfaceName,
                                             surfaceSceneObject, surfaceValues, surfaceTexture};

HostSurface* textureSurface(LwTextureId texture) {
    return reinterpret_cast<HostSurface*>(texture);
}
// A layer's handle is the address of its element in the surface's list, so the list must not be
// moved or reordered while a plug-in holds one. An index past the end answers null, which ends a
// walk.
LwTextureLayerId layerHandle(HostSurface& surface, size_t index) {
    return index < surface.layers.size() ? reinterpret_cast<LwTextureLayerId>(&surface.layers[index])
                                         : nullptr;
}
const HostTextureLayer* layer(LwTextureLayerId id) {
    return reinterpret_cast<const HostTextureLayer*>(id);
}
LwTextureLayerId textureFirstLayer(LwTextureId texture) {
    return texture != nullptr ? layerHandle(*textureSurface(texture), 0) : nullptr;
}
LwTextureLayerId textureNextLayer(LwTextureId texture, LwTextureLayerId current) {
    if (texture == nullptr || current == nullptr) {
        return nullptr;
    }
    HostSurface& surface = *textureSurface(texture);
    // The distance from the start of the list gives the layer's index: the second element yields
    // 1, and layer 2 is asked for next. This holds only if the current layer belongs to this
    // texture.
    size_t index = size_t(layer(current) - surface.layers.data());
    return layerHandle(surface, index + 1);
}
int textureLayerType(LwTextureLayerId id) {
    return id != nullptr ? layer(id)->type : -1;
}
int textureProjection(LwTextureLayerId id) {
    return id != nullptr ? layer(id)->projection : -1;
}
LwImageId textureImage(LwTextureLayerId id) {
    return id != nullptr ? layer(id)->image : LwImageNone;
}
LwVMapId textureVMap(LwTextureLayerId id) {
    return id != nullptr ? layer(id)->uvMap : nullptr;
}

const LwTextureFunctions textureFunctions = {textureFirstLayer, textureNextLayer, textureLayerType,
                                             textureProjection, textureImage,     textureVMap};

// ---- Channels and envelopes ----

LwChannelGroupId channelNextGroup(LwChannelGroupId parent, LwChannelGroupId group) {
    if (scene() == nullptr) {
        return nullptr;
    }
    const std::vector<HostChannelGroup*>& list =
        parent != nullptr ? FromHandle(parent)->groups : scene()->GetChannels().GetTopGroups();
    // The index is a position within the group's own parent, so the same parent must be passed
    // throughout a walk. A group with index 1 leads to entry 2 of the list.
    size_t next = group != nullptr ? size_t(FromHandle(group)->index) + 1 : 0;
    return next < list.size() ? ToHandle(list[next]) : nullptr;
}
// Walks like channelNextGroup, except that a null group has no channels to offer and answers null
// at once.
LwChannelId channelNextChannel(LwChannelGroupId group, LwChannelId channel) {
    if (group == nullptr) {
        return nullptr;
    }
    const std::vector<HostChannel*>& list = FromHandle(group)->channels;
    size_t next = channel != nullptr ? size_t(FromHandle(channel)->index) + 1 : 0;
    return next < list.size() ? ToHandle(list[next]) : nullptr;
}
const char* channelGroupName(LwChannelGroupId group) {
    return group != nullptr ? FromHandle(group)->name.c_str() : nullptr;
}
const char* channelName(LwChannelId channel) {
    return channel != nullptr ? FromHandle(channel)->name.c_str() : nullptr;
}
LwChannelGroupId channelParent(LwChannelId channel) {
    return channel != nullptr ? ToHandle(FromHandle(channel)->group) : nullptr;
}
int channelType(LwChannelId channel) {
    return channel != nullptr ? FromHandle(channel)->type : -1;
}
double channelEvaluate(LwChannelId channel, double time) {
    return channel != nullptr ? FromHandle(channel)->envelope.Evaluate(time) : 0;
}
// The envelope is a member of the channel, so this handle is an address inside the channel and
// lasts as long as it does. envelopeDestroy goes the other way, from envelope to channel.
LwEnvelopeId channelEnvelope(LwChannelId channel) {
    return channel != nullptr ? ToHandle(&FromHandle(channel)->envelope) : nullptr;
}

const LwChannelInfo channelInfo = {channelNextGroup, channelNextChannel, channelGroupName, channelName,
                                   channelParent,    channelType,        channelEvaluate,  channelEnvelope};

// An envelope does not exist alone: this creates a whole channel in the group and answers the
// envelope inside it.
LwEnvelopeId envelopeCreate(LwChannelGroupId group, const char* name, int type) {
    if (scene() == nullptr || name == nullptr || failing(HostCall::CreateEnvelope)) {
        return nullptr;
    }
    HostChannel* channel = scene()->GetChannels().CreateChannel(FromHandle(group), name, type);
    // Tested before the member's address is taken, since that address, formed from a null channel,
    // would not be a proper null handle.
    return channel != nullptr ? ToHandle(&channel->envelope) : nullptr;
}
// Removes the channel that holds the envelope, not just its keys, so neither the envelope's handle
// nor the channel's may be used afterwards.
void envelopeDestroy(LwEnvelopeId envelope) {
    if (scene() != nullptr && envelope != nullptr) {
        HostChannel* channel = FromHandle(envelope)->channel;
        // A standard channel of an item stays: its item links to it.
        if (!channel->standard) {
            scene()->GetChannels().DestroyChannel(channel);
        }
    }
}
LwChannelGroupId envelopeCreateGroup(LwChannelGroupId parent, const char* name) {
    if (scene() == nullptr || name == nullptr || failing(HostCall::CreateGroup)) {
        return nullptr;
    }
    return ToHandle(scene()->GetChannels().CreateGroup(FromHandle(parent), name));
}
double envelopeEvaluate(LwEnvelopeId envelope, double time) {
    return envelope != nullptr ? FromHandle(envelope)->Evaluate(time) : 0;
}
LwKeyId envelopeNextKey(LwEnvelopeId envelope, LwKeyId key) {
    if (envelope == nullptr) {
        return nullptr;
    }
    HostEnvelope& owner = *FromHandle(envelope);
    if (key == nullptr) {
        return ToHandle(owner.First());
    }
    // Ownership is checked before Next is asked, so a key of another envelope ends the walk
    // instead of leading into that envelope's keys.
    return owner.Owns(FromHandle(key)) ? ToHandle(owner.Next(FromHandle(key))) : nullptr;
}
LwKeyId envelopeCreateKey(LwEnvelopeId envelope, double time, double value) {
    if (envelope == nullptr || failing(HostCall::CreateKey)) {
        return nullptr;
    }
    return ToHandle(FromHandle(envelope)->CreateKey(time, value));
}
int envelopeDestroyKey(LwEnvelopeId envelope, LwKeyId key) {
    if (envelope == nullptr || failing(HostCall::DestroyKey)) {
        return 0;
    }
    return FromHandle(envelope)->DestroyKey(FromHandle(key)) ? 1 : 0;
}
// Where each key field's number lives in a key record (time and shape are handled apart): one table for the
// reads and writes of key fields.
constexpr size_t keyFieldOffsets[] = {offsetof(HostKey, time),
                                      offsetof(HostKey, value),
                                      0, // the shape: an int
                                      offsetof(HostKey, tension),
                                      offsetof(HostKey, continuity),
                                      offsetof(HostKey, bias),
                                      offsetof(HostKey, params) + 0 * sizeof(double),
                                      offsetof(HostKey, params) + 1 * sizeof(double),
                                      offsetof(HostKey, params) + 2 * sizeof(double),
                                      offsetof(HostKey, params) + 3 * sizeof(double)};
// Stops the build if the range of fields and the table differ in length; ten entries serve fields
// 0 to 9. It checks the count only, so the order of the entries must be kept by hand.
static_assert(std::size(keyFieldOffsets) == LwKeyParam3 + 1);
bool isKeyField(int field) {
    // The cast turns a negative field into a large number, so one comparison rejects both ends.
    return unsigned(field) <= unsigned(LwKeyParam3);
}
// Finds the double that a write may change directly. Time is refused because envelopeKeySet passes
// it to SetKeyTime, and shape because it is an int whose table entry does not lead to it.
double* keyField(HostKey& key, int field) {
    if (!isKeyField(field) || field == LwKeyShape || field == LwKeyTime) {
        return nullptr;
    }
    return reinterpret_cast<double*>(reinterpret_cast<char*>(&key) + keyFieldOffsets[field]);
}
// The exporter reads every field of every key through this: the checks are a few loads, the field one more.
int envelopeKeyGet(LwEnvelopeId envelope, LwKeyId id, int field, double* value) {
    const HostEnvelope* owner = FromHandle(envelope);
    const HostKey* key = FromHandle(id);
    // The order matters: the envelope is known to be non-null before Owns is called on it, and the
    // key is not read until Owns has accepted it.
    if (owner == nullptr || value == nullptr || !isKeyField(field) || failing(HostCall::KeyGet) ||
        !owner->Owns(key)) {
        return 0;
    }
    // The shape is converted from int to double; the other fields are doubles already and are
    // copied byte for byte. Time needs no special path here, as reading it moves nothing.
    if (field == LwKeyShape) {
        *value = key->shape;
    } else {
        std::memcpy(value, reinterpret_cast<const char*>(key) + keyFieldOffsets[field], sizeof(double));
    }
    return 1;
}
int envelopeKeySet(LwEnvelopeId envelope, LwKeyId id, int field, const double* value) {
    if (envelope == nullptr || value == nullptr || failing(HostCall::KeySet) ||
        !FromHandle(envelope)->Owns(FromHandle(id))) {
        return 0;
    }
    HostKey& key = *FromHandle(id);
    // A key's time is changed by the envelope itself and not written into the record from here;
    // SetKeyTime can refuse, and its refusal is passed on as 0.
    if (field == LwKeyTime) {
        return FromHandle(envelope)->SetKeyTime(&key, *value) ? 1 : 0;
    }
    if (field == LwKeyShape) {
        int shape = int(*value);
        // Converting back catches fractions: 2.5 is cut to 2, and 2.0 differs from 2.5, so the
        // write is refused and the key keeps its shape.
        if (shape < LwShapeTCB || shape > LwShapeBezier2D || double(shape) != *value) {
            return 0;
        }
        key.shape = shape;
        // A write straight into the record has to be announced. Without the new edit count,
        // itemParam would go on answering from values kept before the change.
        HostEnvelope::NoteEdit();
        return 1;
    }
    double* stored = keyField(key, field);
    // Time and shape were dealt with above, so null here means a field number outside the table.
    if (stored == nullptr) {
        return 0;
    }
    *stored = *value;
    HostEnvelope::NoteEdit();
    return 1;
}
// The group is ignored, since the behaviours are kept on the envelope. A tag other than the two
// behaviours answers 0 and leaves the caller's value untouched.
int envelopeGetInt(LwEnvelopeId envelope, LwChannelGroupId, int tag, int* value) {
    if (envelope == nullptr || value == nullptr || failing(HostCall::EnvelopeGetInt)) {
        return 0;
    }
    if (tag == LwEnvPreBehavior) {
        *value = FromHandle(envelope)->preBehavior;
    } else if (tag == LwEnvPostBehavior) {
        *value = FromHandle(envelope)->postBehavior;
    } else {
        return 0;
    }
    return 1;
}
// Takes the same two tags as envelopeGetInt and ignores the group likewise; another tag changes
// nothing and answers 0.
int envelopeSetInt(LwEnvelopeId envelope, LwChannelGroupId, int tag, int value) {
    if (envelope == nullptr || failing(HostCall::EnvelopeSetInt)) {
        return 0;
    }
    if (tag == LwEnvPreBehavior) {
        FromHandle(envelope)->preBehavior = value;
    } else if (tag == LwEnvPostBehavior) {
        FromHandle(envelope)->postBehavior = value;
    } else {
        return 0;
    }
    return 1;
}

const LwEnvelopeFunctions envelopeFunctions = {envelopeCreate,     envelopeDestroy, envelopeCreateGroup,
                                               envelopeEvaluate,   envelopeNextKey, envelopeCreateKey,
                                               envelopeDestroyKey, envelopeKeyGet,  envelopeKeySet,
                                               envelopeGetInt,     envelopeSetInt};

// ---- Images ----

HostImage* image(LwImageId id) {
    return scene() != nullptr ? scene()->GetImage(id) : nullptr;
}
LwImageId imageFirst() {
    return scene() != nullptr ? scene()->FirstImage() : LwImageNone;
}
LwImageId imageNext(LwImageId id) {
    return scene() != nullptr ? scene()->NextImage(id) : LwImageNone;
}
LwImageId imageLoad(const char* fileName) {
    if (scene() == nullptr || fileName == nullptr || failing(HostCall::ImageLoad)) {
        return LwImageNone;
    }
    return scene()->LoadImage(fileName);
}
const char* imageName(LwImageId id) {
    HostImage* found = image(id);
    return found != nullptr ? found->name.c_str() : nullptr;
}
const char* imageFileName(LwImageId id, int) {
    HostImage* found = image(id);
    return found != nullptr ? found->fileName.c_str() : nullptr;
}
// Each image the scene knows counts as colour, whatever its number of channels.
int imageIsColor(LwImageId id) {
    return image(id) != nullptr ? 1 : 0;
}
int imageHasAlpha(LwImageId id) {
    HostImage* found = image(id);
    return found != nullptr && found->channels == 4 ? 1 : 0;
}
void imageSize(LwImageId id, int* width, int* height) {
    HostImage* found = image(id);
    *width = found != nullptr ? found->width : 0;
    *height = found != nullptr ? found->height : 0;
}
// Finds a pixel's first byte for the colour and alpha readers. Outside the picture, or without an
// image, it answers null and leaves channels as the caller set it.
const uint8_t* pixel(LwImageId id, int x, int y, int& channels) {
    HostImage* found = image(id);
    if (found == nullptr || x < 0 || y < 0 || x >= found->width || y >= found->height) {
        return nullptr;
    }
    channels = found->channels;
    // Rows follow one another without padding: in a picture 10 wide with 3 channels, the pixel at
    // x 2, y 1 starts at byte (10 + 2) * 3 = 36. Widening to size_t first keeps the product from
    // overflowing an int in a large picture.
    return &found->pixels[(size_t(y) * size_t(found->width) + size_t(x)) * size_t(channels)];
}
void imageRgb(LwImageId id, int x, int y, double rgb[3]) {
    int channels = 0;
    const uint8_t* p = pixel(id, x, y, channels);
    for (int i = 0; i < 3; ++i) {
        // Bytes 0 to 255 become 0 to 1, so 51 gives 0.2; a missing pixel gives black. Three bytes
        // are read, which relies on images having at least three channels.
        rgb[i] = p != nullptr ? p[i] / 255.0 : 0;
    }
}
double imageLuma(LwImageId id, int x, int y) {
    double rgb[3];
    imageRgb(id, x, y, rgb);
    // The weights add up to 1, so white gives 1 and the result keeps the 0 to 1 range; pure red
    // gives 0.299.
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}
double imageAlpha(LwImageId id, int x, int y) {
    int channels = 0;
    const uint8_t* p = pixel(id, x, y, channels);
    // Three cases: no pixel answers 0, a picture with four channels answers its fourth byte scaled
    // to 0 to 1, and one without alpha counts as opaque.
    return p == nullptr ? 0 : channels == 4 ? p[3] / 255.0 : 1;
}
void imageClear(LwImageId id) {
    if (scene() != nullptr) {
        scene()->ClearImage(id);
    }
}
// Nothing is rendered or allocated: the pixmap is the image's id under another type, and the time
// is ignored. utilitySave turns it back into the id, so the image must still be in the scene then.
LwPixmapId imageEvaluate(LwImageId id, double) {
    return image(id) != nullptr ? reinterpret_cast<LwPixmapId>(uintptr_t(id)) : nullptr;
}

const LwImageList imageList = {imageFirst,   imageNext,     imageLoad,    imageName, imageFileName,
                               imageIsColor, imageHasAlpha, imageSize,    imageLuma, imageRgb,
                               imageAlpha,   imageClear,    imageEvaluate};

// Every saver writes TIFF content whatever its name: the stand-in has no other picture writer.
const char* const saverNames[] = {"TIFF(.tif)", "JPEG(.jpg)", "SGI(.rgb)", "PNG(.png)"};
// Has to be changed together with saverNames: utilitySaverName and utilitySave check their index
// against this number, not against the array.
constexpr int saverCount = 4;

int utilitySaverCount() {
    return saverCount;
}
const char* utilitySaverName(int index) {
    return index >= 0 && index < saverCount ? saverNames[index] : nullptr;
}
// The saver's index is checked for range but not passed on; SaveImage gets only the image and the
// file name.
int utilitySave(LwPixmapId pixmap, int saverIndex, const char* fileName) {
    if (scene() == nullptr || pixmap == nullptr || fileName == nullptr || saverIndex < 0 ||
        saverIndex >= saverCount || failing(HostCall::ImageSave)) {
        return 0;
    }
    return scene()->SaveImage(LwImageId(reinterpret_cast<uintptr_t>(pixmap)), fileName) ? 1 : 0;
}

const LwImageUtility imageUtility = {utilitySaverCount, utilitySaverName, utilitySave};

// ---- Messages and panels ----

void messageInfo(const char* title, const char* text) {
    if (currentHost != nullptr) {
        currentHost->GetUi().Message(HostMessageKind::Info, title, text);
    }
}
void messageError(const char* title, const char* text) {
    if (currentHost != nullptr) {
        currentHost->GetUi().Message(HostMessageKind::Error, title, text);
    }
}
void messageWarning(const char* title, const char* text) {
    if (currentHost != nullptr) {
        currentHost->GetUi().Message(HostMessageKind::Warning, title, text);
    }
}
// Without a host the answer is 0, the same as a cancel, so the plug-in does not go ahead on a
// question that nobody answered.
int messageOkCancel(const char* title, const char* text1, const char* text2) {
    return currentHost != nullptr
               ? currentHost->GetUi().Question(HostMessageKind::OkCancel, title, text1, text2)
               : 0;
}
int messageYesNo(const char* title, const char* text1, const char* text2) {
    return currentHost != nullptr ? currentHost->GetUi().Question(HostMessageKind::YesNo, title, text1, text2)
                                  : 0;
}

const LwMessageFunctions messageFunctions = {messageInfo, messageError, messageWarning, messageOkCancel,
                                             messageYesNo};

// The handle is the address of a panel that HostUi owns, so it is valid only until that panel is
// destroyed.
HostPanel* panel(LwPanelId id) {
    return reinterpret_cast<HostPanel*>(id);
}
// A panel holds its controls through unique_ptr, so a control's address stays the same while more
// are added, and ends with the panel.
HostControl* control(LwControlId id) {
    return reinterpret_cast<HostControl*>(id);
}
LwPanelId panelCreate(const char* title) {
    if (currentHost == nullptr || failing(HostCall::PanelCreate)) {
        return nullptr;
    }
    return reinterpret_cast<LwPanelId>(currentHost->GetUi().CreatePanel(title));
}
void panelDestroy(LwPanelId id) {
    if (currentHost != nullptr) {
        currentHost->GetUi().DestroyPanel(panel(id));
    }
}
// Null stands for a refused call as well as for a kind that HostUi does not know; the plug-in
// cannot tell the two apart.
LwControlId panelAddControl(LwPanelId id, const char* kind, const LwControlDescriptor* descriptor,
                            const char* label) {
    if (currentHost == nullptr || failing(HostCall::AddControl)) {
        return nullptr;
    }
    return reinterpret_cast<LwControlId>(currentHost->GetUi().AddControl(panel(id), kind, descriptor, label));
}
// No host answers 0, which a plug-in reads as a cancelled panel.
int panelOpen(LwPanelId id, int flags) {
    return currentHost != nullptr ? currentHost->GetUi().Open(panel(id), flags) : 0;
}
int panelGet(LwControlId id, int tag, LwValue* value) {
    return currentHost != nullptr ? currentHost->GetUi().Get(control(id), tag, value) : 0;
}
int panelSet(LwControlId id, int tag, const LwValue* value) {
    return currentHost != nullptr ? currentHost->GetUi().Set(control(id), tag, value) : 0;
}
void panelDraw(LwControlId id, int mode) {
    if (currentHost != nullptr) {
        currentHost->GetUi().Draw(control(id), mode);
    }
}

const LwPanelFunctions panelFunctions = {panelCreate, panelDestroy, panelAddControl, panelOpen,
                                         panelGet,    panelSet,     panelDraw};

// One constant record for all hosts: it does not follow the current host's scene.
const LwSceneInfo sceneInfo = {"Untitled", "", 0, 0, 0, 60, 30};

struct ServiceEntry {
    // The name selects the type: the table is kept as an untyped pointer, and the plug-in casts it
    // back to the struct that belongs to the name it asked for.
    const char* name;
    const void* table;
};

// The compiler cannot check these pairs, because a pointer to any table converts to const void*. A
// name set beside the wrong table would show only when a plug-in calls through it.
const ServiceEntry services[] = {
    {LwItemInfoName, &itemInfo},
    {LwObjectInfoName, &objectInfo},
    {LwSceneObjectsName, &sceneObjects},
    {LwCameraInfoName, &cameraInfo},
    {LwLightInfoName, &lightInfo},
    {LwBoneInfoName, &boneInfo},
    {LwSurfaceFunctionsName, &surfaceFunctions},
    {LwTextureFunctionsName, &textureFunctions},
    {LwChannelInfoName, &channelInfo},
    {LwEnvelopeFunctionsName, &envelopeFunctions},
    {LwImageListName, &imageList},
    {LwImageUtilityName, &imageUtility},
    {LwMessageFunctionsName, &messageFunctions},
    {LwPanelFunctionsName, &panelFunctions},
    {LwSceneInfoName, &sceneInfo},
};

// The host is looked up at each call, so a plug-in holding this function follows a later
// MakeCurrent. The tables are shared too: one fetched earlier acts on whichever host is current
// when it is used.
const void* globalService(const char* name, int useMode) {
    return currentHost != nullptr ? currentHost->GetService(name, useMode) : nullptr;
}

// Unlike the services, this finds its host through hostData and not through currentHost, so a
// command reaches the host that handed out the data even while another is current.
int evaluateCommand(void* hostData, const char* command) {
    return hostData != nullptr && static_cast<StandInHost*>(hostData)->EvaluateCommand(command) ? 1 : 0;
}

} // namespace

// The host's own address is stored for evaluateCommand, so the object has to stay where it was
// built: a copied localData would still lead to the first host.
StandInHost::StandInHost() : localData{this, evaluateCommand} {}

StandInHost::~StandInHost() {
    // Only the current host clears the shared pointers; destroying another leaves them alone.
    // Without this, the C functions would go on reading the scene of a host that is gone.
    if (currentHost == this) {
        currentHost = nullptr;
        currentItemTables = &noItemTables;
    }
}

StandInHost* StandInHost::Current() {
    return currentHost;
}

// Replaces whichever host was current, without taking ownership. It has to be called before a
// plug-in uses the services.
void StandInHost::MakeCurrent() {
    currentHost = this;
    // Keeps the address of the scene's tables, not a copy, so later changes to the items show
    // through it; the tables object itself must stay in place.
    currentItemTables = &scene.GetItemTables();
}

LwGlobalFunc StandInHost::GetGlobalFunc() {
    return globalService;
}

const void* StandInHost::GetService(const char* name, int useMode) const {
    // Only use mode 0 is served; another mode answers null even for a known name.
    if (name == nullptr || useMode != 0) {
        return nullptr;
    }
    for (const ServiceEntry& entry : services) {
        if (std::strcmp(entry.name, name) == 0) {
            // A withheld service answers null exactly as an unknown name does, so a run can show
            // how a plug-in copes without it.
            return withheld.count(entry.name) != 0 ? nullptr : entry.table;
        }
    }
    return nullptr;
}

bool StandInHost::EvaluateCommand(const char* line) {
    std::string received = line != nullptr ? line : "";
    // A null line is not evaluated: && stops first, and the command counts as failed.
    bool ok = line != nullptr && EvaluateHostCommand(scene, received, lastCommandError);
    // The evaluator did not run in this case, so the error is set here; otherwise a message from
    // an earlier command could remain.
    if (line == nullptr) {
        lastCommandError = "no command";
    }
    // Failed commands are recorded as well as successful ones, in the order received; a null line
    // appears as a failed empty command.
    commandLines.push_back((ok ? "ok " : "failed ") + Quoted(received));
    return ok;
}

} // namespace zyn
