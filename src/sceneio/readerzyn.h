// NReaderZyn: the reader of Zyn scene files in both layouts. Its code is split by concern:
// readerzyn.cpp (opening, closing, read options and the summary, the order of a whole read, the password),
// readerzynobjects.cpp (definitions, objects, connections, one model block and the helpers the object
// readers share), readerzynlegacy.cpp (the models of the version-5 layout, name resolution, camera
// backgrounds and the merge of duplicate textures and materials) and readerzynmodel.cpp (the parts of a
// model block: display state, targets, children, layering, channels, property block, generic nodes).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/genericnode.h"
#include "attributes/geometry.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterparameters.h"
#include "character/controlset.h"
#include "character/markerset.h"
#include "foundation/nstring.h"
#include "objectmodel/propertyhandle.h"
#include "scene/globaltimesettings.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "scene/thumbnail.h"
#include "sceneio/objectstore.h"
#include "sceneio/readerzynlayers.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/treenameindex.h"

namespace zyn {

class NFCurveNode;
class NPointerMap;
class NReaderZynLayers;

class NReaderZyn : public NSceneReader {
public:
    // Caps of one reader on work that a file decides: the iteration count of a password id it may check.
    struct Limits {
        uint32_t maxPasswordIterations = 10000000;
        // The samples that baking one warp or merging one node's layers may take (at most the landed
        // MaxLayerSamples); a longer span stays as it is (warp linked, layers kept).
        int64_t maxBakeSamples = 10000000;
    };

    NReaderZyn(NZynObjectManager* manager, NIOBase* owner);
    // Closes an open file.
    ~NReaderZyn() override;

    // ---- NReader ----

protected:
    // Opens the file read-only; codes 0 to 4 from the file's, 7 for any other, with the file's text.
    bool FileOpen(const char* fileName) override;

public:
    // Opens a file image held in memory (not copied: it must outlive the reader's use of it), as FileOpen.
    bool FileOpenMemory(const void* data, size_t size);
    bool FileClose() override;
    bool IsFileOpen() override { return store != nullptr; }
    NStreamOptions* GetReadOptions(bool parseFileAsNeeded) override {
        return GetReadOptions(nullptr, parseFileAsNeeded);
    }
    using NReader::Read;

    // ---- NSceneReader ----
    NSceneFileKind GetFileKind() override { return static_cast<NSceneFileKind>(KindIndex(GetFileFormat())); }
    void GetFileVersion(int& major, int& minor, int& revision) override;
    bool GetCameraResolution(NString& cameraName, NString& mode, double& width, double& height) override {
        return GetCurrentCameraResolution(cameraName, mode, width, height);
    }
    bool ReadFromStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* from) override {
        return Read(scene, options, from);
    }
    NStreamOptions* GetStoreReadOptions(NZynObjectStore* from) override { return GetReadOptions(from, true); }
    // The importer's explicit request: the summary rewritten from the options; true when it was written.
    bool WriteSummary(NStreamOptionsZyn* options) override { return WriteReadOptions(options); }

    // ---- The reader's own operations ----
    // 2 encrypted, 1 binary, 0 ASCII (-1 without a file).
    int GetFileFormat() const;
    bool GetCurrentCameraResolution(NString& name, NString& mode, double& width, double& height) const;
    // New options of the file (the caller owns them), from its summary or, when it has none and parsing is
    // allowed, from a scan of section 0 (in memory only: the file is never changed). Null on failure.
    NStreamOptions* GetReadOptions(NZynObjectStore* from, bool parseFileAsNeeded);
    // Reads into a scene of the reader's own and hands its content to the scene only when the read is
    // whole: a failed read leaves the scene as it was. A memory shortage is code 7 naming it; no exception
    // leaves the read.
    bool Read(NZynScene* scene, NStreamOptions* options, NZynObjectStore* from);
    // Rewrites the summary the open file holds with the take items and scene information of the options:
    // the file is opened for update for this call alone, and written only when its name still holds the
    // file the reader read (the same device and inode). True when the summary was written; a file without a
    // summary is left unchanged (false, no code). A refusal keeps its code and reason: code 3 for a file
    // that does not open for update (its reason, a lock another process kept past the wait among them) or
    // whose name holds another file now, code 7 for memory or a failed write.
    bool WriteReadOptions(NStreamOptions* options);
    // True when the file holds no password id or the password (or a listener of the password event) opens it.
    bool CheckPassword(const NString& password);

    void SetLimits(const Limits& value) { limits = value; }
    NZynObjectStore* GetStore() const { return store; }
    // The media files that reads of this reader wrote: extracted content and the images restored from it.
    const std::vector<NString>& GetExtractedMedia() const { return extractedMedia; }
    // Deletes the media files that reads of this reader wrote and, for a memory image, the private folder
    // they went to, with everything in it; the list is emptied. For callers that need the scene's media no
    // longer once the read is done.
    void RemoveExtractedMedia();

    // The keyword helpers of the layer-element readers (exact comparison).
    static int MappingModeFromText(const char* text);
    static int ReferenceModeFromText(const char* text);
    static int BlendModeFromText(const char* text);

    // Character poses nest at most this deep (each level a whole scene); a deeper one is not read.
    static constexpr int MaxCharacterPoseDepth = 16;

    // The event value fired through the event hub, with the store as sender, when a password fails.
    static constexpr int PasswordFailureEvent = 16;

protected:
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override {
        return Read(scene, options, nullptr);
    }
    // The steps of a read from the definitions on, into the reader's own scene.
    bool ReadInto(NZynScene* scene, NStreamOptionsZyn* zynOptions);
    // Empties the reader's own scene as a scene is cleared, then destroys it with its root.
    static void DestroyStagingScene(NZynObjectManager* owner, NZynScene* staging) noexcept;
    // ---- Layout and summary (readerzyn.cpp) ----
    void ChooseLayout(bool selectSection);
    bool ReadSummary(int& sectionIndex);
    // WriteReadOptions without its guard against a shortage.
    bool RewriteSummary(NStreamOptions* options);
    void ReadTakeList();
    void ReadContentInformation();
    // Each "Video" of "Media"/"Video" whose name is wanted and whose "Type" is "Clip", visited inside its
    // block.
    void ForEachMediaClip(const std::function<bool(const NString&)>& wanted,
                          const std::function<void(const NString&)>& visit);
    NZynSceneInfo* ReadSceneInfo();
    NZynThumbnail* ReadThumbnail() { return ReadThumbnail(*store); }
    NZynThumbnail* ReadThumbnail(NZynFile& file);
    bool WriteSummaryBlock(bool replaceLast);
    // A summary rewrite refused: the code, with "Unable to write the summary of file NAME: REASON". False.
    bool RefuseSummaryRewrite(int code, const char* reason);
    // The scene information and the shared take items of the given options over those read from the file.
    void CopySummaryEdits(const NStreamOptionsZyn& given, NStreamOptionsZyn& fresh);
    void WriteSceneInfo(const NZynSceneInfo& info);
    void WriteThumbnail(const NZynThumbnail& thumbnail);
    // A take file of a version-5 take: its comments and spans; false when it cannot be used.
    bool ReadTakeFile(const NString& name, NZynTakeInfo& info);
    // Opens a take file read-only: the file-name part of the name, beside the scene file, a regular file.
    bool OpenTakeFile(const NString& fileName, NZynFile& takeFile);

    // ---- Takes, time warps and take curves (readerzyntakes.cpp) ----
    // The selected takes of the options; false when a take could not be read (the others are still read).
    bool ReadTakes(NZynScene* scene);
    bool ReadTake(NZynScene* scene, NZynTakeInfo* item);
    // Whether the take file's top level holds a block of an object a take animates.
    static bool HoldsTakeObjects(NZynFile& file);
    // What the object blocks of a take file held: how many name an object of the scene, and the key
    // (TakeObjectKey) of each.
    struct TakeFileObjects {
        int found = 0;
        std::unordered_set<std::string> keys;
    };
    // The take's block of the given file (the scene file or a take file) into take nodes of the import name;
    // objects, when given, is told what the file's object blocks held.
    bool ReadTakeContent(NZynFile& file, NZynScene* scene, NZynTakeInfo* item,
                         TakeFileObjects* objects = nullptr);
    // An object block of a take as one key: its kind and its name, a model's name with its "Model::".
    static std::string TakeObjectKey(std::string_view kind, std::string_view name);
    // The names of the object blocks of the current block of the file (consumed) whose keys are not among
    // those given.
    static std::vector<std::string> TakeObjectsBeside(NZynFile& file,
                                                      const std::unordered_set<std::string>& keys);
    // The "TimeWarps" of the current block into the table (id to a curve node the table owns until linked).
    void ReadTimeWarps(NZynFile& file, NPointerMap& table);
    // Layers merged and time warps baked into plain curves below the node (option flag 11); false when a
    // warp below it stays linked (a span of too many samples, refused memory).
    bool BakeTakeCurves(NFCurveNode* node, NFCurveNode* inheritedTimeWarp);
    bool MergeCurveLayers(NFCurveNode* node, NFCurveNode* timeWarp);
    // The node's curve sampled through the warp; false when the warp's interval needs too many samples.
    bool BakeTimeWarp(NFCurveNode* node, NFCurveNode* timeWarp);
    // A version-5 material's "Shininess" curve of the take onto the material's own scale.
    void ScaleLegacyShininess(NZynMaterial* material, const char* takeName);
    // Moves the take's animation as its import offset and offset type ask.
    bool AlignTakeTime(NZynScene* scene, NZynTakeInfo* item);

    // A take file as one pass over the takes (the take list, the read) holds it: opened on its first use,
    // kept open for the takes that name it next and closed after the last of them. At most MaxOpenTakeFiles
    // are open at once: past that, the one used least recently is closed and opened again when next asked
    // for.
    struct TakeFileUse {
        std::unique_ptr<NZynFile> file;
        bool opened = false;
        // Closed to make room for another while takes still name it.
        bool closedForRoom = false;
        // The takes of the pass still to ask for it.
        int uses = 0;
        // Its place in the order of use of the open take files.
        std::list<TakeFileUse*>::iterator order;
        // The file first opened (device, inode, size, modification and change times): one opened again must
        // be it. The change time moves with every write, even one whose modification time is put back.
        bool identified = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
    };
    static constexpr size_t MaxOpenTakeFiles = 8;
    // Counts, over the "Take" fields of the current block whose name reads says are read, the takes that
    // name each take file; the block is then read again from its first field.
    void CountTakeFileUses(const std::function<bool(const NString&)>& reads);
    // The take file of that name, opened (OpenTakeFile) on its first use and read again from its first field
    // on the next ones; opened false when it cannot be used (file's error kept).
    TakeFileUse& UseTakeFile(const NString& fileName);
    // One use done: the file is closed after the last one counted.
    void ReleaseTakeFile(const NString& fileName);
    // Closes every take file of the pass and forgets them.
    void ClearTakeFiles();
    // Whether anything (a file, a folder, a pipe) stands under the take file's name beside the scene file.
    bool TakeFileEntryExists(const NString& fileName) const;
    // Whether the regular file under the take file's name holds bytes but no take at all: neither the start
    // of a scene file (text or binary, whole or cut) nor a record of a text one.
    bool TakeFileHoldsNoTake(const NString& fileName) const;

    // ---- Objects and connections (readerzynobjects.cpp) ----
    // The object types of the "Definitions" block, each once; the count each declares goes to
    // declaredCounts, beside it.
    bool ReadDefinitions(std::vector<NString>& types);
    // The objects of the types; false (code 0) when a text file holds fewer of a type than its definitions
    // declare, or when an object cannot be made.
    bool ReadObjects(NZynScene* scene, const std::vector<NString>& types);
    bool ReadObject(NZynScene* scene, const NString& type, const NString& subType, const NString& name);
    bool ReadConnections();
    bool ReadModel(NZynNode* node);
    NZynNode* FindModel(std::string_view fullName) const;
    // A node of the name; null, noted as a shortage, when memory could not make it whole.
    NZynNode* CreateModel(const NString& name);
    void AddModel(NZynNode* node);
    // Every property of the object's holder gets a handle when it has none.
    static void EnsurePropertyHandles(NZynNamedObject* object);
    void UpdatePropertiesFromCurveDefaults(NZynNode* node);
    void PadLegacyTextureLayers(NZynGeometry* geometry);
    void RegisterObject(const char* name, NObject* object);

    // ---- Version-5 layout (readerzynlegacy.cpp) ----
    bool ReadLegacyModels();
    bool ResolveLegacyReferences(NZynNode* root);
    bool ResolveCameraBackgrounds(NZynScene* scene);
    // The textures, then the materials, that duplicate an earlier one (IsEquivalent; IsDuplicateOf and the
    // same curves in every take) are destroyed and replaced by it in every layer. A version-5 read merges the
    // materials after the takes, once their animation is read.
    void MergeDuplicates(NZynScene* scene);
    void MergeDuplicateTextures(NZynScene* scene);
    void MergeDuplicateMaterials(NZynScene* scene);

    // ---- Parts of a model block (readerzynmodel.cpp) ----
    void ReadVisibilityAndShading(NZynNode* node);
    void ReadCulling(NZynNode* node);
    void ReadLookAt(NZynNode* node);
    void ReadChildren(NZynNode* node);
    void ReadLayering(NZynNode* node);
    void ReadDefaultTakeChannels(NZynTakeNodeContainer* object);
    void ReadNodeProperties(NZynNode* node);
    // Each property's value into the default-take curves of its channel: what the node's own
    // UpdateDefaultTakeFromProperties sets, the channels found through one index of the take's tree.
    static void ApplyPropertiesToDefaultTake(NZynNode* node);
    bool ReadGenericNode(NZynGenericNode* node);
    // The node attribute chosen by "Type" with its fields; the legacy texture list is emptied at the end.
    virtual void ReadNodeAttribute(NZynNode* node);
    // The limits and pivots of a version-5 model block.
    virtual void ReadLegacyLimitsAndPivots(NZynNode* node);
    // The fields of the attributes (readerzynattributes.cpp, readerzyncamera.cpp).
    void ReadMarkerFields(NZynMarker* marker);
    void ReadSkeletonFields(NZynSkeleton* skeleton);
    void ReadLightFields(NZynLight* light);
    // Also the producer cameras of the global camera settings.
    void ReadCameraFields(NZynCamera* camera);
    // The version-5 "CameraAndLens" block: its values onto the camera settings of the shared table.
    void ReadCameraAndLens(NZynCamera* camera);
    // Mesh, NURBS and patch fields, and the model's user properties (version 5): the geometry readers.
    virtual void ReadGeometryFields(NZynNode* node, NZynNodeAttribute* attribute);
    virtual void ReadUserProperties(NZynNode* node);

    // ---- Geometry (readerzyngeometry.cpp) ----
    // Every value of the named field in one bulk read; the value count, -1 when the field is absent.
    int ReadDoublesField(const char* name, std::vector<double>& out);
    int ReadIntsField(const char* name, std::vector<int32_t>& out);
    // Keeps what memory was short for (the first such part), which fails the read once it ends. Throws
    // nothing: a text that memory refuses to keep gives way to "the file", the shortage still kept.
    void NoteMemoryShort(const std::string& what) noexcept;
    void NoteMemoryShort(const char* what) noexcept;
    void NoteLayersMemoryShort(const NReaderZynLayers& layers);
    void NotePolygonsMemoryShort(int count);
    // Notes a shortage for what (of the current geometry) when the manager did not make it.
    void NoteMadeOrShort(bool made, const char* what);
    // Forgets the shortages met before a read or a read of the options: the note and the memory-short
    // flags of the store and of the store read from (when given).
    void ForgetMemoryShort(NZynObjectStore* from);
    // True, with code 7 naming what was short, when memory ran short since then: a part was noted, fields
    // could not be held by the store or the store read from, or an object of the scene was refused a part
    // (a connection, a name, a layer element, a curve).
    bool FailForMemoryShort(NZynObjectStore* from);
    // The file's error (code and text) for a geometry that does not hold together; the read goes on.
    void ReportInvalidGeometry(int code, const std::string& text);
    void ReadMeshFields(NZynMesh* mesh);
    bool ReadMeshPoints(NZynMesh* mesh);
    // The polygons; one holding a vertex outside the control points is left out (listed in droppedPolygons),
    // with the file's error and the status owner told how many; false then.
    bool ReadMeshPolygons(NZynMesh* mesh);
    void ReadLegacyPolygonGroups(NZynMesh* mesh);
    void ReadLegacyVertexColors(NZynMesh* mesh);
    void ReadLegacyMaterialAndTextureIndices(NZynMesh* mesh);
    void ReadLegacyGridValues(NZynMesh* mesh);
    void ReadLegacyUVs(NZynMesh* mesh);
    // Reads "Points" into the scratch (valueCount -1 when absent). False, with the model named to the file's
    // error and the status owner, when the U x V grid cannot be made: negative counts, or more points than
    // the field holds values.
    bool ReadSurfacePoints(int uCount, int vCount, int& valueCount);
    // Tells the file's error (count error) and the status owner why a surface was not made as the file says.
    void RefuseSurface(const std::string& text);
    // False after a failure recorded in the file's error; the surface is attached all the same.
    bool ReadNurbFields(NZynNurb* nurb);
    bool ReadPatchFields(NZynPatch* patch);
    // Version 6: the layer elements and layers, then the lists; version 5: the lists.
    void ReadLayersOrLists(NZynGeometry* geometry);
    void ReadGeometryLists(NZynGeometry* geometry);
    bool ReadCluster(NZynCluster* cluster, NZynGeometry* geometry);
    void ReadClusterIndices(std::vector<int32_t>& indices, std::vector<double>& weights);
    // The pairs whose index lies inside the control points; the others are dropped with the file's error.
    void AddClusterIndices(NZynCluster* cluster, const std::vector<int32_t>& indices,
                           const std::vector<double>& weights, int pointCount);
    // The clusters made from deformers keep only indices inside their geometry's control points.
    void CheckDeformerClusters(NZynNode* root);
    // "Mode" of a cluster ("Additive" 1, "Total1" 2, ignoring case; any other 0) and its "UserData" pair
    // (false when absent).
    int ReadLinkMode();
    bool ReadUserData(NString& id, NString& data);
    // The matrix rebuilt from its parts, then the rebuilt link (the product a cluster stores).
    static NZynMatrix ThenLink(const NZynMatrix& matrix, const NZynMatrix& rebuiltLink);
    // 16 doubles, row by row; the identity when the field is absent.
    NZynMatrix ReadMatrixField(const char* name, bool* present);
    bool ReadShape(NZynShape* shape, NZynGeometry* geometry);
    void ReadUserPropertyValue(NZynProperty* handle);
    // "ModelUVTranslation", "ModelUVScaling", "Texture_Alpha_Source" and "Cropping" (both layouts).
    void ReadTextureCommonFields(NZynTexture* texture);
    // The property block of an object, then the "Default" take's curve defaults and the handles.
    void ReadObjectPropertyBlock(NZynNamedObject* object);

    // ---- Objects whose block readers come with the geometry, material and scene-level readers ----
    virtual bool ReadMaterial(NZynMaterial* material);
    virtual bool ReadTexture(NZynTexture* texture);
    virtual bool ReadVideo(NZynVideo* video);
    virtual bool ReadDeformer(NZynDeformer* deformer);
    virtual bool ReadPose(NZynPose* pose);
    virtual bool ReadCharacterPose(NZynScene* scene, int index);
    virtual bool ReadCharacter(NZynScene* scene, int index, const NString& name);
    // The scene-level sections and the takes; each answers whether the read may go on.
    virtual bool ReadSceneSection(NZynScene* scene, int step);

    // ---- Scene-level sections (readerzynscene.cpp) ----
    void ReadCameraSwitcher(NZynScene* scene);
    // The switcher's camera index curves renumbered from the file's camera list to the scene's cameras.
    void RenumberCameraIndices(NZynScene* scene);
    void ReadLightSettings(NZynScene* scene);
    void ReadGobos(NZynScene* scene);
    void ReadMarkerSets(NZynScene* scene);
    void ReadMarkerSetMarker(NZynMarkerSet* set);
    void ReadActors(NZynScene* scene);
    void ReadCharacters(NZynScene* scene);
    NZynCharacterLink ReadCharacterLink();
    // The "LINK" fields of a group's block, named or by position; readLink gets each link's id.
    void ReadCharacterLinkGroup(int group, const std::function<void(int)>& readLink);
    void ReadSolverParameters(NZynCharacterParameters& parameters);
    void ReadControlSet(NZynControlSet& controlSet);
    void ReadSceneGenericPersistence(NZynScene* scene);
    // The "Pose" fields; 0 when a bind or rest pose was met, else 1.
    int ReadPoses(NZynScene* scene, bool withCharacterPoses);
    bool ReadPoseNodes(NZynPose* pose, bool bind);
    void ReadTimeFields(NZynGlobalTimeSettings* settings);
    void ReadSettings(NZynScene* scene);
    void ReadRendererSettings(NZynScene* scene);
    static NString ProducerCameraName(const NString& name);
    void ReadMedia(NZynScene* scene);
    NString ReadClip();
    NString ChooseClipFile(const NString& fileName, const NString& relativeFileName);

    // The steps of a read that the scene-level section readers fill in.
    enum SceneSection : int {
        SectionSwitcher = 0,
        SectionSwitcherIndices,
        SectionMedia,
        SectionGobos,
        SectionCharacters,
        SectionGenericPersistence,
        SectionGlobalSettings,
        SectionTakes,
    };

    // Three doubles of a field into x, y, z with the given w; false (out unchanged) when the field is absent.
    bool ReadVectorField(const char* name, NZynVector4& out, double w);
    // Three doubles as red, green and blue with alpha 1; the fallback when the field is absent.
    NZynColor ReadColorField(const char* name, double r, double g, double b);

    bool IsLegacy() const { return store != nullptr && store->IsLegacyLayout(); }
    bool GetFlag(int flag) const { return currentOptions != nullptr && currentOptions->GetFlag(flag); }
    void ReportStatus(const char* text, float percent);

    NZynObjectStore* store = nullptr;
    NStreamOptionsZyn* currentOptions = nullptr;
    NZynScene* currentScene = nullptr;
    Limits limits;

    // Models by full name (hashed, the first of a name kept) and in creation order.
    std::unordered_map<std::string, NZynNode*> modelIndex;
    std::vector<std::pair<std::string, NZynNode*>> models;
    // Names a version-5 model block gave for targets and camera backgrounds, with the object that named them.
    std::vector<std::pair<std::string, NZynNode*>> lookAtNames;
    std::vector<std::pair<std::string, NZynNode*>> upVectorNames;
    std::vector<std::pair<std::string, NZynCamera*>> backgroundNames;
    // The textures of the current version-5 model block's geometry lists.
    std::vector<NZynTexture*> legacyTextures;
    // The type a version-6 "Model" object names beside its name, while its block is read.
    NString modelObjectType;
    // The node of the geometry being read (for messages) and the scratch arrays of the bulk reads.
    std::string currentGeometryName;
    std::vector<double> doubleScratch;
    std::vector<int32_t> intScratch;
    // What memory was short for during the read; empty when nothing was.
    std::string memoryShort;
    // This thread's count of memory refusals when the shortages were last forgotten: a refusal since then
    // left a part out of what the read made.
    std::uint64_t refusalsBefore = 0;
    // The polygons of the current mesh that were left out, for the arrays that follow them.
    NZynDroppedPolygons droppedPolygons;
    // The input index of the version-5 character being read.
    int pendingInputIndex = -1;
    // The nodes of the scene by full name while the takes are read.
    NZynTreeNameIndex takeNodeIndex;
    // The take files of the current pass over the takes, by the file-name part of their names, and the open
    // ones, least recently used first.
    std::unordered_map<std::string, TakeFileUse> takeFiles;
    std::list<TakeFileUse*> openTakeFiles;
    // The media files that reads of this reader wrote (extracted content and restored images).
    std::vector<NString> extractedMedia;
    // The count the "Definitions" block declares for each of the types ReadDefinitions answered, -1 where it
    // declares none.
    std::vector<int> declaredCounts;
    // The private folder that media of a memory image went to (kept past the close of the image).
    NString memoryMediaFolder;

private:
    static int KindIndex(int format) {
        return format == 2   ? static_cast<int>(NSceneFileKind::Encrypted)
               : format == 1 ? static_cast<int>(NSceneFileKind::Binary)
                             : static_cast<int>(NSceneFileKind::Ascii);
    }
    void ClearMaps();
    // For a text file that ends after a closed block yet lacks top-level blocks that this layout's writers
    // always write after it (a file cut between blocks): a status text naming them. False, with the
    // "file corrupted" code, for a text that holds no block at all, not even its header's (cut inside it).
    bool NoteMissingBlocks();
    // A store for an open (made when the reader has none); false, code 7, when memory is short.
    bool PrepareStore();
    // The header of a file just opened (or the file's error mapped onto the reader's codes).
    bool FinishOpen(bool opened, const NZynHeaderInfo& header);
    // The store's error after a section could not be selected, as the reader's: a corrupted file (one cut
    // short among them) keeps code 0 and the store's text, another failure is code 7 with that text.
    void TakeSelectionFailure();

    bool hasCameraResolution = false;
    NString cameraName;
    NString cameraMode;
    double cameraWidth = 0.0;
    double cameraHeight = 0.0;
};

// The constructor of the reader rows of the format table.
NReader* CreateReaderZyn(NZynObjectManager* manager, NIOBase* owner);

} // namespace zyn
