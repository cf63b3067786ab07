// NFCurveNodeSnapshot: a compact, read-only record of a curve-node tree whose curves hold no keys, from which
// the copy that Clone made at the time of the record can be made later. A take copied from another keeps one
// until its tree is first reached, so that a copy never looked at costs a few hundred bytes instead of a
// tree.
#pragma once

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyn {

class NFCurveNodeSnapshot {
public:
    // The record of the tree, held once (Release lets it go); null when a curve of the tree has keys, a node
    // is a layer (layer id other than 0), or memory is refused: the caller then copies the tree itself.
    static NFCurveNodeSnapshot* Capture(const NFCurveNode& root);
    // Another holder of the same record.
    const NFCurveNodeSnapshot* Retain() const;
    // Drops one holder; the last one deletes the record. Nothing for null.
    static void Release(const NFCurveNodeSnapshot* snapshot);

    // What root.Clone(false) made when the record was captured; null when memory is refused.
    NFCurveNode* Build() const;
    int GetNodeCount() const { return static_cast<int>(nodes.size()); }

private:
    NFCurveNodeSnapshot() = default;
    // One node in tree order (a node, then its children's subtrees in order).
    struct Node {
        NDataType* dataType;
        // Offsets of the texts (each ends with a zero byte); NoText for the invalid user name.
        std::uint32_t name;
        std::uint32_t userName;
        // Nodes in the subtree, this one included.
        std::int32_t subtreeSize;
        // Index of the curve's settings, -1 without a curve.
        std::int32_t curve;
        std::int32_t lockCount;
        std::int16_t rotationOrder;
        std::uint8_t layerType;
        std::uint8_t flags;
    };
    static constexpr std::uint32_t NoText = 0xFFFFFFFFu;
    static constexpr std::uint8_t QuaternionFlag = 1;
    static constexpr std::uint8_t Option2Flag = 2;

    struct Sizes {
        std::size_t nodes = 0;
        std::size_t curves = 0;
        std::size_t textBytes = 0;
    };
    // Adds up what the node's subtree records; false when it cannot be recorded.
    static bool CountRecords(const NFCurveNode& node, Sizes& sizes);
    // Appends the node's subtree; false when it cannot be recorded.
    bool Record(const NFCurveNode& node);
    std::uint32_t AddText(const char* text);
    NFCurveNode* BuildAt(int index) const;

    // A curve: its default and colour, and where its other settings lie when they are not a new curve's.
    struct Curve {
        float defaultValue;
        float color[3];
        // Index in otherSettings, -1 for a new curve's settings.
        std::int32_t settings;
    };
    // Whether the settings are a new curve's but for the default and the colour.
    static bool HasPlainSettings(const NFCurveSettings& settings);

    std::vector<Node> nodes;
    std::vector<Curve> curves;
    std::vector<NFCurveSettings> otherSettings;
    std::string texts;
    mutable std::atomic<int> holders{1};
};

} // namespace zyn
