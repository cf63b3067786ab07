// Channel groups, channels and envelopes of the stand-in host.
#include "host/hostchannels.h"

#include <algorithm>

namespace zyn {

namespace {

// Keeps the tree of channel groups, the channels in them and the keys of their envelopes, and
// evaluates an envelope at a time. Groups, channels and most keys are taken from stores and given
// back when destroyed, so a reused object must be reset either on release or on taking. Groups,
// grouped channels and keys carry their own position in the owning list, which lets a removal go
// straight to the slot. Each insertion, removal or sort must therefore renumber the entries it
// moved, as this helper does after erasing.
template <class T> void eraseAt(std::vector<T*>& list, uint32_t index) {
    list.erase(list.begin() + index);
    for (size_t i = index; i < list.size(); ++i) {
        list[i]->index = uint32_t(i);
    }
}

// Any shape other than linear and stepped is evaluated as a curve.
bool isCurved(int shape) {
    return shape != LwShapeLinear && shape != LwShapeStepped;
}

} // namespace

HostKey* HostKeyStore::Take() {
    HostKey* key = keys.Take();
    *key = HostKey();
    return key;
}

HostEnvelope::~HostEnvelope() {
    for (uint32_t i = 0; i < keyCount; ++i) {
        freeKey(keys[i]);
    }
}

// The first key lives inside the envelope and needs no allocation; further keys come from the
// store, or from the heap when there is none. freeKey tells the three cases apart again, so the
// store must not change while such keys are held.
HostKey* HostEnvelope::newKey() {
    if (!ownKeyUsed) {
        ownKeyUsed = true;
        ownKey = HostKey();
        return &ownKey;
    }
    return store != nullptr ? store->Take() : new HostKey();
}

void HostEnvelope::freeKey(HostKey* key) {
    if (key == &ownKey) {
        // Only marks the embedded key as free; newKey clears it before it is used again.
        ownKeyUsed = false;
    } else if (store != nullptr) {
        store->Give(key);
    } else {
        delete key;
    }
}

// Keeps the slot array and its capacity for reuse and does not call NoteEdit itself.
void HostEnvelope::Reset() {
    for (uint32_t i = 0; i < keyCount; ++i) {
        freeKey(keys[i]);
    }
    keyCount = 0;
    preBehavior = HostBehaviorConstant;
    postBehavior = HostBehaviorConstant;
}

void HostEnvelope::renumber(size_t from) {
    for (size_t i = from; i < keyCount; ++i) {
        keys[i]->index = uint32_t(i);
    }
}

HostKey* HostEnvelope::CreateKey(double time, double value) {
    NoteEdit();
    // Keys mostly arrive in time order: search from the end.
    size_t at = keyCount;
    while (at > 0 && keys[at - 1]->time > time) {
        --at;
    }
    // Times are unique within an envelope: a second key at the same time only replaces the value
    // and returns the existing key, with its other settings kept.
    if (at > 0 && keys[at - 1]->time == time) {
        keys[at - 1]->value = value;
        return keys[at - 1];
    }
    if (keyCount == keyCapacity) {
        uint32_t capacity = keyCapacity * 2;
        auto grown = std::make_unique<HostKey*[]>(capacity);
        std::copy(keys, keys + keyCount, grown.get());
        // The old pointers were copied above, because this assignment releases the earlier heap
        // array, if there was one.
        heapSlots = std::move(grown);
        keys = heapSlots.get();
        keyCapacity = capacity;
    }
    HostKey* made = newKey();
    made->time = time;
    made->value = value;
    // Shifts the tail one slot up, starting from the back so that no pointer is overwritten before
    // it is moved. With times 0, 1, 3 and a new key at 2, at is 2 and only the last key moves.
    std::copy_backward(keys + at, keys + keyCount, keys + keyCount + 1);
    keys[at] = made;
    ++keyCount;
    renumber(at);
    return made;
}

bool HostEnvelope::DestroyKey(const HostKey* key) {
    if (!Owns(key)) {
        return false;
    }
    NoteEdit();
    // The position is read before the key is freed, as the key may not be read afterwards.
    size_t at = key->index;
    freeKey(keys[at]);
    std::copy(keys + at + 1, keys + keyCount, keys + at);
    --keyCount;
    renumber(at);
    return true;
}

bool HostEnvelope::SetKeyTime(HostKey* key, double time) {
    if (!Owns(key)) {
        return false;
    }
    // Refuses a time that another key holds, leaving the envelope unchanged; setting a key to its
    // own present time succeeds.
    for (uint32_t i = 0; i < keyCount; ++i) {
        if (keys[i] != key && keys[i]->time == time) {
            return false;
        }
    }
    NoteEdit();
    key->time = time;
    // Only the pointers are reordered, so key addresses held by callers stay valid. Any index may
    // have changed, hence the renumbering from 0.
    std::stable_sort(keys, keys + keyCount,
                     [](const HostKey* a, const HostKey* b) { return a->time < b->time; });
    renumber(0);
    return true;
}

// Outside the keyed range this holds the first or last value; preBehavior and postBehavior are not
// consulted.
double HostEnvelope::Evaluate(double time) const {
    if (keyCount == 0) {
        return 0;
    }
    const HostKey& first = *keys[0];
    if (time <= first.time || keyCount == 1) {
        return first.value;
    }
    const HostKey& last = *keys[keyCount - 1];
    if (time >= last.time) {
        return last.value;
    }
    // Finds the first key later than time. The checks above place time strictly between the first
    // and last key, so i1 is at least 1 and both neighbours exist.
    auto after = std::upper_bound(keys, keys + keyCount, time,
                                  [](double t, const HostKey* key) { return t < key->time; });
    size_t i1 = size_t(after - keys);
    size_t i0 = i1 - 1;
    const HostKey& k0 = *keys[i0];
    const HostKey& k1 = *keys[i1];
    if (time == k0.time) {
        return k0.value;
    }
    double span = k1.time - k0.time;
    double u = (time - k0.time) / span;
    // The shape of the later key governs the span. A stepped one holds the earlier value until its
    // own time is reached.
    if (k1.shape == LwShapeStepped) {
        return k0.value;
    }
    if (!isCurved(k1.shape)) {
        // With 10 at time 0 and 20 at time 2, time 0.5 gives u = 0.25 and the value 12.5.
        return k0.value + (k1.value - k0.value) * u;
    }
    double chord = k1.value - k0.value;
    // Differences to the neighbours; an end key repeats the chord of its one span.
    double before0 = i0 > 0 ? k0.value - keys[i0 - 1]->value : chord;
    double after1 = i1 + 1 < keyCount ? keys[i1 + 1]->value - k1.value : chord;
    // Outgoing tangent of k0 and incoming tangent of k1 (Kochanek-Bartels).
    double out0 = (1 - k0.tension) * (1 - k0.continuity) * (1 + k0.bias) * 0.5 * before0 +
                  (1 - k0.tension) * (1 + k0.continuity) * (1 - k0.bias) * 0.5 * chord;
    double in1 = (1 - k1.tension) * (1 + k1.continuity) * (1 + k1.bias) * 0.5 * chord +
                 (1 - k1.tension) * (1 - k1.continuity) * (1 - k1.bias) * 0.5 * after1;
    double u2 = u * u;
    double u3 = u2 * u;
    // Cubic Hermite blend of the two values and two tangents. At u = 0.5 the weights are 0.5,
    // 0.125, 0.5 and -0.125; at u = 0 and u = 1 only the key values remain.
    return (2 * u3 - 3 * u2 + 1) * k0.value + (u3 - 2 * u2 + u) * out0 + (-2 * u3 + 3 * u2) * k1.value +
           (u3 - u2) * in1;
}

HostChannel* HostChannelGroup::FindChannel(const std::string& channelName) const {
    for (HostChannel* channel : channels) {
        if (channel->name == channelName) {
            return channel;
        }
    }
    return nullptr;
}

HostChannelGroup* HostChannelGroup::FindGroup(const std::string& groupName) const {
    for (HostChannelGroup* group : groups) {
        if (group->name == groupName) {
            return group;
        }
    }
    return nullptr;
}

HostChannelGroup* HostChannels::CreateGroup(HostChannelGroup* parent, const std::string& name) {
    HostChannelGroup* group = groupStore.Take();
    group->name = name;
    group->parent = parent;
    // A group without a parent is listed in topGroups; DestroyGroup makes the same choice when
    // removing it.
    std::vector<HostChannelGroup*>& siblings = parent != nullptr ? parent->groups : topGroups;
    group->index = uint32_t(siblings.size());
    siblings.push_back(group);
    return group;
}

// Refuses a name already used in the group by answering null. AppendChannel skips that test, and
// channels without a group are not checked.
HostChannel* HostChannels::CreateChannel(HostChannelGroup* group, const std::string& name, int type) {
    if (group != nullptr && group->FindChannel(name) != nullptr) {
        return nullptr;
    }
    return AppendChannel(group, name, type);
}

HostChannel* HostChannels::AppendChannel(HostChannelGroup* group, const std::string& name, int type) {
    HostChannel* channel = channelStore.Take();
    channel->name = name;
    channel->type = type;
    channel->group = group;
    channel->standard = false;
    channel->envelope.Reset();
    channel->envelope.channel = channel;
    // Set after Reset, so any keys still held would go back by way of the earlier store pointer.
    channel->envelope.store = &keyStore;
    if (group != nullptr) {
        channel->index = uint32_t(group->channels.size());
        group->channels.push_back(channel);
    }
    return channel;
}

void HostChannels::DestroyChannel(HostChannel* channel) {
    // Must run while group and index are still set, since they locate the slot. A channel without
    // a group is in no list.
    if (channel->group != nullptr) {
        eraseAt(channel->group->channels, channel->index);
    }
    channel->group = nullptr;
    channel->envelope.Reset();
    HostEnvelope::NoteEdit();
    channelStore.Give(channel);
}

void HostChannels::DestroyGroup(HostChannelGroup* group) {
    // Children go first, taken from the back so that each removal leaves no later entries to
    // renumber. The recursive call shortens this list, which ends the loop.
    while (!group->groups.empty()) {
        DestroyGroup(group->groups.back());
    }
    while (!group->channels.empty()) {
        DestroyChannel(group->channels.back());
    }
    // Unlinks the group before the reset below wipes its parent and index. That reset also lets
    // CreateGroup reuse the object without clearing its lists.
    eraseAt(group->parent != nullptr ? group->parent->groups : topGroups, group->index);
    *group = HostChannelGroup();
    groupStore.Give(group);
}

} // namespace zyn
