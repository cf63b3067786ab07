// An ASCII field block read while the heap refuses the text buffers' growth: each malloc and realloc of
// the open and the reads refused in turn, in a forked child (common/heaprefusal.h), so that a null buffer
// used (a signal) fails the test, not the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "fileformat/zynfile.h"
#include "foundation/memoryrefusal.h"
#include "foundation/nstring.h"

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

namespace {

// Every field of the current list and of the blocks inside it, in the table's order, each value read as a
// text (a value named "Default" as a number too), into out, which the caller reserved: nothing here
// allocates but the reads.
void ReadEveryField(NZynFile& file, std::string& out) {
    const int count = file.FieldGetCount();
    for (int i = 0; i < count; ++i) {
        for (int instance = 0; file.FieldReadBegin(i, instance); ++instance) {
            const char* name = file.FieldGetName(i);
            out += name != nullptr ? name : "(none)";
            out += ':';
            const bool isDefault = name != nullptr && std::strcmp(name, "Default") == 0;
            for (int v = file.FieldReadGetCount(); v > 0; --v) {
                const NString value = file.FieldReadS();
                out.append(value.Buffer(), static_cast<size_t>(value.GetLen()));
                out += ',';
            }
            if (isDefault && file.FieldReadBegin(i, instance)) {
                out += std::to_string(static_cast<int>(file.FieldReadD() * 1000.0));
            }
            if (file.FieldReadIsBlock() && file.FieldReadBlockBegin()) {
                out += '{';
                ReadEveryField(file, out);
                out += '}';
                file.FieldReadBlockEnd();
            }
            file.FieldReadEnd();
            out += ';';
        }
    }
}

// A text take file as other programs write it: comments, then an object's block of channels with quoted
// names and a quoted number, blocks three deep.
const char* const TakeFileText = "; ZYN 6.0.0 project file\n"
                                 "Comments: \"two models\"\n"
                                 "Model: \"Model::a\" {\n"
                                 "    Version: 1.1\n"
                                 "    Channel: \"T\" {\n"
                                 "        Channel: \"X\" {\n"
                                 "            Default: \"1.5\"\n"
                                 "            KeyCount: 2\n"
                                 "            Key: 0,1.5,L,46186158000,2.5,L\n"
                                 "        }\n"
                                 "    }\n"
                                 "}\n"
                                 "Model: \"Model::b with a name longer than a string keeps inline\" {\n"
                                 "    Version: 1.1\n"
                                 "}\n";

} // namespace

// A take file's fields read while memory is short, each allocation of the open and the reads (new, malloc,
// calloc and realloc: a block's reader, a value's decoded text, the text buffers) refused alone and with
// every later one: the reads give every field and value they give with memory, or the open fails, or the
// refusal is noted, so that the import around them fails for memory rather than lose an object's block or
// a value unseen.
TEST(AsciiShortage, TakeFileFieldsReadWholeOrTheRefusalIsNoted) {
    auto read = [](std::string& out) {
        NZynFile file;
        if (!file.OpenMemory(TakeFileText, static_cast<int64_t>(std::strlen(TakeFileText)), false, true,
                             nullptr)) {
            out = "open failed";
            return;
        }
        ReadEveryField(file, out);
    };
    std::string expected;
    expected.reserve(4096);
    long long calls = 0;
    {
        ArmHeapRefusal(HeapAny, 0);
        read(expected);
        calls = DisarmHeapRefusal();
    }
    ASSERT_NE(expected.find("Channel:X,{Default:1.5,1500;Key:0,1.5,L,46186158000,2.5,L,;KeyCount:2,;}"),
              std::string::npos)
        << expected;
    ASSERT_NE(expected.find("Model::b with a name"), std::string::npos) << expected;
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            std::string got;
            got.reserve(4096);
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(HeapAny, call, everyLater);
            read(got);
            DisarmHeapRefusal();
            return got == expected || got == "open failed" || MemoryRefusalCount() != before ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
    });
}
