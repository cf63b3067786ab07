// The stand-in host's animation channels: channel groups (one per item, with sub-groups), channels and the
// envelopes of keys behind them. Handles given to the plug-in are the addresses of these records, which never
// move while they exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/hostapi.h"

namespace zyn {

struct HostKey {
    double time = 0;
    double value = 0;
    int shape = LwShapeTCB;
    double tension = 0;
    double continuity = 0;
    double bias = 0;
    double params[4] = {0, 0, 0, 0};
    uint32_t index = 0; // position in its envelope
};

// Behaviour before the first and after the last key.
enum HostBehavior : int { HostBehaviorReset = 0, HostBehaviorConstant = 1 };

struct HostChannel;

// Records of one kind in chunks of a fixed count: stable addresses, one heap block per chunk, neighbours
// close in memory. Given-back records are handed out again as they are; the taker resets them.
template <class T, size_t ChunkSize = 64> class HostRecordStore {
public:
    T* Take() {
        if (!freeRecords.empty()) {
            T* record = freeRecords.back();
            freeRecords.pop_back();
            return record;
        }
        if (chunks.empty() || used == ChunkSize) {
            chunks.push_back(std::make_unique<T[]>(ChunkSize));
            used = 0;
        }
        return &chunks.back()[used++];
    }
    void Give(T* record) { freeRecords.push_back(record); }

private:
    std::vector<std::unique_ptr<T[]>> chunks;
    size_t used = 0;
    std::vector<T*> freeRecords;
};

// Where the keys of a scene's envelopes live: records in blocks, freed ones reused, so that making a key
// costs no heap block of its own and keys keep their address while they exist.
class HostKeyStore {
public:
    HostKeyStore() = default;
    HostKeyStore(const HostKeyStore&) = delete;
    HostKeyStore& operator=(const HostKeyStore&) = delete;
    // A key with every field zero.
    HostKey* Take();
    void Give(HostKey* key) { keys.Give(key); }

private:
    HostRecordStore<HostKey> keys;
};

// Keys in time order, at most one a time. Keys keep their address while they exist. The first key an
// envelope makes lives in the envelope itself (most envelopes of a scene hold one key); the others come from
// the store, or from the heap when the envelope has none.
class HostEnvelope {
public:
    HostEnvelope() = default;
    HostEnvelope(const HostEnvelope&) = delete;
    HostEnvelope& operator=(const HostEnvelope&) = delete;
    ~HostEnvelope();

    HostKey* First() const { return keyCount != 0 ? keys[0] : nullptr; }
    HostKey* Next(const HostKey* key) const {
        size_t next = size_t(key->index) + 1;
        return next < keyCount ? keys[next] : nullptr;
    }
    size_t GetKeyCount() const { return keyCount; }
    HostKey* GetKey(size_t index) const { return keys[index]; }
    // The key at that time takes the value when there is one; else a new key, zero in its other fields.
    HostKey* CreateKey(double time, double value);
    // False for a key of another envelope.
    bool DestroyKey(const HostKey* key);
    // Constant time: a key knows its place, and the envelope's slot at that place holds it.
    bool Owns(const HostKey* key) const {
        return key != nullptr && key->index < keyCount && keys[key->index] == key;
    }
    // Moves a key to a new time, keeping the time order; false when another key holds that time.
    bool SetKeyTime(HostKey* key, double time);
    // The value at a time: exact at keys, the end values held outside them, exact on linear and stepped
    // spans. A curved span (TCB, Hermite, Bezier, 2D Bezier) is a cubic Hermite whose tangents are
    // Kochanek-Bartels tangents from each key's tension, continuity and bias; an end key takes the chord of
    // its one span as its neighbour's difference.
    double Evaluate(double time) const;
    // Back to a new envelope: no keys, constant behaviours (the channel and the store stay).
    void Reset();

    // A count that rises with every change that can alter any envelope's values (keys made, destroyed,
    // moved, or a key's value, shape, tension, continuity or bias set). Values cached against it stay
    // right; code that writes a key's fields itself calls NoteEdit.
    static uint64_t GetEditCount() { return editCount.load(std::memory_order_relaxed); }
    static void NoteEdit() { editCount.fetch_add(1, std::memory_order_relaxed); }

    int preBehavior = HostBehaviorConstant;
    int postBehavior = HostBehaviorConstant;
    HostChannel* channel = nullptr;
    // Where keys past the first come from; null: the heap.
    HostKeyStore* store = nullptr;

private:
    void renumber(size_t from);
    HostKey* newKey();
    void freeKey(HostKey* key);

    // The keys in time order: the envelope's own slot until a second key comes, then a heap array.
    HostKey** keys = &ownSlot;
    uint32_t keyCount = 0;
    uint32_t keyCapacity = 1;
    HostKey* ownSlot = nullptr;
    std::unique_ptr<HostKey*[]> heapSlots;
    bool ownKeyUsed = false;
    HostKey ownKey;
    static inline std::atomic<uint64_t> editCount{0};
};

struct HostChannelGroup;

struct HostChannel {
    std::string name;
    int type = LwChannelNumber;
    HostChannelGroup* group = nullptr;
    uint32_t index = 0;    // position in its group
    bool standard = false; // an item's own channel, which lives as long as the item
    HostEnvelope envelope;
};

struct HostChannelGroup {
    std::string name;
    HostChannelGroup* parent = nullptr;
    uint32_t index = 0; // position among its parent's sub-groups (or the top groups)
    std::vector<HostChannel*> channels;
    std::vector<HostChannelGroup*> groups;

    HostChannel* FindChannel(const std::string& channelName) const;
    HostChannelGroup* FindGroup(const std::string& groupName) const;
};

// Owner of every group and channel of a scene.
class HostChannels {
public:
    // A group under a parent (null: a top group).
    HostChannelGroup* CreateGroup(HostChannelGroup* parent, const std::string& name);
    // A channel in a group (null: a channel of no group); null when the group has one of that name.
    HostChannel* CreateChannel(HostChannelGroup* group, const std::string& name, int type);
    // A channel at the end of a group known to hold none of that name (an item's standard channels).
    HostChannel* AppendChannel(HostChannelGroup* group, const std::string& name, int type);
    // Removes a channel from its group and frees it.
    void DestroyChannel(HostChannel* channel);
    // Frees a group with everything in it.
    void DestroyGroup(HostChannelGroup* group);
    const std::vector<HostChannelGroup*>& GetTopGroups() const { return topGroups; }

private:
    // Records live in blocks (stable addresses, few allocations, neighbours close in memory); freed ones
    // are reused. The key store is declared first, so that it outlives the envelopes that give keys back.
    HostKeyStore keyStore;
    HostRecordStore<HostChannelGroup> groupStore;
    HostRecordStore<HostChannel> channelStore;
    std::vector<HostChannelGroup*> topGroups;
};

inline LwEnvelopeId ToHandle(HostEnvelope* envelope) {
    return reinterpret_cast<LwEnvelopeId>(envelope);
}
inline HostEnvelope* FromHandle(LwEnvelopeId envelope) {
    return reinterpret_cast<HostEnvelope*>(envelope);
}
inline LwKeyId ToHandle(HostKey* key) {
    return reinterpret_cast<LwKeyId>(key);
}
inline HostKey* FromHandle(LwKeyId key) {
    return reinterpret_cast<HostKey*>(key);
}
inline LwChannelId ToHandle(HostChannel* channel) {
    return reinterpret_cast<LwChannelId>(channel);
}
inline HostChannel* FromHandle(LwChannelId channel) {
    return reinterpret_cast<HostChannel*>(channel);
}
inline LwChannelGroupId ToHandle(HostChannelGroup* group) {
    return reinterpret_cast<LwChannelGroupId>(group);
}
inline HostChannelGroup* FromHandle(LwChannelGroupId group) {
    return reinterpret_cast<HostChannelGroup*>(group);
}

} // namespace zyn
