// NUniqueNameTable: trimming and numbering of names, the bucket lookup and the storage of entries in the
// slot arrays and the text pool.
#include "objectmodel/uniquenametable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace zyn {

namespace {
// Keeps a set of names, compared without regard to ASCII case, each bound to an object pointer. An
// entry is a slot number shared by the parallel arrays objects, offsets and lengths; its text lies
// in the pool at offsets[slot], and the bucket its text hashes to lists the slot. Insert trims the
// name, looks it up, numbers it when it clashes and hands the result to AddEntry, which gets all
// the memory it needs before it changes any entry. Remove wipes the text, takes the slot out of
// its bucket and puts it up for reuse. A negative length marks a slot that holds no entry.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The caller compares the lengths first; both texts must have at least length bytes, and no
// terminator is looked for.
bool SameTextNoCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Extensions whose last letter is followed by a digit that belongs to the name ("take.mp3" has no number).
const char* const digitExtensions[] = {".sd", ".mp", ".mpg"};

// Where the number at the end of a trimmed name starts; the length when the name has none.
std::size_t NumberStart(const char* text, std::size_t length) {
    std::size_t start = length;
    while (start > 0 && IsDigit(text[start - 1])) {
        --start;
    }
    // Without digits start equals length, which callers read as no number. With fewer than three
    // characters before the digits, not even the shortest extension fits, so the search is
    // skipped.
    if (start == length || start < 3) {
        return start;
    }
    for (int i = static_cast<int>(std::size(digitExtensions)) - 1; i >= 0; --i) {
        const std::size_t extensionLength = std::strlen(digitExtensions[i]);
        if (extensionLength <= start &&
            std::memcmp(text + start - extensionLength, digitExtensions[i], extensionLength) == 0) {
            // The first digit belongs to the extension, the rest are the number. "take.mp3" gives
            // 8, its own length, so no number; "take.mp34" also gives 8, so its number is 4.
            return start + 1;
        }
    }
    return start;
}

// The value of the digits; false when it is too large to be counted up from.
bool ParseNumber(const char* digits, std::size_t count, std::uint64_t& value) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 20;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Checked before the multiplication: a value of at most a twentieth of the range stays
        // below about half of it after times ten plus a digit, so the next line cannot wrap. On
        // false, value holds a partial result that must not be used.
        if (value > limit) {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    }
    return value <= limit;
}

// Writes the number in decimal at the destination; answers the digits written.
std::size_t WriteNumber(char* destination, std::uint64_t value) {
    char digits[24];
    std::size_t count = 0;
    // The digits come out lowest first and are turned round below. The loop runs at least once, so
    // 0 is written as "0". No terminator is written; the caller adds it.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = digits[count - 1 - i];
    }
    return count;
}

// A capacity that holds needed items, grown by whole steps and by at least half of the current capacity.
std::size_t GrownCapacity(std::size_t current, std::size_t needed, std::size_t step) {
    // With current 10, needed 11 and step 4, this gives 10 + 5 = 15, which the last line rounds up
    // to 16. The step must not be 0, which the constructor ensures by raising growth to at least
    // 1.
    std::size_t grown = current + std::max(step, current / 2);
    if (grown < needed) {
        grown = needed;
    }
    return (grown + step - 1) / step * step;
}

// Capacities are computed as size_t and held against this bound before they are stored as int, so
// the narrowing casts cannot overflow.
constexpr std::size_t MaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max() / 2);
} // namespace

NUniqueNameTable::NUniqueNameTable(int bits, int growthStep) {
    bits = std::clamp(bits, 0, MaxBits);
    // The mask must be a run of one bits, because BucketOf selects a bucket by a bitwise and. 3
    // bits give mask 7 and buckets 0 to 7; 0 bits and 1 bit both give mask 1 and two buckets.
    mask = bits == 0 ? 1 : (1 << bits) - 1;
    growth = std::max(growthStep, 1);
    // Zeroed memory makes each bucket a valid empty list: null slots, count 0, capacity 0. When
    // the allocation fails, buckets stays null, and Insert, Find and Remove test for that before
    // they use it.
    buckets = static_cast<Bucket*>(std::calloc(static_cast<std::size_t>(mask) + 2, sizeof(Bucket)));
}

NUniqueNameTable::~NUniqueNameTable() {
    Clear();
    std::free(buckets);
}

void NUniqueNameTable::Clear() {
    if (buckets != nullptr) {
        for (int i = 0; i <= mask; ++i) {
            std::free(buckets[i].slots);
            // The bucket array itself is kept, so the table can be filled again after Clear; the
            // freed slot lists must be reset to null, since AddEntry passes them to realloc.
            buckets[i] = Bucket{nullptr, 0, 0};
        }
    }
    std::free(objects);
    std::free(offsets);
    std::free(lengths);
    std::free(pool);
    std::free(freeSlots);
    objects = nullptr;
    offsets = nullptr;
    lengths = nullptr;
    pool = nullptr;
    freeSlots = nullptr;
    entryCount = 0;
    slotCapacity = 0;
    poolCapacity = 0;
    poolUsed = 0;
    poolCleared = 0;
    freeCount = 0;
    freeCapacity = 0;
    freeListIncomplete = false;
    freeBelowEntryCount = 0;
    takenRuns.clear();
}

int NUniqueNameTable::BucketOf(const char* text, std::size_t length) const {
    // FNV-1a over the lower-cased bytes: names that differ only in letter case share a bucket, and numbered
    // names ("Joint 17", "Joint 71") spread over the buckets instead of piling up on a few byte sums.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(LowerAscii(text[i]))) * 16777619u;
    }
    return static_cast<int>((hash ^ (hash >> 16)) & static_cast<std::uint32_t>(mask));
}

int NUniqueNameTable::FindIndex(int bucket, const char* text, std::size_t length, int* position) const {
    // The last character is read below, so an empty text has to leave here.
    if (length == 0) {
        return -1;
    }
    const Bucket& list = buckets[bucket];
    const char last = LowerAscii(text[length - 1]);
    // Bucket lists hold live slots only, because Remove takes a slot out before its length becomes
    // -1. The walk starts at the slot added last.
    for (int i = list.count - 1; i >= 0; --i) {
        const int slot = list.slots[i];
        const std::size_t candidateLength = static_cast<std::size_t>(lengths[slot]);
        if (candidateLength != length) {
            continue;
        }
        const char* candidate = pool + offsets[slot];
        // Numbered names such as "Joint 17" and "Joint 18" agree up to their end, so testing the
        // last character first rejects most of them without comparing the whole text.
        if (LowerAscii(candidate[length - 1]) != last || !SameTextNoCase(candidate, text, length)) {
            continue;
        }
        if (position != nullptr) {
            *position = i;
        }
        return slot;
    }
    return -1;
}

const char* NUniqueNameTable::Insert(const char* name, void* object) {
    if (name == nullptr || *name == '\0' || buckets == nullptr) {
        return nullptr;
    }
    // A name handed back from this table lives in the pool, which a growth may move: work on a copy.
    char* copy = nullptr;
    // std::less gives a total order even for pointers into different blocks, where the plain <
    // operator has no guaranteed result.
    if (pool != nullptr && !std::less<const char*>()(name, pool) &&
        std::less<const char*>()(name, pool + poolCapacity)) {
        const std::size_t nameLength = std::strlen(name);
        copy = static_cast<char*>(std::malloc(nameLength + 1));
        if (copy == nullptr) {
            return nullptr;
        }
        std::memcpy(copy, name, nameLength + 1);
        name = copy;
    }

    const char* begin = name;
    while (*begin == ' ') {
        ++begin;
    }
    std::size_t length = std::strlen(begin);
    while (length > 0 && begin[length - 1] == ' ') {
        --length;
    }
    // A name of spaces only comes out empty here. "Default" then goes through the same clash
    // handling, so a second one becomes "Default 1".
    if (length == 0) {
        begin = "Default";
        length = 7;
    }

    const char* result = nullptr;
    int bucket = BucketOf(begin, length);
    if (FindIndex(bucket, begin, length, nullptr) < 0) {
        result = AddEntry(bucket, begin, length, object);
    } else {
        const std::size_t numberStart = NumberStart(begin, length);
        std::uint64_t number = 1;
        std::size_t kept = length;
        bool appendSpace = true;
        // "Bone3" keeps "Bone" and goes on with 4. Leading zeros are not kept: "Bone007" goes on
        // as "Bone8".
        if (numberStart < length && ParseNumber(begin + numberStart, length - numberStart, number)) {
            ++number;
            kept = numberStart;
            appendSpace = false;
        } else {
            // Either there are no digits or they are too large, and ParseNumber may have left a
            // partial value. The whole name is kept and gets a space and 1.
            number = 1;
        }
        // The kept text, a space, up to 20 digits and the terminator.
        char* candidate = static_cast<char*>(std::malloc(kept + 1 + 24));
        if (candidate != nullptr) {
            std::memcpy(candidate, begin, kept);
            if (appendSpace) {
                // The space counts as kept text, so a clash of "Bone" and one of "Bone 3" both
                // work on "Bone " and share one run.
                candidate[kept++] = ' ';
            }
            // Numbers already found taken after this text are skipped.
            const std::uint64_t start = number;
            TakenRun* run = FindTakenRun(candidate, kept);
            // A run helps only when start lies inside it or directly after it. With 1 to 5 known
            // taken after "Bone ", another "Bone" starts at 1 and jumps to 6; a clash of "Bone 9"
            // starts at 10, outside the run, and probes from there.
            const bool continuesRun = run != nullptr && run->first <= start && start <= run->last + 1;
            if (continuesRun) {
                number = run->last + 1;
            }
            std::size_t candidateLength = 0;
            // Each number changes the hash, so the bucket is worked out again for every candidate.
            // The loop ends because the table holds a finite number of names.
            for (;; ++number) {
                candidateLength = kept + WriteNumber(candidate + kept, number);
                candidate[candidateLength] = '\0';
                bucket = BucketOf(candidate, candidateLength);
                if (FindIndex(bucket, candidate, candidateLength, nullptr) < 0) {
                    break;
                }
            }
            result = AddEntry(bucket, candidate, candidateLength, object);
            // The run grows only once the name is stored; after a failed AddEntry the number is
            // still free.
            if (result != nullptr) {
                if (continuesRun) {
                    // Nothing since FindTakenRun has changed takenRuns, so run still points at its
                    // element. Keep it that way if steps are added in between.
                    run->last = number;
                } else {
                    // The numbers from start up to number - 1 were found taken and number has just
                    // been stored, so the whole range is taken. It replaces an earlier run after
                    // the same text.
                    RememberTakenRun(candidate, kept, TakenRun{start, number});
                }
            }
            std::free(candidate);
        }
    }
    // The result points into the pool and not into the copy, so the copy can go.
    std::free(copy);
    return result;
}

std::string NUniqueNameTable::RunKey(const char* text, std::size_t length) {
    std::string key(text, length);
    for (char& c : key) {
        c = LowerAscii(c);
    }
    return key;
}

NUniqueNameTable::TakenRun* NUniqueNameTable::FindTakenRun(const char* text, std::size_t length) {
    try {
        // Building the key allocates and may throw. Answering null then costs only extra probes,
        // since Insert checks each number against the table anyway.
        const auto found = takenRuns.find(RunKey(text, length));
        return found != takenRuns.end() ? &found->second : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void NUniqueNameTable::RememberTakenRun(const char* text, std::size_t length, TakenRun run) {
    try {
        takenRuns[RunKey(text, length)] = run;
    } catch (...) {
        // The runs only save probes: without memory for one, numbers are probed from the start again.
        takenRuns.clear();
    }
}

int NUniqueNameTable::PeekFreeSlot() {
    // With no free slot below entryCount, whatever is left in the heap is out of date, so it can
    // be emptied. This is also where a heap marked incomplete becomes usable again.
    if (freeBelowEntryCount == 0) {
        freeCount = 0;
        freeListIncomplete = false;
        return entryCount;
    }
    if (freeListIncomplete) {
        for (int slot = 0; slot < entryCount; ++slot) {
            if (lengths[slot] < 0) {
                return slot;
            }
        }
        return entryCount;
    }
    while (freeCount > 0) {
        const int slot = freeSlots[0];
        // An entry may be out of date: Remove can lower entryCount below a freed slot, and a later
        // insertion can fill that slot again. Such entries are dropped until the root is a slot
        // that is really free.
        if (slot < entryCount && lengths[slot] < 0) {
            return slot;
        }
        PopFreeSlot();
    }
    return entryCount;
}

void NUniqueNameTable::PopFreeSlot() {
    // Needs at least one entry. The last entry takes the root and sinks below its smaller
    // children: 2, 5, 4 becomes 4, 5.
    freeSlots[0] = freeSlots[--freeCount];
    int i = 0;
    for (;;) {
        const int left = 2 * i + 1;
        if (left >= freeCount) {
            return;
        }
        const int right = left + 1;
        const int lower = right < freeCount && freeSlots[right] < freeSlots[left] ? right : left;
        if (freeSlots[i] <= freeSlots[lower]) {
            return;
        }
        std::swap(freeSlots[i], freeSlots[lower]);
        i = lower;
    }
}

void NUniqueNameTable::PushFreeSlot(int slot) {
    if (freeCount == freeCapacity) {
        const std::size_t capacity =
            GrownCapacity(static_cast<std::size_t>(freeCapacity), static_cast<std::size_t>(freeCount) + 1,
                          static_cast<std::size_t>(growth));
        int* grown = capacity <= MaxCount ? static_cast<int*>(std::realloc(freeSlots, capacity * sizeof(int)))
                                          : nullptr;
        if (grown == nullptr) {
            // The slot is still marked free by its negative length, so PeekFreeSlot finds it by
            // scanning; only the heap lacks it. The old heap block stays valid when realloc fails.
            freeListIncomplete = true;
            return;
        }
        freeSlots = grown;
        freeCapacity = static_cast<int>(capacity);
    }
    int i = freeCount++;
    freeSlots[i] = slot;
    // The new slot rises while its parent is larger, which keeps the lowest slot at the root.
    while (i > 0 && freeSlots[(i - 1) / 2] > freeSlots[i]) {
        std::swap(freeSlots[(i - 1) / 2], freeSlots[i]);
        i = (i - 1) / 2;
    }
}

bool NUniqueNameTable::GrowSlots(int needed) {
    const std::size_t capacity =
        GrownCapacity(static_cast<std::size_t>(slotCapacity), static_cast<std::size_t>(needed),
                      static_cast<std::size_t>(growth));
    if (capacity > MaxCount) {
        return false;
    }
    void** grownObjects = static_cast<void**>(std::realloc(objects, capacity * sizeof(void*)));
    if (grownObjects == nullptr) {
        return false;
    }
    // Each moved array is stored at once, because realloc has already released the old block. If a
    // later one fails, slotCapacity keeps its old value, and all three arrays are still at least
    // that long.
    objects = grownObjects;
    int* grownOffsets = static_cast<int*>(std::realloc(offsets, capacity * sizeof(int)));
    if (grownOffsets == nullptr) {
        return false;
    }
    offsets = grownOffsets;
    int* grownLengths = static_cast<int*>(std::realloc(lengths, capacity * sizeof(int)));
    if (grownLengths == nullptr) {
        return false;
    }
    lengths = grownLengths;
    for (std::size_t i = static_cast<std::size_t>(slotCapacity); i < capacity; ++i) {
        objects[i] = nullptr;
        offsets[i] = -1;
        lengths[i] = -1;
    }
    slotCapacity = static_cast<int>(capacity);
    return true;
}

bool NUniqueNameTable::MakePoolRoom(std::size_t needed) {
    // needed includes the terminator. The strict comparison also sends an empty table, with 0
    // bytes of capacity, on to the allocation.
    if (needed < static_cast<std::size_t>(poolCapacity - poolUsed)) {
        return true;
    }
    const std::size_t live = static_cast<std::size_t>(poolUsed - poolCleared);
    std::size_t capacity = static_cast<std::size_t>(poolCapacity);
    // Compaction keeps the capacity and is chosen when cleared bytes make up at least half of the
    // used part and the live texts leave room. With 1000 bytes used, 600 cleared and a capacity of
    // 1024, the live 400 leave 624 bytes.
    const bool compactionSuffices =
        poolCleared > 0 && static_cast<std::size_t>(poolCleared) * 2 >= static_cast<std::size_t>(poolUsed) &&
        needed < capacity - live;
    if (!compactionSuffices) {
        const std::size_t step = static_cast<std::size_t>(growth) * 16;
        // The first term is always more than 16 times needed, so one growth is enough. With growth
        // 8 and needed 20 it is 128 * (20 / 8 + 1) = 384 bytes.
        capacity += std::max(step * (needed / static_cast<std::size_t>(growth) + 1), capacity / 2);
    }
    if (capacity > MaxCount) {
        return false;
    }
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (grown == nullptr) {
        return false;
    }
    // Copies the live texts only, so that the cleared ones are given back.
    std::size_t used = 0;
    for (int slot = 0; slot < entryCount; ++slot) {
        if (lengths[slot] < 0) {
            continue;
        }
        const std::size_t size = static_cast<std::size_t>(lengths[slot]) + 1;
        std::memcpy(grown + used, pool + offsets[slot], size);
        // Offsets change here, so addresses handed out by earlier insertions end with the old
        // pool. Slots keep their numbers, and the bucket lists need no update.
        offsets[slot] = static_cast<int>(used);
        used += size;
    }
    std::memset(grown + used, 0, capacity - used);
    std::free(pool);
    pool = grown;
    poolCapacity = static_cast<int>(capacity);
    poolUsed = static_cast<int>(used);
    poolCleared = 0;
    return true;
}

const char* NUniqueNameTable::AddEntry(int bucket, const char* text, std::size_t length, void* object) {
    if (length >= MaxCount) {
        return nullptr;
    }
    const int slot = PeekFreeSlot();
    // Everything that can fail comes before the first change to an entry. A failure further down
    // may leave an array larger than before, but no name added and no slot taken.
    if (slot >= slotCapacity && !GrowSlots(slot + 1)) {
        return nullptr;
    }
    if (!MakePoolRoom(length + 1)) {
        return nullptr;
    }
    Bucket& list = buckets[bucket];
    if (list.count == list.capacity) {
        const std::size_t capacity =
            GrownCapacity(static_cast<std::size_t>(list.capacity), static_cast<std::size_t>(list.count) + 1,
                          static_cast<std::size_t>(growth));
        int* grown = capacity <= MaxCount
                         ? static_cast<int*>(std::realloc(list.slots, capacity * sizeof(int)))
                         : nullptr;
        if (grown == nullptr) {
            return nullptr;
        }
        list.slots = grown;
        list.capacity = static_cast<int>(capacity);
    }

    if (slot < entryCount) {
        // PeekFreeSlot left this slot at the root of the heap, so the pop removes exactly it. An
        // incomplete heap was not consulted, and its root may be another slot.
        if (!freeListIncomplete) {
            PopFreeSlot();
        }
        --freeBelowEntryCount;
    } else {
        entryCount = slot + 1;
    }
    char* stored = pool + poolUsed;
    objects[slot] = object;
    lengths[slot] = static_cast<int>(length);
    offsets[slot] = poolUsed;
    std::memcpy(stored, text, length);
    stored[length] = '\0';
    poolUsed += static_cast<int>(length) + 1;
    // The slot enters the bucket last, and the bucket must be the one BucketOf gives for this very
    // text, or FindIndex will not meet it.
    list.slots[list.count++] = slot;
    return stored;
}

void* NUniqueNameTable::Find(const char* name) const {
    if (name == nullptr || buckets == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(name);
    const int slot = FindIndex(BucketOf(name, length), name, length, nullptr);
    return slot >= 0 ? objects[slot] : nullptr;
}

const char* NUniqueNameTable::GetName(const void* object) const {
    for (int slot = entryCount - 1; slot >= 0; --slot) {
        // Freed slots hold a null object too; without the length test, a search for null would
        // match them.
        if (lengths[slot] >= 0 && objects[slot] == object) {
            return pool + offsets[slot];
        }
    }
    return nullptr;
}

void NUniqueNameTable::Remove(const char* name) {
    if (name == nullptr || buckets == nullptr) {
        return;
    }
    const std::size_t nameLength = std::strlen(name);
    const int bucket = BucketOf(name, nameLength);
    int position = -1;
    const int slot = FindIndex(bucket, name, nameLength, &position);
    if (slot < 0) {
        return;
    }
    Bucket& list = buckets[bucket];
    // A number may have become free.
    takenRuns.clear();

    const int offset = offsets[slot];
    const int size = lengths[slot] + 1;
    // name may itself point at this text, so it must not be read from here on; its bucket and slot
    // were worked out above.
    std::memset(pool + offset, 0, static_cast<std::size_t>(size));
    poolCleared += size;
    if (offset + size == poolUsed) {
        // Gives back the tail of cleared texts: the pool ends after the last text with characters.
        int used = offset;
        // A zero goes only while the byte before it is zero too, which spares the terminator of
        // the last live text. With "ab" live and two cleared texts of 3 bytes each behind it, used
        // goes from 6 to 3 and poolUsed from 9 to 3.
        while (used > 0 && pool[used - 1] == '\0' && (used == 1 || pool[used - 2] == '\0')) {
            --used;
        }
        poolCleared -= poolUsed - used;
        poolUsed = used;
    }

    // Closes the gap, so that the slots stay contiguous and in their order of insertion.
    std::memmove(list.slots + position, list.slots + position + 1,
                 static_cast<std::size_t>(list.count - position - 1) * sizeof(int));
    list.slots[--list.count] = -1;

    objects[slot] = nullptr;
    offsets[slot] = -1;
    lengths[slot] = -1;
    if (slot == entryCount - 1) {
        while (entryCount > 0 && lengths[entryCount - 1] < 0) {
            --entryCount;
            // The removed slot was never counted as free, but the free slots below it were. With
            // slot 1 free and slot 2 removed, entryCount goes from 3 to 1 and the free count drops
            // by one, for slot 1. Its heap entry stays behind and is dropped by PeekFreeSlot.
            if (entryCount != slot) {
                --freeBelowEntryCount;
            }
        }
    } else {
        ++freeBelowEntryCount;
        PushFreeSlot(slot);
    }
}

}  // namespace zyn
