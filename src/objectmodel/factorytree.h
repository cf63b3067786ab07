// The process-wide factory tree: creatable object kinds registered under a '/'-separated path and a name,
// each name holding a chain of entries (the first registered first), and the creation of objects from them.
// Paths and names compare without regard to ASCII letter case; positions are in that sorted order.
#pragma once

#include "foundation/nstring.h"
#include "foundation/sortedmap.h"
#include "objectmodel/plugreference.h"

namespace zyn {

class NPlug;

// Makes an object from the three arguments given to CreateObjectByName; null when it cannot.
using NFactoryCreator = NPlug* (*)(void* first, void* second, void* third);

// Two words of caller data kept with an entry.
struct NFactoryPair {
    void* first = nullptr;
    void* second = nullptr;
};

// One registration. The last object is the creator's last result; the weak reference tells whether it
// still lives when it is an object of the object model (it is empty for any other result).
struct NFactoryEntry {
    NString name;
    NString description;
    // The current library name when the entry was registered.
    NString libraryName;
    NString text;
    NFactoryPair pair;
    NPlugReference lastObjectReference;
    NPlug* lastObject = nullptr;
    bool flag = false;
    NFactoryCreator creator = nullptr;
    // The next entry registered under the same path and name; null at the end of the chain.
    NFactoryEntry* next = nullptr;
};

// The names registered under one path, each mapped to the first entry of its chain.
class NFactoryNode {
public:
    explicit NFactoryNode(const char* path);
    NFactoryNode(const NFactoryNode&) = delete;
    NFactoryNode& operator=(const NFactoryNode&) = delete;
    // Deletes every entry of every chain.
    ~NFactoryNode();

    const NString& GetPath() const { return path; }
    NStringMap& GetNames() { return names; }

private:
    NString path;
    NStringMap names;
};

// Registers an entry under the path and name, appended to the chain of that name. Every path part before a
// '/' gets a node of its own ('a/b/c' also makes 'a' and 'a/b'). 0, or 1 when the heap refuses.
int RegisterFactory(const char* path, const char* name, const char* description, NFactoryCreator creator,
                    bool flag, const char* text, NFactoryPair pair);
// As RegisterFactory with the creator of the first entry under the existing path and name (null when there
// is none) and the flag false.
int RegisterFactoryLink(const char* path, const char* name, const char* description, const char* existingPath,
                        const char* existingName, const char* text, NFactoryPair pair);
// Deletes the entry at the chain position of the name; the name goes with its last entry and the node with
// its last name. 1 when the path has no node or the chain has no such position; 0 when done or when the node
// has no such name.
int UnregisterFactory(const char* path, const char* name, int chainPosition);
// Clears the class lists and deletes every entry, node and the tree; returns 0.
int ShutdownFactories();

// The path of the node at a position; null out of range.
const char* GetFactoryPath(int nodePosition);
// The number of names of the node at a position; 0 when absent.
int GetFactoryNameCount(int nodePosition);
// The node position of the path; -1 when absent.
int FindFactoryPath(const char* path);
// The position of the name in the node; -1 when the node or the name is absent.
int FindFactoryName(int nodePosition, const char* name);
// The entry at the positions; null when any is out of range.
NFactoryEntry* GetFactoryEntry(int nodePosition, int namePosition, int chainPosition);
// The fields of the entry at the positions (the name of the chain's first); null, false or a pair of nulls
// when there is no entry.
const char* GetFactoryName(int nodePosition, int namePosition);
const char* GetFactoryDescription(int nodePosition, int namePosition, int chainPosition);
const char* GetFactoryLibraryName(int nodePosition, int namePosition, int chainPosition);
const char* GetFactoryText(int nodePosition, int namePosition, int chainPosition);
NFactoryCreator GetFactoryCreator(int nodePosition, int namePosition, int chainPosition);
bool GetFactoryFlag(int nodePosition, int namePosition, int chainPosition);
NFactoryPair GetFactoryPair(int nodePosition, int namePosition, int chainPosition);

// Creates an object with the creator of the entry at the chain position of the path and name, and keeps it
// as the entry's last object (with a weak reference when it answers the object interface). Null when there
// is no such entry (also before any registration), no creator, or the creator answers null.
NPlug* CreateObjectByName(const char* path, const char* name, void* first, void* second, void* third,
                          int chainPosition);

}  // namespace zyn
