// NFCurveNodeSnapshot: recording a keyless curve-node tree and making its copy from the record.
#include "animation/fcurvenodesnapshot.h"

#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace zyn {

// Flattens a keyless curve-node tree into a few arrays and later builds node trees back from them.
// Capture walks the tree twice: CountRecords measures it and turns away layers and keyed curves,
// then Record fills the reserved arrays in the same order, parent before children. Build reads
// those arrays by index and leaves them unchanged, so one record can give many copies. Holders
// share the record through an atomic count, and the last Release deletes it.
bool NFCurveNodeSnapshot::CountRecords(const NFCurveNode& node, Sizes& sizes) {
    const NFCurve* curve = node.FCurveGet();
    if (node.GetLayerId() != 0 || (curve != nullptr && curve->KeyGetCount() > 0)) {
        return false;
    }
    const char* name = node.GetName();
    // The extra byte is the ending zero that AddText stores too: "X" takes 2 bytes, and a null
    // name takes 1 because Record keeps it as an empty text.
    sizes.textBytes += (name != nullptr ? std::strlen(name) : 0) + 1;
    if (node.GetUserName().IsValid()) {
        sizes.textBytes += std::strlen(node.GetUserName()) + 1;
    }
    ++sizes.nodes;
    sizes.curves += curve != nullptr ? 1 : 0;
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const NFCurveNode* child = node.GetChild(i);
        if (child != nullptr && !CountRecords(*child, sizes)) {
            return false;
        }
    }
    return true;
}

NFCurveNodeSnapshot* NFCurveNodeSnapshot::Capture(const NFCurveNode& root) {
    NFCurveNodeSnapshot* snapshot = new (std::nothrow) NFCurveNodeSnapshot();
    if (snapshot == nullptr) {
        return nullptr;
    }
    bool recorded = false;
    try {
        // Sized first, so that each part is one allocation of its exact size.
        Sizes sizes;
        if (CountRecords(root, sizes)) {
            // otherSettings is not reserved, since CountRecords does not count the curves that
            // need it; it grows as Record meets them.
            snapshot->nodes.reserve(sizes.nodes);
            snapshot->curves.reserve(sizes.curves);
            snapshot->texts.reserve(sizes.textBytes);
            recorded = snapshot->Record(root);
        }
    } catch (const std::bad_alloc&) {
        recorded = false;
    }
    if (!recorded) {
        delete snapshot;
        return nullptr;
    }
    return snapshot;
}

const NFCurveNodeSnapshot* NFCurveNodeSnapshot::Retain() const {
    // Relaxed order is enough, because the caller already reaches the record through an existing
    // holder.
    holders.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void NFCurveNodeSnapshot::Release(const NFCurveNodeSnapshot* snapshot) {
    // fetch_sub gives the count before the drop, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' use of the record finish before the delete.
    if (snapshot != nullptr && snapshot->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete snapshot;
    }
}

std::uint32_t NFCurveNodeSnapshot::AddText(const char* text) {
    if (text == nullptr) {
        return NoText;
    }
    const std::size_t offset = texts.size();
    // An offset must fit 32 bits and must not equal NoText, which stands for a missing text.
    if (offset >= NoText) {
        throw std::bad_alloc();
    }
    texts.append(text, std::strlen(text) + 1);
    return static_cast<std::uint32_t>(offset);
}

bool NFCurveNodeSnapshot::Record(const NFCurveNode& node) {
    const NFCurveNodeCopySettings settings = node.GetCopySettings();
    const NFCurve* curve = node.FCurveGet();
    if (settings.layerId != 0 || (curve != nullptr && curve->KeyGetCount() > 0) ||
        nodes.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    // Kept as an index because the children's records are appended before this node's subtreeSize
    // can be filled in.
    const std::size_t at = nodes.size();
    Node record{};
    record.dataType = settings.dataType;
    record.name = AddText(settings.name != nullptr ? settings.name : "");
    record.userName = AddText(settings.userName);
    record.curve = -1;
    record.lockCount = settings.lockCount;
    record.rotationOrder = static_cast<std::int16_t>(settings.rotationOrder);
    record.layerType = static_cast<std::uint8_t>(settings.layerType);
    record.flags = static_cast<std::uint8_t>((settings.quaternionInterpolation ? QuaternionFlag : 0) |
                                             (settings.option2 ? Option2Flag : 0));
    // A value that changed in the narrowing casts refuses the whole capture: a rotation order of
    // 40000 would come back as -25536.
    if (record.rotationOrder != settings.rotationOrder || record.layerType != settings.layerType) {
        return false;
    }
    if (curve != nullptr) {
        record.curve = static_cast<std::int32_t>(curves.size());
        const NFCurveSettings curveSettings = curve->GetSettings();
        Curve kept{curveSettings.defaultValue,
                   {curveSettings.color[0], curveSettings.color[1], curveSettings.color[2]},
                   -1};
        if (!HasPlainSettings(curveSettings)) {
            kept.settings = static_cast<std::int32_t>(otherSettings.size());
            otherSettings.push_back(curveSettings);
        }
        curves.push_back(kept);
    }
    nodes.push_back(record);
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const NFCurveNode* child = node.GetChild(i);
        if (child != nullptr && !Record(*child)) {
            return false;
        }
    }
    // For a node at index 2 with two leaf children, nodes.size() is now 5, which gives 3. Null
    // children leave no record and are not counted.
    nodes[at].subtreeSize = static_cast<std::int32_t>(nodes.size() - at);
    return true;
}

bool NFCurveNodeSnapshot::HasPlainSettings(const NFCurveSettings& settings) {
    // Compared by their bits: a cached -0 is not a new curve's 0.
    const NFCurveSettings plain;
    // Curve keeps only the default and the colour, so a field added to NFCurveSettings must be
    // compared here too, or BuildAt would lose its value.
    return settings.cacheTime == plain.cacheTime &&
           std::bit_cast<std::uint32_t>(settings.cacheValue) == std::bit_cast<std::uint32_t>(plain.cacheValue) &&
           settings.tag == plain.tag && settings.preMode == plain.preMode && settings.preCount == plain.preCount &&
           settings.postMode == plain.postMode && settings.postCount == plain.postCount &&
           settings.selected == plain.selected;
}

NFCurveNode* NFCurveNodeSnapshot::Build() const {
    return nodes.empty() ? nullptr : BuildAt(0);
}

NFCurveNode* NFCurveNodeSnapshot::BuildAt(int index) const {
    const Node& record = nodes[static_cast<std::size_t>(index)];
    NFCurveNodeCopySettings settings;
    // The texts are passed as pointers into the snapshot's own buffer, which works because each
    // one was stored with its ending zero.
    settings.name = texts.data() + record.name;
    settings.userName = record.userName == NoText ? nullptr : texts.data() + record.userName;
    settings.dataType = record.dataType;
    settings.layerType = record.layerType;
    settings.layerId = 0;
    settings.lockCount = record.lockCount;
    settings.rotationOrder = record.rotationOrder;
    settings.quaternionInterpolation = (record.flags & QuaternionFlag) != 0;
    settings.option2 = (record.flags & Option2Flag) != 0;
    NFCurveNode* node = NFCurveNode::CreateCopy(settings);
    if (node == nullptr) {
        return nullptr;
    }
    // As Clone: a curve refused by memory leaves the node without one.
    if (record.curve >= 0) {
        NFCurve* copy = NFCurve::Create();
        if (copy != nullptr) {
            const Curve& kept = curves[static_cast<std::size_t>(record.curve)];
            if (kept.settings >= 0) {
                copy->CopyFromSettings(otherSettings[static_cast<std::size_t>(kept.settings)]);
            } else {
                // Starts with a new curve's values, so only the two kept parts need filling in.
                NFCurveSettings settings;
                settings.defaultValue = kept.defaultValue;
                std::copy(kept.color, kept.color + 3, settings.color);
                copy->CopyFromSettings(settings);
            }
        }
        node->FCurveReplace(copy);
    }
    // The children's block made once, at its size.
    int children = 0;
    // Adding a child's subtreeSize jumps to its next sibling. With index 0 and size 6, children of
    // sizes 3 and 2 lie at 1 and 4; the next step reaches 6 and ends the loop.
    for (int child = index + 1; child < index + record.subtreeSize;
         child += nodes[static_cast<std::size_t>(child)].subtreeSize) {
        ++children;
    }
    node->ReserveChildren(children);
    for (int child = index + 1; child < index + record.subtreeSize;
         child += nodes[static_cast<std::size_t>(child)].subtreeSize) {
        // A child that cannot be built is left out with its subtree, and its siblings are still
        // made.
        NFCurveNode* copy = BuildAt(child);
        if (copy != nullptr && node->AddChild(copy) < 0) {
            NFCurveNode::Destroy(copy);
        }
    }
    return node;
}

} // namespace zyn
