// NZynSubtreeClashCollector: walks a node's subtree once and lists, per kind, the objects it met and those
// whose full names clash with the destination registry's objects or with objects met before. The subtree
// move refuses on any clash and moves exactly the objects collected; the scene reader uses only the node test
// to list duplicate node names.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/nodevisitor.h"

namespace zyn {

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

    // The material, texture and video tests of one object met in the subtree (a video stands in for each of
    // its textures). The node's test runs them on the materials and textures connected to the node; a
    // geometry's layers run them on theirs. earlierClash: whether this node's (geometry's) test of the kind
    // found a clash already, which ends the comparison with the objects seen before. True on a clash.
    bool TestMaterial(NZynNamedObject* material, bool earlierClash);
    bool TestTexture(NZynNamedObject* texture, bool earlierClash);
    bool TestVideo(NZynNamedObject* video, bool earlierClash);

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
    // The material, texture and video tests on the objects connected to the node's holder.
    bool UsedObjectTest(NZynNode* node);
    // The gobo test of a light node: against the destination's other gobos of its name, then the seen ones.
    bool GoboTest(NZynNode* node);
    // One object's test for a kind: clashes with the destination's objects of that list, then (unless the
    // kind already clashed) with the objects seen; the same object is never a clash with itself.
    bool ObjectTest(int check, int list, NZynNamedObject* object, bool earlierClash);
    // The tests themselves, which let std::bad_alloc out of the name indices.
    bool NodeTestIndexed(NZynNode* node);
    bool ObjectTestIndexed(int check, int list, NZynNamedObject* object, bool earlierClash);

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
    // Beside the seen materials, textures and videos (indexed by Check): the seen pointers and the first
    // seen object of each name.
    std::unordered_set<const NZynNamedObject*> seenObjects[CheckCount];
    std::unordered_map<std::string, NZynNamedObject*> seenObjectNames[CheckCount];
    // The destination's objects of a kind by name (the first two of each name), built on first use.
    struct NamePair {
        NZynNamedObject* first = nullptr;
        NZynNamedObject* second = nullptr;
    };
    std::unordered_map<std::string, NamePair> destinationNames[CheckCount];
    bool destinationIndexed[CheckCount] = {};
};

} // namespace zyn
