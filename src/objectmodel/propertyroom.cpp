// The room of a holder's property objects, the plans of the holder classes and the shared texts.
#include "objectmodel/propertyroom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zyn {

namespace {

// Objects in a block are aligned to this; each is preceded by its link to the block.
constexpr std::size_t RoomAlignment = NPropertyRoom::Alignment;
constexpr std::size_t LinkSize = sizeof(NPropertyRoom*);
static_assert(LinkSize == RoomAlignment);

std::size_t RoundUp(std::size_t size) {
    return (size + RoomAlignment - 1) & ~(RoomAlignment - 1);
}

// The area of a block follows its header, aligned for the objects and their links.
constexpr std::size_t HeaderSize = (sizeof(NPropertyRoom) + RoomAlignment - 1) & ~(RoomAlignment - 1);

} // namespace

std::size_t NPropertyRoom::RoomFor(std::size_t size) {
    return LinkSize + RoundUp(size);
}

NPropertyRoom* NPropertyRoom::Make(std::size_t capacity) {
    capacity = RoundUp(capacity);
    void* memory = std::malloc(HeaderSize + capacity);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) NPropertyRoom(capacity);
}

void* NPropertyRoom::Take(std::size_t size) {
    const std::size_t room = RoomFor(size);
    if (room > capacity - used) {
        return nullptr;
    }
    unsigned char* slot = reinterpret_cast<unsigned char*>(this) + HeaderSize + used;
    used += room;
    NPropertyRoom* self = this;
    std::memcpy(slot, &self, LinkSize);
    holds.fetch_add(1, std::memory_order_relaxed);
    return slot + LinkSize;
}

void NPropertyRoom::Release() {
    if (holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Drop();
    }
}

void NPropertyRoom::ReleaseObject(void* object) {
    NPropertyRoom* room = nullptr;
    std::memcpy(&room, static_cast<unsigned char*>(object) - LinkSize, LinkSize);
    room->Release();
}

void NPropertyRoom::Drop() {
    this->~NPropertyRoom();
    std::free(this);
}

// ---- Plans ----

namespace {

// No plan grows past these: a first holder that was given far more than its class makes does not make
// every later one take a large block.
constexpr std::size_t MaxPlanBytes = 16384;
constexpr int MaxPlanCount = 1024;

struct PlanEntry {
    const void* learner = nullptr;
    NPropertyRoomPlan plan;
    bool closed = false;
};

struct PlanTable {
    std::mutex mutex;
    std::unordered_map<const std::type_info*, PlanEntry> entries;
};

PlanTable& Plans() {
    // Made in static storage (a first use under a shortage finds it, empty) and never destroyed: holders of
    // static storage may go after it would.
    alignas(PlanTable) static unsigned char storage[sizeof(PlanTable)];
    static PlanTable* const table = ::new (static_cast<void*>(storage)) PlanTable;
    return *table;
}

// Closed plans a thread looked up lately, by type: a closed plan never changes, so most holders find theirs
// without the lock.
struct CachedPlan {
    const std::type_info* type = nullptr;
    NPropertyRoomPlan plan;
};
constexpr std::size_t PlanCacheSize = 32;
thread_local CachedPlan planCache[PlanCacheSize];
static_assert(std::is_trivially_destructible_v<decltype(planCache)>);

CachedPlan& CachedPlanOf(const std::type_info& type) {
    const auto bits = reinterpret_cast<std::uintptr_t>(&type);
    return planCache[((bits >> 4) ^ (bits >> 11)) % PlanCacheSize];
}

} // namespace

NPropertyRoomPlan FindHolderPlan(const std::type_info& type) {
    CachedPlan& cached = CachedPlanOf(type);
    if (cached.type == &type) {
        return cached.plan;
    }
    PlanTable& table = Plans();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.entries.find(&type);
    if (found == table.entries.end() || !found->second.closed) {
        return {};
    }
    cached = CachedPlan{&type, found->second.plan};
    return cached.plan;
}

NPropertyRoomPlan StartHolder(const std::type_info& type, const void* holder, bool& learner) {
    learner = false;
    CachedPlan& cached = CachedPlanOf(type);
    if (cached.type == &type) {
        return cached.plan;
    }
    PlanTable& table = Plans();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.entries.find(&type);
    if (found == table.entries.end()) {
        try {
            table.entries.emplace(&type, PlanEntry{holder, {}, false});
        } catch (...) {
            // Without an entry the class simply has no plan yet.
            return {};
        }
        learner = true;
        return {};
    }
    PlanEntry& entry = found->second;
    if (!entry.closed) {
        if (entry.learner == holder) {
            learner = true;
            return {};
        }
        entry.closed = true;
    }
    cached = CachedPlan{&type, entry.plan};
    return entry.plan;
}

bool TellHolderGrowth(const std::type_info& type, const void* holder, std::size_t bytes, int count) {
    PlanTable& table = Plans();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.entries.find(&type);
    if (found == table.entries.end() || found->second.closed || found->second.learner != holder) {
        return false;
    }
    NPropertyRoomPlan& plan = found->second.plan;
    if (plan.bytes + bytes > MaxPlanBytes || count > MaxPlanCount) {
        // A holder given far more than a holder of its class makes as it is built: the plan stays as it was
        // told so far, and the holder tells no more.
        found->second.closed = true;
        return false;
    }
    plan.bytes += bytes;
    if (count >= 0) {
        plan.count = count;
    }
    return true;
}

void EndLearner(const void* holder) {
    PlanTable& table = Plans();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto& [type, entry] : table.entries) {
        if (entry.learner == holder && !entry.closed) {
            entry.closed = true;
        }
    }
}

// ---- Shared texts ----

namespace {

// Past this many bytes of kept text every caller keeps its own copies.
constexpr std::size_t MaxSharedTextBytes = 1 << 20;
constexpr std::size_t TextChunkBytes = 4096;

struct TextTable {
    std::mutex mutex;
    std::unordered_set<std::string_view> texts;
    std::vector<char*> chunks;
    char* next = nullptr;
    std::size_t left = 0;
    std::size_t kept = 0;
};

TextTable& Texts() {
    // Made in static storage (a first use under a shortage finds it, empty) and never destroyed: the texts
    // stay valid for the life of the process.
    alignas(TextTable) static unsigned char storage[sizeof(TextTable)];
    static TextTable* const table = ::new (static_cast<void*>(storage)) TextTable;
    return *table;
}

// The texts a thread handed out last, by a hash of their contents: most are asked for again and again.
constexpr std::size_t TextCacheSize = 64;

std::size_t TextHash(const char* text, std::size_t length) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 0x100000001B3ULL;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

} // namespace

const char* ShareText(const char* text, std::size_t length) {
    thread_local const char* cache[TextCacheSize] = {};
    static_assert(std::is_trivially_destructible_v<decltype(cache)>);
    const std::size_t hash = TextHash(text, length);
    const char*& cached = cache[hash % TextCacheSize];
    // strncmp stops at the end of a shorter cached text, which is then told apart before its end is passed.
    if (cached != nullptr && std::strncmp(cached, text, length) == 0 && cached[length] == '\0') {
        return cached;
    }
    TextTable& table = Texts();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::string_view key(text, length);
    auto found = table.texts.find(key);
    if (found != table.texts.end()) {
        cached = found->data();
        return cached;
    }
    if (table.kept + length + 1 > MaxSharedTextBytes) {
        return nullptr;
    }
    if (length + 1 > table.left) {
        const std::size_t size = length + 1 > TextChunkBytes ? length + 1 : TextChunkBytes;
        char* chunk = new (std::nothrow) char[size];
        if (chunk == nullptr) {
            return nullptr;
        }
        try {
            table.chunks.push_back(chunk);
        } catch (...) {
            delete[] chunk;
            return nullptr;
        }
        table.next = chunk;
        table.left = size;
    }
    char* copy = table.next;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    try {
        table.texts.insert(std::string_view(copy, length));
    } catch (...) {
        return nullptr;
    }
    // The next text starts on a 4-byte boundary, so that a description can tell a text from its other forms
    // by the low bits of its address.
    const std::size_t taken = std::min((length + 4) & ~std::size_t{3}, table.left);
    table.next += taken;
    table.left -= taken;
    table.kept += taken;
    cached = copy;
    return copy;
}

}  // namespace zyn
