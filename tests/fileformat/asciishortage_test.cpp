// An ASCII field block read while the heap refuses the text buffers' growth: each malloc and realloc of
// the open and the reads refused in turn, in a forked child (common/heaprefusal.h), so that a null buffer
// used (a signal) fails the test, not the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "fileformat/zynfile.h"
#include "foundation/memoryrefusal.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Plain names, and quoted names (decoded into a scratch buffer), whose first in the table's order comes late
// in the file. With plain names alone the buffer the first name is kept in is first grown by Rewind.
struct Sample {
    const char* name;
    std::string text;
    const char* first;
    const char* expected;
};

const Sample Samples[] = {
    {"plain names",
     "; ZYN 6.0.0 project file\n"
     "zeta: 1\n"
     "b: 2 {\n"
     "    c: 7\n"
     "}\n"
     "Alpha: 10, 11\n"
     "b: 3\n"
     "Alpha: 12\n",
     "ALPHA", "Alpha;b;zeta;10;10;2;7"},
    {"quoted names",
     "; ZYN 6.0.0 project file\n"
     "\"zeta\"\"q\": 1\n"
     "b: 2 {\n"
     "    c: 7\n"
     "}\n"
     "\"A \"\"first\"\"\": 10, 11\n"
     "b: 3\n"
     "\"A \"\"first\"\"\": 12\n",
     "A \"first\"", "A \"first\";b;zeta\"q;10;10;2;7"},
};

// What the reads give, as text, after the open; "open failed" when the open did.
std::string ReadFieldsOf(NZynFile& file, const Sample& sample) {
    if (!file.OpenMemory(sample.text.data(), static_cast<int64_t>(sample.text.size()), false, true,
                         nullptr)) {
        return "open failed";
    }
    std::string out;
    for (int i = 0; i < file.FieldGetCount(); ++i) {
        const char* name = file.FieldGetName(i);
        out += name != nullptr ? name : "(none)";
        out += ";";
    }
    // Reading in order starts with the first name of the table's order.
    file.FieldReadResetPosition();
    out += std::to_string(file.FieldReadI()) + ";";
    // By name (case folded), a default of -1.
    out += std::to_string(file.FieldReadI(sample.first, -1)) + ";";
    out += std::to_string(file.FieldReadI("B", -1)) + ";";
    if (file.FieldReadBegin("b", 0) && file.FieldReadBlockBegin()) {
        out += std::to_string(file.FieldReadI("c", 0));
        file.FieldReadBlockEnd();
    }
    file.FieldReadResetPosition();
    return out;
}

} // namespace

// Each malloc and realloc of the open and the reads, refused alone and with every later one: the reads
// give what they give with memory, or the open fails, or the refusal is noted; never a null text buffer
// read.
TEST(AsciiShortage, NamesOrderedWhileTheTextBuffersCannotGrow) {
    constexpr unsigned Kinds = HeapMalloc | HeapRealloc;
    for (const Sample& sample : Samples) {
        SCOPED_TRACE(sample.name);
        std::string expected;
        long long calls = 0;
        {
            NZynFile file;
            ArmHeapRefusal(Kinds, 0);
            expected = ReadFieldsOf(file, sample);
            calls = DisarmHeapRefusal();
        }
        ASSERT_EQ(expected, sample.expected);
        ASSERT_GT(calls, 0);
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                int result = 0;
                {
                    NZynFile file;
                    const std::uint64_t before = MemoryRefusalCount();
                    ArmHeapRefusal(Kinds, call, everyLater);
                    const std::string read = ReadFieldsOf(file, sample);
                    DisarmHeapRefusal();
                    // An open that fails tells the shortage itself.
                    const bool told = read == "open failed" || MemoryRefusalCount() != before;
                    result = read == expected || told ? 0 : 2;
                }
                return result;
            });
            EXPECT_EQ(status, 0);
        });
    }
}
