// NWriterZyn6: writes a whole scene as a Zyn scene file in the object/connection layout (section version
// 6000): "Definitions", "Objects", "Relations", "Connections", "Takes", the "Version5" settings block and,
// in binary files, a "Summary" section. Code: writerzyn6.cpp (open, close, the write and its sections),
// writerzyn6models.cpp (models, scene-level objects, take blocks, global settings), writerzyn6names.cpp
// (the names objects carry in the file).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "attributes/camera.h"
#include "attributes/deformer.h"
#include "attributes/geometry.h"
#include "attributes/layer.h"
#include "attributes/layercontainer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "fileformat/zynformat.h"
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/stringlist.h"
#include "foundation/time.h"
#include "objectmodel/plug.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "scene/thumbnail.h"
#include "sceneio/iofrontend.h"
#include "sceneio/objectstore.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzynfields.h"

namespace zyn {

class NPointerMap;
class NZynImage;

// The full names objects carry in one file. Every object keeps its own name unless an earlier object took
// it (or it is the root's reserved name): then it is written as its name followed by " 1", " 2" ..., the
// first that no object of the file has. The scene itself is never renamed.
class NZynFileNames {
public:
    // Forgets every name; the reserved name is taken again.
    void Reset(const char* reservedName);
    // Gives the object its file name (once; later calls keep the first); answers true when it had to be
    // renamed. Memory refused: false, the object left unassigned, IsMemoryShort set and the refusal noted.
    bool Assign(const NZynNamedObject* object);
    // Gives the object this name in the file, whatever its own (the root's "Model::Scene"). Memory refused:
    // IsMemoryShort set and the refusal noted.
    void AssignAs(const NZynNamedObject* object, const char* name);
    // The object's name in the file: the assigned one, else its own.
    const char* Of(const NZynNamedObject* object) const;
    int GetRenamedCount() const { return static_cast<int>(renamed.size()); }
    // Memory refused a name since the last Reset: the names may not all be distinct.
    bool IsMemoryShort() const { return memoryShort; }

private:
    void NoteShort();
    bool memoryShort = false;
    std::unordered_set<std::string> taken;
    std::unordered_set<const NZynNamedObject*> assigned;
    std::unordered_map<const NZynNamedObject*, std::string> renamed;
    // Per name, the last number tried for it.
    std::unordered_map<std::string, int> nextSuffix;
};

class NWriterZyn6 : public NSceneWriter {
public:
    // Status texts: an object written under another name (the new name follows as the detail), and a
    // password that an ASCII file cannot carry.
    static constexpr const char* TextRenamed = "Written under another name: ";
    static constexpr const char* TextPasswordNotWritten =
        "An ASCII file cannot carry a password id: the file is not protected";
    // A shape whose point count is not its geometry's is written without offsets (the shape's name and the
    // geometry's node follow).
    static constexpr const char* TextShapeCountDiffers = "Shape written without its points: ";

    // Binary mode, no store, no options.
    NWriterZyn6(NZynObjectManager* manager, NIOBase* statusOwner);
    // Closes an open file first: it is put in place only after a Write that succeeded.
    ~NWriterZyn6() override;

    // The writer table's constructor (null when memory is short).
    static NWriter* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    void SetMode(Mode value) override { mode = value; }
    Mode GetMode() const { return mode; }

    // Creates the file (version 6000; binary for the binary and encrypted modes, encrypted for the latter)
    // behind the current folder unless the name is absolute. False with error 0, 2 or 5 and the file's
    // message when it cannot be created; no store is kept then, and Write and Close answer code 1.
    bool Open(const char* fileName) override;
    // Writes into a store that the caller has created for writing (on a memory stream, for instance) in
    // place of a file of its own: the writer owns it from now on and deletes it at Close. False, the store
    // not taken, for null or while a file is open.
    bool OpenStore(NZynObjectStore* created);
    // Ends the file and puts it in place. False with error 1 without a file, or when the file could not be
    // ended (error 1 for the file's "not opened", else 5 with the file's message); the store goes in every
    // case. After a Write that failed, or none, the file is dropped and the one that was there stays: false
    // with the Write's error, or error 2 with TextNothingWritten.
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override { return store != nullptr; }

    NStreamOptions* CreateStreamOptions() override;
    // New options with their reset values; the argument is not used.
    NStreamOptionsZyn* CreateStreamOptionsZyn(int kind);
    NStreamOptions* CreateStoreStreamOptions(NZynObjectStore* target) override;

    using NWriter::Write;
    // Writes the scene into the given store (a scene nested in a file being written: no section end and
    // no summary), else into the writer's own file through Write, which keeps the outcome that decides
    // Close. False with error 4 (options missing or of another class), 2 (no file) or 3 (the file could not
    // be written).
    bool Write(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target) {
        return target != nullptr ? WriteInto(scene, options, target) : Write(scene, options);
    }
    bool WriteToStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target) override {
        return Write(scene, options, target);
    }

    // The store of the open file (null when none).
    NZynObjectStore* GetStore() const { return store; }

    // The keyword tables of layer elements, under the names the writers use.
    static const char* GetMappingInformationTypeName(int mode);
    static const char* GetReferenceInformationTypeName(int mode);
    static const char* GetBlendModeName(int mode);

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override {
        return WriteInto(scene, options, nullptr);
    }
    // The write itself, into the target store when given, else into the writer's own file.
    virtual bool WriteInto(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target);
    // The start of a write: the options (Zyn options as given; motion options become a local copy, kept
    // in local, that writes models and their animation with the listed flags cleared), the store (the
    // target when given, the former store kept in saved) and the scene checked. False with the error code
    // set when one is missing.
    bool BeginWrite(NZynScene* scene, NStreamOptions* given, NZynObjectStore* target,
                    std::initializer_list<int> clearedFlags, NStreamOptionsZyn*& local,
                    NZynObjectStore*& saved);
    // "Hidden", "Shading" and "Culling" of a model.
    void WriteNodeState(NZynNode* node);

    // ---- Sections ----
    void WriteDefinitions(NZynScene* scene);
    void WriteObjects(NZynScene* scene);
    void WriteRelations(NZynScene* scene);
    void WriteConnections(NZynScene* scene);
    void WriteTakes(NZynScene* scene);
    // The object blocks of one take, between its spans and its end.
    virtual void WriteTakeObjects(NZynScene* scene, const char* takeName);
    void WriteVersion5(NZynScene* scene);
    void WriteSummary(NZynScene* scene, int mediaCount);
    void WriteBanner(const char* text);
    bool FileFailed() const { return store->GetLastErrorID() != -1; }
    // The write's failure after FileFailed: the system's reason and its code when the file's write failed,
    // else the store's text with the no-space code.
    void SetFileFailure();

    // ---- Models and scene-level objects (writerzyn6models.cpp) ----
    void WriteModel(NZynNode* node);
    void WriteModelAttribute(NZynNode* node);
    void WriteTypeFlags(const NString& typeName, const NStringList& flags);
    void WriteTypeFields(NZynNode* node);
    void WriteNullFields(NZynNodeAttribute* attribute);
    void WriteSkeletonFields(NZynSkeleton* skeleton);
    void WriteCameraFields(NZynCamera* camera);
    void WriteLightFields();
    // Mesh, NURBS and patch fields (writerzyn6geometry.cpp).
    void WriteGeometryFields(NZynNodeAttribute* attribute);
    void WriteMesh(NZynMesh* mesh);
    void WriteNurb(NZynNurb* surface);
    void WritePatch(NZynPatch* patch);
    void WriteGeometryLayers(NZynGeometry* geometry, bool mesh);
    // One layer element under its field with its typed index; false (nothing written) when the element's
    // kind is not written with its reference mode.
    bool WriteLayerElement(NZynLayerContainer* geometry, NZynLayer* layer, int kind, int typedIndex);
    // The index array of a material or texture element; IndexToDirect items as positions among the node's
    // connections of that kind (-1 when not connected).
    template <class Element, class Object>
    void WriteObjectIndices(const char* name, Element* element,
                            const std::unordered_map<const NZynNamedObject*, int>& positions);
    // Each material and texture connected to the node with its position among the node's connections of
    // its kind (the last connection of an object winning).
    void CollectConnectionPositions(NZynNode* node);
    void WriteShape(NZynShape* shape, const char* name, NZynGeometry* base, bool mesh);
    // Points through the pivot: three values each, or four with the stored weight.
    void WritePoints(const char* name, const NZynVector4* points, int count, const NZynMatrix& pivot,
                     bool withWeight);
    void WriteDoubles(const char* name, const double* values, size_t count);
    void WriteInts(const char* name, const int32_t* values, size_t count);
    // Materials, deformers, videos and textures, in that order (writerzyn6objects.cpp).
    void WriteSceneObjects(NZynScene* scene);
    void WriteMaterial(NZynMaterial* material);
    void WriteDeformer(NZynDeformer* deformer);
    void WriteVideos(NZynScene* scene);
    // The fields of one media file: with embedding its version, original format and name before the file
    // names, and its content after them.
    void WriteMediaFields(bool embedding, const NZynImage& image, const NString& path,
                          const NString& relative);
    void WriteTexture(NZynTexture* texture);
    void WriteMatrixField(const char* name, const NZynMatrix& matrix);
    void WriteGenericNodes(NZynScene* scene);
    void WriteControlSetPlugs(NZynScene* scene);
    void WriteCharacters(NZynScene* scene);
    void WriteCharacterLinks(NZynScene* scene, NZynCharacter* character);
    void WritePoses(NZynScene* scene);
    void WritePoseNodes(NZynPose* pose);
    void WriteCharacterPoses(NZynScene* scene);
    void WriteGlobalLightSettings(NZynScene* scene);
    void WriteTimeSettings(NZynScene* scene);
    void WriteThumbnail(const NZynThumbnail* thumbnail);
    void WriteSceneInfo(const NZynSceneInfo* info);
    void WritePasswordId();
    // The object's property block.
    void WriteProperties(NZynNamedObject* object);
    // The per-object block of a take (nothing when the object has no take of that name).
    void WriteTakeBlock(NZynTakeNodeContainer* object, const char* takeName, const char* fieldName);
    // The "TimeWarps" block of a take (nothing when no curve of the take runs through a time warp): each warp
    // once, numbered from 1, a warp after the warps its own curves run through. The numbers go into the
    // table, which the caller installs as the time-warp registry while the take's curves are stored.
    void WriteTimeWarps(NZynScene* scene, const char* takeName, NPointerMap& table);

    // ---- Helpers ----
    // A field with one string value (opening no block).
    void WriteField(const char* name, const char* value);
    void WriteField(const char* name, int32_t value);
    void WriteField(const char* name, double value);
    // The name field of an object: the kind, its file name and, when given, its type name; opens its block.
    void BeginObject(const char* kind, const NZynNamedObject* object, const char* typeName);
    void EndObject();
    const char* NameInFile(const NZynNamedObject* object) const { return names.Of(object); }
    // The root's descendants, depth first, a node before its children and children in order; each node's
    // children are kept too (ChildrenOf).
    void CollectNodes(NZynScene* scene);
    // The children (those not null, in order) CollectNodes found for nodes[index].
    std::span<NZynNode* const> ChildrenOf(size_t index) const {
        return {nodeChildren.data() + childStarts[index], nodeChildren.data() + childStarts[index + 1]};
    }
    // Gives every object of the scene its file name and reports the renamed ones. False, with the name
    // check's code and status text, when a name cannot be written in the file's mode.
    bool AssignFileNames(NZynScene* scene);
    void StartProgress(const char* text, int total);
    void StepProgress();
    // The connections of one object and of the objects it draws on, each object once.
    void WriteObjectConnections(NZynNamedObject* start, bool recursive);
    void WriteConnectRecord(NPlug* source, NZynNamedObject* destinationOwner, const char* propertyName);
    // The take's spans, computed when not stored (and then stored into the record).
    void ResolveTakeSpans(NZynScene* scene, NZynTakeInfo& info);
    // "LocalTime" and "ReferenceTime" of a take.
    void WriteTakeSpans(const NZynTakeInfo& info);

    Mode mode = ModeBinary;
    // The header version Open gives a new file.
    int32_t fileVersion = ZynFormat::Version6;
    // The file written to: the writer's own, or the one given to a write.
    NZynObjectStore* store = nullptr;
    NZynObjectStore* ownStore = nullptr;
    NStreamOptionsZyn* options = nullptr;
    int progressCounter = 0;
    int progressTotal = 0;

    // State of one write.
    NZynFileNames names;
    std::vector<NZynNode*> nodes;
    // The children of nodes[i] are nodeChildren[childStarts[i] .. childStarts[i + 1]).
    std::vector<NZynNode*> nodeChildren;
    std::vector<size_t> childStarts;
    // Objects whose connections are written: 1 their records, 2 also the objects they draw on.
    std::unordered_map<const NZynNamedObject*, int> connected;
    int handlerClass = 0;
    NZynFieldScratch scratch;
    std::vector<int32_t>& intScratch = scratch.ints;
    std::vector<double>& doubleScratch = scratch.doubles;
    std::unordered_map<const NZynNamedObject*, int> materialPositions;
    std::unordered_map<const NZynNamedObject*, int> texturePositions;
    NBlockArray<NProperty*> propertyScratch{64};
};

} // namespace zyn
