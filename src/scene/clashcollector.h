// NZynSubtreeClashCollector: walks a node's subtree once and lists, per kind, the objects it met and those
// whose full names clash with the destination registry's objects or with objects met before. The subtree
// move refuses on any clash and moves exactly the objects collected; the scene reader uses only the node test
// to list duplicate node names.
#pragma once

#include <string>
#include <unordered_map>

#include "scene/nodevisitor.h"

class NZynNamedObject;
class NZynSceneRegistry;

class NZynSubtreeClashCollector : public NZynNodeTreeCollector {
public:
    // The switches by index.
    enum Check : int {
        CheckNodes = 0,
        CheckMaterials,
        CheckTextures,
        CheckVideos,
        CheckGobos,
        CheckGenericNodes,
        CheckCount
    };

    explicit NZynSubtreeClashCollector(NZynSceneRegistry* destination) : destination(destination) {}

    // Empties the twelve lists and the accepted list.
    void Clear() override;
    // The node test; the geometry and light tests join with those attributes. True on a clash.
    bool Accept(NZynNode* node) override;

    // Outside 0 to 5: nothing, and false.
    void SetCheck(int index, bool value);
    bool GetCheck(int index) const;

    // The generic node of that full name in the destination, else among the seen ones, goes to the clashing
    // list: true. False for null, with the switch off, or without a match.
    bool CheckGenericNode(const char* name);

    NBlockArray<NZynNode*>& GetSeenNodes() { return seenNodes; }
    NBlockArray<NZynNode*>& GetClashingNodes() { return clashingNodes; }
    NBlockArray<NZynNamedObject*>& GetSeenMaterials() { return seen[CheckMaterials]; }
    NBlockArray<NZynNamedObject*>& GetClashingMaterials() { return clashing[CheckMaterials]; }
    NBlockArray<NZynNamedObject*>& GetSeenTextures() { return seen[CheckTextures]; }
    NBlockArray<NZynNamedObject*>& GetClashingTextures() { return clashing[CheckTextures]; }
    NBlockArray<NZynNamedObject*>& GetSeenVideos() { return seen[CheckVideos]; }
    NBlockArray<NZynNamedObject*>& GetClashingVideos() { return clashing[CheckVideos]; }
    NBlockArray<NZynNamedObject*>& GetSeenGobos() { return seen[CheckGobos]; }
    NBlockArray<NZynNamedObject*>& GetClashingGobos() { return clashing[CheckGobos]; }
    NBlockArray<NZynNamedObject*>& GetSeenGenericNodes() { return seen[CheckGenericNodes]; }
    NBlockArray<NZynNamedObject*>& GetClashingGenericNodes() { return clashing[CheckGenericNodes]; }

private:
    bool NodeTest(NZynNode* node);

    bool checks[CheckCount] = {true, false, false, false, true, true};
    NBlockArray<NZynNode*> seenNodes{16};
    NBlockArray<NZynNode*> clashingNodes{16};
    // Beside the seen nodes: the first seen node of each name, and the seen pointers.
    std::unordered_map<std::string, NZynNode*> seenNodeNames;
    std::unordered_map<const NZynNode*, int> seenNodeSet;
    // Indexed by Check; the node slot stays empty.
    NBlockArray<NZynNamedObject*> seen[CheckCount] = {
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16),
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16),
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16)};
    NBlockArray<NZynNamedObject*> clashing[CheckCount] = {
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16),
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16),
        NBlockArray<NZynNamedObject*>(16), NBlockArray<NZynNamedObject*>(16)};
    NZynSceneRegistry* destination;
};
