// Benchmarks of the 3DS writer and reader.
// (a) Scenes of N meshes of 10,000 triangles each (a 101 x 51 grid of points), N = 50 and 100, written with
//     NWriter3ds (names, vertices, texture vertices, faces with smoothing, one keyframer node a mesh).
// (b) Scenes of N nodes animated over 300 frames (translation, rotation and scaling keys at every frame),
//     N = 200 and 400.
// Baseline of the same run: lib3ds writing the same records built directly from plain arrays (meshes with
// their points, texels, faces and one keyframer node; keyframer nodes with 300 keys a track) into a memory
// image, then one write of the image to the file: the least any writer over lib3ds can do. The time at
// double size over the time at single size shows that the cost a mesh or a node stays constant.
// Reader: the files the writer makes of the same scenes (meshes of 10,000 faces, N = 50 and 100; nodes of
// 300 keys a track, N = 200 and 400), read from the file with NReader3ds into a new scene. Baseline of the
// same run: lib3ds_file_read alone over the same image in memory (then freed), the least any reader over
// lib3ds can do. Memory: every allocation is counted (malloc interposed), and the reader's peak is reported
// against the image, lib3ds's database of it and the scene built, each measured on its own. Freed memory
// stays with the process (glibc mallopt) and the heap is faulted in once before the runs: page faults cost
// tens of microseconds each on the sandboxed build machines and would hide the work measured.
#include "animation/fcurve.h"
#include "attributes/mesh.h"
#include "benchfolder.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedsreader.h"
#include "formats/geometry/threedswriter.h"
#include "heapkept.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"

#include <benchmark/benchmark.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

// ---- Memory accounting: the bytes in use and their peak, over every allocation of the process ----

extern "C" void* __libc_malloc(std::size_t size);
// glibc's own entry points beneath its public allocator. The replacements below call these,
// because calling malloc from inside malloc would recurse without end.
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// Both counters have constant initial values, so they are ready before any constructor runs. That
// matters because malloc is already called during program start.
std::atomic<long long> bytesInUse{0};
std::atomic<long long> bytesPeak{0};

// Books a new block and passes it through, so it can wrap an allocation call directly. It adds
// malloc_usable_size, the room glibc really set aside, which may exceed the size asked for. A null
// block, meaning a failed allocation, adds nothing.
void* Counted(void* block) {
    if (block != nullptr) {
        // The atomic += returns the total including this block, so each thread compares its own
        // result with the peak instead of reading a total another thread may have changed since.
        const long long now = bytesInUse += static_cast<long long>(malloc_usable_size(block));
        long long peak = bytesPeak.load(std::memory_order_relaxed);
        // A failed exchange reloads peak with the value another thread stored, and the test runs
        // again. The loop ends once this total is recorded or a higher one is already there, so
        // the peak is never lowered here.
        while (now > peak && !bytesPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return block;
}
// Must run while the block is still allocated, because malloc_usable_size reads the allocator's
// record of it. It subtracts the same measure that Counted added.
void Uncounted(void* block) {
    if (block != nullptr) {
        bytesInUse -= static_cast<long long>(malloc_usable_size(block));
    }
}
// Drops the peak to the bytes in use now, so a later reading of bytesPeak covers just what
// happened after this call.
void ResetPeak() {
    bytesPeak = bytesInUse.load();
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    return Counted(__libc_malloc(size));
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    return Counted(__libc_calloc(count, size));
}
extern "C" void* realloc(void* block, std::size_t size) {
    // The old block is taken off the count first, since after the call it may no longer exist and
    // its size could not be asked for.
    Uncounted(block);
    void* moved = __libc_realloc(block, size);
    // A null result for a non-zero size is a failure that leaves the old block valid, so it goes
    // back on the count. With size 0 glibc frees the block and returns null, and the count rightly
    // stays lowered.
    if (moved == nullptr && size != 0) {
        Counted(block);
        return nullptr;
    }
    return Counted(moved);
}
extern "C" void free(void* block) {
    // The size has to be read before the block is given back. A null block passes through both
    // calls without effect.
    Uncounted(block);
    __libc_free(block);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}
// Unlike its siblings it reports failure by its return value, and on failure it leaves *out
// untouched.
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* block = Counted(__libc_memalign(alignment, size));
    if (block == nullptr) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

namespace {

// Initialised at namespace scope, so the heap is set up with 512 MiB before main starts the
// benchmarks. The value itself is not read again.
const bool memoryKept = zynbench::KeepFreedMemory(std::size_t(512) << 20);

// 101 x 51 gives 5,151 points and 100 x 50 cells of two triangles, 10,000 in all. The highest
// point index, 5,150, also fits the 16-bit corner indices of lib3ds that WriteDirect fills; a much
// larger grid would not.
constexpr int GridColumns = 101;
constexpr int GridRows = 51;
constexpr int GridPoints = GridColumns * GridRows;
constexpr int GridTriangles = (GridColumns - 1) * (GridRows - 1) * 2;
constexpr int Frames = 300;

std::string OutputPath() {
    return ::zynbench::benchFile("output.3ds");
}

// ---- The scenes ----

struct SceneFixture {
    NZynObjectManager manager;
    NZynScene* scene = nullptr;

    SceneFixture() {
        StartIoLayer();
        scene = manager.CreateScene();
    }

    // Adds count separate meshes with the same grid and triangles, mesh m lying in the plane z =
    // m, each under its own node "Mesh0", "Mesh1" and so on below the root. WriteDirect builds the
    // same grid by hand, so a change here needs the same change there.
    void AddMeshes(int count) {
        for (int m = 0; m < count; ++m) {
            NZynMesh* mesh = manager.CreateMesh();
            mesh->InitControlPoints(GridPoints);
            NZynVector4* points = mesh->GetControlPoints();
            for (int i = 0; i < GridPoints; ++i) {
                // The points run along the rows: point 205 is column 205 % 101 = 3 of row 205 /
                // 101 = 2.
                points[i] = NZynVector4(i % GridColumns, i / GridColumns, m, 1);
            }
            // The returned pointer is filled with three indices a triangle: 5,000 cells of 6 make
            // the 30,000 ints of 10,000 triangles.
            int* corners = mesh->AppendTriangles(GridTriangles);
            // The last row and the last column start no cell. The final cell begins at p = 49 *
            // 101 + 99 = 5,048, and its far corner p + 102 = 5,150 is the last point.
            for (int r = 0; r + 1 < GridRows; ++r) {
                for (int c = 0; c + 1 < GridColumns; ++c) {
                    const int p = r * GridColumns + c;
                    // Two triangles share the diagonal from p to p + 102 and wind the same way.
                    // For p = 0 they are (0, 1, 102) and (102, 101, 0).
                    const int quad[6] = {p, p + 1, p + GridColumns + 1, p + GridColumns + 1, p + GridColumns,
                                         p};
                    std::memcpy(corners, quad, sizeof quad);
                    corners += 6;
                }
            }
            NZynNode* node = manager.CreateNode(("Mesh" + std::to_string(m)).c_str());
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
        }
    }

    // Adds count nodes without a mesh, each with nine curves of 300 keys, 2,700 keys a node. The
    // values change at every frame, so no curve is constant.
    void AddAnimatedNodes(int count) {
        for (int n = 0; n < count; ++n) {
            NZynNode* node = manager.CreateNode(("Node" + std::to_string(n)).c_str());
            scene->GetRootNode()->AddChild(node);
            NZynTakeNode* take = node->GetCurrentTakeNode();
            // The order matters below: indices 0 to 5 are translation and rotation, and 6 to 8 are
            // scaling, which the test c >= 6 picks out.
            NFCurve* curves[9] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ(),
                                  take->GetScalingX(),     take->GetScalingY(),     take->GetScalingZ()};
            for (int c = 0; c < 9; ++c) {
                curves[c]->KeyModifyBegin();
                for (int f = 0; f < Frames; ++f) {
                    // Scaling runs from 1.0 at frame 0 to 1.299 at frame 299, so it stays near
                    // one. The other curves climb by 0.5 a frame from their own index: curve 4 at
                    // frame 10 gets 5 + 4 = 9.
                    curves[c]->KeyAppend(ThreedsFrameTime(f), c >= 6 ? 1.0f + 0.001f * f : 0.5f * f + c);
                }
                curves[c]->KeyModifyEnd();
            }
        }
    }
};

// Shared body of the writer benchmarks; fill chooses the kind of scene and range(0) its size. The
// scene is built once, before the timed loop, while making the writer, opening, writing and
// closing the file are timed in each iteration.
void WriteScene(benchmark::State& state, void (SceneFixture::*fill)(int)) {
    SceneFixture fixture;
    (fixture.*fill)(static_cast<int>(state.range(0)));
    const std::string path = OutputPath();
    for (auto _ : state) {
        NWriter3ds writer(&fixture.manager);
        if (!writer.Open(path.c_str()) || !writer.Write(fixture.scene, nullptr)) {
            state.SkipWithError("write failed");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            // The unlink after the loop still runs.
            break;
        }
        writer.Close();
    }
    unlink(path.c_str());
}

void BM_WriterMeshes(benchmark::State& state) {
    WriteScene(state, &SceneFixture::AddMeshes);
}
void BM_WriterAnimatedNodes(benchmark::State& state) {
    WriteScene(state, &SceneFixture::AddAnimatedNodes);
}

// ---- The baseline: lib3ds on records built directly ----

struct Image {
    // The file as it grows in memory. position is where the next write lands, and may lie inside
    // the bytes already written.
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
};
Lib3dsBool ImageError(void*) {
    return LIB3DS_FALSE;
}
// Moves the position without checking it against the bytes held. A position past the end is made
// good by the next ImageWrite, whose resize fills the gap with zeros.
long ImageSeek(void* self, long offset, Lib3dsIoSeek origin) {
    Image& image = *static_cast<Image*>(self);
    const long base = origin == LIB3DS_SEEK_SET   ? 0
                      : origin == LIB3DS_SEEK_CUR ? static_cast<long>(image.position)
                                                  : static_cast<long>(image.bytes.size());
    image.position = static_cast<std::size_t>(base + offset);
    return 0;
}
long ImageTell(void* self) {
    return static_cast<long>(static_cast<Image*>(self)->position);
}
// The image is written and not read back, but lib3ds_io_new takes a read callback too, so this one
// delivers no bytes.
std::size_t ImageRead(void*, void*, std::size_t) {
    return 0;
}
std::size_t ImageWrite(void* self, const void* buffer, std::size_t size) {
    Image& image = *static_cast<Image*>(self);
    // Grows just when the write reaches past the end. With 12 bytes held, 4 bytes at position 10
    // extend the image to 14, while 4 bytes at position 2 overwrite in place.
    if (image.position + size > image.bytes.size()) {
        image.bytes.resize(image.position + size);
    }
    std::memcpy(image.bytes.data() + image.position, buffer, size);
    image.position += size;
    return size;
}

// Builds one keyframer node with the given number of keys on its position, rotation and scale
// tracks, and links it at tail. tail is a reference to the caller's pointer to the last link, so
// each call appends in constant time however long the list is.
Lib3dsNode* ObjectNode(const char* name, int id, int keys, Lib3dsNode**& tail) {
    Lib3dsNode* node = lib3ds_node_new_object();
    // snprintf cuts a name too long for the fixed array and still ends it with a null.
    std::snprintf(node->name, sizeof node->name, "%s", name);
    node->node_id = static_cast<Lib3dsWord>(id);
    node->parent_id = 65535;
    // Each of these three points at the link where the track's next key belongs, first the list
    // head, then the next field of the newest key. The keys end up in frame order without walking
    // the list, which keeps the cost a key constant.
    Lib3dsLin3Key** position = &node->data.object.pos_track.keyL;
    Lib3dsQuatKey** rotation = &node->data.object.rot_track.keyL;
    Lib3dsLin3Key** scale = &node->data.object.scl_track.keyL;
    for (int f = 0; f < keys; ++f) {
        Lib3dsLin3Key* p = lib3ds_lin3_key_new();
        p->tcb.frame = f;
        p->tcb.flags = 7;
        p->value[0] = 0.5f * f;
        *position = p;
        position = &p->next;
        Lib3dsQuatKey* q = lib3ds_quat_key_new();
        q->tcb.frame = f;
        q->tcb.flags = 7;
        q->angle = 0.01f;
        q->axis[0] = 1.0f;
        *rotation = q;
        rotation = &q->next;
        Lib3dsLin3Key* s = lib3ds_lin3_key_new();
        s->tcb.frame = f;
        s->tcb.flags = 7;
        s->value[0] = s->value[1] = s->value[2] = 1.0f;
        *scale = s;
        scale = &s->next;
    }
    *tail = node;
    // Advances the caller's pointer as well. The node now belongs to the file's list and goes with
    // it in lib3ds_file_free.
    tail = &node->next;
    return node;
}

// Shared body of the writer baselines. The source arrays are made once outside the clock; each
// iteration builds the lib3ds records from them, writes them to memory, writes that image to disk
// in one call and frees everything, all of it timed.
void WriteDirect(benchmark::State& state, bool meshes) {
    const int count = static_cast<int>(state.range(0));
    // The source arrays, as a writer would have them in hand.
    std::vector<float> points(static_cast<std::size_t>(GridPoints) * 3);
    std::vector<Lib3dsWord> corners;
    // The third coordinate stays 0 here, because it depends on the mesh and is set after the copy
    // below.
    for (int i = 0; i < GridPoints; ++i) {
        points[static_cast<std::size_t>(i) * 3] = static_cast<float>(i % GridColumns);
        points[static_cast<std::size_t>(i) * 3 + 1] = static_cast<float>(i / GridColumns);
    }
    for (int r = 0; r + 1 < GridRows; ++r) {
        for (int c = 0; c + 1 < GridColumns; ++c) {
            const int p = r * GridColumns + c;
            const int quad[6] = {p, p + 1, p + GridColumns + 1, p + GridColumns + 1, p + GridColumns, p};
            corners.insert(corners.end(), quad, quad + 6);
        }
    }
    const std::string path = OutputPath();
    for (auto _ : state) {
        Lib3dsFile* file = lib3ds_file_new();
        // Links for appending, as in ObjectNode: they start at the empty list heads and move to
        // the next field of the newest mesh or node.
        Lib3dsMesh** meshTail = &file->meshes;
        Lib3dsNode** nodeTail = &file->nodes;
        for (int m = 0; m < count; ++m) {
            const std::string name = (meshes ? "Mesh" : "Node") + std::to_string(m);
            if (meshes) {
                Lib3dsMesh* mesh = lib3ds_mesh_new(name.c_str());
                lib3ds_mesh_new_point_list(mesh, GridPoints);
                lib3ds_mesh_new_texel_list(mesh, GridPoints);
                lib3ds_mesh_new_face_list(mesh, GridTriangles);
                for (int i = 0; i < GridPoints; ++i) {
                    std::memcpy(mesh->pointL[i].pos, &points[static_cast<std::size_t>(i) * 3],
                                3 * sizeof(float));
                    // Replaces the copied 0 by the mesh number, giving the plane z = m that
                    // AddMeshes uses.
                    mesh->pointL[i].pos[2] = static_cast<float>(m);
                }
                for (int f = 0; f < GridTriangles; ++f) {
                    // Face f takes corners 3f to 3f + 2, so face 1 copies entries 3, 4 and 5, the
                    // second triangle of the first cell.
                    std::memcpy(mesh->faceL[f].points, &corners[static_cast<std::size_t>(f) * 3],
                                3 * sizeof(Lib3dsWord));
                    mesh->faceL[f].flags = 7;
                    mesh->faceL[f].smoothing = 1;
                }
                *meshTail = mesh;
                meshTail = &mesh->next;
            }
            // A mesh gets a node of the same name with a single key a track, while the animated
            // case gets 300 keys a track and no mesh.
            ObjectNode(name.c_str(), m, meshes ? 1 : Frames, nodeTail);
        }
        // Made anew in each iteration, so the cost of growing the image from empty is part of the
        // baseline.
        Image image;
        Lib3dsIo* io = lib3ds_io_new(&image, &ImageError, &ImageSeek, &ImageTell, &ImageRead, &ImageWrite);
        lib3ds_file_write(file, io);
        lib3ds_io_free(io);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(image.bytes.data(), 1, image.bytes.size(), out);
        std::fclose(out);
        lib3ds_file_free(file);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    unlink(path.c_str());
}

void BM_Lib3dsDirectMeshes(benchmark::State& state) {
    WriteDirect(state, true);
}
void BM_Lib3dsDirectAnimatedNodes(benchmark::State& state) {
    WriteDirect(state, false);
}

// ---- Reading ----

// Reads a lib3ds file from an image in memory, refusing to read past it.
struct ReadImageState {
    // Borrowed, not copied: the vector must outlive the state and keep its size while lib3ds
    // reads.
    const std::vector<unsigned char>* bytes;
    std::size_t position = 0;
};
long ReadImageSeek(void* self, long offset, Lib3dsIoSeek origin) {
    ReadImageState& image = *static_cast<ReadImageState*>(self);
    const long base = origin == LIB3DS_SEEK_SET   ? 0
                      : origin == LIB3DS_SEEK_CUR ? static_cast<long>(image.position)
                                                  : static_cast<long>(image.bytes->size());
    const long target = base + offset;
    // A target equal to the size is allowed, since it means the end of the image. In an image of
    // 100 bytes at position 90, moving on by 10 succeeds and by 11 returns -1 with the position
    // unchanged.
    if (target < 0 || static_cast<std::size_t>(target) > image.bytes->size()) {
        return -1;
    }
    image.position = static_cast<std::size_t>(target);
    return 0;
}
long ReadImageTell(void* self) {
    return static_cast<long>(static_cast<ReadImageState*>(self)->position);
}
std::size_t ReadImageBytes(void* self, void* buffer, std::size_t size) {
    ReadImageState& image = *static_cast<ReadImageState*>(self);
    // Cannot wrap below zero, because the seek above and the read below both keep position at or
    // under the size.
    const std::size_t left = image.bytes->size() - image.position;
    // A request beyond the end is cut short: with 3 bytes left, asking for 8 copies 3 and returns
    // 3, which tells lib3ds that the data ran out.
    const std::size_t taken = size < left ? size : left;
    std::memcpy(buffer, image.bytes->data() + image.position, taken);
    image.position += taken;
    return taken;
}
std::size_t RefuseWrite(void*, const void*, std::size_t) {
    return 0;
}

// The file the writer makes of a scene, kept on disk for the reads, with its bytes.
struct WrittenFile {
    std::string path;
    std::vector<unsigned char> bytes;
};

// Builds and writes a scene on the first request for it and serves the stored result afterwards.
// The library may call a benchmark function several times to settle the iteration count, and the
// reader and its baseline share these files. The returned reference stays valid because a std::map
// does not move its entries.
const WrittenFile& FileOf(void (SceneFixture::*fill)(int), int count) {
    static std::map<std::pair<bool, int>, WrittenFile> files;
    // Looking up a new key inserts an empty entry, and the empty path marks it as not yet built.
    // The key holds just whether fill is AddMeshes, so a third kind of scene would share entries
    // with the animated nodes.
    WrittenFile& file = files[{fill == &SceneFixture::AddMeshes, count}];
    if (file.path.empty()) {
        SceneFixture fixture;
        (fixture.*fill)(count);
        // The new entry is already counted by files.size(), so the numbers start at 1. Two kinds
        // of scene at two sizes give up to four files, the suffixes RemoveFiles lists.
        file.path = OutputPath() + "-" + std::to_string(files.size());
        NWriter3ds writer(&fixture.manager);
        if (writer.Open(file.path.c_str()) && writer.Write(fixture.scene, nullptr)) {
            writer.Close();
        }
        std::ifstream stream(file.path, std::ios::binary);
        file.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return file;
}

void RemoveFiles() {
    for (const char* suffix : {"-1", "-2", "-3", "-4"}) {
        unlink((OutputPath() + suffix).c_str());
    }
}

// lib3ds's database of the image: its bytes in use once read.
long long DatabaseBytes(const std::vector<unsigned char>& bytes) {
    // Taken before lib3ds_file_new, so the file record itself counts as part of the database.
    const long long before = bytesInUse.load();
    Lib3dsFile* file = lib3ds_file_new();
    ReadImageState image{&bytes, 0};
    Lib3dsIo* io =
        lib3ds_io_new(&image, &ImageError, &ReadImageSeek, &ReadImageTell, &ReadImageBytes, &RefuseWrite);
    lib3ds_file_read(file, io);
    // The io object is released before the count is read, leaving just the database in the
    // difference.
    lib3ds_io_free(io);
    const long long used = bytesInUse.load() - before;
    lib3ds_file_free(file);
    return used;
}

// Shared body of the reader benchmarks: a new manager and scene for each iteration, made and
// destroyed with the clock paused, and the opening and reading of the file timed between. The byte
// counters report the last completed iteration.
void ReadScene(benchmark::State& state, void (SceneFixture::*fill)(int)) {
    StartIoLayer();
    const WrittenFile& file = FileOf(fill, static_cast<int>(state.range(0)));
    NStreamOptions3ds* options = NStreamOptions3ds::Create();
    options->Reset();
    long long sceneBytes = 0, peakBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<NZynObjectManager>();
        NZynScene* scene = manager->CreateScene();
        // Read after the manager and the empty scene exist, so that both figures below show what
        // reading adds to them. The peak is reset at the same point to share this starting level.
        const long long before = bytesInUse.load();
        ResetPeak();
        state.ResumeTiming();
        NReader3ds reader(manager.get());
        if (!reader.OpenInput(file.path.c_str()) || !reader.Read(scene, options)) {
            state.SkipWithError("read failed");
            break;
        }
        state.PauseTiming();
        sceneBytes = bytesInUse.load() - before;
        peakBytes = bytesPeak.load() - before;
        // Frees the scene while the clock is still paused; otherwise tearing down a large scene
        // would count as reading time.
        manager.reset();
        state.ResumeTiming();
    }
    options->Destroy();
    const long long imageBytes = static_cast<long long>(file.bytes.size());
    // Measured after the loop, so that this extra lib3ds read touches neither the times nor the
    // reader's peak.
    const long long databaseBytes = DatabaseBytes(file.bytes);
    state.counters["image_bytes"] = static_cast<double>(imageBytes);
    state.counters["lib3ds_bytes"] = static_cast<double>(databaseBytes);
    state.counters["scene_bytes"] = static_cast<double>(sceneBytes);
    state.counters["peak_bytes"] = static_cast<double>(peakBytes);
    // Near 1 means the peak was as large as image, database and scene held together; less means
    // they were not all held in full at once. With 10, 30 and 20 MB and a peak of 45 MB it is 45 /
    // 60 = 0.75.
    state.counters["peak_over_sum"] =
        static_cast<double>(peakBytes) / static_cast<double>(imageBytes + databaseBytes + sceneBytes);
}

// Shared body of the read baselines. It parses the bytes FileOf keeps in memory, so no disk access
// is timed, while making and freeing lib3ds's database is.
void ReadDirect(benchmark::State& state, void (SceneFixture::*fill)(int)) {
    StartIoLayer();
    const WrittenFile& file = FileOf(fill, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Lib3dsFile* read = lib3ds_file_new();
        // A fresh state starts each read at position 0; the bytes themselves are shared and not
        // copied.
        ReadImageState image{&file.bytes, 0};
        Lib3dsIo* io =
            lib3ds_io_new(&image, &ImageError, &ReadImageSeek, &ReadImageTell, &ReadImageBytes, &RefuseWrite);
        if (!lib3ds_file_read(read, io)) {
            state.SkipWithError("lib3ds read failed");
        }
        lib3ds_io_free(io);
        lib3ds_file_free(read);
    }
    state.counters["image_bytes"] = static_cast<double>(file.bytes.size());
}

void BM_ReaderMeshes(benchmark::State& state) {
    ReadScene(state, &SceneFixture::AddMeshes);
}
void BM_ReaderAnimatedNodes(benchmark::State& state) {
    ReadScene(state, &SceneFixture::AddAnimatedNodes);
}
void BM_Lib3dsReadMeshes(benchmark::State& state) {
    ReadDirect(state, &SceneFixture::AddMeshes);
}
void BM_Lib3dsReadAnimatedNodes(benchmark::State& state) {
    ReadDirect(state, &SceneFixture::AddAnimatedNodes);
}

const bool filesRemoved = [] {
    std::atexit(&RemoveFiles);
    return true;
}();

} // namespace

// Each benchmark is registered next to its baseline with the same arguments, so their results can
// be compared line by line. The second argument is twice the first, which gives the ratio of
// double to single size, and each case runs for at least 3 seconds.
BENCHMARK(BM_ReaderMeshes)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Lib3dsReadMeshes)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReaderAnimatedNodes)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Lib3dsReadAnimatedNodes)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WriterMeshes)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Lib3dsDirectMeshes)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WriterAnimatedNodes)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Lib3dsDirectAnimatedNodes)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(3.0);
