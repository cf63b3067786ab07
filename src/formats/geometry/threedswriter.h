// NWriter3ds: writes a scene to a 3D Studio .3ds file through the 3DS file toolkit: meshes with their
// texture vertices, smoothing and material groups, one material per (material, texture, texture) that the
// faces use, omni and spot lights, cameras, dummies for the other nodes, and keyframer nodes with tracks
// sampled at 30 frames per second.
#pragma once

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/toolkit3ds.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zyn {

class NZynMaterial;

class NWriter3ds : public NWriter {
public:
    // Motion nodes of more keys than this, or files of more keys in all, are refused.
    static constexpr std::int64_t MaxKeyCount = 100000;
    static constexpr std::int64_t MaxTotalKeyCount = 20000000;
    // The plug-in's root node as its name is shortened in a file.
    static constexpr const char* PluginRootPrefix = "Zyn_Roo";

    explicit NWriter3ds(NZynObjectManager* manager);
    ~NWriter3ds() override;

    // The constructor of the exporter's format table.
    static NWriter* Create(NZynObjectManager* manager, NIOBase* statusOwner);

    // Creates the file; false, code 2, when it cannot be created.
    bool Open(const char* fileName) override;
    // Puts the file in place after a Write that succeeded (false, code 3, when it cannot be). After a Write
    // that failed, or none, the file is dropped and false answered (NWriter's TakeWrittenOutput); without an
    // open file (a second Close) false with code 1. The destructor closes an open file the same way.
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override { return file.IsOpen(); }
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;

public:
    // The option flags, as Write last read them (or the constructor's defaults).
    bool GetTextureMapping() const { return textureMapping; }
    bool GetMaterials() const { return materials; }
    bool GetAnimation() const { return animation; }
    bool GetCreateReferenceNode() const { return createReferenceNode; }
    bool GetRescale() const { return rescale; }
    bool GetUVPerPolygon() const { return uvPerPolygon; }

private:
    // One channel of a track: a curve of the current take, or a constant.
    struct Channel {
        const NFCurve* curve = nullptr;
        double constant = 0.0;
        double At(NTime time) const;
    };
    struct Channels3 {
        Channel x, y, z;
        void At(NTime time, double* out) const;
    };
    // The local transform of a node at time 0.
    struct Transform {
        double t[3];
        double r[3];
        double s[3];
    };

    bool Prepare(NStreamOptions* options);
    void ReadOptions(NStreamOptions* options);
    // The names of the file: every node's and material's name of the manager shortened in the manager's
    // order, kept by the writer; the objects keep their own names.
    void ShortenNames();
    NString WrittenName(const NZynNode* node) const;
    NString WrittenName(const NZynMaterial* material) const;
    // The name of a node's own record (mesh, light, camera, keyframer node), told when shortened.
    NString RecordName(const NZynNode* node);
    // A line of the status text when a name is written shortened (once an object).
    void TellShortened(const char* kind, const NString& own, const NString& written);
    void WriteNodes(NZynNode* root);
    void WriteNode(NZynNode* node);
    void LocalTransform(NZynNode* node, Transform& transform);
    bool Fail(int code, const NString& text);

    // ---- Meshes, materials, textures ----
    void BuildMesh(NWrittenMesh& written, const Transform& transform);
    NZynMesh* SplitUVPerPolygon(NZynMesh* mesh);
    void BuildMaterial(NZynMesh* mesh, int material, int first, int second, N3dsMaterial& record);
    void FillMap(NZynTexture* texture, int index, const NString& materialName, N3dsTextureMap& map);
    void CopyTextureFile(const char* source);

    // ---- Keyframer nodes ----
    // The key count of a node from its own span (1 without animate); -1, the write failed, past the caps.
    std::int64_t KeyCount(NZynNode* node, NTime& stop);
    bool CountKeys(NZynNode* node, std::int64_t count);
    NString ParentName(NZynNode* node, bool meshRule);
    NString ReferenceName(NZynNode* node);
    Channels3 TransformChannels(NZynNode* node, int channel);
    Channels3 ColorChannels(NZynNode* node, NZynLight* light);
    void BuildMeshMotion(NZynNode* node, bool dummy);
    void BuildOmniMotion(NZynNode* node, NZynLight* light);
    void BuildSpotMotion(NZynNode* node, NZynLight* light);
    void BuildCameraMotion(NZynNode* node, NZynCamera* camera);
    // Target key count and channels of a spot or camera: the node's own count without a target node; -1,
    // the write failed, past the caps.
    std::int64_t TargetKeys(NZynNode* node, std::int64_t keys, NZynNode* target, Channels3& channels);
    NString TargetParentName(NZynNode* node, NZynNode* target);
    // Each sampled value is checked (CheckFloat): a refused one fails the write.
    void FillPositionTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels);
    void FillScaleTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels);
    void FillColorTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels);
    void FillValueTrack(std::vector<N3dsScalarKey>& track, const Channel& channel);
    void FillRotationTrack(std::vector<N3dsRotationKey>& track, const Channels3& channels);
    // The values go into single-precision fields: one that is not finite or beyond float's range fails the
    // write, with a status text naming the node being written and the channel.
    bool CheckFloat(double value, const char* channel);
    bool CheckFloats(const double* values, int count, const char* channel);
    static void SetKeyHeader(N3dsKeyHeader& header, std::size_t index);
    // Key index at that frame holding a scene position turned to the file's axes.
    static void SetPositionKey(N3dsVectorKey& key, std::size_t index, const double* position);

    // ---- Lights and cameras ----
    void BuildLight(NZynNode* node, NZynLight* light, const Transform& transform, bool spot);
    void BuildCamera(NZynNode* node, NZynCamera* camera, const Transform& transform);

    // Option flags.
    bool textureMapping = true;
    bool materials = true;
    bool animation = true;
    bool geometries = true;
    bool lights = true;
    bool camera = true;
    bool ambientLight = true;
    bool uvPerPolygon = false;
    bool createReferenceNode = false;
    bool rescale = true;

    NToolkitFile3ds file;
    NToolkit3ds database;
    N3dsMeshSettings meshSettings;
    double masterScale = 1.0;
    int meshCounter = 0;
    NZynScene* scene = nullptr;
    NZynNode* sceneRoot = nullptr;
    NTime start;
    NTime stop;
    bool animate = false;
    // Set by a step that refuses the scene; the walk stops.
    bool failed = false;
    // The name of the node being written, for the status text of a refused value.
    NString writtenNode;
    // The shortened names of the file, and the names the status text has told of.
    std::unordered_map<const void*, NString> writtenNames;
    std::unordered_set<std::string> told;
    // The materials made for the write (the "Default" of textured meshes without one), destroyed after it.
    std::vector<NZynMaterial*> madeMaterials;
    std::int64_t totalKeys = 0;
};

} // namespace zyn
