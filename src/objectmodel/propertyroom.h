// The room a holder keeps for the property objects it makes while it is built, and the texts those
// properties share.
//
// A holder class makes the same properties every time it is built. The first holder of a class is built as
// any other object is (each property its own heap block) and tells how many bytes of property objects and how
// many list entries it made; that count is kept for the class once a second holder of the class starts (or the
// first one goes). Each later holder of the class then takes one block of that size and builds the property
// objects made through the value-type factory in it, and sizes its property list once. A property in the block
// still has its destructor run when it is destroyed, alone or with its holder; the block itself goes when the
// holder and every property in it are gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace zyn {

class NPropertyRoom {
public:
    // Objects in a block are aligned to this (a larger alignment is not served).
    static constexpr std::size_t Alignment = 8;

    NPropertyRoom(const NPropertyRoom&) = delete;
    NPropertyRoom& operator=(const NPropertyRoom&) = delete;

    // A block of capacity bytes of room, held once by its maker; null when memory is short.
    static NPropertyRoom* Make(std::size_t capacity);
    // Room for an object of size bytes (aligned as any object is), or null when the block has too little
    // left. Each object taken holds the block until ReleaseObject.
    void* Take(std::size_t size);
    // The maker lets go of the block; it goes now when no object in it lives.
    void Release();
    // An object taken from a block was destroyed: the block goes when nothing holds it any more.
    static void ReleaseObject(void* object);

    std::size_t GetCapacity() const { return capacity; }
    std::size_t GetUsed() const { return used; }
    // What holds the block: its maker (until Release) and the objects in it that live.
    int GetHolds() const { return holds.load(std::memory_order_relaxed); }

    // The room an object of size bytes takes in a block, its link to the block included.
    static std::size_t RoomFor(std::size_t size);

private:
    explicit NPropertyRoom(std::size_t capacity) : capacity(capacity) {}
    void Drop();

    std::atomic<int> holds{1};
    std::size_t capacity;
    std::size_t used = 0;
};

// What a holder class makes while a holder is built: bytes of room and entries of the property list, as
// told by the first holder of the class (zero while none has told).
struct NPropertyRoomPlan {
    std::size_t bytes = 0;
    int count = 0;
};

// The plan of a class, told apart by its type. A holder that starts building (lists or makes its first
// property) calls StartHolder: the answer is the plan once it is known; the first holder of a class is the one
// that tells it (learner set), and a later start of another holder closes it. Safe from several threads.
NPropertyRoomPlan StartHolder(const std::type_info& type, const void* holder, bool& learner);
// The plan of a class once it is closed; an empty plan before.
NPropertyRoomPlan FindHolderPlan(const std::type_info& type);
// The learner of the class made one more property of this many bytes of room (0 for a property it did not
// make) and holds count entries now (count < 0: as before). False, and nothing kept, once the plan is
// closed or when the holder is not the learner of the class; a growth past the plan's limits closes it.
bool TellHolderGrowth(const std::type_info& type, const void* holder, std::size_t bytes, int count);
// The learner is going: the plan is closed with what it told.
void EndLearner(const void* holder);

// A process-wide copy of a text that many properties share, kept for the life of the process; null when too
// much text is kept already or memory is short (the caller then keeps a copy of its own). Safe from several
// threads.
const char* ShareText(const char* text, std::size_t length);

}  // namespace zyn
