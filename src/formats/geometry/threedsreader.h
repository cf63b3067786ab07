// NReader3ds: reads a 3D Studio .3ds file into a scene through the 3DS file toolkit: materials with up to two
// textures, meshes split by smoothing groups, omni and spot lights, cameras, one node per keyframer node
// with its targets, function curves from the keyframer tracks and the take "default take".
#pragma once

#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "formats/geometry/toolkit3ds.h"
#include "foundation/nstring.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zyn {

class NFCurve;

class NReader3ds : public NReader {
public:
    // The take the reader makes, and the name of the optional reference node.
    static constexpr const char* TakeName = "default take";
    static constexpr const char* ReferenceNodeName = "Zyn_Root";
    // The field of view a camera keeps when its file gives none that can be used (a lens of 0 or less).
    static constexpr double DefaultFieldOfView = 45.0;
    // The field of view itself when it is finite and above 0, else DefaultFieldOfView.
    static double UsableFieldOfView(double fov);

    explicit NReader3ds(NZynObjectManager* manager);
    ~NReader3ds() override;

    // The constructor of the importer's format table.
    static NReader* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

protected:
    // A file still open is closed first; the file is opened read-only. Error 3 when it cannot be opened.
    bool FileOpen(const char* fileName) override;

public:
    bool FileClose() override;
    bool IsFileOpen() override;
    // New NStreamOptions3ds, reset; the caller destroys them.
    NStreamOptions* GetReadOptions(bool readAllowed) override;
    NStreamOptions* CreateStreamOptions() { return GetReadOptions(true); }

protected:
    // Reads the open file into the scene. Options of another class: error 6, the flags of the previous read
    // are kept. A file the toolkit refuses: error 0 "File is corrupted" (one that ends early or is empty:
    // error 0 with the toolkit's text, which says where it ends), nothing added to the scene. A
    // successful read closes the file; a failed one leaves it open until FileClose or the next FileOpen.
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

public:
    // The same over a .3ds image in memory (no file need be open).
    bool ReadImage(NZynScene* scene, NStreamOptions* options, const unsigned char* data, std::size_t size);

    // The option flags as the last read took them (or the construction defaults), and its length scale.
    bool GetTextureMapping() const { return textureMapping; }
    bool GetMaterials() const { return materials; }
    bool GetAnimation() const { return animation; }
    bool GetGeometries() const { return geometries; }
    bool GetLights() const { return lights; }
    bool GetCamera() const { return camera; }
    bool GetReduceKeys() const { return reduceKeys; }
    bool GetAmbientLight() const { return ambientLight; }
    bool GetSmoothGroup() const { return smoothGroup; }
    bool GetCreateReferenceNode() const { return createReferenceNode; }
    bool GetRescale() const { return rescale; }
    double GetScale() const { return scale; }

private:
    // The textures made for a material: its first and second map (either may be null).
    struct TexturePair {
        NZynTexture* first = nullptr;
        NZynTexture* second = nullptr;
    };
    // A motion record with the node made for it and, for spots and cameras, the target node.
    struct Motion {
        N3dsMotion record;
        NZynNode* node = nullptr;
        NZynNode* target = nullptr;
        // Index of the mesh, light or camera record of the node's attribute; -1 without one.
        int source = -1;
        // Whether the node's own parent was found (a target without a parent name follows it there).
        NZynNode* foundParent = nullptr;
    };
    // The records of one kind of light or camera, with the attribute made for each and its target marker.
    template <class Record> struct Sources {
        std::vector<Record> records;
        std::vector<NZynNodeAttribute*> attributes;
        std::vector<NZynMarker*> targets;
        // First record of a name.
        std::unordered_map<std::string, int> byName;
    };

    void ReadOptions(NStreamOptions* options);
    void ClearRecords();
    // Steps 3 to 12 of a read over the toolkit database already filled. Memory refused for any part: code 7
    // naming memory, and what the read hung under the root is taken away again.
    bool ReadRecords(NZynScene* scene);
    bool GatherAndBuild(NZynScene* scene);
    // Notes a shortage; false, the answer of the step that met it.
    bool Short();
    bool ToolkitFailed();
    void AddEmptyMotions(N3dsMotionKind kind, const std::vector<NString>& names);
    bool ReadMotions(N3dsMotionKind kind, std::vector<Motion>& list);

    bool BuildScene(NZynScene* scene);
    bool BuildMaterials();
    NZynTexture* CreateMapTexture(const N3dsTextureMap& map, int index, bool second);
    bool CreateAttributes();
    bool BuildMesh(const N3dsMesh& record, NZynMesh* mesh);

    // Nodes, parenting, tracks and the take.
    void CreateNodes();
    NZynNode* CreateNode(const NString& name, NZynNodeAttribute* attribute);
    NZynMesh* MeshForInstance(int meshIndex, const N3dsMotion& record);
    void CreateReferenceNode(NZynScene* scene);
    // Names the nodes this read made (first of a name), the only parents a node of the file may have.
    void IndexMadeNodes();
    bool AttachToParent(NZynNode* node, const NString& parentName);
    void ParentNodes(std::vector<Motion>& list, bool withTargets);
    void AnimateMeshes();
    void AnimateLights(std::vector<Motion>& list, bool spot);
    void AnimateCameras();
    void AnimateTarget(Motion& motion);
    // The take's record in the scene; false when memory refused it.
    bool BuildTake(NZynScene* scene);

    // Tracks to curves.
    bool Animated(std::size_t keyCount) const { return keyCount > 1 && animation; }
    // A track of three values: animated, its keys on the curves (true); static, the first key's value (or the
    // default already in value) in value (false).
    bool VectorTrack(NFCurve** curves, const std::vector<N3dsVectorKey>& keys,
                     void (*convert)(const float*, double, double*), double* value);
    void PositionTrack(NZynNode* node, const std::vector<N3dsVectorKey>& keys);
    void ScaleTrack(NZynNode* node, const std::vector<N3dsVectorKey>& keys);
    void RotationTrack(NZynNode* node, const std::vector<N3dsRotationKey>& keys);
    void ColorTrack(NZynNode* node, NZynLight* light, const std::vector<N3dsVectorKey>& keys);
    // Hotspot, field of view or roll: the curve, and the default value without keys.
    void ValueTrack(NFCurve* curve, const std::vector<N3dsScalarKey>& keys, double fallback, double& value);
    void Message(const NString& text);

    // Open file and database of the current read.
    NToolkitFile3ds file;
    NToolkit3ds database;
    N3dsMeshSettings meshSettings;
    N3dsBackground background;

    // Option flags (construction defaults equal the option defaults); they persist between reads.
    bool textureMapping = true;
    bool materials = true;
    bool animation = true;
    bool geometries = true;
    bool lights = true;
    bool camera = true;
    bool reduceKeys = false;
    bool ambientLight = true;
    bool smoothGroup = true;
    bool createReferenceNode = false;
    bool rescale = true;

    double scale = 1.0;
    float ambient[3] = {0.0f, 0.0f, 0.0f};

    std::vector<NString> meshNames;
    std::vector<NZynMesh*> meshAttributes;
    // Whether a motion record took a mesh's attribute already (the next ones get copies).
    std::vector<bool> meshTaken;
    // Motion records naming each mesh, and the unshifted copy kept for the further ones.
    std::vector<int> meshUsers;
    std::vector<NZynMesh*> meshPristine;
    std::unordered_map<std::string, int> meshByName;
    std::vector<Motion> meshMotions;

    std::vector<N3dsMaterial> materialRecords;
    std::vector<TexturePair> materialTextures;
    // The material made for each record: a face names its material among these, never among the manager's.
    std::vector<NZynMaterial*> madeMaterials;
    std::unordered_map<std::string, int> materialByName;

    Sources<N3dsLight> omniLights;
    Sources<N3dsLight> spotLights;
    Sources<N3dsCamera> cameras;
    std::vector<Motion> omniMotions;
    std::vector<Motion> spotMotions;
    std::vector<Motion> cameraMotions;

    NZynScene* scene = nullptr;
    NZynNode* parentRoot = nullptr;
    std::unordered_map<std::string, NZynNode*> madeNodes;
    NZynNode* referenceNode = nullptr;
    // Set when memory refused a part of the file; the read then fails with a shortage.
    bool memoryShort = false;
    // The count of memory refusals when the read began: any refusal since then is a part left out.
    std::uint64_t refusalsAtStart = 0;
};

} // namespace zyn
