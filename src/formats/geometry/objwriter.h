// NWriterObj: writes a scene's meshes (NURBS and patches as triangulated copies) into an OBJ file in world
// space, with an MTL file for their materials and textures and copies of the colour texture images beside
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/sidetext.h"
#include "foundation/nstring.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NWriterObj : public NWriter {
public:
    explicit NWriterObj(NZynObjectManager* manager);
    ~NWriterObj() override;

    // The constructor of the exporter's format table.
    static NWriter* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    // Creates missing folders of the path, then creates the file; error 1 when it cannot. The folders it made
    // are removed again (where still empty) when the file is not put in place: a failed Open, Discard, a
    // Close that fails or follows no Write that succeeded.
    bool Open(const char* fileName) override;
    // Writes out and closes the OBJ file and its material library, then puts the library and the OBJ file in
    // place. False, error 3, when either could not be written out completely: neither is put in place, and
    // the files that were there stay. After a Write that failed, or none, both are dropped and false
    // answered (NWriter's TakeWrittenOutput); without an open OBJ file false with code 1. The destructor
    // closes open files the same way.
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override;
    // New NStreamOptionsObj; the caller destroys them.
    NStreamOptions* CreateStreamOptions() override;

protected:
    // Options of another class: error 4. NURBS, patches and, with "Force Triangulation", every mesh are
    // written from triangulated copies and, with "Evaluate Link/Shape deformations", deformed points are
    // written: the caller's scene is left as it was. A material name's blank is written as "_" and the status
    // text says so. False with error 2
    // and a text naming it when the MTL file cannot be made (a folder or a link of that name), error 3 when
    // the OBJ or the MTL file could not be written.
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;

public:
    // The MTL path for an OBJ path: the file-name part lower-cased with its extension replaced by ".mtl"
    // (appended when there is none), in the OBJ's folder as given.
    static NString MaterialFilePath(const NString& objPath);

private:
    struct MaterialEntry {
        NZynMaterial* material;
        NZynTexture* texture;
        NString name;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<NZynMaterial*, NZynTexture*>& key) const {
            return std::hash<const void*>()(key.first) * 31 ^ std::hash<const void*>()(key.second);
        }
    };

    bool PrepareNodes(NZynNode* root);
    void NoteMaterials(NZynNode* node, NZynMesh* mesh);
    bool OpenMaterialFile();
    // The names of the meshes, their materials and texture files, and the materials' values, checked before
    // anything is written; false, with the status text naming the node, when one cannot be written.
    bool CheckNames();
    // False when a value cannot be written (the status text names the node and channel).
    bool WriteNodes();
    bool WriteMesh(const NWrittenMesh& written);
    // The entry of the pair, made (and written to the MTL file) with a unique form of the name when missing.
    const MaterialEntry& FindMaterialEntry(NZynMaterial* material, NZynTexture* texture, const NString& name);
    void WriteMaterial(const MaterialEntry& entry);
    bool CopyTextureFile(const NString& source);
    bool CloseMaterialFile();
    void UseMaterial(NZynMaterial* material, NZynTexture* texture);
    // Removes the folders Open made for the file, deepest first, where they are still empty: an export that
    // puts nothing in place leaves no folder behind.
    void RemoveMadeFolders();
    // A later Write since Open begins the OBJ file again in the folder Open resolved.
    bool RestartOutput() override;
    // Drops the outputs (the OBJ file, its library, the texture copies): the old files stay.
    void DropOutputs();
    // Closes the folder Open resolved.
    void CloseFolder();

    NSideTextOutput obj;
    NSideTextOutput mtl;
    // The copies of colour textures made by the write, placed with the library and the OBJ file.
    std::vector<std::unique_ptr<NSideTextOutput>> textures;
    NString objPath;
    NString mtlName;
    // The OBJ file's folder as Open resolved it: the library, the texture copies and the pair's lock are
    // made there, whatever happens to the names on its path since.
    int folder = -1;
    // The length of the library's notice when it was begun: what Place adds to it is told at Close.
    int mtlNoticeBegun = 0;
    // A folder of the path that was missing at Open: the folder above it (held open) and its name.
    struct MadeFolder {
        int parent;
        std::string name;
    };
    // Deepest first.
    std::vector<MadeFolder> madeFolders;
    bool forceTriangulation = false;
    bool evaluateDeformations = true;
    bool hasMaterials = false;
    std::int64_t nextVertex = 1;
    std::int64_t nextUV = 1;
    std::int64_t nextNormal = 1;
    NZynMaterial* defaultMaterial = nullptr;
    std::vector<std::unique_ptr<MaterialEntry>> entries;
    std::unordered_map<std::pair<NZynMaterial*, NZynTexture*>, std::size_t, PairHash> entryIndex;
    std::unique_ptr<NNumberedNameUniquifier> uniquifier;
    // The meshes of the write, depth first: the nodes' own or triangulated copies.
    std::vector<NWrittenMesh> written;
    // The lines for the status text, handed over at the end of a write.
    std::string messages;
};

} // namespace zyn
