// NSceneWriter and NSceneReader: the bases of the scene-format writers and of the scene reader, with the
// operations that the front ends need of them beyond those of every writer and reader.
#pragma once

#include "foundation/nstring.h"
#include "sceneio/iobase.h"

namespace zyn {

class NIOBase;
class NStreamOptions;
class NStreamOptionsZyn;
class NZynObjectStore;
class NZynScene;

// The three kinds of scene file; the numbers are the writer table's indices of the version-6 formats.
enum class NSceneFileKind : int { Binary = 0, Ascii = 1, Encrypted = 2 };

class NSceneWriter : public NWriter {
public:
    enum Mode : int { ModeAscii = 0, ModeBinary = 1, ModeEncrypted = 2 };

    // statusOwner (not owned) receives the writer's progress messages.
    NSceneWriter(NZynObjectManager* manager, NIOBase* statusOwner)
        : NWriter(manager), statusOwner(statusOwner) {}

    virtual void SetMode(Mode mode) = 0;
    // Writes the scene into a store that is open for writing (a scene nested in the file being written).
    virtual bool WriteToStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* store) = 0;
    // New options suited to a write into the store; the caller destroys them.
    virtual NStreamOptions* CreateStoreStreamOptions(NZynObjectStore* store) = 0;

    NIOBase* GetStatusOwner() const { return statusOwner; }

private:
    NIOBase* statusOwner;
};

class NSceneReader : public NReader {
public:
    NSceneReader(NZynObjectManager* manager, NIOBase* statusOwner)
        : NReader(manager), statusOwner(statusOwner) {}

    // What the open file turned out to be.
    virtual NSceneFileKind GetFileKind() = 0;
    virtual void GetFileVersion(int& major, int& minor, int& revision) = 0;
    // The camera resolution of the open file's header; false when it has none.
    virtual bool GetCameraResolution(NString& cameraName, NString& mode, double& width, double& height) = 0;
    // Reads a scene nested in the store's current block.
    virtual bool ReadFromStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* store) = 0;
    // New options read from the store (the caller destroys them), or null.
    virtual NStreamOptions* GetStoreReadOptions(NZynObjectStore* store) = 0;
    // Rewrites the open file's summary from the options.
    virtual bool WriteSummary(NStreamOptionsZyn* options) = 0;

    NIOBase* GetStatusOwner() const { return statusOwner; }

private:
    NIOBase* statusOwner;
};

// The constructors that fill the format tables: they make a writer or reader with the object manager; the
// scene formats also take the front end as their status owner (the others ignore it). Null when memory is
// short.
using NWriterConstructor = NWriter* (*)(NZynObjectManager* manager, NIOBase* statusOwner);
using NReaderConstructor = NReader* (*)(NZynObjectManager* manager, NIOBase* statusOwner);

struct NWriterFormat {
    int index;
    const char* description;
    const char* extension;
    NWriterConstructor create;
};

struct NReaderFormat {
    int index;
    const char* description;
    const char* extension;
    NReaderConstructor create;
};

constexpr int WriterFormatCount = 19;
constexpr int ReaderFormatCount = 17;
// Writer indices 0 to 4 and reader indices 0 to 2 are the scene formats.
constexpr int SceneWriterFormatCount = 5;
constexpr int SceneReaderFormatCount = 3;

inline bool IsSceneWriterFormat(int index) {
    return index >= 0 && index < SceneWriterFormatCount;
}
inline bool IsSceneReaderFormat(int index) {
    return index >= 0 && index < SceneReaderFormatCount;
}

// The table rows; null outside the tables.
const NWriterFormat* GetWriterFormat(int index);
const NReaderFormat* GetReaderFormat(int index);
// Fills a row's constructor (null empties it) and answers the one it held; nothing outside the tables.
NWriterConstructor SetWriterConstructor(int index, NWriterConstructor create);
NReaderConstructor SetReaderConstructor(int index, NReaderConstructor create);
// The texts of the rows; "" outside the tables.
const char* GetWriterFormatDescription(int index);
const char* GetWriterFormatExtension(int index);
const char* GetReaderFormatDescription(int index);
const char* GetReaderFormatExtension(int index);
// The mode given to the scene writer of a scene format right after its construction.
NSceneWriter::Mode GetSceneWriterMode(int index);

}  // namespace zyn
