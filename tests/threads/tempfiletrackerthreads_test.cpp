// Reads on several threads register the media files they extract with the one process-wide tracker at once:
// every file registered stays registered. Under ThreadSanitizer a list changed outside the tracker's lock is
// reported.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/system.h"

using namespace zyn;

namespace {

TEST(TempFileTrackerThreadsTest, ThreadsRegisteringFilesAtOnceLoseNone) {
    constexpr int Threads = 6;
    constexpr int FilesEach = 300;
    NTempFileTracker* tracker = GetTempFileTracker();
    ASSERT_NE(tracker, nullptr);
    const int before = tracker->GetCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < FilesEach; ++i) {
                // Never made: the tracker, which keeps its files as it starts, only forgets them at exit.
                const std::string name =
                    "/nonexistent-zyn-media/t" + std::to_string(t) + "/" + std::to_string(i);
                GetTempFileTracker()->AddTempFile(NString(name.c_str()), false);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(tracker->GetCount(), before + Threads * FilesEach);
}

} // namespace
