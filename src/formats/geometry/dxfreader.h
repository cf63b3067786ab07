// NReaderDxf: reads the geometry of an AutoCAD DXF file into a scene: LINE, 3DFACE and POLYLINE entities
// (3D polylines and polyface meshes) become meshes gathered per layer, per entity or for the whole ENTITIES
// section; INSERT entities become nodes carrying the inserted block's geometry; colour numbers become
// materials. Points turn from Z up to Y up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "formats/geometry/chunklist.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptions.h"

namespace zyn {

// Finds, among the points added so far, the first one within 1e-6 in x, y and z of a new point, through a
// hash of 2e-6 cells: the tolerance box around a point meets at most two cells per axis, so at most eight
// cells are looked at; the same answer as a linear search in order. A coordinate too large for a cell index
// can only match an equal one: its cell is its own value. The cells live in one open-addressed table of
// 8-byte slots, each naming the newest point of its cell, and the points of a cell are chained through one
// index array: no allocation per cell or point, and a table that stays in cache far longer than a node-based
// map.
class NDxfWeldGrid {
public:
    // The index of the first point within the tolerance, or -1; then remembers the point with the index.
    // Indices are given in increasing order from 0. Points is a std::vector or an NChunkList of NZynVector4.
    template <class Points>
    std::int32_t FindOrAdd(const NZynVector4& point, std::int32_t index, const Points& points);

private:
    struct Cell {
        std::int64_t x, y, z;
        bool operator==(const Cell& other) const { return x == other.x && y == other.y && z == other.z; }
    };
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t newest = -1; // -1: empty
    };
    static std::uint32_t HashOf(const Cell& c);
    static std::int64_t AxisCell(double p);
    static Cell CellOf(const NZynVector4& p);
    // The slot of the cell, or the empty slot where it would go.
    template <class Points> Slot& Probe(const Cell& cell, std::uint32_t hash, const Points& points);
    void Grow();

    std::vector<Slot> slots; // a power of two in size, at most half full
    std::size_t used = 0;
    std::vector<std::int32_t> older; // per point: the previous point of its cell, or -1
};

class NReaderDxf : public NReader {
public:
    // Nesting of inserted blocks stops here.
    static constexpr int InsertDepthLimit = 32;

    explicit NReaderDxf(NZynObjectManager* manager);
    ~NReaderDxf() override;

    static NReader* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

protected:
    // Opens the file read-only; error 3 when it cannot.
    bool FileOpen(const char* fileName) override;

public:
    bool FileClose() override;
    bool IsFileOpen() override;
    NStreamOptions* GetReadOptions(bool readAllowed) override;

protected:
    // No open file: error 3; options of another class: error 6; a code line that is not an integer: error 0.
    // A file ending inside the entities fails without a code and keeps what was made. Memory refused for
    // any part: error 7 naming memory, and the scene is left as it was.
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;
    bool AddsRootChildrenOnly() const override { return true; }

public:
    // The same over a text in memory; fileName names the reference node.
    bool ReadMemory(NZynScene* scene, NStreamOptions* options, std::string_view text, const char* fileName);

    // The bytes of the file read at a time (at least 1): the file is read through a window of this size,
    // which grows only to hold a longer pair of lines.
    void SetWindowSize(std::size_t bytes) { windowSize = bytes > 0 ? bytes : 1; }
    static constexpr std::size_t DefaultWindowSize = std::size_t(256) << 10;

private:
    struct Record {
        int count;
        int color;
        std::int32_t corners[4];
    };
    struct Lists {
        NChunkList<NZynVector4> points;
        NChunkList<Record> records;
        bool colorFlag = false;
        NDxfWeldGrid grid;
    };
    // The groups of one entity that the reader uses.
    struct Entity {
        std::string layer;
        std::string name;
        bool hasColor = false;
        int color = 0;
        double x[4] = {};
        double y[4] = {};
        double z[4] = {};
        double scale[3] = {1.0, 1.0, 1.0};
        double rotation = 0.0;
        int flags = 0;
        int vertices[4] = {};
    };
    struct Placement {
        double point[3] = {};
        double scale[3] = {1.0, 1.0, 1.0};
        double rotation = 0.0;
        double base[3] = {};
    };

    bool ReadText(NZynScene* scene, NStreamOptions* options);
    // The sections of the input, the entities under the root (or a reference node made under it).
    bool ReadSections(NZynNode* root);
    // The next group; false at the end of the input, on a code line that is not an integer (corrupt) and
    // when memory is refused. The value stays valid up to the next group read.
    bool ReadGroup(int& code, std::string_view& value);
    enum class GroupStep { Read, Ended, Corrupt, NeedMore };
    // The group at the position within the window; NeedMore when its lines run past the window.
    GroupStep ScanGroup(int& code, std::string_view& value);
    // Makes the window hold the input's bytes [from, from + need), or those up to its end; false when the
    // file cannot be read (corrupt) or memory is refused.
    bool FillWindow(std::size_t from, std::size_t need);
    // Whether the input holds nothing but blanks and line ends.
    bool InputIsBlank() const;
    // Where a cut input ends: the failure text of a read that met the end before the entities were read.
    std::string CutText() const;
    bool AtInputEnd() const { return windowAtEnd && position >= windowStart + windowLength; }
    // Offsets in the input: a position outside the window is read again from the file.
    std::size_t Tell() const { return position; }
    void Seek(std::size_t offset) { position = offset; }
    bool ReadTables();
    // Reads the entity's groups up to the next group with code 0 and sets the position back to it.
    bool ReadEntity(Entity& entity);
    int EntityColor(const Entity& entity) const;
    int LayerColor(std::string_view layer) const;
    NZynMaterial* MaterialOf(int color);
    std::int32_t AddPoint(Lists& lists, const NZynVector4& point, bool weld);
    void AddRecord(Lists& lists, int count, int color, const std::int32_t* corners, bool setsColor);
    bool AddLine(Lists& lists, const Entity& entity, bool weld);
    bool Add3dFace(Lists& lists, const Entity& entity, bool weld);
    // The VERTEX records after a POLYLINE, up to its SEQEND; false at the end of the file.
    bool AddPolyline(Lists& lists, const Entity& polyline);
    enum class Gathered { Ended, Failed };
    // Reads entities up to ENDSEC or ENDBLK: LINE, 3DFACE and POLYLINE into the lists listsOf gives for their
    // layer (geometry, when given, set when one was read), INSERT under insertParent. Failed at the end of
    // the file or on a failed entity.
    Gathered ReadGatheredEntities(const std::function<Lists&(std::string_view)>& listsOf,
                                  NZynNode* insertParent, bool* geometry);
    // Hangs the node under the parent; when memory refuses, destroys it and notes the shortage.
    bool AttachChild(NZynNode* parent, NZynNode* node);
    bool ReadEntitiesByLayer(NZynNode* parent);
    bool ReadEntitiesByEntity(NZynNode* parent);
    bool ReadBlockEntities(NZynNode* parent, const std::string& name, const Placement& placement,
                           bool nestedUnderOwnNode);
    bool ReadInsert(NZynNode* parent, const Entity& insert);
    bool FindBlock(std::string_view name);
    NZynMesh* BuildMeshFromList(const Lists& lists);
    void Message(const std::string& text);
    // Whether the input starts with the binary DXF sentinel.
    bool IsBinary() const;

    // The input: the text given, whole, or a window over the open file. data holds the input's bytes
    // [windowStart, windowStart + windowLength); windowAtEnd when they reach its end.
    const char* data = nullptr;
    std::size_t windowStart = 0;
    std::size_t windowLength = 0;
    bool windowAtEnd = true;
    // The input's size (the file's when it was opened).
    std::size_t size = 0;
    std::size_t position = 0;
    int fileDescriptor = -1;
    std::size_t windowSize = DefaultWindowSize;
    std::vector<char> window;
    // The last value when the window moved on from it.
    std::string heldValue;
    bool fileOpen = false;
    NString path;
    bool corrupt = false;
    // Memory for a part of the input was refused: the read stops and fails with the shortage.
    bool memoryRefused = false;
    std::string_view lastValue;

    int materialCounter = 0;
    std::size_t blocksPosition = 0;
    bool blocksIndexed = false;
    std::unordered_map<std::string, std::size_t> blocks;
    std::unique_ptr<NNumberedNameUniquifier> uniquifier;
    int derivation = 0;
    bool weldVertices = false;
    bool createReferenceNode = false;
    // Layer colours by lower-cased name, in table order of first appearance.
    std::unordered_map<std::string, int> layerColors;
    std::array<NZynMaterial*, 256> materials{};
    // The blocks being inserted, outermost first, and the points made inside inserts so far.
    std::vector<std::string> insertChain;
    std::int64_t insertedPoints = 0;
    std::int64_t insertedPointLimit = 0;
    bool budgetReported = false;
    std::string messages;
    // The name of the section being read (empty between sections), of the last one closed, and whether
    // the input began any: what a cut or empty file's failure text says.
    std::string section;
    std::string closedSection;
    bool sectionSeen = false;
};

} // namespace zyn
