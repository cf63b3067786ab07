// Marker sets and actors.
#include "character/markerset.h"

#include "foundation/memoryrefusal.h"

#include <cstdint>
#include <new>
#include <utility>

namespace zyn {

namespace {

// Stores marker sets, which own copies of their markers grouped by actor node, and actors, which
// refer to a marker set and keep one scale per actor node. A set holds all markers in one flat
// list, while each group lists the flat indices of its node's markers. Each entry also records its
// node and its position in that group, so lookups work both ways without a search. Adding, copying
// and clearing must change the list and the groups together.
bool ValidActorNode(int actorNode) {
    return actorNode >= 0 && actorNode < ActorNodeCount;
}

} // namespace

NZynMarkerSet::NZynMarkerSet(NZynObjectManager* manager, const char* name) : NZynNamedObject(manager, name) {}

NZynMarkerSet::~NZynMarkerSet() {
    Clear();
}

NZynMarkerSet& NZynMarkerSet::operator=(const NZynMarkerSet& other) {
    if (this == &other) {
        return *this;
    }
    // The other's markers are copied apart first: memory refused to one (noted) leaves this set as it was.
    NBlockArray<Entry> copies{16};
    NBlockArray<int> copyGroups[ActorNodeCount];
    bool whole = true;
    // Walking the flat list in order gives every copy the same index and group position as its
    // original.
    for (int index = 0; whole && index < other.markers.GetCount(); ++index) {
        const Entry& entry = other.markers[index];
        auto* copy = NewOrNoteRefusal<NZynMarkerSetMarker>(*entry.marker);
        // The count before the add is the index the copy is about to get, so the group can be
        // filled first.
        const int position = copy != nullptr ? copyGroups[entry.actorNode].Add(copies.GetCount()) : -1;
        // A group may be left with an index that has no entry when the second add fails. That does
        // no harm, as the new groups are dropped whenever the copy is not whole.
        if (copy != nullptr && (position < 0 || copies.Add(Entry{copy, entry.actorNode, position}) < 0)) {
            NoteMemoryRefusal();
            delete copy;
            copy = nullptr;
        }
        whole = copy != nullptr;
    }
    // Read after the marker loop, so that a rise can only come from copying the name.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    if (whole) {
        CopyName(&other);
    }
    if (!whole || MemoryRefusalCount() != refusedBefore) {
        // The entries hold plain pointers, so the copies made so far must be deleted by hand
        // before the list goes out of scope.
        while (copies.GetCount() > 0) {
            delete copies.RemoveLast().marker;
        }
        return *this;
    }
    // The set's own markers are deleted before the move replaces the list that points to them.
    Clear();
    markers = std::move(copies);
    for (int node = 0; node < ActorNodeCount; ++node) {
        groups[node] = std::move(copyGroups[node]);
    }
    return *this;
}

void NZynMarkerSet::Clear() {
    while (markers.GetCount() > 0) {
        delete markers.RemoveLast().marker;
    }
    markers.Clear();
    // The groups hold indices into the list just emptied, so they must not outlast it.
    for (NBlockArray<int>& group : groups) {
        group.Clear();
    }
}

// The set keeps its own copy, so the caller's marker may change or go away afterwards. Adding
// markers for nodes 0, 1 and 0 gives the third one index 2 and position 1, and group 0 then holds
// 0 and 2.
bool NZynMarkerSet::AddMarker(int actorNode, const NZynMarkerSetMarker& marker) {
    if (!ValidActorNode(actorNode)) {
        return false;
    }
    auto* copy = NewOrNoteRefusal<NZynMarkerSetMarker>(marker);
    if (copy == nullptr) {
        return false;
    }
    NBlockArray<int>& group = groups[actorNode];
    const int index = markers.GetCount();
    const int position = group.Add(index);
    if (position < 0) {
        delete copy;
        return false;
    }
    if (markers.Add(Entry{copy, actorNode, position}) < 0) {
        // Takes back the index just added, which is still the last one; otherwise the group would
        // point past the end of the marker list.
        group.RemoveLast();
        delete copy;
        return false;
    }
    return true;
}

int NZynMarkerSet::GetPartMarkerCount(int actorNode) const {
    return ValidActorNode(actorNode) ? groups[actorNode].GetCount() : 0;
}

// Turns a position within a node's group into the index in the flat list; GetMarkerPart goes the
// other way.
bool NZynMarkerSet::GetPartMarkerIndex(int actorNode, int position, int* index) const {
    if (!ValidActorNode(actorNode) || !groups[actorNode].IsValidIndex(position)) {
        return false;
    }
    if (index != nullptr) {
        *index = groups[actorNode][position];
    }
    return true;
}

bool NZynMarkerSet::GetMarkerPart(int index, int* actorNode, int* position) const {
    if (!markers.IsValidIndex(index)) {
        return false;
    }
    if (actorNode != nullptr) {
        *actorNode = markers[index].actorNode;
    }
    if (position != nullptr) {
        *position = markers[index].position;
    }
    return true;
}

bool NZynMarkerSet::GetMarker(int index, NZynMarkerSetMarker* out) const {
    if (!markers.IsValidIndex(index)) {
        return false;
    }
    if (out != nullptr) {
        *out = *markers[index].marker;
    }
    return true;
}

bool NZynMarkerSet::GetPartMarker(int actorNode, int position, NZynMarkerSetMarker* out) const {
    int index = 0;
    // GetMarker runs only if the position was found, so the output stays untouched on failure.
    return GetPartMarkerIndex(actorNode, position, &index) && GetMarker(index, out);
}

NZynActor::NZynActor(NZynObjectManager* manager, const char* name) : NZynNamedObject(manager, name) {
    Reset();
}

NZynActor& NZynActor::operator=(const NZynActor& other) {
    if (this != &other) {
        // A name memory refused to copy (noted) leaves the actor as it was.
        const std::uint64_t refusedBefore = MemoryRefusalCount();
        CopyName(&other);
        // The name goes first and is judged by the refusal count, so a failure is noticed before
        // the marker set or any scale has changed.
        if (MemoryRefusalCount() != refusedBefore) {
            return *this;
        }
        // Both actors then refer to the same marker set; its markers are not copied.
        markerSet = other.markerSet;
        for (int node = 0; node < ActorNodeCount; ++node) {
            nodeScales[node] = other.nodeScales[node];
        }
    }
    return *this;
}

void NZynActor::Reset() {
    markerSet = nullptr;
    for (NZynVector4& scale : nodeScales) {
        scale = NZynVector4(1.0, 1.0, 1.0, 1.0);
    }
}

void NZynActor::SetNodeScale(int actorNode, const NZynVector4& scale) {
    if (ValidActorNode(actorNode)) {
        nodeScales[actorNode] = scale;
    }
}

NZynVector4 NZynActor::GetNodeScale(int actorNode) const {
    // An invalid node gives the same neutral scale that Reset stores, so callers cannot tell it
    // from a node never scaled.
    return ValidActorNode(actorNode) ? nodeScales[actorNode] : NZynVector4(1.0, 1.0, 1.0, 1.0);
}

} // namespace zyn
