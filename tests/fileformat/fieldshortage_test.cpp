// Field writes and the descriptions of a cut file while memory is short: each allocation of the call refused
// in turn, alone and with every later one, in a forked child. No exception leaves a public call of NZynFile:
// a write that memory cuts short sets the file's error (code 11, naming memory) with the refusal noted, and
// an open that finds a cut file tells the cut whatever memory refuses, naming less of it only with the
// refusal noted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/filebytes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilecheck.h"
#include "foundation/memoryrefusal.h"
#include "foundation/nstring.h"

using namespace zyn;
using namespace zyn::zyntest;

// Named, so that the file compiles beside the others of its program in one unit.
namespace zyn::fieldshortagetest {

namespace {

// Gives the rows the protected start of writing on a stream of their own.
class WritableZynFile : public NZynFile {
public:
    using NZynFile::AttachWriteStream;
};

// Field names past a string's inline buffer, as the scene writers use them: keeping one takes the heap.
constexpr const char* LongName = "LayerElementNormal";
constexpr const char* LongerName = "ReferenceInformationType";

// What a row's calls left: the file's error code and text, and the bytes written.
struct Outcome {
    int code = -1;
    std::string text;
    std::string bytes;
    bool operator==(const Outcome&) const = default;
};

// One public call of the list (or a short run of them, as a caller makes it), on a file object the row sets
// up before the shortage begins.
struct FieldRow {
    const char* name;
    bool binary;
    std::function<void(NZynFile&)> write;
};

const FieldRow FieldRows[] = {
    {"FieldWriteBegin, binary", true,
     [](NZynFile& file) {
         file.FieldWriteBegin(LongName);
         file.FieldWriteI(1);
         file.FieldWriteEnd();
     }},
    {"FieldWriteBegin, ASCII", false,
     [](NZynFile& file) {
         file.FieldWriteBegin(LongName);
         file.FieldWriteI(1);
         file.FieldWriteEnd();
     }},
    {"FieldWriteBegin in a block, binary", true,
     [](NZynFile& file) {
         file.FieldWriteBegin(LongName);
         file.FieldWriteBlockBegin();
         file.FieldWriteBegin(LongerName);
         file.FieldWriteS("Direct");
         file.FieldWriteEnd();
         file.FieldWriteBlockEnd();
         file.FieldWriteEnd();
     }},
    {"FieldWriteObjectBegin, binary", true,
     [](NZynFile& file) {
         file.FieldWriteObjectBegin("Model", "Grid", "Mesh");
         file.FieldWriteBegin(LongerName);
         file.FieldWriteD(2.5);
         file.FieldWriteEnd();
         file.FieldWriteObjectEnd();
     }},
    {"FieldWriteObjectBegin, ASCII", false,
     [](NZynFile& file) {
         file.FieldWriteObjectBegin("GeometryObjectsOfTheModel", "Grid", "Mesh");
         file.FieldWriteObjectEnd();
     }},
};

// The row's writes on a fresh file object writing into sink (reserved beforehand: the test's own stream
// never asks the heap), with the refusal armed only around them.
Outcome WriteRow(const FieldRow& row, Bytes& sink, long long refused, bool everyLater, long long* calls,
                 bool* thrown) {
    WritableZynFile file;
    sink.clear();
    Outcome outcome;
    if (!file.AttachWriteStream(new MemoryStream(sink), row.binary, false)) {
        outcome.code = -2;
        return outcome;
    }
    ArmHeapRefusal(HeapAny, refused, everyLater);
    try {
        row.write(file);
    } catch (...) {
        *thrown = true;
    }
    const long long seen = DisarmHeapRefusal();
    if (calls != nullptr) {
        *calls = seen;
    }
    file.FlushWrites();
    outcome.code = file.GetLastErrorID();
    outcome.text = file.GetLastErrorString() != nullptr ? file.GetLastErrorString() : "";
    outcome.bytes.assign(sink.begin(), sink.end());
    return outcome;
}

} // namespace

// Each field write of the list with each of its allocations refused in turn, alone and with every later one:
// no exception leaves it, and it writes what it writes with memory or stops with code 11 naming memory and
// the refusal noted; the fields open stay as they were, so that nothing more is written.
TEST(FieldShortage, EveryFieldWriteAnswersAShortageWithTheFilesMemoryError) {
    for (const FieldRow& row : FieldRows) {
        SCOPED_TRACE(row.name);
        const int status = RunInChild([&] {
            Bytes sink;
            sink.reserve(1 << 16);
            long long calls = 0;
            bool thrown = false;
            const Outcome whole = WriteRow(row, sink, 0, false, &calls, &thrown);
            if (thrown || whole.code != -1 || whole.bytes.empty()) {
                return 2;
            }
            if (calls == 0) {
                return 6;
            }
            int broken = 0;
            ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
                if (broken != 0) {
                    return;
                }
                bool thrownNow = false;
                const Outcome short_ = WriteRow(row, sink, refused, everyLater, nullptr, &thrownNow);
                if (thrownNow) {
                    broken = 3;
                } else if (!(short_ == whole) &&
                           !(short_.code == NZynFile::ErrorNoSpace && short_.text.find("memory") != std::string::npos)) {
                    broken = 4;
                }
                if (broken != 0) {
                    std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: %s (code %d, \"%s\")\n",
                                 row.name, refused, calls, everyLater ? " and every later one" : "",
                                 broken == 3 ? "an exception left" : "another answer without the memory error",
                                 short_.code, short_.text.c_str());
                }
            });
            return broken;
        });
        EXPECT_NE(status, 2) << "the writes without a shortage failed or let an exception out";
        EXPECT_NE(status, 6) << "the writes asked nothing of the heap: the row tests nothing";
        EXPECT_NE(status, 3) << "an exception left a field write";
        EXPECT_NE(status, 4) << "a write cut short by memory answered without the memory error";
        EXPECT_EQ(status, 0);
    }
}

namespace {

// A binary file cut inside a record three blocks deep, whose names and first string value are longer than a
// string's inline buffer: the open tells where the data ends ("Objects > Model \"Model::...\" > ...").
Bytes CutBinaryImage() {
    TempFolder folder;
    const std::string path = folder.File("cut.zyn");
    {
        NZynFile file;
        if (!file.Create(NString(path.c_str()), true, false, nullptr)) {
            ADD_FAILURE() << file.GetLastErrorString();
            return Bytes();
        }
        file.FieldWriteBegin("GlobalSettingsOfTheScene");
        file.FieldWriteI(1000);
        file.FieldWriteEnd();
        file.FieldWriteBegin("ObjectsOfTheWholeScene");
        file.FieldWriteBlockBegin();
        file.FieldWriteObjectBegin("ModelWithAVeryLongKind", "A grid whose name is long", "Mesh");
        file.FieldWriteBegin("VerticesOfTheGridModel");
        double values[64];
        for (int i = 0; i < 64; ++i) {
            values[i] = i * 0.5;
        }
        file.FieldWriteDoubles(values, 64);
        file.FieldWriteEnd();
        file.FieldWriteObjectEnd();
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        if (!file.Close()) {
            ADD_FAILURE() << file.GetLastErrorString();
            return Bytes();
        }
    }
    Bytes bytes = ReadAll(path);
    // Cut inside the vertices: their first values stay, the rest of the file goes.
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find("VerticesOfTheGridModel");
    if (at == std::string::npos) {
        return Bytes();
    }
    bytes.resize(at + std::strlen("VerticesOfTheGridModel") + 40);
    return bytes;
}

// An ASCII file as a text editor leaves it when its end was lost: blocks still open, long names.
constexpr const char* CutAsciiText = "; ZYN 6.0.0 project file\n"
                                     "ObjectsOfTheWholeScene:  {\n"
                                     "    ModelWithAVeryLongKind: \"Model::A grid whose name is long\", \"Mesh\" {\n"
                                     "        VerticesOfTheGridModel: 1,2,3\n";

// An ASCII file whose last line ends inside a string.
constexpr const char* CutLineText = "; ZYN 6.0.0 project file\n"
                                    "CreatorOfTheFileAsItWasWritten: \"A program of long name, version";

struct CutRow {
    const char* name;
    std::function<Bytes()> image;
    // The words the open's error names with memory.
    const char* named;
};

const CutRow CutRows[] = {
    {"OpenMemory of a binary file cut inside a record", CutBinaryImage,
     "ObjectsOfTheWholeScene > ModelWithAVeryLongKind \"A grid whose name is long\" > VerticesOfTheGridModel"},
    {"OpenMemory of an ASCII file cut inside its blocks",
     [] { return Bytes(CutAsciiText, CutAsciiText + std::strlen(CutAsciiText)); }, "ObjectsOfTheWholeScene"},
    {"OpenMemory of an ASCII file cut inside a string",
     [] { return Bytes(CutLineText, CutLineText + std::strlen(CutLineText)); }, "a string of the line"},
};

// The open's answer and error on a fresh file object, the refusal armed around the open alone.
Outcome OpenCut(const Bytes& image, long long refused, bool everyLater, long long* calls, bool* thrown) {
    NZynFile file;
    Outcome outcome;
    ArmHeapRefusal(HeapAny, refused, everyLater);
    try {
        outcome.bytes = file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr)
                            ? "opened"
                            : "refused";
    } catch (...) {
        *thrown = true;
    }
    const long long seen = DisarmHeapRefusal();
    if (calls != nullptr) {
        *calls = seen;
    }
    outcome.code = file.GetLastErrorID();
    outcome.text = file.GetLastErrorString() != nullptr ? file.GetLastErrorString() : "";
    return outcome;
}

} // namespace

// Each open of a cut file with each of its allocations refused in turn, alone and with every later one: no
// exception leaves it; it answers as with memory, or it refuses the file with the refusal noted or for
// memory (as cut, naming less of where), never opening a cut file.
TEST(FieldShortage, AnOpenOfACutFileTellsTheCutWhateverMemoryRefuses) {
    for (const CutRow& row : CutRows) {
        SCOPED_TRACE(row.name);
        const Bytes image = row.image();
        ASSERT_FALSE(image.empty());
        long long calls = 0;
        bool thrown = false;
        const Outcome whole = OpenCut(image, 0, false, &calls, &thrown);
        ASSERT_FALSE(thrown);
        ASSERT_EQ(whole.bytes, "refused");
        ASSERT_EQ(whole.code, NZynFile::ErrorCorrupted);
        ASSERT_NE(whole.text.find(row.named), std::string::npos) << whole.text;
        ASSERT_GT(calls, 0);
        const int status = RunInChild([&] {
            int broken = 0;
            ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
                if (broken != 0) {
                    return;
                }
                const std::uint64_t before = MemoryRefusalCount();
                bool thrownNow = false;
                const Outcome short_ = OpenCut(image, refused, everyLater, nullptr, &thrownNow);
                const bool noted = MemoryRefusalCount() != before;
                if (thrownNow) {
                    broken = 3;
                } else if (short_.bytes != "refused") {
                    broken = 5;
                } else if (!(short_ == whole) && !noted && short_.text.find("memory") == std::string::npos) {
                    broken = 4;
                }
                if (broken != 0) {
                    std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: code %d, \"%s\"\n", row.name,
                                 refused, calls, everyLater ? " and every later one" : "", short_.code,
                                 short_.text.c_str());
                }
            });
            return broken;
        });
        EXPECT_NE(status, 3) << "an exception left the open";
        EXPECT_NE(status, 5) << "a cut file opened";
        EXPECT_NE(status, 4) << "another answer without a refusal noted";
        EXPECT_EQ(status, 0);
    }
}

} // namespace zyn::fieldshortagetest

namespace zyn::fieldshortagetest {

namespace {

// The whole-file check's answer and what it counted, on a file image another program wrote, the refusal
// armed around the check alone.
std::string CheckImage(const Bytes& image, long long refused, bool everyLater, long long* calls, bool* thrown) {
    NZynFieldTreeStats stats;
    stats.records = -1;
    bool checked = false;
    ArmHeapRefusal(HeapAny, refused, everyLater);
    try {
        checked = CheckZynFileImage(image.data(), image.size(), 1 << 20, &stats);
    } catch (...) {
        *thrown = true;
    }
    const long long seen = DisarmHeapRefusal();
    if (calls != nullptr) {
        *calls = seen;
    }
    return std::string(checked ? "checked " : "failed ") + std::to_string(stats.records) + " " +
           std::to_string(stats.values) + " " + std::to_string(stats.deepestLevel);
}

} // namespace

// The whole-file check (the fuzz target's) with each of its allocations refused in turn, alone and with every
// later one: no exception leaves it; it answers as with memory, or otherwise (false with the stats untouched,
// or fewer records read) only with the refusal noted.
TEST(FieldShortage, TheWholeFileCheckAnswersAShortageWithoutAnException) {
    const Bytes image = ReadAll(ZYN_TEST_DATA_DIR "/sceneio/uvs-numbered-by-layer.zyn");
    ASSERT_FALSE(image.empty());
    long long calls = 0;
    bool thrown = false;
    const std::string whole = CheckImage(image, 0, false, &calls, &thrown);
    ASSERT_FALSE(thrown);
    ASSERT_EQ(whole.rfind("checked ", 0), 0u) << whole;
    ASSERT_GT(calls, 0);
    const int status = RunInChild([&] {
        int broken = 0;
        ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
            if (broken != 0) {
                return;
            }
            const std::uint64_t before = MemoryRefusalCount();
            bool thrownNow = false;
            const std::string answer = CheckImage(image, refused, everyLater, nullptr, &thrownNow);
            const bool noted = MemoryRefusalCount() != before;
            if (thrownNow) {
                broken = 3;
            } else if (answer != whole && !noted) {
                broken = 4;
            }
            if (broken != 0) {
                std::fprintf(stderr, "allocation %lld of %lld%s refused: %s (with memory: %s)\n", refused, calls,
                             everyLater ? " and every later one" : "", answer.c_str(), whole.c_str());
            }
        });
        return broken;
    });
    EXPECT_EQ(status, 0) << "3: an exception left, 4: another answer than with memory, no refusal noted";
}

} // namespace zyn::fieldshortagetest
