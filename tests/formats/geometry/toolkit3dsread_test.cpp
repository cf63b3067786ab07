// Tests of the 3DS toolkit's read path: records written and read back field by field, files built byte by
// byte that lib3ds alone would crash or hang on, and every prefix of a written file.
#include "formats/geometry/threedscheck.h"
#include "formats/geometry/toolkit3ds.h"

#include "common/childprocess.h"
#include "common/doubling.h"
#include "common/sanitizer.h"
#include "threedsbytes.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <lib3ds/file.h>
#include <lib3ds/io.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// lib3ds as the judge of the image check: the prepared image read by lib3ds through a Lib3dsIo that records
// every read, each attributed to the chunk its run of reads started in (lib3ds seeks to each chunk it
// enters; the reads that follow are that chunk's header and data), the chunks found by a walk of the
// image's own. A read that passes the end of its chunk, or reaches into one of its sub-chunks, is named.
class LibraryReadJudge {
public:
    // The reads lib3ds makes of the image outside their chunks, described; empty when none.
    static std::string ReadsOutsideTheirChunks(const std::vector<unsigned char>& image) {
        LibraryReadJudge judge(image);
        return judge.Judge();
    }

private:
    struct Span {
        std::size_t begin, end;
        int depth;
    };
    struct Read {
        std::size_t runStart, at, size;
    };

    explicit LibraryReadJudge(const std::vector<unsigned char>& bytes) : image(bytes) {}

    std::uint16_t Word(std::size_t at) const {
        return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
    }
    std::uint32_t Dword(std::size_t at) const {
        return static_cast<std::uint32_t>(Word(at)) | (static_cast<std::uint32_t>(Word(at + 2)) << 16);
    }

    // The bytes ahead of a container's sub-chunks; -1 for a chunk of no sub-chunks: none for the main chunk,
    // mesh data, a material, the keyframer, ambient light, solid background, a triangle object, a material's
    // colours, percentages and two maps and the node tags; a position (12) for a light; a target, hotspot
    // and falloff (20) for a spotlight; a position, target, roll and lens (32) for a camera; the name for a
    // named object and the faces for a face array. Written here apart from the check's own table, so that
    // the two are compared.
    long Prefix(std::uint16_t id, std::size_t begin, std::size_t end) const {
        switch (id) {
        case 0x4D4D:
        case 0x3D3D:
        case 0xAFFF:
        case 0xB000:
        case 0x2100:
        case 0x1200:
        case 0x4100:
        case 0xA010:
        case 0xA020:
        case 0xA030:
        case 0xA040:
        case 0xA041:
        case 0xA050:
        case 0xA084:
        case 0xA200:
        case 0xA33A:
            return 0;
        case 0x4600:
            return 12;
        case 0x4610:
            return 20;
        case 0x4700:
            return 32;
        case 0x4000: {
            const unsigned char* name = image.data() + begin;
            return std::find(name, image.data() + end, 0) - name + 1;
        }
        case 0x4120:
            return end - begin >= 2 ? 2 + 8 * static_cast<long>(Word(begin)) : -1;
        default:
            return id >= 0xB001 && id <= 0xB007 ? 0 : -1;
        }
    }

    // The chunks from begin to end; false when they do not tile it.
    bool Walk(std::size_t begin, std::size_t end, int depth, std::vector<Span>& found) const {
        for (std::size_t at = begin; at < end;) {
            if (end - at < 6 || Dword(at + 2) < 6 || Dword(at + 2) > end - at) {
                return false;
            }
            const std::size_t chunkEnd = at + Dword(at + 2);
            found.push_back(Span{at, chunkEnd, depth});
            const long prefix = Prefix(Word(at), at + 6, chunkEnd);
            if (prefix >= 0 && static_cast<std::size_t>(prefix) <= chunkEnd - at - 6) {
                std::vector<Span> children;
                if (Walk(at + 6 + static_cast<std::size_t>(prefix), chunkEnd, depth + 1, children)) {
                    found.insert(found.end(), children.begin(), children.end());
                }
            }
            at = chunkEnd;
        }
        return true;
    }

    static Lib3dsBool Error(void*) { return LIB3DS_FALSE; }
    static long Seek(void* self, long offset, Lib3dsIoSeek origin) {
        auto& judge = *static_cast<LibraryReadJudge*>(self);
        const long base = origin == LIB3DS_SEEK_SET   ? 0
                          : origin == LIB3DS_SEEK_CUR ? static_cast<long>(judge.position)
                                                      : static_cast<long>(judge.image.size());
        if (offset < -base || offset > static_cast<long>(judge.image.size()) - base) {
            return -1;
        }
        judge.position = judge.runStart = static_cast<std::size_t>(base + offset);
        return 0;
    }
    static long Tell(void* self) { return static_cast<long>(static_cast<LibraryReadJudge*>(self)->position); }
    static std::size_t ReadBytes(void* self, void* buffer, std::size_t size) {
        auto& judge = *static_cast<LibraryReadJudge*>(self);
        judge.reads.push_back(Read{judge.runStart, judge.position, size});
        const std::size_t given = std::min(size, judge.image.size() - judge.position);
        std::memcpy(buffer, judge.image.data() + judge.position, given);
        judge.position += given;
        return given;
    }
    static std::size_t Write(void*, const void*, std::size_t) { return 0; }

    std::string Judge() {
        std::vector<Span> chunks;
        if (!Walk(0, image.size() - ImageSlack, 0, chunks)) {
            return "the image's chunks do not tile it";
        }
        Lib3dsFile* file = lib3ds_file_new();
        Lib3dsIo* io = lib3ds_io_new(this, &Error, &Seek, &Tell, &ReadBytes, &Write);
        lib3ds_file_read(file, io);
        lib3ds_io_free(io);
        lib3ds_file_free(file);
        for (const Read& read : reads) {
            // The run's chunk: the innermost one holding where the run started.
            const Span* owner = nullptr;
            for (const Span& chunk : chunks) {
                if (chunk.begin <= read.runStart && read.runStart < chunk.end &&
                    (owner == nullptr || chunk.depth > owner->depth)) {
                    owner = &chunk;
                }
            }
            std::size_t limit = owner != nullptr ? owner->end : 0;
            // Its own bytes end where its first sub-chunk after the run's start begins.
            for (const Span& chunk : chunks) {
                if (owner != nullptr && chunk.depth == owner->depth + 1 && chunk.begin > read.runStart &&
                    chunk.begin < limit) {
                    limit = chunk.begin;
                }
            }
            if (read.at + read.size > limit) {
                return "a read of " + std::to_string(read.size) + " bytes at " + std::to_string(read.at) +
                       " passes its chunk's bytes, which end at " + std::to_string(limit) + " (chunk 0x" +
                       (owner != nullptr ? ToHex(Word(owner->begin)) : std::string("none")) + ")";
            }
        }
        return {};
    }

    static std::string ToHex(unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", value);
        return text;
    }

    const std::vector<unsigned char>& image;
    std::size_t position = 0;
    std::size_t runStart = 0;
    std::vector<Read> reads;
};

// Whether the image reads; a refused one answers the text given, told as cut when it says where it ends.
bool Reads(const Bytes& image, const char* refusal = "File is corrupted") {
    NToolkit3ds database;
    const bool read = database.ReadImage(image.data(), image.size());
    if (!read) {
        EXPECT_STREQ(database.GetErrorText(), refusal);
        EXPECT_EQ(database.IsFileCut(), std::string(refusal) != "File is corrupted");
    }
    return read;
}

TEST(Toolkit3dsReadTest, InputsLib3dsAloneMishandlesAreRefused) {
    // A point count larger than its chunk, a face count larger than its chunk.
    EXPECT_FALSE(Reads(MeshFile(Points(1000, 3), Faces(1, {0, 1, 2, 7}))));
    EXPECT_FALSE(Reads(MeshFile(Points(3, 3), Faces(50000, {0, 1, 2, 7}))));
    // A position track declaring 2^31 keys in a small file.
    Bytes track;
    PutWord(track, 0);
    PutDword(track, 0);
    PutDword(track, 0);
    PutDword(track, 0x80000000u);
    EXPECT_FALSE(Reads(KeyframerFile(ObjectNode(0, 65535, "A", Chunk(0xB020, track)))));
    // Cut short: the main chunk's length passes the end.
    const Bytes whole = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}));
    EXPECT_TRUE(Reads(whole));
    EXPECT_FALSE(Reads(Bytes(whole.begin(), whole.end() - 1),
                       "The 3DS file ends at byte 87, inside the chunk 0x4120 at byte 72; the file is cut."));
    EXPECT_FALSE(Reads(Bytes(whole.begin(), whole.begin() + 75),
                       "The 3DS file ends at byte 75, inside the header of a chunk at byte 72 in the chunk 0x4100 "
                       "at byte 22; the file is cut."));
    EXPECT_FALSE(Reads(Bytes(whole.begin(), whole.begin() + 70),
                       "The 3DS file ends at byte 70, inside the chunk 0x4110 at byte 28; the file is cut."));
    EXPECT_FALSE(Reads(Bytes(whole.begin(), whole.begin() + 1),
                       "The 3DS file ends at byte 1, inside the header of its main chunk; the file is cut."));
    EXPECT_FALSE(Reads(Bytes{}, "The 3DS file is empty."));
    // Parent cycles, a node its own parent, a material group face past the faces.
    EXPECT_FALSE(Reads(KeyframerFile(Join({ObjectNode(0, 1, "A"), ObjectNode(1, 0, "B")}))));
    EXPECT_FALSE(Reads(KeyframerFile(ObjectNode(4, 4, "A"))));
    EXPECT_FALSE(Reads(KeyframerFile(Join({ObjectNode(0, 65535, "A"), ObjectNode(0, 65535, "B")}))));
    EXPECT_TRUE(Reads(KeyframerFile(Join({ObjectNode(0, 65535, "A"), ObjectNode(1, 0, "B")}))));
    Bytes group;
    PutString(group, "Mat");
    PutWord(group, 1);
    PutWord(group, 3);
    Bytes faces;
    PutWord(faces, 1);
    for (unsigned c : {0u, 1u, 2u, 7u}) {
        PutWord(faces, c);
    }
    const Bytes withGroup = Chunk(0x4120, Join({faces, Chunk(0x4130, group)}));
    EXPECT_FALSE(Reads(MeshFile(Points(3, 3), withGroup)));
    // A smoothing array shorter than 4 bytes a face.
    Bytes smooth;
    PutWord(smooth, 0);
    EXPECT_FALSE(Reads(MeshFile(Points(3, 3), Chunk(0x4120, Join({faces, Chunk(0x4150, smooth)})))));
    // Nesting past the bound.
    Bytes deep = Chunk(0x3D3D, {});
    for (int i = 0; i < ThreedsMaxChunkDepth + 2; ++i) {
        deep = Chunk(0x3D3D, deep);
    }
    EXPECT_FALSE(Reads(Chunk(0x4D4D, deep)));
    // Another main chunk.
    EXPECT_FALSE(Reads(MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}), 0x1234)));
}

TEST(Toolkit3dsReadTest, ProjectAndEditorFilesAreAccepted) {
    for (unsigned main : {0xC23Du, 0x3DAAu}) {
        NToolkit3ds database;
        const Bytes image = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}), main);
        ASSERT_TRUE(database.ReadImage(image.data(), image.size())) << std::hex << main;
        EXPECT_EQ(database.CountMeshes(), 1);
    }
}

TEST(Toolkit3dsReadTest, FacesNamingMissingPointsAreRefused) {
    // lib3ds computes face normals while reading: a corner past the points (or faces without points) would
    // make it read outside the point list.
    EXPECT_FALSE(Reads(MeshFile(Points(3, 3), Faces(2, {0, 1, 2, 7, 0, 1, 9, 7}))));
    EXPECT_FALSE(Reads(MeshFile(Bytes{}, Faces(1, {0, 1, 2, 7}))));
    EXPECT_TRUE(Reads(MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}))));
}

TEST(Toolkit3dsReadTest, FuzzRegressionsAreRefusedOrRead) {
    // Inputs that once crashed lib3ds under the fuzzer.
    for (const char* name : {"threeds-face-corner-past-points", "threeds-repeated-node-id",
                             "threeds-node-without-header", "threeds-node-chunks-outside-node"}) {
        const std::filesystem::path folder =
            std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
        std::ifstream stream(folder / name, std::ios::binary);
        ASSERT_TRUE(stream.good()) << name;
        const Bytes image((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        NToolkit3ds database;
        database.ReadImage(image.data(), image.size());
    }
}

Bytes RegressionInput(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    std::ifstream stream(folder / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Inputs on which lib3ds looped for ever past the end of the image (a chunk of length 0 inside a distance
// cue or a fog chunk) or abandoned a read halfway, leaving its process-wide chunk-nesting record a level
// deeper each time until a later read overflowed it and aborted the process. Each read ends quickly, the
// abort's input read 10,000 times in one process leaves the next read of a good file intact.
TEST(Toolkit3dsReadTest, HostileInputsEndQuicklyAndLeaveNothingBehind) {
    const char* const names[] = {
        "threeds-hang-551.3ds",           "threeds-hang-2235.3ds",          "threeds-timeout-cbd7f5.3ds",
        "threeds-timeout-f9e3f8.3ds",     "threeds-lib3ds-chunk-level.3ds", "threeds-crash-2f55d815.3ds",
        "threeds-crash-42883807.3ds",     "threeds-crash-75e7e7dd.3ds",     "threeds-crash-8bc3d8a1.3ds",
        "threeds-crash-ab934006.3ds",     "threeds-crash-dbdf21bb.3ds",     "threeds-crash-de840292.3ds",
        "threeds-crash-f5609d59.3ds",     "threeds-node-chain-deep.3ds",    "threeds-node-chain-long.3ds",
        "threeds-objects-long-names.3ds",
    };
    std::vector<Bytes> inputs;
    for (const char* name : names) {
        inputs.push_back(RegressionInput(name));
        ASSERT_GT(inputs.back().size(), 100u) << name;
    }
    const Bytes good = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}));
    // In a child, so that a hang (the alarm) or an abort fails this test alone. Exit 2: a read took longer
    // than the bound; 3: the good file failed after the hostile reads.
    const int result = zyn::zyntest::RunInChild(
        [&]() {
            using Clock = std::chrono::steady_clock;
            const auto bound = std::chrono::seconds(2);
            for (const Bytes& input : inputs) {
                const auto start = Clock::now();
                NToolkit3ds database;
                database.ReadImage(input.data(), input.size());
                if (Clock::now() - start > bound) {
                    return 2;
                }
            }
            const Bytes& abort = inputs[4];
            for (int i = 0; i < 10000; ++i) {
                NToolkit3ds database;
                database.ReadImage(abort.data(), abort.size());
            }
            NToolkit3ds database;
            return database.ReadImage(good.data(), good.size()) && database.CountMeshes() == 1 ? 0 : 3;
        },
        -1, 120);
    EXPECT_EQ(result, 0) << "a negative result is the signal that ended the child (" << -SIGALRM
                         << ": it hung)";
}

// A keyframer file of one chain of nodes, each the parent of the next, the first's parent the last when
// closed (a cycle through every node) and none otherwise.
Bytes NodeChain(unsigned nodes, bool closed = false) {
    Bytes chain;
    for (unsigned i = 0; i < nodes; ++i) {
        const unsigned parent = i > 0 ? i - 1 : closed ? nodes - 1 : 65535;
        const Bytes node = ObjectNode(i, parent, "");
        chain.insert(chain.end(), node.begin(), node.end());
    }
    return KeyframerFile(chain);
}

// Files that cost lib3ds what its bounds guard against, each refused naming the bound it passes: a chain of
// 10,000 nodes (lib3ds's calls, one a level, passed a worker thread's stack), one of 32,768 (the parent
// walk of the check took seconds before the list cap was met) and 12,000 objects of equal 63-byte names
// (lib3ds compares whole names at each step of its name-ordered inserts).
TEST(Toolkit3dsReadTest, DeepChainsLongListsAndLongNamesAreRefusedNamingTheirBound) {
    const struct {
        const char* file;
        N3dsImageCheck verdict;
        const char* text;
    } cases[] = {
        {"threeds-node-chain-deep.3ds", N3dsImageCheck::TooDeep, ToolkitNodesTooDeepText},
        {"threeds-node-chain-long.3ds", N3dsImageCheck::TooManyRecords, ToolkitTooManyRecordsText},
        {"threeds-objects-long-names.3ds", N3dsImageCheck::TooManyRecords, ToolkitTooManyRecordsText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes image = RegressionInput(c.file);
        std::vector<unsigned char> prepared;
        EXPECT_EQ(Prepare3dsImage(image.data(), image.size(), prepared), c.verdict);
        EXPECT_TRUE(prepared.empty());
        NToolkit3ds database;
        EXPECT_FALSE(database.ReadImage(image.data(), image.size()));
        EXPECT_STREQ(database.GetErrorText(), c.text);
    }
    EXPECT_NE(std::string(ToolkitNodesTooDeepText).find(std::to_string(ThreedsMaxNodeDepth)),
              std::string::npos);
}

// The check walks the nodes' parents once: a chain, and a chain closed into a cycle, cost time in
// proportion to their length.
TEST(Toolkit3dsReadTest, TheNodeCheckIsLinearInAChainsLength) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "cycle" : "chain");
        InputsBySize<Bytes> chains([closed](int n) { return NodeChain(static_cast<unsigned>(n), closed); });
        // Each run checks the file a number of times, so that a chain within the ids a file can give takes
        // long enough to measure (50 ms) in either build.
        const int checks = zyn::zyntest::SanitizedBuild ? 8 : 384;
        const TimedWork timed = Timed([&](int n) {
            const Bytes& image = chains(n);
            for (int i = 0; i < checks; ++i) {
                EXPECT_EQ(Check3dsStructure(image.data(), image.size()), !closed);
            }
        });
        EXPECT_LE(GrowthRatio("3DS node chain check", timed, 1024, 65534, OutOfCacheLinearRatioLimit, 3),
                  OutOfCacheLinearRatioLimit);
    }
}

// The read of a chain at the depth bound, run on a thread of a 256 KiB stack (as a host's worker thread
// may have): lib3ds's calls, one a level, fit it, and a deeper chain is refused before lib3ds sees it.
TEST(Toolkit3dsReadTest, NodesAtTheDepthBoundReadOnASmallStack) {
    const Bytes atBound = NodeChain(ThreedsMaxNodeDepth + 1);
    const Bytes deeper = NodeChain(ThreedsMaxNodeDepth + 2);
    const Bytes deep = RegressionInput("threeds-node-chain-deep.3ds");
    struct Work {
        const Bytes* atBound;
        const Bytes* deeper;
        const Bytes* deep;
        int result;
    } work{&atBound, &deeper, &deep, -1};
    // In a child, so that a stack overflow fails this test alone. 0: as expected; 1: the chain at the bound
    // failed; 2: a deeper chain was not refused naming the bound.
    const int result = zyn::zyntest::RunInChild(
        [&]() {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            // The same in the sanitized build: lib3ds, not instrumented, takes the same stack in either.
            const std::size_t stack = std::size_t{256} * 1024;
            if (pthread_attr_setstacksize(&attributes, stack) != 0) {
                return 4;
            }
            pthread_t thread;
            auto body = [](void* argument) -> void* {
                Work& w = *static_cast<Work*>(argument);
                NToolkit3ds database;
                if (!database.ReadImage(w.atBound->data(), w.atBound->size()) ||
                    database.CountMeshes() != 0) {
                    w.result = 1;
                    return nullptr;
                }
                for (const Bytes* refused : {w.deep, w.deeper}) {
                    NToolkit3ds other;
                    if (other.ReadImage(refused->data(), refused->size()) ||
                        std::strcmp(other.GetErrorText(), ToolkitNodesTooDeepText) != 0) {
                        w.result = 2;
                        return nullptr;
                    }
                }
                w.result = 0;
                return nullptr;
            };
            if (pthread_create(&thread, &attributes, body, &work) != 0) {
                return 5;
            }
            pthread_join(thread, nullptr);
            return work.result;
        },
        -1, 60);
    EXPECT_EQ(result, 0) << "a negative result is the signal that ended the child (" << -SIGSEGV
                         << ": the stack overflowed)";
}

// A node tag nested in a node, ahead of that node's id and header, is a node of its own: the enclosing node
// keeps its id and its parent (lib3ds reads the enclosing node and passes over the nested one).
TEST(Toolkit3dsReadTest, ANodeNestedAheadOfItsEnclosingNodesHeaderLeavesThatNodeWhole) {
    Bytes id;
    PutWord(id, 5);
    Bytes header;
    PutString(header, "Outer");
    PutWord(header, 0);
    PutWord(header, 0);
    PutWord(header, 65535);
    const Bytes image = KeyframerFile(
        Chunk(0xB002, Join({ObjectNode(7, 65535, "Inner"), Chunk(0xB030, id), Chunk(0xB010, header)})));
    EXPECT_TRUE(Check3dsStructure(image.data(), image.size()));
    std::vector<unsigned char> prepared;
    EXPECT_EQ(Prepare3dsImage(image.data(), image.size(), prepared), N3dsImageCheck::Accepted);
    EXPECT_TRUE(Reads(image));
}

// A position track of the given keys, each with the given tension-continuity-bias flags and as many of
// their floats as the flags name, less the bytes given.
Bytes PositionTrack(unsigned keys, unsigned flags, std::size_t shortBy = 0) {
    Bytes track;
    PutWord(track, 0);
    PutDword(track, 0);
    PutDword(track, 0);
    PutDword(track, keys);
    for (unsigned k = 0; k < keys; ++k) {
        PutDword(track, k);
        PutWord(track, flags);
        for (unsigned bit = 0; bit < 5; ++bit) {
            if ((flags >> bit) & 1) {
                PutFloat(track, 0.5f);
            }
        }
        for (int i = 0; i < 3; ++i) {
            PutFloat(track, 1.0f);
        }
    }
    track.resize(track.size() - shortBy);
    return Chunk(0xB020, track);
}

Bytes KeyframerHeader(const std::string& name) {
    Bytes header;
    PutWord(header, 5);
    PutString(header, name.c_str());
    PutDword(header, 100);
    return Chunk(0xB00A, header);
}

// What lib3ds reads of each chunk the image keeps lies within it: strings end within lib3ds's fields, a
// track's keys hold the floats their flags name. Chunks the toolkit does not read never reach lib3ds, so
// that a malformed one (a fog chunk holding a chunk of length 0, on which lib3ds looped) costs nothing.
// Every image accepted reads (lib3ds abandons no read of it).
TEST(Toolkit3dsReadTest, LibraryReadsOfAnAcceptedImageStayWithinIt) {
    const Bytes mesh = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}));
    auto named = [](const std::string& name) {
        Bytes payload;
        PutString(payload, name.c_str());
        const Bytes object = Join({payload, Chunk(0x4100, Join({Points(3, 3), Faces(1, {0, 1, 2, 7})}))});
        return Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, object)));
    };
    Bytes fogPayload(16, 0);
    const Bytes fog = Join({fogPayload, Bytes{0x03, 0x00, 0, 0, 0, 0}});
    Bytes gradientColours(4, 0);
    for (int i = 0; i < 5; ++i) {
        Bytes colour;
        PutFloat(colour, 1.0f);
        PutFloat(colour, 1.0f);
        PutFloat(colour, 1.0f);
        gradientColours = Join({gradientColours, Chunk(0x0010, colour)});
    }
    Bytes tri;
    PutString(tri, "Tri");
    const struct {
        const char* what;
        Bytes image;
        N3dsImageCheck verdict;
    } cases[] = {
        {"object name of 63 bytes", named(std::string(63, 'n')), N3dsImageCheck::Accepted},
        {"object name of 64 bytes", named(std::string(64, 'n')), N3dsImageCheck::Corrupted},
        {"keyframer name of 12 bytes", KeyframerFile(KeyframerHeader(std::string(12, 'k'))),
         N3dsImageCheck::Accepted},
        {"keyframer name of 13 bytes", KeyframerFile(KeyframerHeader(std::string(13, 'k'))),
         N3dsImageCheck::Corrupted},
        {"keys with every spline float", KeyframerFile(ObjectNode(0, 65535, "A", PositionTrack(3, 0x1F))),
         N3dsImageCheck::Accepted},
        {"keys a float short", KeyframerFile(ObjectNode(0, 65535, "A", PositionTrack(3, 0x1F, 4))),
         N3dsImageCheck::Corrupted},
        {"fog holding a chunk of length 0",
         Chunk(0x4D4D, Join({Chunk(0x3D3D, Chunk(0x2200, fog)), Bytes(mesh.begin() + 6, mesh.end())})),
         N3dsImageCheck::Accepted},
        {"gradient of five colours",
         Chunk(0x4D4D,
               Join({Chunk(0x3D3D, Chunk(0x1300, gradientColours)), Bytes(mesh.begin() + 6, mesh.end())})),
         N3dsImageCheck::Accepted},
        {"faces before points",
         Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, Join({tri, Chunk(0x4100, Join({Faces(1, {0, 1, 2, 7}),
                                                                                  Points(3, 3)}))})))),
         N3dsImageCheck::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> prepared;
        EXPECT_EQ(Prepare3dsImage(c.image.data(), c.image.size(), prepared), c.verdict);
        if (!prepared.empty()) {
            EXPECT_EQ(LibraryReadJudge::ReadsOutsideTheirChunks(prepared), "");
        }
        NToolkit3ds database;
        EXPECT_EQ(database.ReadImage(c.image.data(), c.image.size()), c.verdict == N3dsImageCheck::Accepted)
            << database.GetErrorText();
    }
    // The meshes read whole, whatever came before them.
    for (const Bytes& image : {cases[6].image, cases[8].image}) {
        NToolkit3ds database;
        ASSERT_TRUE(database.ReadImage(image.data(), image.size()));
        ASSERT_EQ(database.CountMeshes(), 1);
        N3dsMesh read;
        int dropped = -1;
        ASSERT_TRUE(database.GetMesh(0, read, dropped));
        EXPECT_EQ(read.GetFaceCount(), 1);
        EXPECT_EQ(dropped, 0);
    }
}

// Each chunk the image keeps holds every byte lib3ds reads from it: with exactly those bytes (zeros) the
// file reads, a byte short it is refused, in every kind of container that keeps it; and lib3ds's own reads,
// recorded, stay within the chunk at every length the check accepts.
TEST(Toolkit3dsReadTest, KeptChunkAByteShortOfWhatLibraryReadsIsRefused) {
    auto meshData = [](const Bytes& chunk) { return Chunk(0x4D4D, Chunk(0x3D3D, chunk)); };
    auto material = [&](const Bytes& chunk) {
        Bytes name;
        PutString(name, "M");
        return meshData(Chunk(0xAFFF, Join({Chunk(0xA000, name), chunk})));
    };
    auto object = [&](const Bytes& chunk) {
        Bytes name;
        PutString(name, "O");
        return meshData(Chunk(0x4000, Join({name, chunk})));
    };
    auto light = [&](const Bytes& chunk) { return object(Chunk(0x4600, Join({Bytes(12, 0), chunk}))); };
    auto node = [](const Bytes& chunk) {
        Bytes header;
        PutString(header, "A");
        PutWord(header, 0);
        PutWord(header, 0);
        PutWord(header, 65535);
        return KeyframerFile(Chunk(0xB002, Join({chunk, Chunk(0xB010, header)})));
    };
    using Wrap = std::function<Bytes(const Bytes&)>;
    const Wrap ambient = [&](const Bytes& chunk) { return meshData(Chunk(0x2100, chunk)); };
    const Wrap background = [&](const Bytes& chunk) { return meshData(Chunk(0x1200, chunk)); };
    const Wrap diffuse = [&](const Bytes& chunk) { return material(Chunk(0xA020, chunk)); };
    const Wrap shininess = [&](const Bytes& chunk) { return material(Chunk(0xA040, chunk)); };
    const Wrap map = [&](const Bytes& chunk) { return material(Chunk(0xA200, chunk)); };
    const Wrap camera = [&](const Bytes& chunk) {
        return object(Chunk(0x4700, Join({Bytes(32, 0), chunk})));
    };
    const Wrap mesh = [&](const Bytes& chunk) { return object(Chunk(0x4100, Join({Points(3, 3), chunk}))); };
    const struct {
        const char* what;
        Wrap wrap;
        unsigned id;
        std::size_t bytes;
    } cases[] = {
        {"master scale", meshData, 0x0100, 4},
        {"shadow bias", meshData, 0x1400, 4},
        {"shadow map size", meshData, 0x1420, 2},
        {"shadow filter", meshData, 0x1450, 4},
        {"ray bias", meshData, 0x1460, 4},
        {"ambient float colour", ambient, 0x0010, 12},
        {"ambient 24-bit colour", ambient, 0x0011, 3},
        {"background linear 24-bit colour", background, 0x0012, 3},
        {"background linear float colour", background, 0x0013, 12},
        {"material float colour", diffuse, 0x0010, 12},
        {"material 24-bit colour", diffuse, 0x0011, 3},
        {"material integer percentage", shininess, 0x0030, 2},
        {"material float percentage", shininess, 0x0031, 4},
        {"map percentage", map, 0x0030, 2},
        {"map tiling", map, 0xA351, 2},
        {"map u scale", map, 0xA354, 4},
        {"map v scale", map, 0xA356, 4},
        {"map u offset", map, 0xA358, 4},
        {"map v offset", map, 0xA35A, 4},
        {"map angle", map, 0xA35C, 4},
        {"light", object, 0x4600, 12},
        {"light colour", light, 0x0010, 12},
        {"light linear colour", light, 0x0013, 12},
        {"light multiplier", light, 0x465B, 4},
        {"spotlight", light, 0x4610, 20},
        {"camera", object, 0x4700, 32},
        {"camera ranges", camera, 0x4720, 8},
        {"mesh matrix", mesh, 0x4160, 48},
        {"node id", node, 0xB030, 2},
        {"node pivot",
         [&](const Bytes& chunk) {
             return node(Join({Chunk(0xB030, Bytes(2, 0)), chunk}));
         },
         0xB013, 12},
        {"node bounds",
         [&](const Bytes& chunk) {
             return node(Join({Chunk(0xB030, Bytes(2, 0)), chunk}));
         },
         0xB014, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t bytes : {c.bytes, c.bytes - 1}) {
            const Bytes image = c.wrap(Chunk(c.id, Bytes(bytes, 0)));
            const bool whole = bytes == c.bytes;
            std::vector<unsigned char> prepared;
            EXPECT_EQ(Prepare3dsImage(image.data(), image.size(), prepared),
                      whole ? N3dsImageCheck::Accepted : N3dsImageCheck::Corrupted)
                << bytes;
            EXPECT_EQ(Reads(image), whole) << bytes;
        }
        // lib3ds the judge, whatever the lengths above say: at every length the check accepts, each read
        // lib3ds makes lies within the chunk it reads.
        for (std::size_t bytes = 0; bytes <= c.bytes + 2; ++bytes) {
            const Bytes image = c.wrap(Chunk(c.id, Bytes(bytes, 0)));
            std::vector<unsigned char> prepared;
            if (Prepare3dsImage(image.data(), image.size(), prepared) == N3dsImageCheck::Accepted) {
                EXPECT_EQ(LibraryReadJudge::ReadsOutsideTheirChunks(prepared), "") << bytes;
            }
        }
    }
}

// lib3ds inserts every record after a walk of its list, so a file of long lists (a 700 KB file of 40,000
// keys took seconds, the time growing fourfold a doubling) is refused beyond the cap on the sum of the
// squares of its lists' lengths, naming the cap.
TEST(Toolkit3dsReadTest, ListsBeyondTheCapAreRefusedNamingIt) {
    // Two tracks of 14,142 keys stay within 400,000,000; of 14,143 they pass it.
    for (unsigned keys : {14142u, 14143u}) {
        SCOPED_TRACE(keys);
        const Bytes image = KeyframerFile(Join({ObjectNode(0, 65535, "A", PositionTrack(keys, 0)),
                                                ObjectNode(1, 65535, "B", PositionTrack(keys, 0))}));
        std::vector<unsigned char> prepared;
        const N3dsImageCheck verdict = Prepare3dsImage(image.data(), image.size(), prepared);
        if (keys == 14142u) {
            EXPECT_EQ(verdict, N3dsImageCheck::Accepted);
            continue;
        }
        EXPECT_EQ(verdict, N3dsImageCheck::TooManyRecords);
        NToolkit3ds database;
        EXPECT_FALSE(database.ReadImage(image.data(), image.size()));
        EXPECT_STREQ(database.GetErrorText(), ToolkitTooManyRecordsText);
        EXPECT_NE(std::string(database.GetErrorText()).find("400000000"), std::string::npos);
    }
    // Keyframer nodes of empty names, none a parent: their name-ordered list and the parent walks (each
    // node's parent found by a walk of every node) cost the square of their count each. 14,142 nodes stay
    // within 400,000,000; 14,143 pass it, though either square alone stays under it.
    for (unsigned count : {14142u, 14143u}) {
        SCOPED_TRACE(count);
        Bytes nodes;
        for (unsigned i = 0; i < count; ++i) {
            const Bytes node = ObjectNode(i, 65535, "");
            nodes.insert(nodes.end(), node.begin(), node.end());
        }
        const Bytes image = KeyframerFile(nodes);
        std::vector<unsigned char> prepared;
        EXPECT_EQ(Prepare3dsImage(image.data(), image.size(), prepared),
                  count == 14142u ? N3dsImageCheck::Accepted : N3dsImageCheck::TooManyRecords);
    }
    // 20,001 materials, each a name alone.
    Bytes materials;
    for (int i = 0; i <= 20000; ++i) {
        Bytes name;
        PutString(name, ("m" + std::to_string(i)).c_str());
        const Bytes material = Chunk(0xAFFF, Chunk(0xA000, name));
        materials.insert(materials.end(), material.begin(), material.end());
    }
    const Bytes image = Chunk(0x4D4D, Chunk(0x3D3D, materials));
    NToolkit3ds database;
    EXPECT_FALSE(database.ReadImage(image.data(), image.size()));
    EXPECT_STREQ(database.GetErrorText(), ToolkitTooManyRecordsText);
}

class Toolkit3dsRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/toolkit3dsread-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/r.3ds";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // A file with two meshes and groups, materials with maps, an omni and a spot light, a camera and
    // animated keyframer nodes with a dummy, targets and parents.
    void WriteSample() {
        NToolkit3ds out;
        ASSERT_TRUE(out.Create());
        N3dsMeshSettings settings;
        settings.masterScale = 0.5f;
        settings.ambient[1] = 0.25f;
        out.PutMeshSettings(settings);
        N3dsKeyframerSettings keyframer;
        keyframer.animationLength = 12;
        out.PutKeyframerSettings(keyframer);
        N3dsBackground background;
        background.solid[2] = 0.75f;
        out.PutBackground(background);
        N3dsMesh mesh;
        mesh.Init(4, 2, true);
        mesh.name = "Quad";
        for (int i = 0; i < 12; ++i) {
            mesh.vertices[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f;
        }
        for (int i = 0; i < 8; ++i) {
            mesh.texels[static_cast<std::size_t>(i)] = static_cast<float>(i) / 8.0f;
        }
        mesh.faces[0] = N3dsFace{{0, 1, 2}, 7};
        mesh.faces[1] = N3dsFace{{2, 3, 0}, 7};
        mesh.smoothing = {4, 1};
        mesh.groups.push_back(N3dsMaterialGroup{NString("Second"), {1}});
        mesh.groups.push_back(N3dsMaterialGroup{NString("First"), {0}});
        mesh.matrix[3][1] = 7.0f;
        mesh.fast = true;
        out.PutMesh(mesh);
        N3dsMaterial material;
        material.name = "First";
        material.diffuse[0] = 0.5f;
        material.shininess = 0.25f;
        material.shininessStrength = 0.3f;
        material.transparency = 0.1f;
        material.selfIllumination = 0.4f;
        material.twoSided = true;
        material.hasMap1 = material.hasMap2 = true;
        material.map1.name = "a.bmp";
        material.map1.percent = 1.0f;
        material.map1.uScale = 2.0f;
        material.map1.uOffset = -0.25f;
        material.map1.tiling = ToolkitTilingClamp;
        material.map2.name = "b.bmp";
        material.map2.percent = 0.5f;
        material.map2.rotation = 30.0f;
        material.map2.tiling = ToolkitTilingDecal;
        out.PutMaterial(material);
        material.name = "Second";
        material.hasMap1 = material.hasMap2 = false;
        out.PutMaterial(material);
        N3dsLight omni;
        omni.Init(false);
        omni.name = "Omni";
        omni.position[0] = 3.0f;
        omni.multiplier = 0.8f;
        out.PutLight(omni);
        N3dsLight spot;
        spot.Init(true);
        spot.name = "Spot";
        spot.hotspot = 30.0f;
        out.PutLight(spot);
        N3dsCamera camera;
        camera.name = "Cam";
        camera.fov = 50.0f;
        out.PutCamera(camera);
        N3dsTrackCounts counts;
        counts.position = counts.rotation = counts.scale = 12;
        N3dsMotion dummy;
        dummy.Init(N3dsMotionKind::Mesh, counts);
        dummy.name = ToolkitDummyName;
        dummy.instance = "Grp";
        for (int i = 0; i < 12; ++i) {
            dummy.position[static_cast<std::size_t>(i)].header.frame = i;
            dummy.position[static_cast<std::size_t>(i)].value[0] = static_cast<float>(i);
            dummy.rotation[static_cast<std::size_t>(i)].header.frame = i;
            dummy.rotation[static_cast<std::size_t>(i)].angle = 0.1f * static_cast<float>(i);
            dummy.scale[static_cast<std::size_t>(i)].header.frame = i;
        }
        out.PutMotion(dummy);
        N3dsTrackCounts one;
        one.position = one.rotation = one.scale = 1;
        N3dsMotion quad;
        quad.Init(N3dsMotionKind::Mesh, one);
        quad.name = "Quad";
        quad.parent = "$$$DUMMY.Grp";
        out.PutMotion(quad);
        N3dsTrackCounts light;
        light.position = light.color = light.hotspot = light.falloff = light.roll = light.target = 1;
        N3dsMotion spotMotion;
        spotMotion.Init(N3dsMotionKind::Spot, light);
        spotMotion.name = "Spot";
        spotMotion.parent = "Quad";
        spotMotion.targetParent = "$$$DUMMY.Grp";
        spotMotion.target[0].value[2] = -10.0f;
        out.PutMotion(spotMotion);
        N3dsTrackCounts omniCounts;
        omniCounts.position = omniCounts.color = 1;
        N3dsMotion omniMotion;
        omniMotion.Init(N3dsMotionKind::Omni, omniCounts);
        omniMotion.name = "Omni";
        out.PutMotion(omniMotion);
        N3dsTrackCounts cameraCounts;
        cameraCounts.position = cameraCounts.fov = cameraCounts.roll = cameraCounts.target = 2;
        N3dsMotion cameraMotion;
        cameraMotion.Init(N3dsMotionKind::Camera, cameraCounts);
        cameraMotion.name = "Cam";
        cameraMotion.fov[1].header.frame = 1;
        cameraMotion.fov[1].value = 40.0f;
        cameraMotion.target[1].header.frame = 1;
        cameraMotion.target[1].value[0] = 10.0f;
        out.PutMotion(cameraMotion);
        NToolkitFile3ds file;
        ASSERT_TRUE(file.Create(path.c_str()));
        ASSERT_TRUE(out.Write(file));
        ASSERT_TRUE(file.Close());
    }

    std::string folder;
    std::string path;
};

TEST_F(Toolkit3dsRoundTripTest, EveryRecordComesBack) {
    WriteSample();
    NToolkitFile3ds file;
    ASSERT_TRUE(file.Open(path.c_str()));
    NToolkit3ds in;
    ASSERT_TRUE(in.Read(file));
    N3dsMeshSettings settings;
    ASSERT_TRUE(in.GetMeshSettings(settings));
    EXPECT_EQ(settings.masterScale, 0.5f);
    EXPECT_EQ(settings.ambient[1], 0.25f);
    N3dsKeyframerSettings keyframer;
    ASSERT_TRUE(in.GetKeyframerSettings(keyframer));
    EXPECT_EQ(keyframer.animationLength, 12);
    N3dsBackground background;
    ASSERT_TRUE(in.GetBackground(background));
    EXPECT_EQ(background.solid[2], 0.75f);

    ASSERT_EQ(in.CountMeshes(), 1);
    N3dsMesh mesh;
    int dropped = -1;
    ASSERT_TRUE(in.GetMesh(0, mesh, dropped));
    EXPECT_EQ(dropped, 0);
    EXPECT_STREQ(mesh.name, "Quad");
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_EQ(mesh.vertices[11], 5.5f);
    ASSERT_EQ(mesh.texels.size(), 8u);
    EXPECT_EQ(mesh.texels[7], 7.0f / 8.0f);
    ASSERT_EQ(mesh.GetFaceCount(), 2);
    EXPECT_EQ(mesh.faces[1].points[0], 2);
    EXPECT_EQ(mesh.faces[1].flags, 7);
    EXPECT_EQ(mesh.smoothing[0], 4u);
    // Groups in order of first face.
    ASSERT_EQ(mesh.groups.size(), 2u);
    EXPECT_STREQ(mesh.groups[0].name, "First");
    EXPECT_EQ(mesh.groups[0].faces, std::vector<std::uint16_t>{0});
    EXPECT_STREQ(mesh.groups[1].name, "Second");
    EXPECT_EQ(mesh.matrix[3][1], 7.0f);
    EXPECT_TRUE(mesh.fast);

    ASSERT_EQ(in.CountMaterials(), 2);
    N3dsMaterial material;
    ASSERT_TRUE(in.GetMaterial(0, material));
    EXPECT_STREQ(material.name, "First");
    // lib3ds keeps material colours in 8 bits a component.
    EXPECT_NEAR(material.diffuse[0], 0.5f, 1.0 / 255);
    EXPECT_NEAR(material.shininess, 0.25f, 0.005);
    EXPECT_NEAR(material.shininessStrength, 0.3f, 0.005);
    EXPECT_NEAR(material.transparency, 0.1f, 0.005);
    EXPECT_NEAR(material.selfIllumination, 0.4f, 0.005);
    EXPECT_TRUE(material.twoSided);
    ASSERT_TRUE(material.hasMap1);
    ASSERT_TRUE(material.hasMap2);
    EXPECT_STREQ(material.map1.name, "a.bmp");
    EXPECT_EQ(material.map1.uScale, 2.0f);
    EXPECT_EQ(material.map1.uOffset, -0.25f);
    EXPECT_EQ(material.map1.tiling, ToolkitTilingClamp);
    EXPECT_NEAR(material.map2.percent, 0.5f, 0.005);
    EXPECT_EQ(material.map2.rotation, 30.0f);
    EXPECT_EQ(material.map2.tiling, ToolkitTilingDecal);

    ASSERT_EQ(in.CountLights(false), 1);
    ASSERT_EQ(in.CountLights(true), 1);
    N3dsLight light;
    ASSERT_TRUE(in.GetLight(false, 0, light));
    EXPECT_STREQ(light.name, "Omni");
    EXPECT_EQ(light.position[0], 3.0f);
    EXPECT_FLOAT_EQ(light.multiplier, 0.8f);
    ASSERT_TRUE(in.GetLight(true, 0, light));
    EXPECT_EQ(light.hotspot, 30.0f);
    EXPECT_EQ(light.falloff, 45.0f);
    ASSERT_EQ(in.CountCameras(), 1);
    N3dsCamera camera;
    ASSERT_TRUE(in.GetCamera(0, camera));
    EXPECT_NEAR(camera.fov, 50.0f, 1e-3);
    EXPECT_EQ(camera.farRange, 1000.0f);

    ASSERT_EQ(in.CountMotions(N3dsMotionKind::Mesh), 2);
    N3dsMotion motion;
    ASSERT_TRUE(in.GetMotion(N3dsMotionKind::Mesh, 0, motion));
    EXPECT_STREQ(motion.name, "$$$DUMMY");
    EXPECT_STREQ(motion.instance, "Grp");
    ASSERT_EQ(motion.position.size(), 12u);
    EXPECT_EQ(motion.position[11].value[0], 11.0f);
    EXPECT_EQ(motion.position[11].header.frame, 11);
    EXPECT_FLOAT_EQ(motion.rotation[5].angle, 0.5f);
    ASSERT_TRUE(in.GetMotion(N3dsMotionKind::Mesh, 1, motion));
    EXPECT_STREQ(motion.parent, "$$$DUMMY.Grp");
    ASSERT_EQ(in.CountMotions(N3dsMotionKind::Spot), 1);
    ASSERT_TRUE(in.GetMotion(N3dsMotionKind::Spot, 0, motion));
    EXPECT_STREQ(motion.parent, "Quad");
    EXPECT_STREQ(motion.targetParent, "$$$DUMMY.Grp");
    ASSERT_EQ(motion.target.size(), 1u);
    EXPECT_EQ(motion.target[0].value[2], -10.0f);
    ASSERT_EQ(in.CountMotions(N3dsMotionKind::Omni), 1);
    ASSERT_EQ(in.CountMotions(N3dsMotionKind::Camera), 1);
    ASSERT_TRUE(in.GetMotion(N3dsMotionKind::Camera, 0, motion));
    ASSERT_EQ(motion.fov.size(), 2u);
    EXPECT_EQ(motion.fov[1].value, 40.0f);
    ASSERT_EQ(motion.target.size(), 2u);
    EXPECT_EQ(motion.target[1].value[0], 10.0f);
}

TEST_F(Toolkit3dsRoundTripTest, EveryPrefixIsRefusedOrRead) {
    WriteSample();
    std::ifstream stream(path, std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100u);
    int read = 0;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        NToolkit3ds database;
        if (database.ReadImage(whole.data(), length)) {
            ++read;
            N3dsMesh mesh;
            int dropped = 0;
            for (int i = 0; i < database.CountMeshes(); ++i) {
                database.GetMesh(i, mesh, dropped);
            }
        }
    }
    // Only the whole file has a main chunk that fits.
    EXPECT_EQ(read, 1);
}

} // namespace
