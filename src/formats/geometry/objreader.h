// NReaderObj: reads an OBJ file and the MTL libraries it names into a scene: one mesh node per group of faces
// (welded per group by vertex, UV and normal), a NURBS node per rational B-spline "surf" block, materials
// with their colours and one texture each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/texture.h"
#include "formats/geometry/chunklist.h"
#include "formats/geometry/sidetext.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NReaderObj : public NReader {
public:
    explicit NReaderObj(NZynObjectManager* manager);
    ~NReaderObj() override;

    // The constructor of the importer's format table.
    static NReader* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    // Opens the file read-only; error 3 when it cannot.
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    // New NStreamOptionsObj with their defaults; the caller destroys them.
    NStreamOptions* GetReadOptions(bool readAllowed) override;
    // Options of another class: error 6. A line longer than the line limit or a failed read: error 0.
    // Statements the reader cannot take ("v" with fewer than three numbers, ...) end the read with false and
    // no code. Objects made before a failure stay in the scene.
    bool Read(NZynScene* scene, NStreamOptions* options) override;
    // The same over texts in memory: the OBJ text, and the one material library that every "mtllib" word
    // names (none when mtl is null). fileName gives the reference node its name.
    bool ReadMemory(NZynScene* scene, NStreamOptions* options, std::string_view objText,
                    const std::string_view* mtl, const char* fileName);

    // The longest logical line (continuations joined) read; longer ones end the read with error 0.
    void SetLineLimit(std::size_t limit) { lineLimit = limit; }

private:
    // A face's corners are three ints each (vertex, UV, normal; 0-based, -1 for none) in its smoothing
    // group's corner list.
    struct Face {
        std::uint32_t first;
        std::uint32_t count;
        std::int32_t material; // index into the used-material list, -1 for none
        bool allNormals;
    };
    struct SmoothingGroup {
        NChunkList<std::int32_t> corners;
        NChunkList<Face> faces;
    };
    struct Group {
        std::string name;
        std::map<std::uint32_t, SmoothingGroup> smoothing;
        bool allNormals = true;
        bool allTextured = true;
        bool someTextured = false;
        std::int64_t faceCount = 0;
    };
    struct UsedMaterial {
        NZynMaterial* material;
        NZynTexture* texture;
    };
    struct Library {
        std::string text;
        // Name (exact) to the offset of its first "newmtl" line's end.
        std::unordered_map<std::string, std::size_t> blocks;
    };
    struct Surface {
        int curveType = 0;
        bool rational = false;
        int degreeU = 0;
        int degreeV = 0;
        std::int32_t material = -1;
        double range[4] = {};
        std::vector<std::int64_t> vertices;
        std::vector<double> knotsU;
        std::vector<double> knotsV;
        bool corrupt = false;
    };
    enum class Outcome { Done, Failed, Corrupted };

    bool Start(NStreamOptions* options);
    bool Finish(NZynScene* scene, Outcome outcome);
    Outcome ParseAll(NZynScene* scene);
    // The next logical line: its keyword and the rest (white space trimmed, continuations joined).
    bool ReadKeywordLine(std::string_view& keyword, std::string_view& rest);
    void OpenMaterialLibraries(std::string_view rest);
    bool IndexLibrary(std::string&& text);
    bool ReadMaterial(const std::string& name, NZynMaterial*& material, NZynTexture*& texture);
    void UseMaterialStatement(std::string_view rest);
    bool ParseFace(std::string_view rest, Face& face, std::vector<std::int32_t>& corners);
    // False when memory is refused.
    bool AddFace(const Face& face, const std::vector<std::int32_t>& corners);
    Outcome ReadSurface(NZynScene* scene, std::string_view rest);
    void SkipBlock();
    NZynNurb* BuildNurbs(const Surface& surface);
    bool BuildScene(NZynScene* scene);
    NZynMesh* BuildMesh(Group& group);
    // False when memory is refused.
    bool ComputeMissingNormals(Group& group);
    // The normal of the face whose corners start at position first of the list.
    NZynVector4 FaceNormal(const NChunkList<std::int32_t>& corners, std::size_t first) const;
    void Message(std::string_view a, std::string_view b = {}, std::string_view c = {});

    NSideLineReader lines;
    bool fileOpen = false;
    NString path;
    std::size_t lineLimit = NSideLineReader::DefaultLineLimit;
    bool createReferenceNode = true;
    std::unique_ptr<NNumberedNameUniquifier> uniquifier;
    bool librarySeen = false;
    bool texturedMaterialSeen = false;
    // The OBJ's folder, for relative library names; the memory library when reading memory.
    NString folder;
    const std::string_view* memoryLibrary = nullptr;
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> groupIndex; // lower-cased name
    std::vector<UsedMaterial> usedMaterials;
    std::unordered_map<std::string, std::int32_t> materialIndex; // lower-cased "usemtl" name
    std::int32_t defaultMaterial = -1;
    std::vector<Library> libraries;
    NChunkList<NZynVector4> vertices;
    NChunkList<NZynVector2> uvs;
    NChunkList<NZynVector4> normals;
    // Per vertex, the first weld key of the group being built (-1 for none); kept between groups.
    std::vector<std::int32_t> weldHead;
    std::int64_t parameterVertexCount = 0;
    // Parse state.
    std::string groupName;
    std::uint32_t smoothingGroup = 0;
    // The corner list that faces go to: the current group's current smoothing group; null until a face
    // needs it after a "g" or "s" statement.
    SmoothingGroup* currentList = nullptr;
    Group* currentGroup = nullptr;
    std::int32_t currentMaterial = -1;
    int curveType = 0;
    bool rational = false;
    int degreeU = 0;
    int degreeV = 0;
    // The logical line being assembled when continuations join lines.
    std::string joined;
    std::string messages;
};

} // namespace zyn
