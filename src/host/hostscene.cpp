// The stand-in host's scene model: items, maps, surfaces and images.
#include "host/hostscene.h"

#include "foundation/filereplacement.h"
#include "foundation/nstring.h"
#include "sceneio/image.h"
#include "sceneio/tiffimage.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zyn {

namespace {

// Holds the scene as arrays of records addressed by number: an id or handle is computed from a
// slot's index, so removing an item or image marks the slot and does not close the gap. Items are
// tied together by ids in two doubly linked lists, one by type (for bones, by owning object) and
// one by parent. newItem makes the bare record with its channels, and AddItem and AddBone then
// link it; RemoveItem undoes this in reverse. The walk and value arrays run parallel to the items
// and have to grow with them. Adding an item can move the records, so pointers to them have to be
// fetched again by id afterwards.
struct StandardChannelInfo {
    const char* name;
    int type;
    double value;
};

// Names, types and time-0 values of the standard channels, in HostStandardChannel order.
constexpr StandardChannelInfo standardChannels[HostStandardChannelCount] = {
    {"Position.X", LwChannelDistance, 0}, {"Position.Y", LwChannelDistance, 0},
    {"Position.Z", LwChannelDistance, 0}, {"Rotation.H", LwChannelAngle, 0},
    {"Rotation.P", LwChannelAngle, 0},    {"Rotation.B", LwChannelAngle, 0},
    {"Scale.X", LwChannelPercent, 1},     {"Scale.Y", LwChannelPercent, 1},
    {"Scale.Z", LwChannelPercent, 1},     {"Color.R", LwChannelNumber, 1},
    {"Color.G", LwChannelNumber, 1},      {"Color.B", LwChannelNumber, 1},
    {"Intensity", LwChannelPercent, 1},   {"ConeAngle", LwChannelAngle, 0.5235987755982988},
    {"ZoomFactor", LwChannelNumber, 3.2},
};

// The four raw bytes of the type have a fixed length, so the name starts at the same place in each
// key and two different pairs cannot give the same string.
std::string mapKey(LwFourCC type, const std::string& name) {
    std::string key(4, '\0');
    std::memcpy(key.data(), &type, 4);
    key += name;
    return key;
}

} // namespace

HostScene::HostScene() {
    // The camera takes slot 0 and the light slot 1, so a new scene has these two ids in use from
    // the start.
    AddItem(LwItemCamera, "Camera");
    AddItem(LwItemLight, "Light");
}

HostScene::~HostScene() = default;

// ---- Items ----

LwItemId HostScene::newItem(int type, const std::string& name) {
    // Slots of removed items still count towards the limit, because items does not shrink.
    if (type < LwItemObject || type > LwItemBone || items.size() >= MaxItems) {
        return LwItemNone;
    }
    // Computed before the record is appended, so the current size is the index of the new slot.
    // The first item gets FirstItemId and the third FirstItemId + 2 * ItemIdStep.
    LwItemId id = FirstItemId + LwItemId(items.size()) * ItemIdStep;
    const HostItem* before = items.data();
    HostItem& item = items.emplace_back();
    item.id = id;
    item.type = type;
    item.name = name;
    // The name stays null until the records have settled below; the walk entry has to exist by
    // then.
    walk.push_back({LwItemNone, type, nullptr});
    values.emplace_back();
    if (items.data() != before) {
        // The records moved, and with them the names kept in place: point the walk at them again.
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            if (items[i].alive) {
                walk[i].name = items[i].name.c_str();
            }
        }
    }
    walk.back().name = item.name.c_str();
    // Refreshed on each addition, since any of these arrays may have got new storage.
    tables = {walk.data(), values.data(), uint32_t(items.size())};
    item.group = channels.CreateGroup(nullptr, name);
    // Bones are not counted here, because their names need to differ within one object, not across
    // the scene.
    if (type != LwItemBone) {
        ++nameUse[type][name];
    }
    // Relies on the channel order: a light takes everything before the zoom factor, 14 channels,
    // and an object or bone the nine before the colour. A camera runs over all 15 and the loop
    // leaves out the five light channels, which makes 10.
    int count = type == LwItemLight    ? HostZoomFactor
                : type == LwItemCamera ? HostStandardChannelCount
                                       : HostColorR;
    item.group->channels.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (type == LwItemCamera && i >= HostColorR && i < HostZoomFactor) {
            continue;
        }
        // The index is that of the standard channel, not the position in the group. A camera's
        // zoom factor is thus found at HostZoomFactor although it is the tenth channel of its
        // group.
        const StandardChannelInfo& info = standardChannels[i];
        HostChannel* channel = channels.AppendChannel(item.group, info.name, info.type);
        channel->envelope.CreateKey(0, info.value);
        channel->standard = true;
        item.standard[size_t(i)] = channel;
    }
    if (type == LwItemObject) {
        item.object = std::make_unique<HostObject>();
    }
    return id;
}

LwItemId HostScene::AddItem(int type, const std::string& name, LwItemId parent) {
    // Bones need an owning object and go through AddBone. The parent is checked before newItem
    // runs, so a refused call leaves no half-made item behind.
    if (type == LwItemBone || (parent != LwItemNone && GetItem(parent) == nullptr)) {
        return LwItemNone;
    }
    LwItemId id = newItem(type, name);
    if (id == LwItemNone) {
        return id;
    }
    // Fetched by id after newItem, which may have moved the records.
    HostItem& item = *GetItem(id);
    linkOfType(item);
    linkChild(item, parent);
    return id;
}

LwItemId HostScene::AddBone(LwItemId object, const std::string& name, LwItemId parentBone) {
    const HostItem* owner = GetItem(object);
    if (owner == nullptr || owner->type != LwItemObject) {
        return LwItemNone;
    }
    // Naming the object itself as the parent is accepted and means a root bone.
    if (parentBone == object) {
        parentBone = LwItemNone;
    }
    if (parentBone != LwItemNone) {
        const HostItem* parent = GetItem(parentBone);
        // A parent bone must belong to the same object; otherwise the object's bone list and the
        // parent tree would disagree.
        if (parent == nullptr || parent->type != LwItemBone || parent->bone.object != object) {
            return LwItemNone;
        }
    }
    LwItemId id = newItem(LwItemBone, name);
    if (id == LwItemNone) {
        return id;
    }
    HostItem& bone = *GetItem(id);
    // Has to be set before linkOfType, which finds the bone list through the owner.
    bone.bone.object = object;
    linkOfType(bone);
    // A bone without a parent bone hangs below its object, so it appears among the object's
    // children as well as in its bone list.
    linkChild(bone, parentBone != LwItemNone ? parentBone : object);
    return id;
}

// Answers the addresses of the two list ends, so linking and unlinking need no case for bones. The
// owner of a bone must still exist, which is why RemoveItem takes the bones before their object.
void HostScene::listOfType(const HostItem& item, LwItemId*& first, LwItemId*& last) {
    if (item.type == LwItemBone) {
        HostItem* owner = GetItem(item.bone.object);
        first = &owner->firstBone;
        last = &owner->lastBone;
    } else {
        first = &firstOfType[item.type];
        last = &lastOfType[item.type];
    }
}

void HostScene::linkOfType(HostItem& item) {
    LwItemId* first;
    LwItemId* last;
    listOfType(item, first, last);
    // The backward link lives in the item and the forward link in its walk entry. Appending at the
    // end makes First and Next run in the order of creation.
    item.prevOfType = *last;
    walk[ItemIndex(item.id)].nextOfType = LwItemNone;
    if (*last != LwItemNone) {
        walk[ItemIndex(*last)].nextOfType = item.id;
    } else {
        *first = item.id;
    }
    *last = item.id;
}

void HostScene::unlinkOfType(HostItem& item) {
    LwItemId* first;
    LwItemId* last;
    listOfType(item, first, last);
    // A reference, not a copy: the last line clears the walk entry through it, so the neighbours
    // have to be joined before that.
    LwItemId& next = walk[ItemIndex(item.id)].nextOfType;
    if (item.prevOfType != LwItemNone) {
        walk[ItemIndex(item.prevOfType)].nextOfType = next;
    } else {
        *first = next;
    }
    if (next != LwItemNone) {
        GetItem(next)->prevOfType = item.prevOfType;
    } else {
        *last = item.prevOfType;
    }
    item.prevOfType = next = LwItemNone;
}

void HostScene::linkChild(HostItem& item, LwItemId parent) {
    item.parent = parent;
    // Overwrites the old links without looking at them, so an item that has a parent must go
    // through unlinkChild first.
    item.prevSibling = item.nextSibling = LwItemNone;
    if (parent == LwItemNone) {
        return;
    }
    HostItem& owner = *GetItem(parent);
    // The item goes to the end of the parent's children. For a first child there is no last one
    // yet, and both ends become this item.
    item.prevSibling = owner.lastChild;
    if (owner.lastChild != LwItemNone) {
        GetItem(owner.lastChild)->nextSibling = item.id;
    } else {
        owner.firstChild = item.id;
    }
    owner.lastChild = item.id;
}

void HostScene::unlinkChild(HostItem& item) {
    // Items without a parent are in no sibling list, so there is nothing to join for them.
    if (item.parent != LwItemNone) {
        HostItem& owner = *GetItem(item.parent);
        if (item.prevSibling != LwItemNone) {
            GetItem(item.prevSibling)->nextSibling = item.nextSibling;
        } else {
            owner.firstChild = item.nextSibling;
        }
        if (item.nextSibling != LwItemNone) {
            GetItem(item.nextSibling)->prevSibling = item.prevSibling;
        } else {
            owner.lastChild = item.prevSibling;
        }
    }
    item.parent = item.prevSibling = item.nextSibling = LwItemNone;
}

bool HostScene::SetParent(LwItemId id, LwItemId parent) {
    HostItem* item = GetItem(id);
    if (item == nullptr || (parent != LwItemNone && GetItem(parent) == nullptr)) {
        return false;
    }
    // Climbs from the new parent to the root. Meeting the item itself would close a loop, and
    // climbs like this one would then not end. Starting at the parent also refuses an item as its
    // own parent.
    for (LwItemId up = parent; up != LwItemNone; up = GetItem(up)->parent) {
        if (up == id) {
            return false;
        }
    }
    // Nothing is changed before the checks have passed. Setting the same parent again succeeds and
    // moves the item to the end of its siblings.
    unlinkChild(*item);
    linkChild(*item, parent);
    return true;
}

bool HostScene::SetTarget(LwItemId id, LwItemId target) {
    HostItem* item = GetItem(id);
    // LwItemNone is a valid target and clears the old one; an item cannot target itself.
    if (item == nullptr || target == id || (target != LwItemNone && GetItem(target) == nullptr)) {
        return false;
    }
    item->target = target;
    return true;
}

bool HostScene::RemoveItem(LwItemId id) {
    HostItem* item = GetItem(id);
    if (item == nullptr) {
        return false;
    }
    // Bones go first while the object can still be found, since their list is kept in the object's
    // record.
    if (item->type == LwItemObject) {
        while (item->firstBone != LwItemNone) {
            // A bone's removal moves its child bones up; removing the first each time empties the list.
            RemoveItem(item->firstBone);
            item = GetItem(id);
        }
    }
    LwItemId parent = item->parent;
    while (item->firstChild != LwItemNone) {
        // The children are appended to the removed item's parent in their order. If P has the
        // children A and D, and A has B and C, removing A leaves P with D, B, C. Under no parent
        // they become top-level items.
        LwItemId child = item->firstChild;
        HostItem& moved = *GetItem(child);
        unlinkChild(moved);
        // A bone's parent is a bone or its object, so a moved bone stays below its object.
        linkChild(moved, parent);
        item = GetItem(id);
    }
    unlinkChild(*item);
    unlinkOfType(*item);
    // An item does not know who targets it, so the whole array is searched; a target left in place
    // would name an item that is gone.
    for (HostItem& other : items) {
        if (other.alive && other.target == id) {
            other.target = LwItemNone;
        }
    }
    std::erase(selection, id);
    if (item->type != LwItemBone) {
        auto use = nameUse[item->type].find(item->name);
        // The count drops by one, and the entry is erased at zero because UniqueName asks whether
        // the name is there, not how high its count is.
        if (use != nameUse[item->type].end() && --use->second == 0) {
            nameUse[item->type].erase(use);
        }
    }
    // The standard channels were made in this group, so the pointers to them are cleared together
    // with it.
    channels.DestroyGroup(item->group);
    item->group = nullptr;
    item->standard.fill(nullptr);
    item->object.reset();
    // The record itself stays, so the ids of later items keep pointing at their slots and this id
    // is not given out again.
    item->alive = false;
    HostItemWalk& walked = walk[ItemIndex(id)];
    // The walk entry is marked too, since it is read without the item record; its name pointer
    // would otherwise outlive the name.
    walked.type = -1;
    walked.name = nullptr;
    values[ItemIndex(id)] = HostItemValues();
    return true;
}

std::string HostScene::UniqueName(int type, const std::string& name, LwItemId object) const {
    // A bone is compared with the bones of its object, other items with those of the same type, so
    // a light and a camera may share a name. A type out of range counts as not taken.
    auto taken = [&](const std::string& candidate) {
        if (type == LwItemBone) {
            return FindItem(LwItemBone, candidate, object) != LwItemNone;
        }
        return type >= LwItemObject && type <= LwItemCamera && nameUse[type].count(candidate) != 0;
    };
    if (!taken(name)) {
        return name;
    }
    // Counts from 2, as the plain name is the first: with "Cube" and "Cube (2)" taken the answer
    // is "Cube (3)". The name is not taken apart, so a taken "Cube (2)" passed in gives "Cube (2)
    // (2)".
    for (uint32_t n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

LwItemId HostScene::First(int type, LwItemId parent) const {
    // The parent matters for bones alone, where it must be an object; for the other types it is
    // ignored.
    if (type == LwItemBone) {
        const HostItem* owner = GetItem(parent);
        return owner != nullptr && owner->type == LwItemObject ? owner->firstBone : LwItemNone;
    }
    if (type < LwItemObject || type > LwItemCamera) {
        return LwItemNone;
    }
    return firstOfType[type];
}

LwItemId HostScene::FirstChild(LwItemId id) const {
    const HostItem* item = GetItem(id);
    return item != nullptr ? item->firstChild : LwItemNone;
}

LwItemId HostScene::NextChild(LwItemId parent, LwItemId child) const {
    const HostItem* item = GetItem(child);
    // Answers none if the child is no longer below this parent, so a walk does not drift into
    // another item's children after a move.
    return item != nullptr && item->parent == parent ? item->nextSibling : LwItemNone;
}

LwItemId HostScene::FindItem(int type, const std::string& name, LwItemId object) const {
    // Takes the first match in list order. For a bone the object is required, as First otherwise
    // has no list to start from.
    for (LwItemId id = First(type, object); id != LwItemNone; id = Next(id)) {
        if (GetItem(id)->name == name) {
            return id;
        }
    }
    return LwItemNone;
}

double HostScene::GetStandardValue(LwItemId id, HostStandardChannel channel, double time) const {
    const HostItem* item = GetItem(id);
    // A missing item and a channel that its type does not have, such as the zoom factor of a
    // light, both read as 0. The channel number itself is not checked.
    if (item == nullptr || item->standard[channel] == nullptr) {
        return 0;
    }
    return item->standard[channel]->envelope.Evaluate(time);
}

bool HostScene::SetStandardValue(LwItemId id, HostStandardChannel channel, double value) {
    HostItem* item = GetItem(id);
    if (item == nullptr || item->standard[channel] == nullptr) {
        return false;
    }
    // Writes at time 0, where newItem put the starting value.
    item->standard[channel]->envelope.CreateKey(0, value);
    return true;
}

namespace {

// Evaluates an item's position, rotation and scale at a time into its kept values.
[[gnu::noinline]] void keepValues(const HostItem& item, HostItemValues& kept, double time, uint64_t edit) {
    // The first nine standard channels are position, rotation and scale, three components each,
    // and are evaluated together because a caller that wants one often wants the others at the
    // same time.
    for (int i = 0; i < 9; ++i) {
        const HostChannel* channel = item.standard[size_t(i)];
        kept.values[i] = channel != nullptr ? channel->envelope.Evaluate(time) : 0;
    }
    // Both stamps are stored with the values; getParamSlow trusts them just as long as edit count
    // and time are equal.
    kept.valueEdit = edit;
    kept.valueTime = time;
}

} // namespace

void HostScene::getParamSlow(const HostItem* item, int param, double time, double vector[3]) const {
    if (item != nullptr && param >= LwParamPosition && param <= LwParamScale) {
        uint64_t edit = HostEnvelope::GetEditCount();
        HostItemValues& kept = values[ItemIndex(item->id)];
        // The edit count is asked of the envelope class, not of this item's envelopes, so an edit
        // elsewhere can also cause a new evaluation. That costs time but does not give an old
        // value. The values are written although the method is const.
        if (kept.valueEdit != edit || kept.valueTime != time) {
            keepValues(*item, kept, time, edit);
        }
        // The nine values lie in the order of the parameters, so LwParamPosition copies from index
        // 0 and the parameter after it from index 3.
        std::memcpy(vector, kept.values + (param - LwParamPosition) * 3, 3 * sizeof(double));
        return;
    }
    if (item != nullptr && param == LwParamPivot) {
        std::memcpy(vector, item->pivot, sizeof item->pivot);
    } else if (item != nullptr && param == LwParamPivotRotation) {
        std::memcpy(vector, item->pivotRotation, sizeof item->pivotRotation);
    } else {
        // An unknown item or parameter gives zeros, so the caller's vector is set in each case.
        vector[0] = vector[1] = vector[2] = 0;
    }
}

void HostScene::Select(LwItemId id, bool only) {
    if (only) {
        // Runs before the item is looked up, so selecting an unknown id alone leaves an empty
        // selection.
        ClearSelection();
    }
    HostItem* item = GetItem(id);
    // The flag keeps an id from entering the list twice; selecting it again does not change its
    // place.
    if (item != nullptr && !item->selected) {
        item->selected = true;
        selection.push_back(id);
    }
}

void HostScene::ClearSelection() {
    // The flags have to be reset along with the list, or Select would take these items for
    // selected and skip them.
    for (LwItemId id : selection) {
        if (HostItem* item = GetItem(id)) {
            item->selected = false;
        }
    }
    selection.clear();
}

LwItemId HostScene::GetFirstSelected() const {
    return selection.empty() ? LwItemNone : selection.front();
}

// ---- Maps ----

LwVMapId HostScene::GetMapHandle(LwFourCC type, const std::string& name) {
    // The index offered is the next free place in mapNames, and the push below fills it, so both
    // stay in step. A pair seen before keeps its index. The first pair gets index 0 and handle 1,
    // so a valid handle is not null.
    auto [at, made] = mapIndex.emplace(mapKey(type, name), uint32_t(mapNames.size()));
    if (made) {
        mapNames.push_back({type, name});
        mapsOfType[type].push_back(at->second);
    }
    return reinterpret_cast<LwVMapId>(uintptr_t(at->second) + 1);
}

HostVMap& HostScene::AddMap(HostObject& object, LwFourCC type, const std::string& name, int dimension) {
    return object.GetOrAddMap(type, name, dimension, GetMapHandle(type, name));
}

int HostScene::GetMapCount(LwFourCC type) const {
    auto found = mapsOfType.find(type);
    return found != mapsOfType.end() ? int(found->second.size()) : 0;
}

const char* HostScene::GetMapName(LwFourCC type, int index) const {
    auto found = mapsOfType.find(type);
    // The index counts within the maps of this type; the list then gives the place in mapNames.
    if (found == mapsOfType.end() || index < 0 || size_t(index) >= found->second.size()) {
        return nullptr;
    }
    return mapNames[found->second[size_t(index)]].name.c_str();
}

LwFourCC HostScene::GetMapType(LwVMapId handle) const {
    // The reverse of GetMapHandle. A null handle would wrap to the largest index, so the null test
    // and the range test both refuse it.
    size_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    return handle != nullptr && index < mapNames.size() ? mapNames[index].type : 0;
}

const char* HostScene::GetMapName(LwVMapId handle) const {
    size_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    return handle != nullptr && index < mapNames.size() ? mapNames[index].name.c_str() : nullptr;
}

// ---- Surfaces ----

HostSurface* HostScene::FindSurface(const std::string& objectFile, const std::string& name) {
    auto found = surfacesOf.find(objectFile);
    if (found == surfacesOf.end()) {
        return nullptr;
    }
    for (LwSurfaceId id : found->second) {
        // The list of a file ends in a null entry, which must not be taken for a surface.
        if (id != nullptr && FromHandle(id)->name == name) {
            return FromHandle(id);
        }
    }
    return nullptr;
}

HostSurface& HostScene::GetSurface(const std::string& objectFile, const std::string& name) {
    if (HostSurface* found = FindSurface(objectFile, name)) {
        return *found;
    }
    auto surface = std::make_unique<HostSurface>();
    surface->objectFile = objectFile;
    surface->name = name;
    surface->index = uint32_t(surfaces.size());
    std::vector<LwSurfaceId>& list = surfacesOf[objectFile];
    // The closing null is taken off, the surface appended and the null put back, so the array can
    // be handed out as it is. Growing may move it: a pointer from GetSurfacesOf is not to be kept
    // across this call.
    if (!list.empty()) {
        list.pop_back();
    }
    list.push_back(ToHandle(surface.get()));
    list.push_back(nullptr);
    // Moving the owner does not move the surface, so the handle stored just above stays valid.
    surfaces.push_back(std::move(surface));
    return *surfaces.back();
}

const LwSurfaceId* HostScene::GetSurfacesOf(const std::string& objectFile) {
    // A file without surfaces gets this shared empty list, so the caller can read up to the null
    // without testing the pointer first.
    static const LwSurfaceId none[1] = {nullptr};
    auto found = surfacesOf.find(objectFile);
    return found != surfacesOf.end() ? found->second.data() : none;
}

// ---- Images ----

HostImage* HostScene::GetImage(LwImageId id) {
    size_t index = size_t(id) - FirstImageId;
    // An id below the first would wrap in the subtraction above, which the first test catches; the
    // last test refuses cleared slots.
    if (id < FirstImageId || index >= images.size() || images[index].id == LwImageNone) {
        return nullptr;
    }
    return &images[index];
}

LwImageId HostScene::FirstImage() const {
    for (const HostImage& image : images) {
        if (image.id != LwImageNone) {
            return image.id;
        }
    }
    return LwImageNone;
}

LwImageId HostScene::NextImage(LwImageId id) const {
    if (id < FirstImageId) {
        return LwImageNone;
    }
    // Starts one slot after the given id, whether or not that image was cleared, so a walk may
    // clear the image it stands on and go on.
    for (size_t index = size_t(id) - FirstImageId + 1; index < images.size(); ++index) {
        if (images[index].id != LwImageNone) {
            return images[index].id;
        }
    }
    return LwImageNone;
}

LwImageId HostScene::AddImage(const std::string& fileName, int width, int height, int channelCount,
                              std::vector<uint8_t> pixels) {
    // The pixel count must fit the size exactly: 2 by 2 with 3 channels needs 12 bytes. SaveImage
    // copies the pixels on the strength of this check.
    if (width <= 0 || height <= 0 || (channelCount != 3 && channelCount != 4) ||
        pixels.size() != size_t(width) * size_t(height) * size_t(channelCount)) {
        return LwImageNone;
    }
    HostImage& image = images.emplace_back();
    // The image is in the array by now, so its index is the size less one.
    image.id = FirstImageId + LwImageId(images.size() - 1);
    image.fileName = fileName;
    size_t slash = fileName.find_last_of("/\\");
    image.name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    image.width = width;
    image.height = height;
    image.channels = channelCount;
    image.pixels = std::move(pixels);
    return image.id;
}

LwImageId HostScene::LoadImage(const std::string& fileName) {
    for (const HostImage& image : images) {
        // The same file name gives the image already loaded, without reading the file again. Names
        // are compared as they are written, so two spellings of one path make two images.
        if (image.id != LwImageNone && image.fileName == fileName) {
            return image.id;
        }
    }
    NZynImage picture;
    if (!ReadTiffImage(NString(fileName.c_str()), picture, false) || picture.GetPixels() == nullptr) {
        return LwImageNone;
    }
    const uint8_t* pixels = picture.GetPixels();
    // The picture is local and ends with this call, so the image gets its own copy. AddImage then
    // decides whether size and channel count are acceptable.
    std::vector<uint8_t> copy(pixels, pixels + picture.GetPixelByteCount());
    return AddImage(fileName, picture.GetWidth(), picture.GetHeight(), picture.GetChannelCount(),
                    std::move(copy));
}

void HostScene::ClearImage(LwImageId id) {
    if (HostImage* image = GetImage(id)) {
        // Resetting the id is what marks the slot as free of an image; the slot stays so that the
        // ids after it remain right.
        image->id = LwImageNone;
        image->pixels = {};
    }
}

bool HostScene::SaveImage(LwImageId id, const std::string& fileName) const {
    // GetImage has no const form; the image is just read here.
    const HostImage* image = const_cast<HostScene*>(this)->GetImage(id);
    if (image == nullptr) {
        return false;
    }
    NZynImage picture;
    if (!picture.Init(image->width, image->height, true, NZynImage::PixelRGB, int8_t(image->channels))) {
        return false;
    }
    std::memcpy(picture.GetPixels(), image->pixels.data(), image->pixels.size());
    // Written beside the name and given it only once complete, and only while no file has it: no existing
    // file is ever replaced, and a failed save leaves nothing behind.
    NFileReplacement saved;
    if (!saved.Begin(fileName.c_str(), NFileReplacement::CreateOnly)) {
        return false;
    }
    if (!WriteTiffImage(saved.ReleaseDescriptor(), NString(fileName.c_str()), false, picture)) {
        saved.Discard();
        return false;
    }
    return saved.Commit();
}

} // namespace zyn
