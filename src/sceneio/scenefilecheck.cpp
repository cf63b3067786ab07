// CheckSceneFileImage: the scene reader driven over a file image, the scene written again by the version-6
// writer into memory and read back.
#include "sceneio/scenefilecheck.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

namespace {

int64_t CountNodes(NZynNode* root) {
    int64_t count = 0;
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        for (NZynNode* child : node->GetKeptChildren()) {
            stack.push_back(child);
            ++count;
        }
    }
    return count;
}

// A write stream that appends to a byte vector (positions count from the start of the vector).
class ByteStream : public NZynFileStream {
public:
    explicit ByteStream(std::vector<unsigned char>& bytes)
        : NZynFileStream(0, nullptr, ModeWriting, false), bytes(bytes),
          position(static_cast<int64_t>(bytes.size())) {}
    bool Close() override {
        open = false;
        return true;
    }
    int Read(void* buffer, int size) override {
        const size_t at = static_cast<size_t>(position);
        const size_t n = at >= bytes.size() ? 0 : std::min(bytes.size() - at, static_cast<size_t>(size));
        std::memcpy(buffer, bytes.data() + at, n);
        position += static_cast<int64_t>(n);
        return static_cast<int>(n);
    }
    int Write(const void* buffer, int size) override {
        const size_t at = static_cast<size_t>(position);
        if (bytes.size() < at + static_cast<size_t>(size)) {
            // Memory refused to the image is a write that took nothing, as a full disk gives it: the store
            // fails the write (this is called through the stream's table, past the writer's own catches).
            try {
                bytes.resize(at + static_cast<size_t>(size));
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                return 0;
            }
        }
        std::memcpy(bytes.data() + at, buffer, static_cast<size_t>(size));
        position += size;
        return size;
    }
    void Seek(NFile::SeekOrigin origin, int64_t offset) override {
        const int64_t end = static_cast<int64_t>(bytes.size());
        position = origin == NFile::SeekStart     ? offset
                   : origin == NFile::SeekCurrent ? position + offset
                                                  : end + offset;
        position = std::clamp<int64_t>(position, 0, end);
    }
    using NZynFileStream::Seek;
    int64_t Tell() override { return position; }
    int SeekTo(int64_t target) override {
        position = std::clamp<int64_t>(target, 0, static_cast<int64_t>(bytes.size()));
        return 0;
    }
    bool IsOpen() override { return open; }
    int GetError() override { return 0; }

private:
    std::vector<unsigned char>& bytes;
    int64_t position;
    bool open = true;
};

// A store whose records go to memory.
class MemoryWriteStore : public NZynObjectStore {
public:
    bool Attach(std::vector<unsigned char>& bytes) {
        auto* stream = NewOrNoteRefusal<ByteStream>(bytes);
        return stream != nullptr && AttachWriteStream(stream, true, false, ZynFormat::Version6, true);
    }
};

// The little-endian binary preamble of a version-6 file.
void AppendPreamble(std::vector<unsigned char>& bytes) {
    unsigned char preamble[ZynFormat::PreambleSize] = {};
    std::memcpy(preamble, ZynFormat::BinaryMagic, ZynFormat::BinaryMagicLength);
    preamble[ZynFormat::BinaryMagicLength + 1] = ZynFormat::PreambleMarker;
    ZynFormat::Store32(preamble + ZynFormat::PreambleByteOrderOffset + 1, ZynFormat::Version6, false);
    bytes.insert(bytes.end(), preamble, preamble + sizeof(preamble));
}

// Options with every flag on, the take list of the file's options kept.
std::unique_ptr<NStreamOptionsZyn> AllFlags(NStreamOptions* read) {
    std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
    if (options != nullptr) {
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(read)) {
            options->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            options->SetFlag(i, true);
        }
    }
    return options;
}

// Opens the image, reads its options and the scene; the media the read extracted are removed.
bool ReadImage(NZynObjectManager& manager, NZynScene* scene, const void* data, size_t size,
               const NZynSceneFileCheckLimits& limits, bool* read, int* takes) {
    NReaderZyn reader(&manager, nullptr);
    NReaderZyn::Limits readerLimits;
    readerLimits.maxPasswordIterations = limits.maxPasswordIterations;
    readerLimits.maxBakeSamples = limits.maxBakeSamples;
    reader.SetLimits(readerLimits);
    if (!reader.FileOpenMemory(data, size)) {
        return false;
    }
    try {
        std::unique_ptr<NStreamOptions> fileOptions(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlags(fileOptions.get());
        if (options != nullptr) {
            *read = reader.Read(scene, options.get());
            if (takes != nullptr) {
                *takes = options->GetTakeInfoCount();
            }
        }
    } catch (const std::bad_alloc&) {
        // The media the read extracted go before the shortage is answered.
        reader.FileClose();
        reader.RemoveExtractedMedia();
        throw;
    }
    reader.FileClose();
    reader.RemoveExtractedMedia();
    return true;
}

bool CheckImage(const void* data, size_t size, const NZynSceneFileCheckLimits& limits,
                NZynSceneFileCheckStats& out) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    if (scene == nullptr) {
        return false;
    }
    out.opened = ReadImage(manager, scene, data, size, limits, &out.read, &out.takes);
    if (!out.opened) {
        manager.DestroyScene(scene, true);
        return false;
    }
    out.optionsRead = true;
    if (NZynNode* root = scene->GetRootNode()) {
        out.nodes = CountNodes(root);
    }
    // A scene read whole is written again, binary version 6, and read back.
    std::vector<unsigned char> image;
    AppendPreamble(image);
    if (out.read) {
        NWriterZyn6 writer(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        // The store is the writer's once it opens it; till then this call gives it back.
        struct PendingStore {
            MemoryWriteStore* store = NewOrNoteRefusal<MemoryWriteStore>();
            ~PendingStore() {
                if (store != nullptr) {
                    store->Destroy();
                }
            }
        } pending;
        bool opened = pending.store != nullptr && pending.store->Attach(image) && writer.OpenStore(pending.store);
        if (opened) {
            pending.store = nullptr;
        }
        if (opened && options != nullptr) {
            out.rewritten = writer.Write(scene, options.get());
            out.rewritten = writer.Close() && out.rewritten;
        }
    }
    manager.DestroyScene(scene, true);
    if (out.rewritten) {
        NZynObjectManager again;
        NZynScene* second = again.CreateScene();
        if (second != nullptr) {
            ReadImage(again, second, image.data(), image.size(), limits, &out.readAgain, nullptr);
            if (NZynNode* root = second->GetRootNode()) {
                out.nodesAgain = CountNodes(root);
            }
            again.DestroyScene(second, true);
        }
    }
    return true;
}

} // namespace

bool CheckSceneFileImage(const void* data, size_t size, const NZynSceneFileCheckLimits& limits,
                         NZynSceneFileCheckStats* stats) {
    NZynSceneFileCheckStats local;
    NZynSceneFileCheckStats& out = stats != nullptr ? *stats : local;
    out = NZynSceneFileCheckStats();
    try {
        return CheckImage(data, size, limits, out);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
}

} // namespace zyn
