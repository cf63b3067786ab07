// Clusters: link and associate model by weak reference, user data, decomposed transforms, index and weight
// pairs, copy.
#include "attributes/cluster.h"

#include <climits>
#include <cstring>
#include <utility>

#include "attributes/deformer.h"
#include "foundation/memoryrefusal.h"

#include "scene/node.h"

namespace zyn {

// Copies two parallel arrays in bulk. An empty source, unequal counts or refused room gives false
// with both targets empty, so the targets come out equally long either way.
bool CopyIndexWeightPairs(const NBlockArray<int>& fromIndices, const NBlockArray<double>& fromWeights,
                          NBlockArray<int>& indices, NBlockArray<double>& weights) {
    const int count = fromIndices.GetCount();
    if (count > 0 && fromWeights.GetCount() == count && indices.SetCount(count) == count &&
        weights.SetCount(count) == count) {
        // The counts were set in the condition above, so both targets have their items before the
        // raw copy writes into them.
        std::memcpy(indices.GetArray(), fromIndices.GetArray(), sizeof(int) * size_t(count));
        std::memcpy(weights.GetArray(), fromWeights.GetArray(), sizeof(double) * size_t(count));
        return true;
    }
    indices.Clear();
    weights.Clear();
    return false;
}

namespace {

// The reference is to the node's properties object, not to the node itself; NodeOf makes the way
// back. A null node gives an empty reference.
NPlugReference ReferenceOf(NZynNode* node) {
    return node != nullptr ? NPlugReference(node->GetNodeProperties()) : NPlugReference();
}

NZynNode* NodeOf(const NPlugReference& reference) {
    return NZynNodeProperties::NodeOf(reference.GetPlug());
}

} // namespace

NZynCluster::NZynCluster() {
    Reset();
}

void NZynCluster::Reset() {
    link = NPlugReference();
    linkName.Empty();
    linkMode = ClusterLinkAdditive;
    associateModel = NPlugReference();
    associateModelName.Empty();
    userDataId.Empty();
    userData.Empty();
    for (Parts& parts : transforms) {
        // The parts start as the identity: no translation or rotation and a scaling of 1.
        parts.t.Set(0.0, 0.0, 0.0, 1.0);
        parts.r.Set(0.0, 0.0, 0.0, 1.0);
        parts.s.Set(1.0, 1.0, 1.0, 1.0);
    }
    transformParentSet = false;
    indices.Clear();
    weights.Clear();
}

void NZynCluster::SetLink(NZynNode* node) {
    // Null is ignored here, so it does not remove a link; Reset does. SetAssociateModel differs:
    // null clears both its reference and its name.
    if (node == nullptr) {
        return;
    }
    link = ReferenceOf(node);
    linkName = node->GetName();
}

NZynNode* NZynCluster::GetLink() const {
    return NodeOf(link);
}

void NZynCluster::SetAssociateModel(NZynNode* node) {
    associateModel = ReferenceOf(node);
    if (node != nullptr) {
        associateModelName = node->GetName();
    } else {
        associateModelName.Empty();
    }
}

NZynNode* NZynCluster::GetAssociateModel() const {
    return NodeOf(associateModel);
}

NString NZynCluster::GetAssociateModelName() {
    // While the model can be reached its current name replaces the stored one, so a renaming
    // shows. Afterwards the last name seen is returned. This update is why the method is not
    // const.
    if (NZynNode* node = GetAssociateModel()) {
        associateModelName = node->GetName();
    }
    return associateModelName;
}

void NZynCluster::SetUserData(const NString& id, const NString& data) {
    userDataId = id;
    userData = data;
}

NString NZynCluster::GetUserDataByID(const NString& id) const {
    // One id and its data are held. The id is compared without regard to case, and a different id
    // gives an empty string.
    return userDataId.CompareNoCase(id) == 0 ? userData : NString("");
}

void NZynCluster::SetTransformParentTranslation(const NZynVector4& v) {
    transforms[TransformParent].t = v;
    // Setting one part is enough to mark the parent transform as given; the other two parts keep
    // what they had, the identity after a Reset.
    transformParentSet = true;
}

void NZynCluster::SetTransformParentRotation(const NZynVector4& v) {
    transforms[TransformParent].r = v;
    transformParentSet = true;
}

void NZynCluster::SetTransformParentScaling(const NZynVector4& v) {
    transforms[TransformParent].s = v;
    transformParentSet = true;
}

void NZynCluster::SetTransformParentMatrix(const NZynMatrix& m) {
    transformParentSet = true;
    SetMatrix(TransformParent, m);
}

// The kind is used as an index unchecked, so it must lie in 0 .. TransformKindCount - 1. GetMatrix
// rebuilds the matrix from the three parts, so what they cannot express does not come back.
void NZynCluster::SetMatrix(int kind, const NZynMatrix& m) {
    Parts& parts = transforms[kind];
    parts.r = m.GetR();
    parts.t = m.GetT();
    parts.s = m.GetS();
}

NZynMatrix NZynCluster::GetMatrix(int kind) const {
    const Parts& parts = transforms[kind];
    return NZynMatrix(parts.t, parts.r, parts.s);
}

void NZynCluster::AddControlPointIndex(int index, double weight) {
    // A negative index is dropped silently. Neither duplicates nor an upper limit are checked
    // here; KeepControlPointIndicesBelow applies a limit later.
    if (index < 0) {
        return;
    }
    // Both arrays grow or neither does.
    if (indices.Add(index) < 0) {
        return;
    }
    if (weights.Add(weight) < 0) {
        // Takes back the index just added, so that equal positions in the two arrays still form a
        // pair.
        indices.RemoveLast();
    }
}

bool NZynCluster::ReserveControlPointIndices(int count) {
    const int held = indices.GetCount();
    // The count is the number of further pairs. Subtracting from INT_MAX avoids the overflow that
    // held + count could cause: with 10 held, a count of INT_MAX - 5 is refused.
    if (count < 0 || count > INT_MAX - held) {
        return false;
    }
    const int wanted = held + count;
    const auto room = [wanted, held](auto& array) {
        if (array.GetCapacity() < wanted && array.Reserve(wanted) < wanted) {
            return false;
        }
        // The blocks count before the memory behind them is had: the items are made once, so that adding
        // them later needs none.
        if (array.SetCount(wanted) < 0) {
            return false;
        }
        // The count returns to the pairs really held; the raised count served just to have the
        // items made.
        array.SetCount(held);
        return true;
    };
    // Evaluated on its own line so that a failure for the indices does not keep the weights from
    // being tried.
    const bool forIndices = room(indices);
    return room(weights) && forIndices;
}

void NZynCluster::ReleaseUnusedControlPointRoom() {
    // Without pairs the arrays hold nothing at all, as before any was added.
    if (indices.GetCount() == 0) {
        indices.Clear();
        weights.Clear();
        return;
    }
    indices.Reserve(indices.GetCount());
    weights.Reserve(weights.GetCount());
}

// Compacts in place and keeps the order: with limit 4, the indices 1, 7, 3 become 1, 3 and their
// weights move along. The write position never passes the read position, so no unread pair is
// overwritten.
void NZynCluster::KeepControlPointIndicesBelow(int limit) {
    int kept = 0;
    for (int i = 0; i < indices.GetCount(); ++i) {
        if (indices[i] < limit) {
            indices[kept] = indices[i];
            weights[kept] = weights[i];
            ++kept;
        }
    }
    indices.SetCount(kept);
    weights.SetCount(kept);
}

NZynCluster& NZynCluster::Copy(const NZynCluster& other) {
    // Copying onto itself has to end here: the link mode and transforms are read from the other
    // cluster after Reset, which would have wiped them.
    if (this == &other) {
        return *this;
    }
    // Everything that needs memory is copied aside first: a refusal leaves this cluster as it was (noted),
    // never reset without the other's pairs or names.
    NZynNode* linkNode = other.GetLink();
    NZynNode* modelNode = other.GetAssociateModel();
    const NPlugReference newLink = ReferenceOf(linkNode);
    const NPlugReference newModel = ReferenceOf(modelNode);
    NString newLinkName;
    NString newModelName;
    // Names come from the live nodes, not from the other's stored texts. If a node is gone, the
    // copy has neither its reference nor its name.
    if (linkNode != nullptr) {
        newLinkName = linkNode->GetName();
    }
    if (modelNode != nullptr) {
        newModelName = modelNode->GetName();
    }
    NString newUserDataId(other.userDataId);
    NString newUserData(other.userData);
    NBlockArray<int> newIndices(other.indices);
    NBlockArray<double> newWeights(other.weights);
    // Compares the copies with their sources: a text that differs, an array that came out short or
    // an invalid reference counts as refused memory.
    const bool whole =
        (linkNode == nullptr || (newLink.IsValid() && newLinkName == linkNode->GetName())) &&
        (modelNode == nullptr || (newModel.IsValid() && newModelName == modelNode->GetName())) &&
        newUserDataId == other.userDataId && newUserData == other.userData &&
        newIndices.GetCount() == other.indices.GetCount() &&
        newWeights.GetCount() == other.weights.GetCount();
    if (!whole) {
        NoteMemoryRefusal();
        return *this;
    }
    Reset();
    if (linkNode != nullptr) {
        link = newLink;
        linkName = std::move(newLinkName);
    }
    associateModel = newModel;
    associateModelName = std::move(newModelName);
    userDataId = std::move(newUserDataId);
    userData = std::move(newUserData);
    linkMode = other.linkMode;
    for (int kind = 0; kind < TransformKindCount; ++kind) {
        transforms[kind] = other.transforms[kind];
    }
    transformParentSet = other.transformParentSet;
    // Arrays of unequal length cannot be paired, so such a source leaves this cluster without
    // pairs.
    if (newIndices.GetCount() == newWeights.GetCount()) {
        indices = std::move(newIndices);
        weights = std::move(newWeights);
    } else {
        indices.Clear();
        weights.Clear();
    }
    return *this;
}

NZynCluster& NZynCluster::SetFromDeformer(const NZynDeformer* deformer) {
    // Done before the check, so a null deformer or one of another type leaves an empty cluster,
    // not the previous content.
    Reset();
    if (deformer == nullptr || deformer->GetDeformerType() != NZynDeformer::DeformerCluster) {
        return *this;
    }
    linkMode = deformer->GetLinkMode();
    userDataId = deformer->GetUserDataID();
    userData = deformer->GetUserData();
    const NBlockArray<int>& fromIndices = deformer->GetIndices();
    const NBlockArray<double>& fromWeights = deformer->GetWeights();
    // When the bulk copy fails, pairs are added one by one up to the shorter array: 5 indices and
    // 3 weights give 3 pairs. A refused addition ends the loop with the pairs so far still
    // matched.
    if (!CopyIndexWeightPairs(fromIndices, fromWeights, indices, weights)) {
        for (int i = 0; i < fromIndices.GetCount() && i < fromWeights.GetCount(); ++i) {
            if (indices.Add(fromIndices[i]) < 0) {
                break;
            }
            if (weights.Add(fromWeights[i]) < 0) {
                indices.RemoveLast();
                break;
            }
        }
    }
    SetTransformMatrix(deformer->GetTransformMatrix());
    SetTransformLinkMatrix(deformer->GetTransformLinkMatrix());
    SetTransformAssociateModelMatrix(deformer->GetTransformAssociateModelMatrix());
    SetTransformParentMatrix(deformer->GetTransformParentMatrix());
    // Has to follow SetTransformParentMatrix, which raises the flag itself; otherwise a deformer
    // without a parent transform would seem to have one.
    transformParentSet = deformer->IsTransformParentSet();
    return *this;
}

} // namespace zyn
