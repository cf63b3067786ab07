// The storable interface: what an object answers to StorableInterfaceId so that the object store can write
// it as a named object block and make it again from one, through the factory path "ZynStorable/" + kind.
#pragma once

#include <cstdint>

namespace zyn {

class NZynObjectStore;

// The interface id of NZynStorable, asked through NPlug::GetInterface.
constexpr std::uint32_t StorableInterfaceId = 1001;
// The factory path under which storable objects are made: this + kind, the type as the entry name.
constexpr const char* StorableFactoryPath = "ZynStorable/";

// Flags handed to Store and Retrieve.
enum NZynStorableFlags : int {
    StoreFlagsDefault = 3,
    RetrieveFlagsDeferred = 8,
};

class NZynStorable {
public:
    virtual ~NZynStorable() = default;
    virtual const char* GetStorableName() = 0;
    virtual const char* GetStorableKind() = 0;
    virtual const char* GetStorableType() = 0;
    // Writes the object's fields inside its open block; false on failure.
    virtual bool Store(NZynObjectStore* store, int flags) = 0;
    // Reads the object's fields from its entered block; false when the object cannot be made from them.
    virtual bool Retrieve(NZynObjectStore* store, int flags) = 0;
};

// A storable factory entry's creator receives the object's name (const char*) as its first argument, the
// store as its second and null as its third.

}  // namespace zyn
