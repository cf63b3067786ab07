// SceneExporter: the worker of the export command. It turns the items of the host's scene (objects, lights,
// cameras, bones) into a scene of the SDK below an extra root "Zyn_Root" that turns the host's axes into the
// file's, reading every value through the host services at time 0. Host positions (x, y, z) in metres
// become (z, -x, y) * 100 centimetres, angles become degrees.
#pragma once

#include <unordered_map>
#include <vector>

#include "foundation/nstring.h"
#include "plugin/envelopekeys.h"
#include "plugin/hostapi.h"
#include "plugin/itemnametable.h"
#include "plugin/pointidindex.h"

namespace zyn {

class LwNode;
class LwSdkManager;
class LwTexture;
class NZynMaterial;
class NZynMesh;
class NZynNode;
class NZynScene;
class NZynVector2;

// The services the exporter fetches, in the order it asks for them.
struct ExporterServices {
    const LwItemInfo* items = nullptr;
    const LwObjectInfo* objects = nullptr;
    const LwSceneObjects* sceneObjects = nullptr;
    const LwCameraInfo* cameras = nullptr;
    const LwBoneInfo* bones = nullptr;
    const LwLightInfo* lights = nullptr;
    const LwSurfaceFunctions* surfaces = nullptr;
    const LwTextureFunctions* textures = nullptr;
    const LwChannelInfo* channels = nullptr;
    const LwEnvelopeFunctions* envelopes = nullptr;
    const LwImageList* images = nullptr;
    const LwMessageFunctions* messages = nullptr;
};

class SceneExporter {
public:
    // The extra root's name and its rotation, which turns the host's axes into the file's.
    static constexpr const char* RootName = "Zyn_Root";
    static constexpr double RootRotation[3] = {-90, 90, 0};

    SceneExporter();
    ~SceneExporter();
    SceneExporter(const SceneExporter&) = delete;
    SceneExporter& operator=(const SceneExporter&) = delete;

    // Stores the host's entry points and fetches every service; false at the first one missing (or
    // without either entry point). On success registers the image callbacks with the manager.
    bool Initialize(LwGlobalFunc global, void* local);
    // Silent mode answers questions without asking; warnings are still shown.
    void SetInteractive(bool on) { interactive = on; }
    bool IsInitialised() const { return initialised; }

    // The export: -1 when not initialised or without a file name, 0 on failure (or without any of the
    // three kinds of items), 1 when the file was written.
    int Run(int flags, const char* fileName, const char* takeName);
    // Why the last run failed when the SDK's front end said why; empty otherwise.
    const NString& GetFailureText() const { return failureText; }
    // Converts every top-level object, light and camera (in that order) and their descendants below the
    // extra root, as the export flags allow. False at the first conversion that fails.
    bool WalkItems();
    // Gives every node below the extra root a take of the export's take name with its host channels.
    bool ExportAnimation();
    void SetTakeName(const char* name) { takeName = name != nullptr ? name : ""; }
    // Gives every exported mesh its skin clusters; false when a bone node lacks its bone record.
    bool LinkSkins();
    // Reads a channel's envelope into the key list.
    bool ReadEnvelope(EnvelopeKeyList& list, LwChannelId channel, LwChannelGroupId group);

    void SetFlags(int value) { flags = value; }
    int GetFlags() const { return flags; }
    LwSdkManager* GetManager() const { return manager; }
    NZynScene* GetScene() const { return scene; }
    LwNode* GetRoot() const { return root; }
    const std::vector<LwNode*>& GetBoneNodes() const { return boneNodes; }
    const std::vector<LwNode*>& GetMeshNodes() const { return meshNodes; }
    const ExporterServices& GetServices() const { return services; }

private:
    // Converts one item under a parent; node is the node made, or null when none was.
    bool convertItem(LwItemId item, NZynNode* parent, NZynNode*& node);
    // Converts an item and every descendant, depth first (an explicit stack: host trees can be deep).
    bool convertTree(LwItemId top, NZynNode* parent);
    bool convertObject(LwItemId item, const char* name);
    bool convertLight(LwItemId item, const char* name);
    bool convertCamera(LwItemId item, const char* name);
    bool convertBone(LwItemId item, const char* name);
    // Gives an object node its mesh; currentNode is the node, meshInfo the host mesh with polygons.
    bool convertMesh();
    // The object's surfaces as materials and its base-colour images as textures, once per surface name.
    bool convertSurfaces(LwItemId item);
    // The host's surfaces of the object's file, a null-ended list.
    const LwSurfaceId* surfacesOf(LwItemId item);
    bool convertTextures(LwItemId item);
    // The morph maps as shapes of the current mesh.
    bool convertShapes();
    // The three scans of the host's mesh (points, polygons twice); each answers 0 to go on.
    int scanPoint(LwPointId point);
    int scanPolygonFirst(LwPolygonId polygon);
    int scanPolygonSecond(LwPolygonId polygon);
    // The first polygon of a surface: its material and texture added to layer 0; the surface's texture.
    LwTexture* firstSightOfSurface(const char* surface);
    struct SurfaceSlots;
    // The slot of a surface text of the current mesh, made on first sight (isNew).
    SurfaceSlots& surfaceSlotOf(const char* surface, bool& isNew);
    // The layer-0 indices and UV map of a surface, for the second scan.
    void indexSurfaceSlot(SurfaceSlots& slot, const char* surface);
    void clearSurfaceSlots();
    // Selects a vertex map on the current mesh unless the scan selected it last.
    void selectMap(LwVMapId map);
    static int pointScan(void* data, LwPointId point);
    static int firstPolygonScan(void* data, LwPolygonId polygon);
    static int secondPolygonScan(void* data, LwPolygonId polygon);
    void convertLightValues(LwItemId item);
    void convertPivots(LwItemId item);
    void convertLimits(LwItemId item);
    void convertLocalTransform(LwItemId item);
    void releaseMeshInfo();
    bool linkSkin(LwNode* node);
    bool exportNodeAnimation(LwNode* node);
    bool exportMorphChannels(LwNode* node, LwChannelGroupId group);
    // The key list every channel is read into, emptied (its room kept) and with the default behaviours.
    EnvelopeKeyList& freshChannelKeys();
    // The falloff type of a mesh's bones: the first bone's for a mesh deformed by its own bones, else the
    // first one set among the bones below the item.
    int meshFalloffType(LwItemId item, LwItemId source);

    bool initialised = false;
    LwGlobalFunc global = nullptr;
    void* local = nullptr;
    ExporterServices services;
    LwMeshInfo* meshInfo = nullptr;

    LwSdkManager* manager = nullptr;
    NZynScene* scene = nullptr;
    LwNode* root = nullptr;
    LwNode* currentNode = nullptr;
    NZynMesh* currentMesh = nullptr;
    int pointCount = 0;
    // The control point of each host point of the current mesh (its first position in the point scan).
    PointIdIndex pointIndex;
    // Per surface text of the current mesh (as the host hands it out): its texture from the first scan, its
    // layer-0 indices in the second.
    struct SurfaceSlots {
        LwTexture* texture = nullptr;
        bool indexed = false;
        int materialIndex = -1;
        int textureIndex = -1;
        LwVMapId uvMap = nullptr; // the UV map of the texture at textureIndex
        uint8_t uvMapNumber = 0;  // its number in uvMapsRead (0: none)
    };
    std::unordered_map<const char*, SurfaceSlots> surfaceSlots;
    // The last texts looked up, so that most polygons find their slot without hashing.
    struct RecentSurface {
        const char* text = nullptr;
        SurfaceSlots* slot = nullptr;
    };
    static constexpr int RecentSurfaceBits = 3;
    RecentSurface recentSurfaces[1 << RecentSurfaceBits];
    // With UVs per control point: per control point the number of the UV map its UV was last read from (0:
    // none), so that a point shared by several polygons of one map is read once.
    std::vector<uint8_t> pointUVMaps;
    // The map a polygon scan selected last (none at the start of each scan: other steps select between).
    LwVMapId selectedMap = nullptr;
    bool mapSelected = false;
    // With UVs per control point, the UV array the second scan fills; it keeps its place during the scan.
    NZynVector2* scanPointUVs = nullptr;
    int scanPointUVCount = 0;
    std::vector<LwVMapId> uvMapsRead;
    std::vector<NZynMaterial*> materials;
    std::vector<LwTexture*> textures;
    std::vector<LwNode*> boneNodes;
    std::vector<LwNode*> meshNodes;
    int flags = 0;
    NString failureText;
    NString takeName;
    NString firstSurface;
    bool hasPolygon = false;
    // The polygons and polygon vertices the second scan adds, counted by the first (a line's two vertices
    // become a triangle's three), so that the mesh's arrays are sized once.
    int64_t scannedPolygons = 0;
    int64_t scannedVertices = 0;
    bool oneMaterial = false;
    bool hasUV = false;
    bool uvPerPoint = false;
    ItemNameTable names;
    int warnedProjections = 0;
    bool interactive = true;

    // The walk's pending children: the item, the node its children go under, the next child to convert.
    struct WalkFrame {
        LwItemId item;
        NZynNode* under;
        LwItemId next;
    };
    std::vector<WalkFrame> walkStack;
    // One key list for every channel the animation reads, so that a channel's keys cost no allocation.
    EnvelopeKeyList channelKeys{this};
    // The bone nodes by item id, for the skins.
    std::unordered_map<LwItemId, LwNode*> boneByItem;
};

// Removes the extra root where it can before the file is written. With one top node the root's rotation is
// baked into it (unless it already carries the inverse, as a scene imported before does) and the node moves
// to the scene's root; a node whose other takes hold keys keeps the root above it instead, so that its
// animation stays whole. With several top nodes, wrappers (no attribute, no keys) that carry the inverse
// rotation are dissolved and their children move to the scene's root. The root goes once it has no children.
void FoldExportRoot(NZynScene& scene, NZynNode& root);
// Two XYZ rotations in degrees count as equal within 1 degree, also in their second Euler form.
bool ExportRotationsEqual(const double a[3], const double b[3]);
// A node that an import marked as its own extra root.
bool IsImportRoot(const NZynNode& node);

} // namespace zyn
