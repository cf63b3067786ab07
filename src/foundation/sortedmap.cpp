// Sorted maps: the shared entry store (a randomised, size-balanced search tree for the sorted part and a list
// of the entries added since the last sort) and the string- and pointer-keyed maps over it.
#include "foundation/sortedmap.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zyn {

// Entries live in one array of nodes that link to each other by index, with -1 for no link, so the
// array can move in memory without breaking a link. Append puts an entry on an unsorted list in
// constant time; Sort moves that list into the tree before a lookup that needs order or rank, and
// Unsort turns the tree back into a list when the order stops holding. The parent field serves the
// tree, the tail list and the list of free nodes in turn, so code that moves a node between them
// must read the old link first. The string map owns copies of its keys, while the pointer map
// stores bare pointers.
template <class Key> struct NSortedEntries<Key>::Node {
    Entry entry;
    int left;
    int right;
    // Parent in the tree; for an entry of the unsorted tail, the next entry of the tail.
    int parent;
    int size;
    unsigned int priority;
};

namespace {

// Case-insensitive comparison over ASCII letters, folding to lower case.
int CompareTextNoCase(const char* a, const char* b) {
    // Bytes compare as unsigned, so those above 127 sort after ASCII whether or not plain char is
    // signed.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned int cx = *x++;
        unsigned int cy = *y++;
        // One unsigned test covers both ends of the range: '@' (64) minus 'A' (65) wraps to a huge
        // number and fails, while 'Z' gives 25 and passes.
        if (cx - 'A' < 26u) {
            cx += 'a' - 'A';
        }
        if (cy - 'A' < 26u) {
            cy += 'a' - 'A';
        }
        if (cx != cy) {
            return cx < cy ? -1 : 1;
        }
        // Both texts ended together. When one is a prefix of the other, its terminator already
        // compared as the smaller byte above, so the shorter text sorts first.
        if (cx == 0) {
            return 0;
        }
    }
}

// strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 like the other
// comparisons.
int CompareTextBytes(const char* a, const char* b) {
    int result = std::strcmp(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace

// At least one item per block is enforced because Append divides by this number.
template <class Key>
NSortedEntries<Key>::NSortedEntries(int itemsPerBlock, CompareMode mode)
    : itemsPerBlock(itemsPerBlock < 1 ? 1 : itemsPerBlock), mode(mode) {}

template <class Key> NSortedEntries<Key>::~NSortedEntries() {
    Reset();
}

template <class Key> int NSortedEntries<Key>::Compare(Key a, Key b) const {
    if constexpr (std::is_same_v<Key, char*>) {
        return mode == CompareNoCase ? CompareTextNoCase(a, b) : CompareTextBytes(a, b);
    } else {
        // Compared as integers because the language leaves the order of unrelated pointers under <
        // unspecified.
        std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
        std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
}

// Answers the index of a node with unset fields, or -1 when the array can't grow. Nodes given back
// by FreeNode are used first. Growing may move the array, so node references and entry pointers
// taken earlier don't survive it.
template <class Key> int NSortedEntries<Key>::NewNode() {
    if (freeNode >= 0) {
        int node = freeNode;
        freeNode = nodes[node].parent;
        return node;
    }
    if (nodeUsed == nodeCapacity) {
        if (nodeCapacity == INT_MAX) {
            return -1;
        }
        // Computed in 64 bits so that doubling can't overflow: sizes go 0, 16, 32 and so on, and
        // 2^30 doubled is cut back to INT_MAX.
        long long grown = nodeCapacity < 16 ? 16 : static_cast<long long>(nodeCapacity) * 2;
        int capacity = grown > INT_MAX ? INT_MAX : static_cast<int>(grown);
        if (static_cast<std::size_t>(capacity) > SIZE_MAX / sizeof(Node)) {
            return -1;
        }
        // On failure realloc leaves the old area untouched, so the map keeps its contents and the
        // caller only sees -1.
        void* area = std::realloc(nodes, static_cast<std::size_t>(capacity) * sizeof(Node));
        if (area == nullptr) {
            return -1;
        }
        nodes = static_cast<Node*>(area);
        nodeCapacity = capacity;
    }
    return nodeUsed++;
}

template <class Key> void NSortedEntries<Key>::FreeNode(int node) {
    nodes[node].parent = freeNode;
    freeNode = node;
}

template <class Key> int NSortedEntries<Key>::SizeOf(int node) const {
    return node < 0 ? 0 : nodes[node].size;
}

template <class Key> void NSortedEntries<Key>::UpdateSize(int node) {
    nodes[node].size = 1 + SizeOf(nodes[node].left) + SizeOf(nodes[node].right);
}

// The tree is ordered by the old mode, so it is flattened before the mode changes; the next Sort
// rebuilds it under the new one.
template <class Key> void NSortedEntries<Key>::SetCompareMode(CompareMode newMode) {
    if (newMode == mode) {
        return;
    }
    Unsort();
    mode = newMode;
}

// Adds to the end of the unsorted tail without looking for an equal key, so duplicates are kept.
// On false nothing has changed and the key still belongs to the caller.
template <class Key> bool NSortedEntries<Key>::Append(Key key, void* value) {
    if (GetCount() == INT_MAX) {
        return false;
    }
    // Blocks are only counted here, not allocated. With 10 items per block, the 11th entry finds
    // 10 >= 1 * 10 and raises the count to 2. Removals don't lower it; Reset does.
    bool grows = GetCount() >= blockCount * itemsPerBlock;
    if (grows && blockCount >= INT_MAX / itemsPerBlock) {
        return false;
    }
    int node = NewNode();
    if (node < 0) {
        return false;
    }
    if (grows) {
        ++blockCount;
    }
    Node& n = nodes[node];
    n.entry.key = key;
    n.entry.value = value;
    n.left = -1;
    n.right = -1;
    n.parent = -1;
    n.size = 1;
    if (pendingTail < 0) {
        pendingHead = node;
    } else {
        nodes[pendingTail].parent = node;
    }
    pendingTail = node;
    ++pendingCount;
    return true;
}

// Rotates a node above its parent, keeping the in-order sequence.
template <class Key> void NSortedEntries<Key>::RotateUp(int node) {
    Node& x = nodes[node];
    int parent = x.parent;
    Node& p = nodes[parent];
    int grand = p.parent;
    if (p.left == node) {
        // The subtree between the two keys changes sides: it lies after the node and before the
        // parent, so it becomes the parent's left child. The other branch is the mirror image.
        p.left = x.right;
        if (x.right >= 0) {
            nodes[x.right].parent = parent;
        }
        x.right = parent;
    } else {
        p.right = x.left;
        if (x.left >= 0) {
            nodes[x.left].parent = parent;
        }
        x.left = parent;
    }
    p.parent = node;
    x.parent = grand;
    if (grand < 0) {
        root = node;
    } else if (nodes[grand].left == parent) {
        nodes[grand].left = node;
    } else {
        nodes[grand].right = node;
    }
    // The old parent is now the child, so its size must be right before the node's size is summed
    // from it.
    UpdateSize(parent);
    UpdateSize(node);
}

// Inserts behind the equal keys already present, then restores the heap order of the priorities.
template <class Key> void NSortedEntries<Key>::InsertSorted(int node) {
    Node& n = nodes[node];
    n.left = -1;
    n.right = -1;
    n.size = 1;
    // One xorshift step gives the next priority. Random priorities keep the tree shallow on
    // average even when keys arrive already sorted, which would turn a plain search tree into a
    // chain.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    n.priority = seed;
    if (root < 0) {
        n.parent = -1;
        root = node;
        return;
    }
    int current = root;
    for (;;) {
        Node& c = nodes[current];
        // The new node ends up somewhere below each node passed on the way down, so their sizes
        // are raised during the descent.
        ++c.size;
        // Equal keys go right, behind those already present. As Sort inserts in the order of
        // adding, duplicates keep that order.
        int& link = Compare(n.entry.key, c.entry.key) < 0 ? c.left : c.right;
        if (link < 0) {
            link = node;
            break;
        }
        current = link;
    }
    n.parent = current;
    while (n.parent >= 0 && nodes[n.parent].priority < n.priority) {
        RotateUp(node);
    }
}

// Rotates the node down until it is a leaf, then unlinks it. The node itself is not released;
// RemoveAt does that.
template <class Key> void NSortedEntries<Key>::EraseSorted(int node) {
    for (;;) {
        int left = nodes[node].left;
        int right = nodes[node].right;
        if (left < 0 && right < 0) {
            break;
        }
        // The child with the higher priority moves up, so that the heap order holds everywhere
        // except at the node being removed.
        if (right < 0 || (left >= 0 && nodes[left].priority > nodes[right].priority)) {
            RotateUp(left);
        } else {
            RotateUp(right);
        }
    }
    int parent = nodes[node].parent;
    if (parent < 0) {
        root = -1;
    } else {
        if (nodes[parent].left == node) {
            nodes[parent].left = -1;
        } else {
            nodes[parent].right = -1;
        }
        // The node was still counted in each ancestor up to the root, so each loses one.
        for (int up = parent; up >= 0; up = nodes[up].parent) {
            --nodes[up].size;
        }
    }
}

// Finds the entry at a sorted position from the subtree sizes. For index 5 at a node with 3
// entries on its left, the search goes right with 5 - (3 + 1) = 1.
template <class Key> int NSortedEntries<Key>::Select(int index) const {
    int current = root;
    while (current >= 0) {
        int leftSize = SizeOf(nodes[current].left);
        if (index < leftSize) {
            current = nodes[current].left;
        } else if (index == leftSize) {
            return current;
        } else {
            index -= leftSize + 1;
            current = nodes[current].right;
        }
    }
    return -1;
}

// The next node in order is the leftmost of the right subtree or, without one, the first ancestor
// reached from its left side. Answers -1 after the last node.
template <class Key> int NSortedEntries<Key>::Successor(int node) const {
    if (nodes[node].right >= 0) {
        int current = nodes[node].right;
        while (nodes[current].left >= 0) {
            current = nodes[current].left;
        }
        return current;
    }
    int current = node;
    int parent = nodes[current].parent;
    while (parent >= 0 && nodes[parent].right == current) {
        current = parent;
        parent = nodes[current].parent;
    }
    return parent;
}

template <class Key> void NSortedEntries<Key>::Sort() {
    if (pendingCount == 0) {
        return;
    }
    // New entries can shift positions, so the remembered one no longer holds.
    cursorIndex = -1;
    for (int node = pendingHead; node >= 0;) {
        // The next link is read first because InsertSorted overwrites the parent field that holds
        // it.
        int next = nodes[node].parent;
        InsertSorted(node);
        node = next;
    }
    sortedCount += pendingCount;
    pendingHead = -1;
    pendingTail = -1;
    pendingCount = 0;
}

// Puts the sorted entries, in order, in front of the tail. It needs no memory, so it can't fail,
// and a later Sort keeps equal keys in their earlier order.
template <class Key> void NSortedEntries<Key>::Unsort() {
    if (root < 0) {
        return;
    }
    cursorIndex = -1;
    int first = root;
    while (nodes[first].left >= 0) {
        first = nodes[first].left;
    }
    // The in-order links go into the size fields first: Successor reads the parent links that the tail list
    // reuses.
    int last = first;
    for (int next = Successor(first); next >= 0; next = Successor(next)) {
        nodes[last].size = next;
        last = next;
    }
    nodes[last].size = -1;
    // Only now that the walk is over can the parent fields be overwritten. Left, right and size
    // stay stale until InsertSorted sets them again.
    for (int node = first; node >= 0; node = nodes[node].size) {
        nodes[node].parent = nodes[node].size;
    }
    nodes[last].parent = pendingHead;
    if (pendingTail < 0) {
        pendingTail = last;
    }
    pendingHead = first;
    pendingCount += sortedCount;
    sortedCount = 0;
    root = -1;
}

template <class Key> typename NSortedEntries<Key>::Entry* NSortedEntries<Key>::At(int index) {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    // Positions past the sorted part follow the tail list link by link, so the cost grows with the
    // distance into the tail.
    if (index >= sortedCount) {
        int node = pendingHead;
        for (int i = sortedCount; i < index; ++i) {
            node = nodes[node].parent;
        }
        return &nodes[node].entry;
    }
    // The last position read is remembered, so a loop over rising indexes steps from node to node
    // instead of searching from the root each time. Whatever changes the tree must set cursorIndex
    // to -1.
    int node;
    if (cursorIndex >= 0 && index == cursorIndex) {
        node = cursorNode;
    } else if (cursorIndex >= 0 && index == cursorIndex + 1) {
        node = Successor(cursorNode);
    } else {
        node = Select(index);
    }
    cursorIndex = index;
    cursorNode = node;
    return &nodes[node].entry;
}

// Looks only in the sorted part, so callers that need every entry call Sort first. Among equal
// keys it answers the one nearest the root, which need not be the first.
template <class Key>
typename NSortedEntries<Key>::Entry* NSortedEntries<Key>::Search(Key key, int* outIndex) {
    int current = root;
    int rank = 0;
    while (current >= 0) {
        Node& c = nodes[current];
        int order = Compare(key, c.entry.key);
        if (order == 0) {
            if (outIndex != nullptr) {
                *outIndex = rank + SizeOf(c.left);
            }
            return &c.entry;
        }
        if (order < 0) {
            current = c.left;
        } else {
            // Going right skips this node and its left subtree. With 3 entries on the left the
            // rank becomes 4, and a match there with 2 on its own left has index 6.
            rank += SizeOf(c.left) + 1;
            current = c.right;
        }
    }
    if (outIndex != nullptr) {
        *outIndex = -1;
    }
    return nullptr;
}

// Searches the tree and then the tail one by one, without sorting, so positions stay as they are.
template <class Key> typename NSortedEntries<Key>::Entry* NSortedEntries<Key>::SearchAll(Key key) {
    Entry* found = Search(key, nullptr);
    for (int node = pendingHead; found == nullptr && node >= 0; node = nodes[node].parent) {
        if (Compare(key, nodes[node].entry.key) == 0) {
            found = &nodes[node].entry;
        }
    }
    return found;
}

// The index must be in range; callers check it. The entry is returned by value because its node
// goes back for reuse, and a string key passes to the caller to free.
template <class Key> typename NSortedEntries<Key>::Entry NSortedEntries<Key>::RemoveAt(int index) {
    cursorIndex = -1;
    int node;
    if (index < sortedCount) {
        node = Select(index);
        EraseSorted(node);
        --sortedCount;
    } else {
        int previous = -1;
        node = pendingHead;
        for (int i = sortedCount; i < index; ++i) {
            previous = node;
            node = nodes[node].parent;
        }
        int next = nodes[node].parent;
        if (previous < 0) {
            pendingHead = next;
        } else {
            nodes[previous].parent = next;
        }
        if (pendingTail == node) {
            pendingTail = previous;
        }
        --pendingCount;
    }
    Entry entry = nodes[node].entry;
    FreeNode(node);
    return entry;
}

template <class Key> void NSortedEntries<Key>::SwapKeysAndValues() {
    if constexpr (std::is_same_v<Key, void*>) {
        // Every key changes, so the whole order is void: all entries go to the tail, are swapped
        // there and then sorted by their new keys.
        Unsort();
        for (int node = pendingHead; node >= 0; node = nodes[node].parent) {
            std::swap(nodes[node].entry.key, nodes[node].entry.value);
        }
        Sort();
    }
}

template <class Key> void NSortedEntries<Key>::Reset() {
    if constexpr (std::is_same_v<Key, char*>) {
        // Flattening the tree first puts every entry on one list, so a single loop frees all the
        // key copies. A second Reset finds nothing left and does no harm.
        Unsort();
        for (int node = pendingHead; node >= 0; node = nodes[node].parent) {
            std::free(nodes[node].entry.key);
        }
    }
    std::free(nodes);
    nodes = nullptr;
    nodeCapacity = 0;
    nodeUsed = 0;
    freeNode = -1;
    root = -1;
    sortedCount = 0;
    pendingHead = -1;
    pendingTail = -1;
    pendingCount = 0;
    blockCount = 0;
    cursorIndex = -1;
}

template <class Key> void NSortedEntries<Key>::Swap(NSortedEntries& other) noexcept {
    std::swap(nodes, other.nodes);
    std::swap(nodeCapacity, other.nodeCapacity);
    std::swap(nodeUsed, other.nodeUsed);
    std::swap(freeNode, other.freeNode);
    std::swap(root, other.root);
    std::swap(sortedCount, other.sortedCount);
    std::swap(pendingHead, other.pendingHead);
    std::swap(pendingTail, other.pendingTail);
    std::swap(pendingCount, other.pendingCount);
    std::swap(itemsPerBlock, other.itemsPerBlock);
    std::swap(blockCount, other.blockCount);
    std::swap(mode, other.mode);
    std::swap(seed, other.seed);
    std::swap(cursorIndex, other.cursorIndex);
    std::swap(cursorNode, other.cursorNode);
}

template class NSortedEntries<char*>;
template class NSortedEntries<void*>;

// ---- NStringMap ----

namespace {

char* const emptyKey = const_cast<char*>("");

// A null key stands for emptyKey, so strlen and the comparisons get a real string. The cast only
// fits the entry type; the text isn't written through it.
char* KeyText(const char* key) {
    return key == nullptr ? emptyKey : const_cast<char*>(key);
}

} // namespace

NStringMap::NStringMap(int itemsPerBlock) : entries(itemsPerBlock, NSortedEntries<char*>::CompareNoCase) {}

NStringMap::~NStringMap() {
    Clear();
}

void NStringMap::Clear() {
    entries.Reset();
}

// Stores its own copy of the key and answers the new count, or -1 when memory or room runs out.
// The value pointer is stored as given.
int NStringMap::Add(const char* key, void* value) {
    const char* text = KeyText(key);
    std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return -1;
    }
    std::memcpy(copy, text, length + 1);
    if (!entries.Append(copy, value)) {
        std::free(copy);
        return -1;
    }
    return entries.GetCount();
}

// A null result can mean a missing key or a stored null value; outIndex tells them apart, being -1
// only for a missing key.
void* NStringMap::Find(const char* key, int* outIndex) {
    entries.Sort();
    NStringMapEntry* entry = entries.Search(KeyText(key), outIndex);
    return entry == nullptr ? nullptr : entry->value;
}

NStringMapEntry* NStringMap::FindEntry(const char* key) {
    return entries.SearchAll(KeyText(key));
}

bool NStringMap::Remove(const char* key) {
    int index = -1;
    if (Find(key, &index) == nullptr) {
        return false;
    }
    RemoveAt(index);
    return true;
}

// Frees the map's copy of the key, so a key pointer received from GetAt ends here. The value is
// left alone. Answers the remaining count, unchanged for an index out of range.
int NStringMap::RemoveAt(int index) {
    entries.Sort();
    if (index >= 0 && index < entries.GetCount()) {
        std::free(entries.RemoveAt(index).key);
    }
    return entries.GetCount();
}

void* NStringMap::GetAt(int index, const char** outKey) {
    if (index < 0 || index >= entries.GetCount()) {
        return nullptr;
    }
    entries.Sort();
    NStringMapEntry* entry = entries.At(index);
    if (outKey != nullptr) {
        *outKey = entry->key;
    }
    return entry->value;
}

// The reference points into the node array, so it must not be kept across an Add, which may move
// that array.
void** NStringMap::GetValueRef(int index) {
    if (index < 0 || index >= entries.GetCount()) {
        return nullptr;
    }
    entries.Sort();
    return &entries.At(index)->value;
}

void NStringMap::SetByteOrder(unsigned char order) {
    byteOrder = order;
    entries.SetCompareMode(order == 0 ? NSortedEntries<char*>::CompareNoCase
                                      : NSortedEntries<char*>::CompareBytes);
}

// ---- NPointerMap ----

NPointerMap::NPointerMap(int itemsPerBlock)
    : entries(itemsPerBlock, NSortedEntries<void*>::ComparePointers) {}

// A copy that runs out of memory ends up empty rather than partly filled.
NPointerMap::NPointerMap(const NPointerMap& other)
    : entries(other.entries.GetItemsPerBlock(), NSortedEntries<void*>::ComparePointers) {
    if (!CopyFrom(other)) {
        entries.Reset();
    }
}

NPointerMap& NPointerMap::operator=(const NPointerMap& other) {
    if (this != &other) {
        // The copy is built aside and swapped in only when complete, so a failed assignment leaves
        // this map as it was. The old entries are freed with the temporary.
        NPointerMap copy(other.entries.GetItemsPerBlock());
        if (copy.CopyFrom(other)) {
            entries.Swap(copy.entries);
        }
    }
    return *this;
}

NPointerMap::~NPointerMap() = default;

bool NPointerMap::CopyFrom(const NPointerMap& other) {
    // Sorting rearranges the source's inner structure but not its contents, and lets the loop read
    // by rising index at little cost.
    other.entries.Sort();
    int total = other.entries.GetCount();
    for (int i = 0; i < total; ++i) {
        NPointerMapEntry* entry = other.entries.At(i);
        if (!entries.Append(entry->key, entry->value)) {
            return false;
        }
    }
    return true;
}

void NPointerMap::Clear() {
    entries.Reset();
}

// Answers 0 on success and 1 on failure, unlike NStringMap::Add, which answers a count.
int NPointerMap::Add(const void* key, void* value) {
    return entries.Append(const_cast<void*>(key), value) ? 0 : 1;
}

void* NPointerMap::Find(const void* key, int* outIndex) {
    entries.Sort();
    NPointerMapEntry* entry = entries.Search(const_cast<void*>(key), outIndex);
    return entry == nullptr ? nullptr : entry->value;
}

NPointerMapEntry* NPointerMap::FindEntry(const void* key) {
    return entries.SearchAll(const_cast<void*>(key));
}

// Changes an existing entry only; a missing key answers 1 and nothing is added.
int NPointerMap::SetValue(const void* key, void* value) {
    entries.Sort();
    NPointerMapEntry* entry = entries.Search(const_cast<void*>(key), nullptr);
    if (entry == nullptr) {
        return 1;
    }
    entry->value = value;
    return 0;
}

int NPointerMap::Remove(const void* key) {
    int index = -1;
    if (Find(key, &index) == nullptr) {
        return 1;
    }
    RemoveAt(index);
    return 0;
}

int NPointerMap::RemoveValue(const void* value) {
    int result = 1;
    int index = 0;
    while (index < entries.GetCount()) {
        // GetAt sorts first, so the index means the same entry to RemoveAt. After a removal the
        // next entry moves into this position, so the index stays: for values A, A, B, removing A
        // works twice at index 0.
        if (GetAt(index) == value) {
            RemoveAt(index);
            result = 0;
        } else {
            ++index;
        }
    }
    return result;
}

// Doesn't sort by itself; Remove and RemoveValue arrive with the entries already sorted by Find
// and GetAt. Answers 1 for an index out of range.
int NPointerMap::RemoveAt(int index) {
    if (index < 0 || index >= entries.GetCount()) {
        return 1;
    }
    entries.RemoveAt(index);
    return 0;
}

void* NPointerMap::GetAt(int index, void** outKey) {
    if (index < 0 || index >= entries.GetCount()) {
        return nullptr;
    }
    entries.Sort();
    NPointerMapEntry* entry = entries.At(index);
    if (outKey != nullptr) {
        *outKey = entry->key;
    }
    return entry->value;
}

int NPointerMap::SwapKeysAndValues() {
    entries.SwapKeysAndValues();
    return 0;
}

}  // namespace zyn
