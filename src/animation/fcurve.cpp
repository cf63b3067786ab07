// NFCurve: construction, key storage in blocks, change notification, curve attributes and the basic key
// operations (search, set, add, append, remove, copy, clone).
#include "animation/fcurve.h"

#include "animation/fcurvenode.h"
#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zyn {

namespace {

constexpr int MaxTableSlots = NFCurve::MaxKeyCount / NFCurve::KeysPerChunk;
// Keys the search walks from its hint (doubling the step) before it bisects the rest.
constexpr int GallopLimit = 8;

std::atomic<int> allocatedBytes{0};
std::atomic<std::int64_t> keyTimeTolerance{0};

} // namespace

void NFCurve::CountBytes(int bytes) {
    allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

NFCurve::NFCurve() {
    NTime tolerance;
    tolerance.SetSecondDouble(1e-5);
    keyTimeTolerance.store(tolerance.GetTicks(), std::memory_order_relaxed);
}

NFCurve::~NFCurve() {
    KeyClear();
    recordingOn = true;
    deliveryOn = true;
    Fire(NFCurveEvent::Destroyed, -1);
    delete extras;
}

NFCurve* NFCurve::Create() {
    NFCurve* curve = NewOrNoteRefusal<NFCurve>();
    if (curve == nullptr) {
        NoteMemoryRefusal();
    }
    return curve;
}

void NFCurve::Destroy(NFCurve* curve) {
    delete curve;
}

int NFCurve::GetAllocatedBytes() {
    return allocatedBytes.load(std::memory_order_relaxed);
}

NTime NFCurve::GetKeyTimeTolerance() {
    return NTime(keyTimeTolerance.load(std::memory_order_relaxed));
}

// ---- Key storage ----

bool NFCurve::KeyGet(int index, NFCurveKey& key) const {
    if (!IsKeyIndex(index)) {
        return false;
    }
    key = KeyAt(index);
    return true;
}

NFCurveKey NFCurve::KeyGet(int index) const {
    NFCurveKey key;
    KeyGet(index, key);
    return key;
}

bool NFCurve::KeyReserve(int n) {
    ResetEvaluationCache();
    if (n <= 0) {
        return true;
    }
    if (n > MaxKeyCount) {
        return false;
    }
    const int chunkCount = (n - 1) / KeysPerChunk + 1;
    if (chunkCount > tableSlots) {
        int slots = std::max(chunkCount, std::min(tableSlots * 2, MaxTableSlots));
        void* grown = std::realloc(chunks, static_cast<std::size_t>(slots) * sizeof(NFCurveKey*));
        if (grown == nullptr) {
            NoteMemoryRefusal();
            return false;
        }
        chunks = static_cast<NFCurveKey**>(grown);
        std::fill(chunks + tableSlots, chunks + slots, nullptr);
        tableSlots = slots;
    }
    const bool made = AddBlocks((n - 1) / KeysPerBlock, n);
    // The capacity counts the chunks that hold blocks now: a refused chunk is never addressed.
    const int held = lastBlock < 0 ? 0 : lastBlock / BlocksPerChunk + 1;
    if (held * KeysPerChunk > capacity) {
        CountBytes((held - capacity / KeysPerChunk) * ChunkBytes);
        capacity = held * KeysPerChunk;
    }
    return made;
}

bool NFCurve::AddBlocks(int neededBlock, int neededKeys) {
    while (lastBlock < neededBlock) {
        const int chunk = (lastBlock + 1) / BlocksPerChunk;
        const int target = std::min(neededBlock, chunk * BlocksPerChunk + BlocksPerChunk - 1);
        // A curve within its first block holds room for the keys asked for only.
        const int wanted = target == 0 ? std::clamp(neededKeys, MinKeyRoom, KeysPerBlock)
                                       : (target - chunk * BlocksPerChunk + 1) * KeysPerBlock;
        const bool fresh = (lastBlock + 1) % BlocksPerChunk == 0;
        const int room = fresh ? 0 : tailRoom;
        // Keys the chunk's blocks held before (a first block may hold fewer than its 25).
        const int held = (lastBlock + 1 - chunk * BlocksPerChunk) * KeysPerBlock;
        if (room < wanted) {
            // The last chunk doubles up to a full chunk; a chunk followed by another is made full at once.
            const int grown = target < neededBlock ? KeysPerChunk
                                                   : std::min(target == 0 ? KeysPerBlock : KeysPerChunk,
                                                              std::max(wanted, 2 * room));
            void* moved = std::realloc(fresh ? nullptr : chunks[chunk],
                                       static_cast<std::size_t>(grown) * sizeof(NFCurveKey));
            if (moved == nullptr) {
                NoteMemoryRefusal();
                return false;
            }
            // The remembered evaluation segment may point into the chunk that moved.
            ForgetSegment();
            chunks[chunk] = static_cast<NFCurveKey*>(moved);
            if (room < held) {
                std::memset(static_cast<void*>(chunks[chunk] + room), 0,
                            static_cast<std::size_t>(held - room) * sizeof(NFCurveKey));
            }
            tailRoom = grown;
        }
        const int added = std::min((target - lastBlock) * KeysPerBlock, tailRoom - held);
        std::memset(static_cast<void*>(chunks[chunk] + held), 0, static_cast<std::size_t>(added) * sizeof(NFCurveKey));
        CountBytes((target - lastBlock) * BlockBytes);
        lastBlock = target;
    }
    if (lastBlock == 0 && tailRoom < neededKeys) {
        // More keys within the first block: its room doubles up to the whole block.
        const int grown = std::min(KeysPerBlock, std::max(neededKeys, 2 * tailRoom));
        void* moved = std::realloc(chunks[0], static_cast<std::size_t>(grown) * sizeof(NFCurveKey));
        if (moved == nullptr) {
            NoteMemoryRefusal();
            return false;
        }
        ForgetSegment();
        chunks[0] = static_cast<NFCurveKey*>(moved);
        std::memset(static_cast<void*>(chunks[0] + tailRoom), 0,
                    static_cast<std::size_t>(grown - tailRoom) * sizeof(NFCurveKey));
        tailRoom = grown;
    }
    return true;
}

void NFCurve::ReleaseChunksPastLastBlock() {
    const int used = lastBlock < 0 ? 0 : lastBlock / BlocksPerChunk + 1;
    bool freed = false;
    for (int c = used; c < tableSlots && chunks[c] != nullptr; ++c) {
        std::free(chunks[c]);
        chunks[c] = nullptr;
        freed = true;
    }
    if (freed) {
        // The chunk now last was full.
        tailRoom = used == 0 ? 0 : KeysPerChunk;
    }
}

void NFCurve::ReleaseStorage() {
    // The remembered evaluation segment points into the chunks.
    ForgetSegment();
    if (extras != nullptr) {
        extras->indexedKeyCount = -1;
    }
    CountBytes(-(lastBlock + 1) * BlockBytes);
    lastBlock = -1;
    ReleaseChunksPastLastBlock();
    std::free(chunks);
    CountBytes(-(capacity / KeysPerChunk) * ChunkBytes);
    chunks = nullptr;
    tableSlots = 0;
    tailRoom = 0;
    capacity = 0;
}

void NFCurve::KeyCompact() {
    if (chunks == nullptr) {
        return;
    }
    if (keyCount == 0) {
        ReleaseStorage();
        return;
    }
    int neededBlock = (keyCount - 1) / KeysPerBlock;
    ForgetSegment();
    if (lastBlock > neededBlock) {
        CountBytes(-(lastBlock - neededBlock) * BlockBytes);
        lastBlock = neededBlock;
        ReleaseChunksPastLastBlock();
    }
    // The last chunk keeps room for its blocks only.
    const int tail = lastBlock / BlocksPerChunk;
    const int wanted = (lastBlock - tail * BlocksPerChunk + 1) * KeysPerBlock;
    if (tailRoom > wanted) {
        void* shrunk = std::realloc(chunks[tail], static_cast<std::size_t>(wanted) * sizeof(NFCurveKey));
        if (shrunk != nullptr) {
            chunks[tail] = static_cast<NFCurveKey*>(shrunk);
            tailRoom = wanted;
        }
    }
    if (keyCount / KeysPerChunk + 1 < capacity / KeysPerChunk) {
        int chunkCount = (keyCount - 1) / KeysPerChunk + 1;
        CountBytes(-(capacity / KeysPerChunk - chunkCount) * ChunkBytes);
        capacity = chunkCount * KeysPerChunk;
        void* shrunk = std::realloc(chunks, static_cast<std::size_t>(chunkCount) * sizeof(NFCurveKey*));
        if (shrunk != nullptr) {
            chunks = static_cast<NFCurveKey**>(shrunk);
            tableSlots = chunkCount;
        }
    }
}

void NFCurve::KeyClear() {
    ResetEvaluationCache();
    if (chunks != nullptr) {
        ReleaseStorage();
    }
    keyCount = 0;
    Fire(NFCurveEvent::KeysChanged, -1);
}

bool NFCurve::IsStorageValid() const {
    if (chunks == nullptr) {
        return keyCount == 0 && lastBlock == -1 && capacity == 0;
    }
    if (keyCount < 0 || lastBlock < -1 || keyCount > KeysPerBlock * (lastBlock + 1) ||
        KeysPerBlock * (lastBlock + 1) > capacity || capacity / KeysPerChunk > tableSlots) {
        return false;
    }
    const int used = lastBlock < 0 ? 0 : lastBlock / BlocksPerChunk + 1;
    for (int c = 0; c < tableSlots; ++c) {
        if ((c < used) != (chunks[c] != nullptr)) {
            return false;
        }
    }
    if (lastBlock == 0) {
        // A first block holds room for its keys, at most the whole block.
        return tailRoom >= keyCount && tailRoom >= MinKeyRoom && tailRoom <= KeysPerChunk;
    }
    return used == 0 || (tailRoom >= (lastBlock - (used - 1) * BlocksPerChunk + 1) * KeysPerBlock &&
                         tailRoom <= KeysPerChunk);
}

void NFCurve::MoveKeyRange(int to, int from, int count) {
    if (count <= 0 || to == from) {
        return;
    }
    // Pieces that lie within one chunk on both sides; downward moves go first to last, upward last to first.
    if (to < from) {
        while (count > 0) {
            const int fromSlot = from % KeysPerChunk;
            const int toSlot = to % KeysPerChunk;
            const int piece = std::min({count, KeysPerChunk - fromSlot, KeysPerChunk - toSlot});
            std::memmove(static_cast<void*>(chunks[to / KeysPerChunk] + toSlot),
                         chunks[from / KeysPerChunk] + fromSlot,
                         static_cast<std::size_t>(piece) * sizeof(NFCurveKey));
            from += piece;
            to += piece;
            count -= piece;
        }
        return;
    }
    int fromEnd = from + count;
    int toEnd = to + count;
    while (count > 0) {
        const int piece = std::min({count, (fromEnd - 1) % KeysPerChunk + 1, (toEnd - 1) % KeysPerChunk + 1});
        fromEnd -= piece;
        toEnd -= piece;
        std::memmove(static_cast<void*>(chunks[toEnd / KeysPerChunk] + toEnd % KeysPerChunk),
                     chunks[fromEnd / KeysPerChunk] + fromEnd % KeysPerChunk,
                     static_cast<std::size_t>(piece) * sizeof(NFCurveKey));
        count -= piece;
    }
}

void NFCurve::MoveKeysUp(int index) {
    MoveKeyRange(index + 1, index, keyCount - index);
}

void NFCurve::MoveKeysDown(int index) {
    MoveKeyRange(index, index + 1, keyCount - 1 - index);
}

// ---- Notification ----

void NFCurve::Fire(NFCurveEvent::Kind kind, int index) {
    if (!recordingOn) {
        return;
    }
    // Without extras there is no callback: a record made now would be emptied by its delivery at once.
    Extras* record = extras != nullptr || !deliveryOn ? GetExtras() : nullptr;
    if (record == nullptr) {
        changeCounter += kind == NFCurveEvent::SelectionChanged ? 0x10000u : 1u;
        return;
    }
    NFCurveEvent& pending = record->pending;
    pending.kinds |= kind;
    if (pending.count < 0x7FFFFFFF) {
        ++pending.count;
    }
    if (pending.firstIndex == -1 || index < pending.firstIndex) {
        pending.firstIndex = index;
    }
    if (index > pending.lastIndex) {
        pending.lastIndex = index;
    }
    changeCounter += kind == NFCurveEvent::SelectionChanged ? 0x10000u : 1u;
    if (deliveryOn) {
        Deliver();
    }
}

void NFCurve::Deliver() {
    // The record is emptied before the callbacks run, so that a callback that changes the curve starts a
    // record of its own.
    // A callback may remove itself or others (a binding does when its curve goes): the round's position is
    // registered so that RemoveCallback can step it back, and no callback is skipped or called twice.
    if (extras == nullptr) {
        return;
    }
    NFCurveEvent event = extras->pending;
    extras->pending = NFCurveEvent{};
    DeliveryRound round;
    round.outer = extras->rounds;
    extras->rounds = &round;
    // The extras live as long as the curve: a callback cannot take them away.
    for (round.index = 0; round.index < extras->callbacks.GetCount(); ++round.index) {
        Registration registration = extras->callbacks[round.index];
        registration.function(this, &event, registration.userData);
    }
    extras->rounds = round.outer;
}

void NFCurve::SetDelivery(bool on) {
    if (deliveryOn == on) {
        return;
    }
    deliveryOn = on;
    if (on && extras != nullptr && extras->pending.count >= 1) {
        Deliver();
    }
}

void NFCurve::KeyModifyBegin() {
    SetDelivery(false);
}

void NFCurve::KeyModifyEnd() {
    ResetEvaluationCache();
    ++changeCounter;
    SetDelivery(true);
}

bool NFCurve::KeyBulkBegin(int n) {
    KeyModifyBegin();
    return KeyReserve(n);
}

bool NFCurve::KeyBulkEnd(int n) {
    ResetEvaluationCache();
    int stored = KeysPerBlock * (lastBlock + 1);
    int count = std::clamp(n, 0, stored);
    // Keys of a first block past its room are made (zeroed) as the block's other keys are.
    if (lastBlock == 0 && count > tailRoom && !AddBlocks(0, count)) {
        count = std::min(count, tailRoom);
    }
    keyCount = count;
    ++changeCounter;
    SetDelivery(true);
    return count == n;
}

NFCurve::Extras* NFCurve::GetExtras(bool forCache) const {
    if (extras == nullptr) {
        // A cache missing changes no value: its refusal fails no read or write.
        extras = forCache ? new (std::nothrow) Extras : NewOrNoteRefusal<Extras>();
    }
    return extras;
}

const NFCurveEvent& NFCurve::GetPendingEvent() const {
    static const NFCurveEvent none;
    return extras != nullptr ? extras->pending : none;
}

void NFCurve::ClearPendingEvent() {
    if (extras != nullptr) {
        extras->pending = NFCurveEvent{};
    }
}

void NFCurve::SetTag(int value) {
    if (extras == nullptr && value == 0) {
        return;
    }
    if (Extras* record = GetExtras()) {
        record->tag = value;
    }
}

void NFCurve::SetMode(Extrapolation mode, bool pre) {
    const int value = static_cast<int>(mode);
    std::int8_t& code = pre ? preModeCode : postModeCode;
    if (value >= 0 && value <= 127) {
        code = static_cast<std::int8_t>(value);
        return;
    }
    // Without memory for a mode outside the byte the mode stays as it was.
    if (Extras* record = GetExtras()) {
        (pre ? record->preMode : record->postMode) = value;
        code = WideMode;
    }
}

void NFCurve::SetCount(int count, bool pre) {
    if (extras == nullptr && count == 0) {
        return;
    }
    // Without memory for the extras the count stays 0.
    if (Extras* record = GetExtras()) {
        (pre ? record->preCount : record->postCount) = count;
    }
}

bool NFCurve::AddCallback(NFCurveCallback function, void* userData) {
    Extras* record = GetExtras();
    return record != nullptr && record->callbacks.Add({function, userData}) >= 0;
}

void NFCurve::RemoveCallback(NFCurveCallback function, void* userData) {
    if (extras == nullptr) {
        return;
    }
    NFCurveRegistrationList<Registration>& callbacks = extras->callbacks;
    for (int i = callbacks.GetCount() - 1; i >= 0; --i) {
        if (callbacks[i].function == function && callbacks[i].userData == userData) {
            callbacks.RemoveAt(i);
            for (DeliveryRound* round = extras->rounds; round != nullptr; round = round->outer) {
                if (i <= round->index) {
                    --round->index;
                }
            }
            return;
        }
    }
}

// ---- Curve attributes ----

void NFCurve::SetValue(float value) {
    defaultValue = value;
    ResetEvaluationCache();
    Fire(NFCurveEvent::ValueChanged, -1);
    ++changeCounter;
}

void NFCurve::GetColor(float& red, float& green, float& blue) const {
    red = color[0];
    green = color[1];
    blue = color[2];
}

void NFCurve::SetColor(float red, float green, float blue) {
    color[0] = red;
    color[1] = green;
    color[2] = blue;
}

void NFCurve::SetSelected(bool on) {
    selected = on;
    Fire(NFCurveEvent::SelectionChanged, -1);
}

void NFCurve::SetPreExtrapolation(Extrapolation mode) {
    SetMode(mode, true);
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, -1);
}

void NFCurve::SetPreExtrapolationCount(int count) {
    SetCount(count, true);
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, -1);
}

void NFCurve::SetPostExtrapolation(Extrapolation mode) {
    SetMode(mode, false);
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, -1);
}

void NFCurve::SetPostExtrapolationCount(int count) {
    SetCount(count, false);
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, -1);
}

// ---- Key operations ----

int NFCurve::Bisect(NTime time, int low, int high, bool inclusive) const {
    if (high - low > IndexedSearchSpan) {
        int found;
        if (IndexedBisect(time, inclusive, found)) {
            return std::clamp(found, low, high - 1);
        }
    }
    while (high - low > 1) {
        int middle = low + (high - low) / 2;
        NTime keyTime = KeyAt(middle).GetTime();
        if (inclusive ? keyTime <= time : keyTime < time) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

bool NFCurve::IndexedBisect(NTime time, bool inclusive, int& found) const {
    const int blocksUsed = (keyCount + KeysPerBlock - 1) / KeysPerBlock;
    Extras* record = GetExtras(true);
    if (record == nullptr) {
        return false;
    }
    if (record->indexedKeyCount != keyCount) {
        // Built only after enough long searches without a change of the key count to pay for the build.
        if (record->indexedKeyCount >= 0) {
            record->indexedKeyCount = -1;
            record->longSearches = 0;
        }
        if (++record->longSearches < std::max(16, blocksUsed / 8) || !BuildSearchIndex(blocksUsed)) {
            return false;
        }
    }
    const std::int64_t* blockStarts = record->blockStarts;
    const std::int64_t t = time.GetTicks();
    auto before = [t, inclusive](std::int64_t keyTime) { return inclusive ? keyTime <= t : keyTime < t; };
    // The last block whose first key comes before the time, then the last such key in that block.
    int low = -1;
    int high = blocksUsed;
    while (high - low > 1) {
        int middle = low + (high - low) / 2;
        if (before(blockStarts[middle])) {
            low = middle;
        } else {
            high = middle;
        }
    }
    int candidate = -1;
    if (low >= 0) {
        int first = low * KeysPerBlock;
        const NFCurveKey* block = &KeyAt(first);
        // The bisection inside the block depends on one key after the other: fetching the whole block at
        // once pays one memory latency instead of one a step.
        const char* bytes = reinterpret_cast<const char*>(block);
        for (int offset = 0; offset < KeysPerBlock * static_cast<int>(sizeof(NFCurveKey)); offset += 64) {
            __builtin_prefetch(bytes + offset);
        }
        int inBlockLow = -1;
        int inBlockHigh = std::min(KeysPerBlock, keyCount - first);
        while (inBlockHigh - inBlockLow > 1) {
            int middle = inBlockLow + (inBlockHigh - inBlockLow) / 2;
            if (before(block[middle].GetTime().GetTicks())) {
                inBlockLow = middle;
            } else {
                inBlockHigh = middle;
            }
        }
        candidate = first + inBlockLow;
    }
    // The index only proposes: the answer stands when the keys around it agree, which holds for keys in time
    // order whatever was changed in place since the index was built.
    bool agrees = (candidate < 0 || before(KeyAt(candidate).GetTime().GetTicks())) &&
                  (candidate + 1 >= keyCount || !before(KeyAt(candidate + 1).GetTime().GetTicks()));
    if (!agrees) {
        record->indexedKeyCount = -1;
        record->longSearches = 0;
        return false;
    }
    found = candidate;
    return true;
}

bool NFCurve::IsFarFromHint(NTime time, int hint) const {
    if (IndexedKeyCount() != keyCount || keyCount < 4 * KeysPerBlock) {
        return false;
    }
    const std::int64_t* blockStarts = extras->blockStarts;
    // Outside the hint's block and its two neighbours the hint is more than a block of keys away.
    int b = hint / KeysPerBlock;
    int blocksUsed = (keyCount + KeysPerBlock - 1) / KeysPerBlock;
    std::int64_t t = time.GetTicks();
    return (b >= 1 && t < blockStarts[b - 1]) || (b + 2 < blocksUsed && t >= blockStarts[b + 2]);
}

double NFCurve::PositionAfter(NTime time, int low, bool upward, int& hint, int& lower, bool& exact) const {
    // low is the last key at or before the time (-1 for none). The hint is left as the search in that
    // direction leaves it: the last key at or before the time going down, the first key at or after it going
    // up.
    if (low < 0) {
        hint = 0;
        lower = -1;
        return -0.5;
    }
    NTime timeD = KeyAt(low).GetTime();
    if (timeD == time) {
        hint = low;
        lower = low;
        exact = true;
        return low;
    }
    if (low == keyCount - 1) {
        hint = keyCount;
        lower = keyCount - 1;
        return keyCount - 0.5;
    }
    hint = upward ? low + 1 : low;
    lower = low;
    double span = (KeyAt(low + 1).GetTime() - timeD).GetSecondDouble();
    double fraction = span > 0.0 ? (time - timeD).GetSecondDouble() / span : 0.0;
    return low + std::clamp(fraction, 0.0, 1.0);
}

bool NFCurve::BuildSearchIndex(int blocksUsed) const {
    // Sized to the blocks in use at each build (builds are rare: they wait for many long searches).
    Extras* record = GetExtras(true);
    if (blocksUsed <= 0 || record == nullptr) {
        return false;
    }
    void* grown =
        std::realloc(record->blockStarts, static_cast<std::size_t>(blocksUsed) * sizeof(std::int64_t));
    if (grown == nullptr) {
        return false;
    }
    record->blockStarts = static_cast<std::int64_t*>(grown);
    for (int b = 0; b < blocksUsed; ++b) {
        record->blockStarts[b] = KeyAt(b * KeysPerBlock).GetTime().GetTicks();
    }
    record->indexedKeyCount = keyCount;
    return true;
}

double NFCurve::FindPosition(NTime time, int& hint, int& lower, bool& exact) const {
    exact = false;
    if (keyCount == 0) {
        lower = -1;
        return -1.0;
    }
    int b = std::clamp(hint, 0, keyCount - 1);
    NTime timeB = KeyAt(b).GetTime();
    if (time == timeB) {
        hint = b;
        lower = b;
        exact = true;
        return b;
    }
    if (IsFarFromHint(time, b)) {
        // Well away from the hint: the galloping steps would only miss.
        int low = Bisect(time, -1, keyCount, true);
        return PositionAfter(time, low, time > timeB, hint, lower, exact);
    }
    if (time < timeB) {
        // The last key d < b with time(d) <= time. A few galloping steps down from b - 1 serve times near
        // the hint; past them a bisection of the rest.
        int high = b;
        int low = -1;
        for (int distance = 1; distance <= GallopLimit; distance *= 2) {
            int probe = b - distance;
            if (probe < 0) {
                break;
            }
            if (KeyAt(probe).GetTime() <= time) {
                low = probe;
                break;
            }
            high = probe;
        }
        low = Bisect(time, low, high, true);
        if (low < 0) {
            hint = 0;
            lower = -1;
            return -0.5;
        }
        hint = low;
        lower = low;
        NTime timeD = KeyAt(low).GetTime();
        if (timeD == time) {
            exact = true;
            return low;
        }
        double span = (KeyAt(low + 1).GetTime() - timeD).GetSecondDouble();
        double fraction = span > 0.0 ? (time - timeD).GetSecondDouble() / span : 0.0;
        return low + std::clamp(fraction, 0.0, 1.0);
    }
    // The first key d > b with time(d) >= time, searched the same way upward.
    int low = b;
    int high = keyCount;
    for (int distance = 1; distance <= GallopLimit; distance *= 2) {
        int probe = b + distance;
        if (probe >= keyCount) {
            break;
        }
        if (KeyAt(probe).GetTime() >= time) {
            high = probe;
            break;
        }
        low = probe;
    }
    high = Bisect(time, low, high, false) + 1;
    if (high >= keyCount) {
        hint = keyCount;
        lower = keyCount - 1;
        return keyCount - 0.5;
    }
    hint = high;
    NTime timeD = KeyAt(high).GetTime();
    if (timeD == time) {
        lower = high;
        exact = true;
        return high;
    }
    lower = high - 1;
    NTime timePrevious = KeyAt(high - 1).GetTime();
    double span = (timeD - timePrevious).GetSecondDouble();
    double fraction = span > 0.0 ? (time - timePrevious).GetSecondDouble() / span : 0.0;
    return std::max((high - 1) + std::clamp(fraction, 0.0, 1.0), -0.5);
}

double NFCurve::KeyFind(NTime time, int* hint) const {
    int& usedHint = hint != nullptr ? *hint : searchHint;
    int lower;
    bool exact;
    return FindPosition(time, usedHint, lower, exact);
}

int NFCurve::KeySet(int index, const NFCurveKey& key) {
    ResetEvaluationCache();
    if (!IsKeyIndex(index)) {
        return 1;
    }
    if (index > 0 && key.GetTime() <= KeyAt(index - 1).GetTime()) {
        return 1;
    }
    if (index < keyCount - 1 && key.GetTime() >= KeyAt(index + 1).GetTime()) {
        return 1;
    }
    KeyAt(index) = key;
    Fire(NFCurveEvent::KeysChanged, index);
    return 0;
}

int NFCurve::KeyAdd(NTime time, const NFCurveKey& key, int* index) {
    // Copied first: the key may be one of this curve's, and growing the storage may move it.
    NFCurveKey placed = key;
    placed.SetTime(time);
    if (!KeyReserve(keyCount + 1)) {
        return -1;
    }
    ResetEvaluationCache();
    int insertion = 0;
    if (keyCount > 0) {
        int& hint = index != nullptr ? *index : searchHint;
        int lower;
        bool exact;
        FindPosition(time, hint, lower, exact);
        if (exact) {
            KeySet(lower, placed);
            hint = lower;
            return lower;
        }
        insertion = lower + 1;
        MoveKeysUp(insertion);
    }
    ++keyCount;
    KeyAt(insertion) = placed;
    if (index != nullptr) {
        *index = insertion;
    }
    ++changeCounter;
    Fire(NFCurveEvent::KeysChanged, insertion);
    return insertion;
}

int NFCurve::KeyAppend(NTime time, float value) {
    if (!KeyReserve(keyCount + 1)) {
        return -1;
    }
    NFCurveKey key;
    key.Set(time, value, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto);
    KeyAt(keyCount) = key;
    ++keyCount;
    ResetEvaluationCache();
    ++changeCounter;
    return keyCount - 1;
}

int NFCurve::KeyRemove(int index) {
    if (!IsKeyIndex(index)) {
        return 1;
    }
    if (keyCount == 1) {
        defaultValue = KeyAt(0).GetValue();
    }
    ResetEvaluationCache();
    if (index < keyCount - 1) {
        // The key before the gap owns the merged segment; it takes over the left side of the key behind. The
        // count drops first, so that the stale copy of the last key left by the move never enters a secant.
        NFCurveTangentInfo left = GetLeftTangentInfo(index + 1);
        MoveKeysDown(index);
        --keyCount;
        SetLeftTangentInfo(index, left);
    } else {
        --keyCount;
    }
    Fire(NFCurveEvent::KeysChanged, index - 1);
    return 0;
}

bool NFCurve::CopyFrom(const NFCurve& other, bool withKeys) {
    if (!withKeys) {
        KeyClear();
    }
    float previousDefault = defaultValue;
    defaultValue = other.defaultValue;
    if (withKeys) {
        int count = other.keyCount;
        if (!KeyBulkBegin(count)) {
            defaultValue = previousDefault;
            KeyModifyEnd();
            return false;
        }
        if (&other != this) {
            const int keys = count;
            for (int first = 0; first < keys; first += KeysPerChunk) {
                std::memcpy(static_cast<void*>(&KeyAt(first)), &other.KeyAt(first),
                            static_cast<std::size_t>(std::min(KeysPerChunk, keys - first)) *
                                sizeof(NFCurveKey));
            }
        }
        KeyBulkEnd(count);
    }
    TakeCopiedSettings(other.GetSettings());
    return true;
}

NFCurveSettings NFCurve::GetSettings() const {
    NFCurveSettings settings;
    settings.defaultValue = defaultValue;
    std::copy(color, color + 3, settings.color);
    settings.cacheTime = cacheTime;
    settings.cacheValue = cacheValue;
    settings.tag = GetTag();
    settings.preMode = GetPreExtrapolation();
    settings.preCount = GetPreExtrapolationCount();
    settings.postMode = GetPostExtrapolation();
    settings.postCount = GetPostExtrapolationCount();
    settings.selected = selected;
    return settings;
}

void NFCurve::CopyFromSettings(const NFCurveSettings& settings) {
    defaultValue = settings.defaultValue;
    KeyBulkBegin(0);
    KeyBulkEnd(0);
    TakeCopiedSettings(settings);
}

void NFCurve::TakeCopiedSettings(const NFCurveSettings& settings) {
    std::copy(settings.color, settings.color + 3, color);
    selected = settings.selected;
    SetTag(settings.tag);
    cacheTime = settings.cacheTime;
    cacheValue = settings.cacheValue;
    SetMode(static_cast<Extrapolation>(settings.preMode), true);
    SetCount(settings.preCount, true);
    SetMode(static_cast<Extrapolation>(settings.postMode), false);
    SetCount(settings.postCount, false);
    ++changeCounter;
    Fire(NFCurveEvent::KeysChanged, -1);
}

NFCurve* NFCurve::Clone(NTime start, NTime stop) const {
    NFCurve* curve = Create();
    if (curve == nullptr) {
        return nullptr;
    }
    if (start == TimeLineStart && stop == TimeLineStop) {
        if (!curve->CopyFrom(*this, true)) {
            Destroy(curve);
            return nullptr;
        }
        return curve;
    }
    curve->CopyFrom(*this, false);
    curve->ResetEvaluationCache();
    curve->changeCounter = changeCounter;
    int first = 0;
    int last = -1;
    if (keyCount > 0 && start <= stop) {
        int hint = 0;
        int lower;
        bool exact;
        FindPosition(start, hint, lower, exact);
        first = exact ? lower : lower + 1;
        FindPosition(stop, hint, lower, exact);
        last = lower;
    }
    int count = std::max(last - first + 1, 0);
    if (count > 0) {
        if (!curve->KeyBulkBegin(count)) {
            Destroy(curve);
            return nullptr;
        }
        for (int i = 0; i < count; ++i) {
            curve->KeyAt(i) = KeyAt(first + i);
        }
        curve->KeyBulkEnd(count);
        curve->changeCounter = changeCounter;
    }
    return curve;
}

} // namespace zyn
