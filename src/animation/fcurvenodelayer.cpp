// NFCurveNode: the layer chain (types, identity values, finding, adding, removing and copying layers) and the
// links to time-warp, source and reference nodes.
#include "animation/fcurvenode.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zyn {

namespace {

// Gives the layer the original's name records (the names of a channel's layers are one) and its curves the
// identity as default values and the original's colours and selection, pairwise over both subtrees.
void PrepareLayerCurves(NFCurveNode* layer, const NFCurveNode* original, double value) {
    if (original->GetNameRecord() != nullptr) {
        layer->AttachNameRecord(original->GetNameRecord());
    }
    NFCurve* curve = layer->FCurveGet();
    const NFCurve* from = original->FCurveGet();
    if (curve != nullptr) {
        curve->SetValue(static_cast<float>(value));
        if (from != nullptr) {
            float red = 1.0f;
            float green = 1.0f;
            float blue = 1.0f;
            from->GetColor(red, green, blue);
            curve->SetColor(red, green, blue);
            if (from->GetSelected()) {
                curve->SetSelected(true);
            }
        }
    }
    for (int i = 0; i < layer->GetChildCount(); ++i) {
        NFCurveNode* child = layer->GetChild(i);
        NFCurveNode* originalChild = original->GetChild(i);
        if (child != nullptr && originalChild != nullptr) {
            // A child's identity value depends on the shape of its parent layer: under a
            // quaternion the channels get 0, 0, 0 and 1.
            PrepareLayerCurves(child, originalChild, layer->LayerIdentityValue(i));
        }
    }
}

// Bumped whenever a layer link is cut or replaced, a layer id changes or a node is destroyed: a remembered
// layer position is trusted only while it stands.
std::atomic<std::uint64_t> layerLinkEpoch{0};

// The layer last added to a chain on this thread, so that adding layers in rising id order, or finding the
// one just added, does not walk the whole chain again each time.
struct LayerHint {
    // Only AddLayer fills this. LayerScanStart tests owner and epoch before it reads through
    // layer, which may point to a destroyed node once the epoch has moved.
    const NFCurveNode* owner = nullptr;
    const NFCurveNode* layer = nullptr;
    std::uint64_t epoch = 0;
};
thread_local LayerHint layerHint;
static_assert(std::is_trivially_destructible_v<decltype(layerHint)>);

} // namespace

void NFCurveNode::LayerLinksChanged() {
    layerLinkEpoch.fetch_add(1, std::memory_order_relaxed);
}

// below asks for a start strictly before id, which an insertion needs to reach the link in front
// of that id. With layer 5 remembered, finding 5 starts there, but inserting at 5 starts from this
// node.
const NFCurveNode* NFCurveNode::LayerScanStart(int id, bool below) const {
    // Ids rise along the chain up to the remembered layer (it was linked at its place in id order, and any
    // link cut since would have moved the epoch), so a walk for a higher id may start there.
    if (layerHint.owner == this && layerHint.epoch == layerLinkEpoch.load(std::memory_order_relaxed) &&
        (below ? layerHint.layer->layerId < id : layerHint.layer->layerId <= id)) {
        return layerHint.layer;
    }
    return this;
}

void NFCurveNode::SetLayerType(LayerType type, NFCurveNode* baseForW) {
    if (type == layerType) {
        return;
    }
    int count = GetChildCount();
    // A rotation needs three channels and a quaternion four; other types accept the count they
    // find. Only going from 3 to 4, or from a quaternion's 4 to 3, changes the children; on other
    // mismatches the type alone changes.
    int expected = type == LayerRotation ? 3 : type == LayerQuaternion ? 4 : count;
    if (expected != count) {
        if (count == 3 && type == LayerQuaternion) {
            NFCurveNode* w = Create("W", FindDataType("Number"), LayerAdditive, layerId);
            if (w != nullptr) {
                w->FCurveSet(NFCurve::Create(), true);
                NFCurveNode* first = GetChild(0);
                if (first != nullptr && first->curve != nullptr && first->curve->GetSelected() &&
                    w->curve != nullptr) {
                    w->curve->SetSelected(true);
                }
                if (baseForW != nullptr) {
                    w->baseLayer = baseForW;
                }
                if (AddChild(w) < 0) {
                    Destroy(w);
                }
            }
        } else if (count == 4 && type == LayerRotation && layerType == LayerQuaternion) {
            RemoveAndDestroyChildAt(3);
        }
    }
    // Assigned last, because the removal of the fourth channel is decided on the old type.
    layerType = type;
}

double NFCurveNode::LayerIdentityValue(int index) const {
    if (IsQuaternionShape()) {
        return index == 3 ? 1.0 : 0.0;
    }
    return layerType == LayerMultiplicative ? 1.0 : 0.0;
}

// out needs room for four values on a quaternion shape, otherwise for one per child. A childless
// node writes one value if it has a curve, else none, and returns 0.
int NFCurveNode::LayerIdentity(double* out) const {
    int count = IsQuaternionShape() ? 4 : GetChildCount();
    if (count == 0) {
        count = curve != nullptr ? 1 : 0;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = LayerIdentityValue(i);
    }
    return count;
}

// Replaces whatever follows this node instead of inserting. The base layer of node must already be
// set, as MakeLayer does, and with destroyOld false the caller has to hold on to the old layers
// itself, since the link to them is lost here.
void NFCurveNode::SetNextLayer(NFCurveNode* node, bool destroyOld) {
    if (node == nextLayer) {
        return;
    }
    LayerLinksChanged();
    if (destroyOld) {
        Destroy(nextLayer);
    }
    nextLayer = node;
    baseLayer->FireEvent(NFCurveNodeEvent::LayersChanged);
}

NFCurveNode* NFCurveNode::FindLayer(int id) const {
    for (const NFCurveNode* layer = LayerScanStart(id, false); layer != nullptr; layer = layer->nextLayer) {
        if (layer->layerId == id) {
            return const_cast<NFCurveNode*>(layer);
        }
        // Ids rise along the chain, so the first higher one ends the search: looking for 3 in 0,
        // 2, 5 stops at 5.
        if (layer->layerId > id) {
            return nullptr;
        }
    }
    return nullptr;
}

NFCurveNode* NFCurveNode::FindLayerResolved(int id, int* resolvedId) const {
    int resolved = ResolveLayerId(id);
    if (resolvedId != nullptr) {
        *resolvedId = resolved;
    }
    return FindLayer(resolved);
}

NFCurveNode* NFCurveNode::FindLayerInsertPoint(int id) const {
    if (id == 0) {
        return nullptr;
    }
    // Yields the last layer whose id is below the one asked for: in the chain 0, 2, 5, ids 3 and 5
    // both give layer 2, and id 9 gives layer 5.
    const NFCurveNode* point = id > layerId ? LayerScanStart(id, true) : this;
    while (point->nextLayer != nullptr && point->nextLayer->layerId < id) {
        point = point->nextLayer;
    }
    return const_cast<NFCurveNode*>(point);
}

NFCurveNode* NFCurveNode::GetLayer(int id, bool create) {
    NFCurveNode* layer = FindLayer(ResolveLayerId(id));
    // AddLayer reports nothing and declines when layers are disabled, when the id is not above
    // this node's or when memory runs out, so the lookup is repeated and may still give null.
    if (layer == nullptr && create) {
        AddLayer(id);
        layer = FindLayer(ResolveLayerId(id));
    }
    return layer;
}

// The new layer is not linked yet: AddLayer and CopyLayers insert it with LinkLayerAfter, while
// CreateLayerAfter puts it in place of what followed. It already shares the base layer of the
// chain.
NFCurveNode* NFCurveNode::MakeLayer(int id) const {
    NFCurveNode* layer = CloneEx(false, false, true, id);
    if (layer == nullptr) {
        return nullptr;
    }
    layer->baseLayer = baseLayer;
    PrepareLayerCurves(layer, this, LayerIdentityValue(0));
    return layer;
}

void NFCurveNode::LinkLayerAfter(NFCurveNode* layer) {
    // The new layer takes over the tail before this node points to it, otherwise the rest of the
    // chain would be lost. The epoch stays as it is, because an insertion in id order leaves a
    // remembered layer reachable.
    layer->nextLayer = nextLayer;
    nextLayer = layer;
}

void NFCurveNode::AddLayer(int id) {
    // An id below this node's would break the chain's order when linked behind it.
    if (!AreLayersEnabled() || id <= layerId || FindLayer(id) != nullptr) {
        return;
    }
    NFCurveNode* point = FindLayerInsertPoint(id);
    if (point == nullptr) {
        return;
    }
    NFCurveNode* layer = point->MakeLayer(id);
    if (layer == nullptr) {
        return;
    }
    point->LinkLayerAfter(layer);
    // Stored with the current epoch once the layer is linked, so that the next higher id starts
    // its walk here. Adding 1, 2, 3 in turn from the same node then never walks the chain from its
    // start again.
    layerHint = {this, layer, layerLinkEpoch.load(std::memory_order_relaxed)};
    baseLayer->FireEvent(NFCurveNodeEvent::LayersChanged);
}

NFCurveNode* NFCurveNode::CreateLayerAfter(int id, bool destroyOld) {
    if (!AreLayersEnabled()) {
        return nullptr;
    }
    NFCurveNode* layer = MakeLayer(id);
    // If no layer could be made, the old chain stays as it was. The id is not compared with the
    // neighbours' ids, so keeping them rising is up to the caller.
    if (layer != nullptr) {
        SetNextLayer(layer, destroyOld);
    }
    return layer;
}

NFCurveNode* NFCurveNode::RemoveLayer(int id, bool destroy) {
    NFCurveNode* before = this;
    // The walk looks one link ahead, so this node itself is never removed, and it gives up at the
    // first higher id.
    while (before->nextLayer != nullptr && before->nextLayer->layerId != id) {
        if (before->nextLayer->layerId > id) {
            return nullptr;
        }
        before = before->nextLayer;
    }
    NFCurveNode* removed = before->nextLayer;
    if (removed == nullptr) {
        return nullptr;
    }
    LayerLinksChanged();
    before->nextLayer = removed->nextLayer;
    // Cut off before it is destroyed or handed out, so that the removed layer no longer leads to
    // the rest of the chain, which stays linked behind before.
    removed->nextLayer = nullptr;
    removed->baseLayer = this;
    if (destroy) {
        Destroy(removed);
        return nullptr;
    }
    return removed;
}

NFCurveNode* NFCurveNode::SetLayerFrom(int id, NFCurveNode* from) {
    NFCurveNode* layer = GetLayer(id, true);
    if (layer != nullptr && from != nullptr) {
        layer->CopySettings(from, false);
    }
    return layer;
}

void NFCurveNode::CopyLayers(NFCurveNode* from, bool moveCurves) {
    if (from == nullptr || from == this) {
        return;
    }
    LayerLinksChanged();
    // Own layers with lower ids than the wanted one are dropped, a missing one is made in front of
    // any higher one, then its contents are copied. With own layers 1, 2, 5 and wanted id 4,
    // layers 1 and 2 go and 4 is linked ahead of 5.
    const NFCurveNode* wanted = from->nextLayer;
    if (wanted == nullptr) {
        NFCurveNode* old = nextLayer;
        nextLayer = nullptr;
        Destroy(old);
        return;
    }
    while (nextLayer != nullptr && nextLayer->layerId < wanted->layerId) {
        NFCurveNode* unwanted = nextLayer;
        nextLayer = unwanted->nextLayer;
        // Detached first, so that Destroy gets this layer without those behind it.
        unwanted->nextLayer = nullptr;
        Destroy(unwanted);
    }
    if (nextLayer == nullptr || nextLayer->layerId > wanted->layerId) {
        NFCurveNode* layer = MakeLayer(wanted->layerId);
        if (layer == nullptr) {
            return;
        }
        LinkLayerAfter(layer);
    }
    nextLayer->CopyFrom(from->nextLayer, moveCurves);
}

NFCurveNode* NFCurveNode::CreateLayerCopy(NFCurveNode* node) {
    if (node == nullptr) {
        return nullptr;
    }
    NFCurveNode* copy = NewOrNoteRefusal<NFCurveNode>("", "", nullptr, LayerAdditive, 0);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->AttachNameRecord(node->nameRecord);
    Extras* record = copy->GetExtras();
    // The source link and the rotation order live in the extras, so a copy without them is given
    // up, as is one without room for the cached values below. Both exits destroy the partly filled
    // copy.
    if (record == nullptr) {
        Destroy(copy);
        return nullptr;
    }
    record->source = node;
    copy->SetLayerType(node->layerType, nullptr);
    record->rotationOrder = node->GetRotationOrder();
    copy->quaternionInterpolation = node->quaternionInterpolation;
    copy->specificMethod = node->specificMethod;
    copy->totalMethod = node->totalMethod;
    if (node->extras != nullptr && node->extras->candidate) {
        Candidate* values = copy->GetCandidate();
        if (values == nullptr) {
            Destroy(copy);
            return nullptr;
        }
        values->candidateTime = node->GetCandidateTime();
        for (int i = 0; i < CacheSize; ++i) {
            values->candidateValues[i] = node->GetCandidateValues()[i];
        }
    }
    return copy;
}

// ---- Links ----

bool NFCurveNode::CanReach(const NFCurveNode* target, bool throughTimeWarps) const {
    try {
        return Reaches(target, throughTimeWarps);
    } catch (const std::bad_alloc&) {
        // Without memory to search, the link is taken as closing a cycle and refused.
        return true;
    }
}

bool NFCurveNode::Reaches(const NFCurveNode* target, bool throughTimeWarps) const {
    std::unordered_set<const NFCurveNode*> seen;
    std::vector<const NFCurveNode*> stack{this};
    // Depth-first search with its own stack, so a deep graph does not use up the call stack; seen
    // keeps shared nodes and loops from being expanded twice. A node counts as reaching itself, as
    // the target test comes first.
    while (!stack.empty()) {
        const NFCurveNode* node = stack.back();
        stack.pop_back();
        if (node == target) {
            return true;
        }
        if (!seen.insert(node).second) {
            continue;
        }
        if (throughTimeWarps && node->GetTimeWarpNode() != nullptr) {
            stack.push_back(node->GetTimeWarpNode());
        }
        if (node->nextLayer != nullptr) {
            stack.push_back(node->nextLayer);
        }
        for (int i = 0; i < node->GetChildCount(); ++i) {
            if (const NFCurveNode* child = node->GetChild(i)) {
                stack.push_back(child);
            }
        }
    }
    return false;
}

int NFCurveNode::TimeWarpDepth() const {
    // The deepest nesting of time-warp links met while evaluating this node: its own link, and those of its
    // children and layers, each warp node counted with its own nesting. Stops counting past the limit.
    std::unordered_map<const NFCurveNode*, int> memo;
    struct Walker {
        std::unordered_map<const NFCurveNode*, int>& memo;
        int Depth(const NFCurveNode* node, int level) {
            // level grows only along time-warp links, so the limit bounds the warp nesting and not
            // the depth of the tree.
            if (level > MaxTimeWarpDepth) {
                return MaxTimeWarpDepth + 1;
            }
            auto found = memo.find(node);
            if (found != memo.end()) {
                return found->second;
            }
            int best = 0;
            // A node warped by a second one that is itself warped by a third has depth 2; layers
            // and children add no step of their own.
            if (node->GetTimeWarpNode() != nullptr) {
                best = 1 + Depth(node->GetTimeWarpNode(), level + 1);
            }
            if (node->nextLayer != nullptr) {
                int d = Depth(node->nextLayer, level);
                best = d > best ? d : best;
            }
            for (int i = 0; i < node->GetChildCount(); ++i) {
                if (const NFCurveNode* child = node->GetChild(i)) {
                    int d = Depth(child, level);
                    best = d > best ? d : best;
                }
            }
            memo[node] = best;
            return best;
        }
    };
    Walker walker{memo};
    try {
        return walker.Depth(this, 0);
    } catch (const std::bad_alloc&) {
        // Reported as too deep, so that SetTimeWarpNode refuses the link when memory runs out.
        return MaxTimeWarpDepth + 1;
    }
}

bool NFCurveNode::SetTimeWarpNode(NFCurveNode* node) {
    if (node == GetTimeWarpNode()) {
        return true;
    }
    // Refused are the node itself, a warp from which this node can be reached, a warp found among
    // this node's own layers and descendants, and one that would bring the nesting above
    // MaxTimeWarpDepth. Null skips these tests and removes the link.
    if (node != nullptr && (node == this || node->CanReach(this, true) || CanReach(node, false) ||
                            1 + node->TimeWarpDepth() > MaxTimeWarpDepth)) {
        return false;
    }
    Extras* record = GetExtras();
    if (record == nullptr) {
        return false;
    }
    NFCurveNode* old = record->timeWarp;
    record->timeWarp = node;
    // The new node is linked and counted before the old one is released, so nothing the release
    // sets off can find the old link here.
    if (node != nullptr) {
        ++node->referenceCount;
    }
    Release(old);
    FireEvent(NFCurveNodeEvent::TimeWarpChanged);
    return true;
}

void NFCurveNode::SetSource(NFCurveNode* node) {
    if (node != nullptr || extras != nullptr) {
        // Without memory for the link the node keeps no source.
        if (Extras* record = GetExtras()) {
            record->source = node;
        }
    }
    // Clearing stops at this node; setting goes on through the children that both nodes have,
    // paired by index.
    if (node == nullptr) {
        return;
    }
    AttachNameRecord(node->nameRecord);
    int count = GetChildCount() < node->GetChildCount() ? GetChildCount() : node->GetChildCount();
    for (int i = 0; i < count; ++i) {
        NFCurveNode* child = GetChild(i);
        NFCurveNode* other = node->GetChild(i);
        if (child != nullptr && other != nullptr) {
            child->SetSource(other);
        }
    }
}

bool NFCurveNode::SetReference(NFCurveNode* node, bool recursive) {
    NFCurveNode* target = node == this ? nullptr : node;
    // Follows the references from the new target; meeting this node means the link would close a
    // loop. If A refers to B, B may not refer to A. GetReferenceRoot relies on this to come to an
    // end.
    for (const NFCurveNode* link = target; link != nullptr; link = link->GetReference()) {
        if (link == this) {
            return false;
        }
    }
    if (target != nullptr || extras != nullptr) {
        Extras* record = GetExtras();
        if (record == nullptr) {
            return false;
        }
        record->reference = target;
    }
    // The outcome for the children does not affect the result. When node is this node, each child
    // is paired with itself, so references are cleared down the subtree.
    if (recursive && node != nullptr) {
        int count = GetChildCount() < node->GetChildCount() ? GetChildCount() : node->GetChildCount();
        for (int i = 0; i < count; ++i) {
            NFCurveNode* child = GetChild(i);
            NFCurveNode* other = node->GetChild(i);
            if (child != nullptr && other != nullptr) {
                child->SetReference(other, true);
            }
        }
    }
    return true;
}

NFCurveNode* NFCurveNode::GetReferenceRoot() const {
    const NFCurveNode* root = this;
    while (root->GetReference() != nullptr) {
        root = root->GetReference();
    }
    return const_cast<NFCurveNode*>(root);
}

void NFCurveNode::SetRotationOrder(int order) {
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        // A layer without extras already counts as order 0, so setting 0 there allocates nothing.
        if (order != 0 || layer->extras != nullptr) {
            // Without memory for the order the layer keeps order 0.
            if (Extras* record = layer->GetExtras()) {
                record->rotationOrder = order;
            }
        }
    }
}

void NFCurveNode::SetQuaternionInterpolation(bool flag) {
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        layer->quaternionInterpolation = flag ? 1 : 0;
    }
    // The flag goes to this node and the layers behind it, but the clearing and the event go to
    // the base layer of the chain.
    baseLayer->ClearCandidate(0, true);
    baseLayer->FireEvent(NFCurveNodeEvent::LayersChanged);
}

}  // namespace zyn
