// The factory tree: a map from path to node, each node a map from name to the first entry of a chain.
#include "objectmodel/factorytree.h"

#include <new>

#include "foundation/library.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/classlists.h"
#include "objectmodel/object.h"
#include "objectmodel/plug.h"

namespace zyn {

namespace {

// Finds, registers, removes and runs object creators held in a two-level sorted map. Registration
// makes missing nodes along the path and links a new entry to the end of its name's chain. Lookups
// go by path and name, or by node, name and chain positions, which a later registration or removal
// may shift. A missing tree reads as an empty one, so lookups work before the first registration
// and after shutdown. Creation calls the creator without knowing what it does to the tree, and a
// removal counter tells it whether the entry may still be written to.
constexpr int TreeBlock = 21;
constexpr int NameBlock = 20;

// Plain pointer: constant-initialised, made by the first registration, freed by ShutdownFactories.
NStringMap* factoryTree = nullptr;
// Counts the deletions of entries, so that a creation can tell whether its creator deleted any.
unsigned int entryRemovals = 0;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// On a hit the position is the one Find reports. A missing tree gives null and -1, as an absent
// path would, so callers need no test of their own.
NFactoryNode* findNode(const char* path, int* position = nullptr) {
    if (factoryTree == nullptr) {
        if (position != nullptr) {
            *position = -1;
        }
        return nullptr;
    }
    return static_cast<NFactoryNode*>(factoryTree->Find(orEmpty(path), position));
}

NFactoryNode* nodeAt(int nodePosition) {
    return factoryTree != nullptr ? static_cast<NFactoryNode*>(factoryTree->GetAt(nodePosition)) : nullptr;
}

// The node of the path, added when there is none; null when the heap refuses.
NFactoryNode* ensureNode(const NString& path) {
    // A path string that is not valid is turned away first, so that no node gets filed under it.
    if (!path.IsValid()) {
        return nullptr;
    }
    if (NFactoryNode* node = findNode(path)) {
        return node;
    }
    NFactoryNode* node = NewOrNoteRefusal<NFactoryNode>(path);
    // The tree holds the node only once Add has succeeded. Until then a failure deletes it here,
    // and deleting null does nothing.
    if (node == nullptr || !node->GetPath().IsValid() || factoryTree->Add(path, node) < 0) {
        delete node;
        return nullptr;
    }
    return node;
}

// The entry at a position of the chain; null when the chain is shorter or the position negative.
NFactoryEntry* chainAt(NFactoryEntry* entry, int chainPosition) {
    // Without this test a negative position would skip the loop and yield the first entry.
    if (chainPosition < 0) {
        return nullptr;
    }
    // For position 2 in the chain A, B, C the loop steps twice and stops at C; in the chain A, B
    // the second step reaches null, which is the answer.
    for (; entry != nullptr && chainPosition > 0; --chainPosition) {
        entry = entry->next;
    }
    return entry;
}

} // namespace

NFactoryNode::NFactoryNode(const char* nodePath) : path(nodePath), names(NameBlock) {}

NFactoryNode::~NFactoryNode() {
    for (int i = 0; i < names.GetCount(); ++i) {
        NFactoryEntry* entry = static_cast<NFactoryEntry*>(names.GetAt(i));
        while (entry != nullptr) {
            // Read before the delete, because the link lives in the entry being deleted.
            NFactoryEntry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
}

int RegisterFactory(const char* path, const char* name, const char* description, NFactoryCreator creator,
                    bool flag, const char* text, NFactoryPair pair) {
    if (factoryTree == nullptr) {
        factoryTree = NewOrNoteRefusal<NStringMap>(TreeBlock);
        if (factoryTree == nullptr) {
            return 1;
        }
    }
    NString fullPath(orEmpty(path));
    // For 'a/b/c' the slashes at 1 and 3 give the nodes 'a' and 'a/b'; the whole path follows
    // after the loop. Nodes made before a later failure stay in the tree.
    for (int slash = fullPath.Find('/'); slash >= 0; slash = fullPath.Find('/', slash + 1)) {
        if (ensureNode(fullPath.Left(slash)) == nullptr) {
            return 1;
        }
    }
    NFactoryNode* node = ensureNode(fullPath);
    NFactoryEntry* entry = node != nullptr ? new (std::nothrow) NFactoryEntry : nullptr;
    if (entry == nullptr) {
        return 1;
    }
    entry->name = orEmpty(name);
    entry->description = orEmpty(description);
    entry->libraryName = GetCurrentLibraryName();
    entry->text = orEmpty(text);
    entry->pair = pair;
    entry->flag = flag;
    entry->creator = creator;
    // A name already there is no error. The new entry goes to the tail, so existing entries keep
    // their chain positions and the first one keeps deciding what RegisterFactoryLink copies.
    if (NFactoryEntry* last = static_cast<NFactoryEntry*>(node->GetNames().Find(orEmpty(name)))) {
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = entry;
    } else if (node->GetNames().Add(orEmpty(name), entry) < 0) {
        // No chain or map refers to the entry yet, so it is still this function's to delete.
        delete entry;
        return 1;
    }
    return 0;
}

// The creator pointer is copied at the time of the call, so later changes to the existing name do
// not reach the new entry. With nothing found the entry is still registered, and
// CreateObjectByName answers null for it.
int RegisterFactoryLink(const char* path, const char* name, const char* description, const char* existingPath,
                        const char* existingName, const char* text, NFactoryPair pair) {
    NFactoryCreator creator = nullptr;
    if (NFactoryNode* existing = findNode(existingPath)) {
        if (auto* first = static_cast<NFactoryEntry*>(existing->GetNames().Find(orEmpty(existingName)))) {
            creator = first->creator;
        }
    }
    return RegisterFactory(path, name, description, creator, false, text, pair);
}

int UnregisterFactory(const char* path, const char* name, int chainPosition) {
    int nodePosition = -1;
    NFactoryNode* node = findNode(path, &nodePosition);
    if (node == nullptr) {
        return 1;
    }
    NStringMap& names = node->GetNames();
    int namePosition = -1;
    auto* first = static_cast<NFactoryEntry*>(names.Find(orEmpty(name), &namePosition));
    if (first == nullptr) {
        return 0;
    }
    // The entry before the wanted one is looked up, since its link must change. For position 2 in
    // A, B, C, D that is B: C is unlinked, B links to D, and C is deleted.
    if (chainPosition > 0) {
        NFactoryEntry* previous = chainAt(first, chainPosition - 1);
        if (previous == nullptr || previous->next == nullptr) {
            return 1;
        }
        NFactoryEntry* removed = previous->next;
        previous->next = removed->next;
        delete removed;
        ++entryRemovals;
        return 0;
    }
    // Tested after the name lookup, so a negative position with an unknown name has already
    // answered 0.
    if (chainPosition < 0) {
        return 1;
    }
    // When the first of several entries goes, the map slot is pointed at the second and the name
    // keeps its position. When it was the last entry, the name goes, and an emptied node with it.
    // Parent nodes are left alone, even those without names.
    if (first->next != nullptr) {
        *names.GetValueRef(namePosition) = first->next;
    } else {
        names.RemoveAt(namePosition);
        if (names.GetCount() == 0) {
            factoryTree->RemoveAt(nodePosition);
            delete node;
        }
    }
    // The names reference may belong to a node deleted just above, so nothing from here on may use
    // it.
    delete first;
    ++entryRemovals;
    return 0;
}

int ShutdownFactories() {
    ClearClassLists();
    if (factoryTree != nullptr) {
        for (int i = 0; i < factoryTree->GetCount(); ++i) {
            delete static_cast<NFactoryNode*>(factoryTree->GetAt(i));
        }
        delete factoryTree;
        factoryTree = nullptr;
        // One step is enough for any number of deleted entries, because CreateObjectByName tests
        // only whether the counter differs.
        ++entryRemovals;
    }
    return 0;
}

const char* GetFactoryPath(int nodePosition) {
    NFactoryNode* node = nodeAt(nodePosition);
    return node != nullptr ? node->GetPath().Buffer() : nullptr;
}

int GetFactoryNameCount(int nodePosition) {
    NFactoryNode* node = nodeAt(nodePosition);
    return node != nullptr ? node->GetNames().GetCount() : 0;
}

// The position counts only when a node was found; whatever a failed search leaves in it is
// ignored.
int FindFactoryPath(const char* path) {
    int position = -1;
    return findNode(path, &position) != nullptr ? position : -1;
}

int FindFactoryName(int nodePosition, const char* name) {
    NFactoryNode* node = nodeAt(nodePosition);
    int position = -1;
    return node != nullptr && node->GetNames().Find(orEmpty(name), &position) != nullptr ? position : -1;
}

// The getters below go through here, so range handling is in one place: a bad node position stops
// at the first test, and a bad name or chain position ends in chainAt.
NFactoryEntry* GetFactoryEntry(int nodePosition, int namePosition, int chainPosition) {
    NFactoryNode* node = nodeAt(nodePosition);
    if (node == nullptr) {
        return nullptr;
    }
    return chainAt(static_cast<NFactoryEntry*>(node->GetNames().GetAt(namePosition)), chainPosition);
}

// Entries of one chain may spell the name with different letter case; the spelling given is that
// of the first.
const char* GetFactoryName(int nodePosition, int namePosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, 0);
    return entry != nullptr ? entry->name.Buffer() : nullptr;
}

const char* GetFactoryDescription(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr ? entry->description.Buffer() : nullptr;
}

const char* GetFactoryLibraryName(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr ? entry->libraryName.Buffer() : nullptr;
}

const char* GetFactoryText(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr ? entry->text.Buffer() : nullptr;
}

NFactoryCreator GetFactoryCreator(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr ? entry->creator : nullptr;
}

bool GetFactoryFlag(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr && entry->flag;
}

NFactoryPair GetFactoryPair(int nodePosition, int namePosition, int chainPosition) {
    NFactoryEntry* entry = GetFactoryEntry(nodePosition, namePosition, chainPosition);
    return entry != nullptr ? entry->pair : NFactoryPair{};
}

NPlug* CreateObjectByName(const char* path, const char* name, void* first, void* second, void* third,
                          int chainPosition) {
    NFactoryNode* node = findNode(path);
    if (node == nullptr) {
        return nullptr;
    }
    NFactoryEntry* entry =
        chainAt(static_cast<NFactoryEntry*>(node->GetNames().Find(orEmpty(name))), chainPosition);
    if (entry == nullptr || entry->creator == nullptr) {
        return nullptr;
    }
    // A creator may unregister entries, even its own. If the counter is 7 before the call and 8
    // after it, the entry pointer may dangle and must not be touched.
    unsigned int removalsBefore = entryRemovals;
    NPlug* result = entry->creator(first, second, third);
    if (entryRemovals != removalsBefore) {
        // The creator unregistered entries; this one may be gone, so nothing is recorded in it.
        return result;
    }
    entry->lastObject = result;
    // Emptied first, so that a null result or one that is no object does not leave the reference
    // to the previous object standing beside it.
    entry->lastObjectReference = NPlugReference();
    if (result != nullptr) {
        if (void* object = result->GetInterface(ObjectInterfaceId)) {
            entry->lastObjectReference = NPlugReference(static_cast<NObject*>(object));
        }
    }
    return result;
}

}  // namespace zyn
