// The subtree clash collector: the node test and the generic-node test.
#include "scene/clashcollector.h"

#include <cstring>

#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"

void NZynSubtreeClashCollector::Clear() {
    seenNodes.Clear();
    clashingNodes.Clear();
    seenNodeNames.clear();
    seenNodeSet.clear();
    for (int i = 0; i < CheckCount; ++i) {
        seen[i].Clear();
        clashing[i].Clear();
    }
    ClearAccepted();
}

void NZynSubtreeClashCollector::SetCheck(int index, bool value) {
    if (index >= 0 && index < CheckCount) {
        checks[index] = value;
    }
}

bool NZynSubtreeClashCollector::GetCheck(int index) const {
    return index >= 0 && index < CheckCount && checks[index];
}

bool NZynSubtreeClashCollector::Accept(NZynNode* node) {
    return NodeTest(node);
}

bool NZynSubtreeClashCollector::NodeTest(NZynNode* node) {
    if (!checks[CheckNodes]) {
        seenNodes.Add(node);
        return false;
    }
    const char* name = node->GetName();
    bool clash = false;
    if (destination != nullptr && destination->GetRootNode() != nullptr) {
        const NString plain = node->GetNameWithoutPrefix();
        NZynNode* found = destination->GetRootNode()->FindChild(plain.Buffer(), true, false);
        clash = found != nullptr && std::strcmp(found->GetName(), name) == 0;
    }
    if (!clash) {
        clash = seenNodeNames.find(name) != seenNodeNames.end();
    }
    if (clash) {
        clashingNodes.Add(node);
    }
    if (seenNodeSet.emplace(node, seenNodes.GetCount()).second) {
        seenNodes.Add(node);
        seenNodeNames.emplace(name, node);
    }
    return clash;
}

bool NZynSubtreeClashCollector::CheckGenericNode(const char* name) {
    if (name == nullptr || !checks[CheckGenericNodes]) {
        return false;
    }
    if (destination != nullptr) {
        if (NZynNamedObject* found = destination->FindObject(RegistryListGenericNode, name)) {
            clashing[CheckGenericNodes].Add(found);
            return true;
        }
    }
    NBlockArray<NZynNamedObject*>& list = seen[CheckGenericNodes];
    for (int i = 0; i < list.GetCount(); ++i) {
        if (std::strcmp(list[i]->GetName(), name) == 0) {
            clashing[CheckGenericNodes].Add(list[i]);
            return true;
        }
    }
    return false;
}
