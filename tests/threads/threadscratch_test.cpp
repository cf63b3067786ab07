// Per-thread objects made without the C++ runtime's per-thread registration (foundation/threadscratch.h):
// each thread has its own, and each is destroyed when its thread ends, so that a thread that used one leaves
// nothing behind (LeakSanitizer would report what it held).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threadscratch.h"

using namespace zyn;

namespace {

std::atomic<int> liveRecords{0};

// Holds heap memory and counts the records alive.
struct Record {
    Record() { ++liveRecords; }
    explicit Record(const std::string& text) : texts{text} { ++liveRecords; }
    ~Record() { --liveRecords; }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    std::vector<std::string> texts;
};

thread_local NThreadScratch<Record> record;
thread_local NThreadScratch<std::vector<int>> numbers;

} // namespace

// Two threads at once, each filling its own objects: neither sees the other's, and once both have ended
// every object they made is destroyed (emplaced ones included).
TEST(ThreadScratchTest, EachThreadHasItsOwnDestroyedWhenItEnds) {
    const int before = liveRecords.load();
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    auto work = [&](int id) {
        record.Get().texts.assign(100, std::string(64, static_cast<char>('a' + id)));
        numbers.Get().assign(1000, id);
        ++ready;
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (int round = 0; round < 100; ++round) {
            if (numbers.Get().size() != 1000 || numbers.Get()[round] != id ||
                record.Get().texts[0][0] != static_cast<char>('a' + id)) {
                ++mismatches;
            }
        }
        // Made anew: the earlier one is destroyed first.
        record.Emplace(std::string(32, 'z'));
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(liveRecords.load(), before);
}

// A thread that ends without ever using its objects, and one used by many short threads in turn.
TEST(ThreadScratchTest, ManyShortThreadsLeaveNoRecord) {
    const int before = liveRecords.load();
    for (int i = 0; i < 50; ++i) {
        std::thread thread([i] {
            if (i % 2 == 0) {
                record.Emplace("thread " + std::to_string(i));
            }
        });
        thread.join();
        ASSERT_EQ(liveRecords.load(), before);
    }
}
