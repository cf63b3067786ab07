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
#include <unordered_set>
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

protected:
    // Opens the file read-only; error 3 when it cannot.
    bool FileOpen(const char* fileName) override;

public:
    bool FileClose() override;
    bool IsFileOpen() override;
    // New NStreamOptionsObj with their defaults; the caller destroys them.
    NStreamOptions* GetReadOptions(bool readAllowed) override;

protected:
    // Options of another class: error 6. A line longer than the line limit or a failed read: error 0.
    // Statements the reader cannot take ("v" with fewer than three numbers, ...) end the read with false and
    // no code. Objects made before a failure stay in the scene.
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;
    bool AddsRootChildrenOnly() const override { return true; }

public:
    // The same over texts in memory: the OBJ text, and the one material library that every "mtllib" word
    // names (none when mtl is null). fileName gives the reference node its name. Memory short (a part
    // refused, or std::bad_alloc inside the read): false with code 7 naming memory, and what the read hung
    // under the scene's root taken away, as Read does.
    bool ReadMemory(NZynScene* scene, NStreamOptions* options, std::string_view objText,
                    const std::string_view* mtl, const char* fileName);

    // The longest logical line (continuations joined) read; longer ones end the read with error 0.
    void SetLineLimit(std::size_t limit) { lineLimit = limit; }
    // The most bytes that the material libraries take in all (each distinct library is read once): their
    // text and, for each material they define, its entry in their index. A library beyond it is not
    // loaded and the status text names it.
    static constexpr std::size_t DefaultLibraryLimit = std::size_t(256) << 20;
    void SetLibraryLimit(std::size_t limit) { libraryLimit = limit; }
    // The text is read twice: first the vertices, materials and the counts of each group's faces, then the
    // faces. Where a group's faces come in the order of its mesh (rising smoothing groups, no other group's
    // face in between) with normals, and with UVs on all corners or none, they go into the mesh as they are
    // read; the other groups' faces are gathered and built after the text. Off, every group is gathered; the
    // scene is the same either way (tests compare the two).
    void SetStreaming(bool allowed) { streamingAllowed = allowed; }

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
        // Faces by smoothing group: only for a group gathered on the second pass.
        std::map<std::uint32_t, SmoothingGroup> smoothing;
        // Counted on the first pass.
        bool allNormals = true;
        bool allTextured = true;
        bool someTextured = false;
        bool someUVs = false;
        bool allUVs = true;
        bool withoutMaterial = false; // a face before any "usemtl"
        bool ordered = true;          // smoothing numbers never fall from face to face
        bool contiguous = true;       // no other group's face between its faces
        bool closed = false;          // another group's face came after its last one
        std::uint32_t lastSmoothing = 0;
        std::int64_t faceCount = 0;
        std::int64_t cornerCount = 0;
        // Made before the second pass: a streamed group's faces go straight into its mesh as they are read
        // (welded on the way), the other groups' faces are gathered and built after the pass.
        NZynNode* node = nullptr;
        NZynMesh* mesh = nullptr;
        NZynTexture* emptyTexture = nullptr;
        bool streamed = false;
        std::int64_t facesDone = 0;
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
    // Notes a shortage; the outcome that stops the parse.
    Outcome Short();
    // A library file by device and inode ({0, 0}: the library in memory).
    struct LibraryKey {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const LibraryKey&) const = default;
    };
    // Locked: another program kept the library locked (a writer overwriting it in place).
    enum class LibraryLoad { Loaded, Missing, OverLimit, Locked };

    struct Welding;
    bool Start(NStreamOptions* options);
    // The state of the statements read so far, as at the text's start (each pass starts from it).
    void ResetParseState();
    bool Finish(NZynScene* scene, Outcome outcome);
    // Lets go of what the passes gathered (groups, vertices, the weld index).
    void DropParse() noexcept;
    Outcome ParseAll(NZynScene* scene);
    // The next logical line: its keyword and the rest (white space trimmed, continuations joined).
    bool ReadKeywordLine(std::string_view& keyword, std::string_view& rest);
    void OpenMaterialLibraries(std::string_view rest);
    // A library file, or the library in memory, read and indexed unless it was read before (a file by its
    // device and inode, taken from the descriptor read).
    LibraryLoad LoadLibraryFile(const NString& name);
    LibraryLoad LoadLibraryMemory(std::string_view memory);
    bool LibraryRead(const LibraryKey& key) const;
    // The text of a library not read before, kept under its key and indexed.
    LibraryLoad KeepLibrary(const LibraryKey& key, std::string&& text);
    // The library's text kept and its materials indexed, each counted against the limit; over the limit
    // nothing of the library is kept.
    LibraryLoad IndexLibrary(std::string&& text);
    bool ReadMaterial(const std::string& name, NZynMaterial*& material, NZynTexture*& texture);
    void UseMaterialStatement(std::string_view rest);
    // The face's corners resolved against the vertices, UVs and normals met so far.
    bool ParseFace(std::string_view rest, Face& face, std::vector<std::int32_t>& corners);
    // The group of the faces being read (made on the first pass); null when memory is refused or, on the
    // second pass, when the group was not seen on the first.
    Group* FaceGroup();
    // First pass: the face counted in its group. False when memory is refused.
    bool CountFace(const Face& face, const std::vector<std::int32_t>& corners);
    // Second pass: the face into its group's mesh or lists. False when memory is refused or the file no
    // longer holds what the first pass read.
    bool PlaceFace(const Face& face, const std::vector<std::int32_t>& corners);
    // False when memory is refused.
    bool AddFace(Group& group, const Face& face, const std::vector<std::int32_t>& corners);
    bool StreamFace(Group& group, const Face& face, const std::vector<std::int32_t>& corners);
    bool FinishStreamedMesh(Group& group);
    // The mesh's material and texture index of a face, adding the face's material and texture to the mesh
    // at their first use.
    void FaceSlots(Group& group, const Face& face, std::unordered_map<const void*, int>& indexOf,
                   int& materialSlot, int& textureSlot);
    bool MakeGroupObjects(Group& group);
    bool SecondPass(NZynScene* scene);
    Outcome ReadSurface(NZynScene* scene, std::string_view rest);
    void SkipBlock();
    NZynNurb* BuildNurbs(const Surface& surface);
    bool BuildScene(NZynScene* scene);
    // The gathered group's mesh filled; false when memory is refused.
    bool BuildMesh(Group& group);
    // False when memory is refused.
    bool ComputeMissingNormals(Group& group);
    // The normal of the face whose corners start at position first of the list.
    NZynVector4 FaceNormal(const NChunkList<std::int32_t>& corners, std::size_t first) const;
    void Message(std::string_view a, std::string_view b = {}, std::string_view c = {});
    // Fails the read (code 0) on a statement that does not hold what it must, quoting it.
    Outcome ShortStatement(std::string_view keyword, std::string_view rest, const char* what);
    // The most bytes of a statement a failure text quotes.
    static constexpr std::size_t QuotedStatementBytes = 64;
    // First pass: faces of the kind (0 vertex, 1 texture coordinate, 2 normal) whose field (the number, or
    // the text that is no whole number, quoted) named none of those read, and their corners.
    void CountOutside(int kind, const std::string& first, std::int64_t faces, std::int64_t corners);
    // The messages of the faces left out for a vertex field that names no vertex, and of the corners kept
    // without a texture coordinate or normal whose field names none, when there were any.
    void ReportFacesOutside();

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
    std::vector<LibraryKey> libraryKeys;
    std::size_t libraryBytes = 0;
    std::size_t libraryLimit = DefaultLibraryLimit;
    NChunkList<NZynVector4> vertices;
    NChunkList<NZynVector2> uvs;
    NChunkList<NZynVector4> normals;
    // Per vertex, the first weld key of the group being built (-1 for none); kept between groups.
    std::vector<std::int32_t> weldHead;
    std::int64_t parameterVertexCount = 0;
    // The second pass reads the file again: the vertices, UVs and normals met so far (the lists hold them
    // all), the streamed group being welded, and the group of the last face (first pass).
    bool secondPass = false;
    // Set when memory refused a part of the file; the read then fails with a shortage.
    bool memoryShort = false;
    bool streamingAllowed = true;
    std::int64_t verticesMet = 0;
    std::int64_t uvsMet = 0;
    std::int64_t normalsMet = 0;
    std::unique_ptr<Welding> welding;
    std::int64_t lastFaceGroup = -1;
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
    // Why the read failed on a statement short of its numbers (empty: it did not).
    std::string statementFailure;
    // The statements passed over so far, each named once in the messages.
    std::unordered_set<std::string> passedOver;
    // Fields of the first pass that named none of those read so far, by kind (vertex: the faces left out;
    // texture coordinate, normal: the faces and corners kept without one): the first such field and the
    // count read there, for the message.
    struct Outside {
        std::int64_t faces = 0;
        std::int64_t corners = 0;
        std::string first;
        std::int64_t countAtFirst = 0;
    };
    // Whether the file held a line with a word.
    bool anyStatement = false;
    // Faces of the first pass.
    std::int64_t facesRead = 0;
    Outside outside[3];
};

} // namespace zyn
