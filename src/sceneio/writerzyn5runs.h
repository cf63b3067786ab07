// NWriterZyn5Runs: the attribute run of a node inside the open "Model" block of the legacy layout (section
// version 5800): the null form, markers, optical references, cameras (also the producer-camera form),
// camera switchers, lights, skeletons, and the geometry of meshes, NURBS surfaces and patches with their
// "Material", "Texture", "Link" and "Shape" blocks and their extra texture layers. Code:
// writerzyn5attributes.cpp (the dispatch and every attribute but geometry), writerzyn5geometry.cpp (meshes,
// surfaces, texture layers and the mesh arrays), writerzyn5objects.cpp (texture, material and link blocks,
// and the animation-flag pass that the texture and material blocks consult).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/objectstore.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn6.h"
#include "sceneio/writerzynfields.h"

namespace zyn {

// Which channels of each texture and material some take other than "Default" animates: built once per write
// by CollectAnimatedChannels, read by the texture and material blocks.
struct NZynAnimatedChannels {
    enum TextureChannel : int {
        TextureTranslation,
        TextureRotation,
        TextureScaling,
        TextureAlpha,
        TextureCount
    };
    enum MaterialChannel : int {
        MaterialAmbient,
        MaterialDiffuse,
        MaterialSpecular,
        MaterialEmissive,
        MaterialOpacity,
        MaterialShininess,
        MaterialReflectivity,
        MaterialCount
    };
    using TextureFlags = std::array<bool, TextureCount>;
    using MaterialFlags = std::array<bool, MaterialCount>;

    std::unordered_map<const NZynTexture*, TextureFlags> textures;
    std::unordered_map<const NZynMaterial*, MaterialFlags> materials;
};

// The flags of every texture and material of the scene's registry. False, the maps left empty and the
// refusal noted, when memory for them is refused.
bool CollectAnimatedChannels(NZynScene* scene, NZynAnimatedChannels& channels);
// Frees the maps; allocates nothing.
void FreeAnimatedChannels(NZynAnimatedChannels& channels);

class NWriterZyn5Runs {
public:
    // A status owner that is told about shapes written without their points; file names from the table
    // given (null: the objects' own names); flags from the pass given (null: nothing animated); the scratch
    // arrays given (a writer's, kept from one write to the next; null: the runs' own).
    NWriterZyn5Runs(NZynObjectStore& store, const NStreamOptionsZyn* options,
                    const NZynAnimatedChannels* channels, const NZynFileNames* names = nullptr,
                    NIOBase* statusOwner = nullptr, NZynFieldScratch* sharedScratch = nullptr);

    // The run of the node's attribute, chosen by its type code (geometry only with the geometry option on).
    void WriteAttributeRun(NZynNode* node);

    // ---- Attributes (writerzyn5attributes.cpp) ----
    // The null form: "Type" and "TypeFlags" "Null" and the size (100.0 without a null).
    void WriteNullForm(NZynNull* null);
    void WriteMarker(NZynMarker* marker);
    void WriteOptical();
    // The producer form leaves the first "Type" out.
    void WriteCamera(NZynCamera* camera, bool producer);
    void WriteCameraSwitcher(NZynCameraSwitcher* switcher);
    void WriteLight(NZynLight* light);
    void WriteSkeleton(NZynSkeleton* skeleton);

    // ---- Geometry (writerzyn5geometry.cpp) ----
    void WriteMesh(NZynMesh* mesh);
    void WriteNurb(NZynNurb* surface);
    void WritePatch(NZynPatch* patch);
    // The mesh arrays of layer 0. WriteVertexColorInfo answers false, writing nothing, for a colour element
    // mapped by control point or polygon vertex whose arrays do not match that mapping.
    void WriteMeshNormals(NZynMesh* mesh);
    void WriteMaterialAssignation(NZynMesh* mesh);
    void WriteTextureIds(NZynMesh* mesh);
    void WriteGeometryUVInfo(NZynMesh* mesh);
    bool WriteVertexColorInfo(NZynMesh* mesh);

    // ---- Blocks of geometry objects (writerzyn5objects.cpp) ----
    void WriteTexture(NZynTexture* texture);
    void WriteMaterial(NZynMaterial* material);
    // Nothing for a cluster without link node; records the names written in the cluster.
    void WriteLink(NZynCluster* cluster);

    // Status text: a shape written without its points (the shape's name follows; the geometry's node is the
    // detail).
    static constexpr const char* TextShapeCountDiffers = NWriterZyn6::TextShapeCountDiffers;

private:
    // The runs themselves; each public one runs its own and answers a memory shortage (see NoteMemoryShort).
    void WriteAttributeRunUnguarded(NZynNode* node);
    void WriteMeshUnguarded(NZynMesh* mesh);
    void WriteNurbUnguarded(NZynNurb* surface);
    void WritePatchUnguarded(NZynPatch* patch);
    void WriteMeshNormalsUnguarded(NZynMesh* mesh);
    void WriteMaterialAssignationUnguarded(NZynMesh* mesh);
    void WriteTextureIdsUnguarded(NZynMesh* mesh);
    void WriteGeometryUVInfoUnguarded(NZynMesh* mesh);
    bool WriteVertexColorInfoUnguarded(NZynMesh* mesh);
    // A run that memory cut short: the refusal is noted and the file's error set (code 11 naming memory),
    // so that nothing more is written and the write fails for memory.
    void NoteMemoryShort();
    // Materials, textures, links, shapes and the texture layers of a geometry.
    void WriteGeometryObjects(NZynGeometry* geometry, bool mesh);
    // The "LayerTextureInfo" block of one layer; false (nothing written) when its texture element cannot be
    // written in this layout.
    bool WriteLayerTextureInfo(NZynGeometry* geometry, int layerIndex, bool mesh);
    // The UV element's mapping reset to none when this layout cannot carry it.
    void CheckLayerUVs(NZynGeometry* geometry, NZynLayer* layer, bool mesh);
    void WriteTypeFlags(std::initializer_list<const char*> flags);
    void WriteVector(const char* name, const double* values);
    void WriteColor(const char* name, const NZynColor& color);
    void WriteFlag(const char* name, bool value) {
        WriteValueField(store, name, static_cast<int32_t>(value ? 1 : 0));
    }
    void WriteMatrix(const char* name, const NZynMatrix& matrix);
    // Fills the int scratch with the indices: a negative one as it is, one below the limit plus the offset,
    // any other 0.
    void BoundedIndices(const NBlockArray<int>& indices, int limit, int offset);
    const char* NameOf(const NZynNamedObject* object) const;

    NZynObjectStore& store;
    const NStreamOptionsZyn* options;
    const NZynAnimatedChannels* channels;
    const NZynFileNames* names;
    NIOBase* statusOwner;
    NZynFieldScratch ownScratch;
    NZynFieldScratch& scratch;
    // The position of each layer's first texture among the "Texture" blocks of the geometry being written.
    std::vector<int> layerFirstTexture;
};

} // namespace zyn
