// NCallbackList: listing, removal and the re-entrant broadcast and drain rounds.
#include "foundation/callbacklist.h"

#include <new>

namespace zyn {

namespace {
constexpr int RecordsPerBlock = 16;
}

// Index 0 holds the newest record and the top index the oldest, so a broadcast that walks
// downwards calls the oldest first.
NCallbackList::NCallbackList() : records(RecordsPerBlock), iterations(nullptr) {}

NCallbackList::~NCallbackList() {
    Clear();
    // A round still on the stack must learn that the list is gone, since its next step would
    // otherwise read freed members. Clear must run first, as it uses the same chain.
    for (NCallbackIteration* iteration = iterations; iteration != nullptr; iteration = iteration->outer) {
        iteration->list = nullptr;
    }
}

bool NCallbackList::addRecord(void* user, NCallbackFunction function, std::uint32_t mask,
                              NEventRecord* payload) {
    NCallbackRecord* record = new (std::nothrow) NCallbackRecord;
    if (record == nullptr) {
        delete payload;
        return false;
    }
    record->user = user;
    record->function = function;
    record->mask = mask;
    record->payload = payload;
    // When the insertion fails, deleting the record also deletes the payload through the record's
    // destructor.
    if (records.InsertAt(0, record) < 0) {
        delete record;
        return false;
    }
    // This follows a successful insertion only; shifting after a refused one would make running
    // rounds skip a record.
    shiftForInsertion();
    return true;
}

bool NCallbackList::AddWithPayload(void* user, NCallbackFunction function, NEventRecord* payload) {
    return addRecord(user, function, NCallbackAllEvents, payload);
}

bool NCallbackList::Add(void* user, NCallbackFunction function, std::uint32_t mask) {
    return addRecord(user, function, mask, nullptr);
}

int NCallbackList::Remove(void* user, NCallbackFunction function) {
    // The search runs up from index 0, so of several equal entries the newest goes.
    for (int index = 0; index < records.GetCount(); ++index) {
        NCallbackRecord* record = records[index];
        if (record->user != user || record->function != function) {
            continue;
        }
        records.RemoveAt(index);
        // The records above the index moved down by one: rounds that have not reached them yet follow.
        for (NCallbackIteration* iteration = iterations; iteration != nullptr; iteration = iteration->outer) {
            // A round at index 3 moves to 2 when record 1 goes, and so stays on its record. When a
            // callback removes its own record, the indices are equal and current stays; the step
            // down in run then reaches the next newer record.
            if (iteration->current > index) {
                --iteration->current;
            }
            if (iteration->lowerBound > index) {
                --iteration->lowerBound;
            }
        }
        delete record;
        return 0;
    }
    return 1;
}

void NCallbackList::Clear() {
    for (int index = 0; index < records.GetCount(); ++index) {
        delete records[index];
    }
    records.Clear();
    for (NCallbackIteration* iteration = iterations; iteration != nullptr; iteration = iteration->outer) {
        // The step down in run makes current -1, below the bound, which ends the round. Records
        // added after the clearing raise both indices alike, so they do not revive it.
        iteration->current = 0;
        iteration->lowerBound = 0;
    }
}

int NCallbackList::GetCount() const {
    return records.GetCount();
}

int NCallbackList::Broadcast(NEventCode code, NEventRecord* data) {
    return run(code, data, 0, false);
}

int NCallbackList::BroadcastMasked(NEventCode code, NEventRecord* data, std::uint32_t mask) {
    return run(code, data, mask, true);
}

int NCallbackList::Drain() {
    NCallbackIteration iteration;
    beginIteration(iteration);
    while (iteration.list != nullptr && records.GetCount() > 0) {
        // Taking the record out first keeps a nested round or Remove from meeting it again.
        // Records that the callback adds are drained too, as the loop runs until the count is 0.
        NCallbackRecord* record = records.RemoveAt(0);
        record->function(record->user, 0, record->payload);
        // The record left the list before the call, so it is ours to delete even when the list is gone.
        delete record;
    }
    if (iteration.list == nullptr) {
        return 0;
    }
    endIteration(iteration);
    // Records were taken out without adjusting the enclosing rounds: end them.
    for (NCallbackIteration* outer = iterations; outer != nullptr; outer = outer->outer) {
        outer->current = 0;
        outer->lowerBound = 0;
    }
    return 0;
}

int NCallbackList::run(NEventCode code, NEventRecord* data, std::uint32_t mask, bool maskTest) {
    NCallbackIteration iteration;
    beginIteration(iteration);
    // Suppose three records and current 2, bound 0. A callback that adds one makes them 3 and 1,
    // so the round goes on with 2 and 1 and leaves out the new record at 0.
    while (iteration.current >= iteration.lowerBound) {
        if (iteration.list == nullptr) {
            return 0;
        }
        const NCallbackRecord* record = records[iteration.current];
        if (!maskTest || (record->mask & mask) != 0) {
            // The callback may remove and delete its own record: take what the call needs first.
            void* user = record->user;
            NCallbackFunction function = record->function;
            function(user, code, data);
            // The flag is read after the call, so data must outlive the callback. A flag already
            // set on entry ends the round after its first call.
            if (!maskTest && data != nullptr && data->handled) {
                break;
            }
        }
        --iteration.current;
    }
    if (iteration.list != nullptr) {
        endIteration(iteration);
    }
    return 0;
}

void NCallbackList::beginIteration(NCallbackIteration& iteration) {
    iteration.outer = iterations;
    iteration.list = this;
    iteration.current = records.GetCount() - 1;
    iteration.lowerBound = 0;
    // The chain points into stack frames, so a round must unlink itself before its function
    // returns, unless the list is gone.
    iterations = &iteration;
}

void NCallbackList::endIteration(NCallbackIteration& iteration) {
    iterations = iteration.outer;
}

void NCallbackList::shiftForInsertion() {
    for (NCallbackIteration* iteration = iterations; iteration != nullptr; iteration = iteration->outer) {
        ++iteration->current;
        ++iteration->lowerBound;
    }
}

}  // namespace zyn
