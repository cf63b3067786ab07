// Hostile ASCII files: a file of distinct field names, one line of opening braces (refused: it ends inside
// them), one of opening braces each closed after them and one line of "a:" records are read in time that
// grows linearly with their size (a file twice as large may take about twice as long, not four times),
// whatever their nesting.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/doubling.h"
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

// As many closing braces after the opening ones: a whole file, nested as deep as it is long.
std::string ClosedBraceLine(size_t size) {
    return FirstLine + std::string(size / 2, '{') + std::string(size / 2, '}') + "\n";
}

// Ended by a line end: a file that ends inside a line is cut short.
std::string ColonRecordsLine(size_t size) {
    std::string text = FirstLine;
    while (text.size() < size) {
        text += "a:";
    }
    return text + "\n";
}

TEST(NZynHostileInputTest, ReadingTimeGrowsLinearlyWithTheSize) {
    struct Case {
        const char* name;
        std::function<std::string(size_t)> make;
        // A file whose blocks are never closed ends inside them: it is refused (as cut short).
        bool whole;
    };
    const Case cases[] = {{"distinct names", DistinctNames, true},
                          {"line of braces", BraceLine, false},
                          {"line of braces, each closed", ClosedBraceLine, true},
                          {"line of a: records", ColonRecordsLine, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes in KiB, from 64 KiB up to what one read needs to be measured.
        InputsBySize<std::string> texts([&](int kib) { return c.make(size_t(kib) * 1024); });
        auto read = [&](int kib) {
            const std::string& text = texts(kib);
            NZynFieldTreeStats stats;
            const double start = ThreadCpuSeconds();
            EXPECT_EQ(CheckZynFileImage(text.data(), text.size(), ZynFormat::ReadBufferLimit, &stats),
                      c.whole);
            return ThreadCpuSeconds() - start;
        };
        // Linear: about 2 times, up to 2.32 in a Release build (the distinct names outgrow a cache);
        // quadratic: about 4 times.
        EXPECT_LE(GrowthRatio(c.name, read, 64, 64 * 1024, OutOfCacheLinearRatioLimit),
                  OutOfCacheLinearRatioLimit);
    }
}

} // namespace
