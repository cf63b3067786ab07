// NZynMarkerSet: the markers of an actor, each attached to a scene node and assigned to one of the actor's 21
// body nodes; the set keeps them in insertion order and, per body node, the list of its markers.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "scene/namedobject.h"
#include "scene/objectname.h"

namespace zyn {

class NZynNode;

// The actor's body nodes 0 to ActorNodeCount - 1, shared by marker sets and actors.
inline constexpr int ActorNodeCount = 21;

struct NZynMarkerSetMarker {
    NString name;
    NZynNode* node = nullptr;
    bool oriented = false;
    NZynVector4 translationOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 rotationOffset{0.0, 0.0, 0.0, 1.0};
};

class NZynMarkerSet : public NZynNamedObject {
public:
    // The name is the full name as it stands.
    NZynMarkerSet(NZynObjectManager* manager, const char* name);
    NZynMarkerSet(const NZynMarkerSet&) = delete;
    // Clear, the names, then a copy of each of the other's markers on the same body node. A set assigned to
    // itself stays as it is.
    NZynMarkerSet& operator=(const NZynMarkerSet& other);
    ~NZynMarkerSet() override;

    int GetObjectKind() const override { return ObjectKindMarkerSet; }

    // Deletes every marker, the last first, and empties the groups.
    void Clear();
    // A copy appended to the markers and to the body node's group; false outside 0 to 20 or when memory is
    // refused.
    bool AddMarker(int actorNode, const NZynMarkerSetMarker& marker);
    int GetMarkerCount() const { return markers.GetCount(); }
    // The size of the body node's group; 0 outside 0 to 20.
    int GetPartMarkerCount(int actorNode) const;
    bool GetPartMarkerIndex(int actorNode, int position, int* index) const;
    bool GetMarkerPart(int index, int* actorNode, int* position) const;
    bool GetMarker(int index, NZynMarkerSetMarker* out) const;
    bool GetPartMarker(int actorNode, int position, NZynMarkerSetMarker* out) const;

private:
    struct Entry {
        NZynMarkerSetMarker* marker;
        int actorNode;
        int position;
    };
    NBlockArray<Entry> markers{16};
    NBlockArray<int> groups[ActorNodeCount];
};

class NZynActor : public NZynNamedObject {
public:
    // The name is the full name as it stands; then Reset.
    NZynActor(NZynObjectManager* manager, const char* name);
    NZynActor(const NZynActor&) = delete;
    // Names, marker set reference and the 21 scales.
    NZynActor& operator=(const NZynActor& other);

    int GetObjectKind() const override { return ObjectKindActor; }

    // No marker set; every scale (1, 1, 1, 1).
    void Reset();
    // Not owned: the scene deletes marker sets and actors together.
    void SetMarkerSet(NZynMarkerSet* set) { markerSet = set; }
    NZynMarkerSet* GetMarkerSet() const { return markerSet; }
    // Ignored outside 0 to 20.
    void SetNodeScale(int actorNode, const NZynVector4& scale);
    // (1, 1, 1, 1) outside 0 to 20.
    NZynVector4 GetNodeScale(int actorNode) const;

private:
    NZynMarkerSet* markerSet = nullptr;
    NZynVector4 nodeScales[ActorNodeCount];
};

}  // namespace zyn
