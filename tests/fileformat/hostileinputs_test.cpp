// Hostile ASCII files: a file of distinct field names, one line of opening braces and one line of "a:"
// records read whole in time that grows linearly with their size (a file four times as large may take about
// four times as long, not sixteen), whatever their nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "fileformat/zynfilecheck.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

const char FirstLine[] = "; ZYN 6.0.0 project file\n";

std::string DistinctNames(size_t size) {
    std::string text = FirstLine;
    for (size_t i = 0; text.size() < size; ++i) {
        char line[32];
        std::snprintf(line, sizeof(line), "n%zu: 1\n", i);
        text += line;
    }
    return text;
}

std::string BraceLine(size_t size) {
    return FirstLine + std::string(size, '{');
}

std::string ColonRecordsLine(size_t size) {
    std::string text = FirstLine;
    while (text.size() < size) {
        text += "a:";
    }
    return text;
}

// The thread CPU time of one whole read of the text, in milliseconds (other processes on a loaded machine
// do not count).
double ReadTime(const std::string& text) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    NZynFieldTreeStats stats;
    EXPECT_TRUE(CheckZynFileImage(text.data(), text.size(), ZynFormat::ReadBufferLimit, &stats));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
}

// The fastest of five reads of each text, the two read in turn so that both meet the same machine load.
std::pair<double, double> FastestReadTimes(const std::string& small, const std::string& large) {
    std::pair<double, double> best{1e30, 1e30};
    for (int run = 0; run < 5; ++run) {
        best.first = std::min(best.first, ReadTime(small));
        best.second = std::min(best.second, ReadTime(large));
    }
    return best;
}

TEST(NZynHostileInputTest, ReadingTimeGrowsLinearlyWithTheSize) {
    struct Case {
        const char* name;
        std::function<std::string(size_t)> make;
    };
    const Case cases[] = {{"distinct names", DistinctNames},
                          {"line of braces", BraceLine},
                          {"line of a: records", ColonRecordsLine}};
    constexpr size_t Small = 64 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [small, large] = FastestReadTimes(c.make(Small), c.make(4 * Small));
        // Linear: about 4 times; quadratic: about 16 times. The margin allows for a loaded machine.
        EXPECT_LT(large, 8.0 * small + 20.0) << "small " << small << " ms, large " << large << " ms";
    }
}

} // namespace
