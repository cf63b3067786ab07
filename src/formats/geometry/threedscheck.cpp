// The structure check of .3ds images, and the image of the chunks the toolkit reads that lib3ds is handed.
#include "formats/geometry/threedscheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/memoryrefusal.h"

namespace zyn {

namespace {

constexpr std::size_t HeaderSize = 6;
constexpr std::uint16_t NoParent = 65535;

// Bytes lib3ds's string fields hold, terminator included: names of objects, materials, maps, nodes and
// projectors, and the keyframer header's file name.
constexpr std::size_t NameField = 64;
constexpr std::size_t KeyframerNameField = 13;
// A string that may end anywhere within its chunk: the structure check's rule, which the image narrows to
// the fields above.
constexpr std::size_t AnyLength = SIZE_MAX;

// Bytes ahead of the sub-chunks: a gradient's midpoint, a light's position, a spotlight's target,
// hotspot and falloff, a camera's position, target, roll and lens.
constexpr std::size_t GradientBytes = 4;
constexpr std::size_t LightBytes = 12;
constexpr std::size_t SpotBytes = 20;
constexpr std::size_t CameraBytes = 32;
// A track's flags (2), two unused words (8) and key count (4), ahead of its keys.
constexpr std::size_t TrackHeaderBytes = 14;

// Chunk ids the check and the image know.
enum ChunkId : std::uint16_t {
    ColorFloat = 0x0010,
    Color24 = 0x0011,
    LinearColor24 = 0x0012,
    LinearColorFloat = 0x0013,
    IntPercentage = 0x0030,
    FloatPercentage = 0x0031,
    MasterScale = 0x0100,
    BackgroundBitmap = 0x1100,
    SolidBackground = 0x1200,
    UseSolidBackground = 0x1201,
    VerticalGradient = 0x1300,
    LowShadowBias = 0x1400,
    ShadowMapSize = 0x1420,
    ShadowFilter = 0x1450,
    RayBias = 0x1460,
    AmbientLight = 0x2100,
    MeshData = 0x3D3D,
    NamedObject = 0x4000,
    ObjectFast = 0x4014,
    TriangleObject = 0x4100,
    PointArray = 0x4110,
    PointFlagArray = 0x4111,
    FaceArray = 0x4120,
    MaterialGroup = 0x4130,
    TextureVertices = 0x4140,
    SmoothGroup = 0x4150,
    MeshMatrix = 0x4160,
    DirectLight = 0x4600,
    SpotLight = 0x4610,
    SpotProjector = 0x4653,
    LightMultiplier = 0x465B,
    Camera = 0x4700,
    CameraRanges = 0x4720,
    ViewportLayout = 0x7001,
    MaterialName = 0xA000,
    MaterialAmbient = 0xA010,
    MaterialDiffuse = 0xA020,
    MaterialSpecular = 0xA030,
    MaterialShininess = 0xA040,
    MaterialShininessStrength = 0xA041,
    MaterialTransparency = 0xA050,
    MaterialTwoSided = 0xA081,
    MaterialSelfIllumination = 0xA084,
    MaterialMap1 = 0xA200,
    MapName = 0xA300,
    MaterialMap2 = 0xA33A,
    MapTiling = 0xA351,
    MapUScale = 0xA354,
    MapVScale = 0xA356,
    MapUOffset = 0xA358,
    MapVOffset = 0xA35A,
    MapAngle = 0xA35C,
    MaterialEntry = 0xAFFF,
    KeyframerData = 0xB000,
    FirstNodeTag = 0xB001,
    LastNodeTag = 0xB007,
    KeyframerHeader = 0xB00A,
    NodeHeader = 0xB010,
    InstanceName = 0xB011,
    NodePivot = 0xB013,
    NodeBounds = 0xB014,
    PositionTrack = 0xB020,
    RotationTrack = 0xB021,
    ScaleTrack = 0xB022,
    ColorTrack = 0xB025,
    MorphTrack = 0xB026,
    HideTrack = 0xB029,
    NodeId = 0xB030,
};

bool IsMainChunk(std::uint16_t id) {
    return id == ThreedsMainChunks[0] || id == ThreedsMainChunks[1] || id == ThreedsMainChunks[2];
}
// The keyframer node tags: ambient, object, camera, target, omni light, spotlight target and spotlight.
bool IsNodeTag(std::uint16_t id) {
    return id >= FirstNodeTag && id <= LastNodeTag;
}
bool IsTrack(std::uint16_t id) {
    return id >= PositionTrack && id <= HideTrack;
}

// Smallest size of a key's value by track chunk, after its frame and flags: three floats (position, scale,
// colour), an angle and an axis (rotation), a name of at least its terminator (morph), nothing (hide) or
// one float (field of view, roll, hotspot, falloff).
std::size_t KeyValueSize(std::uint16_t id) {
    switch (id) {
    case PositionTrack:
    case ScaleTrack:
    case ColorTrack:
        return 12;
    case RotationTrack:
        return 16;
    case MorphTrack:
        return 1;
    case HideTrack:
        return 0;
    default:
        return 4;
    }
}

// Bytes lib3ds reads from a chunk that holds no sub-chunks: colours, percentages, settings, a light's
// multiplier, a camera's ranges, a mesh's matrix, map parameters and a node's id, pivot and bounds. 0 for
// the others: flags, and names, arrays and tracks, whose strings and counts are checked on their own.
std::size_t LeafBytes(std::uint16_t id) {
    switch (id) {
    case ColorFloat:
    case LinearColorFloat:
    case NodePivot:
        return 12;
    case Color24:
    case LinearColor24:
        return 3;
    case IntPercentage:
    case ShadowMapSize:
    case MapTiling:
    case NodeId:
        return 2;
    case FloatPercentage:
    case MasterScale:
    case LowShadowBias:
    case ShadowFilter:
    case RayBias:
    case LightMultiplier:
    case MapUScale:
    case MapVScale:
    case MapUOffset:
    case MapVOffset:
    case MapAngle:
        return 4;
    case CameraRanges:
        return 8;
    case NodeBounds:
        return 24;
    case MeshMatrix:
        return 48;
    default:
        return 0;
    }
}

std::uint16_t Word(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Dword(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Id and parent id of a keyframer node.
struct NodeLink {
    std::uint16_t id = 0;
    std::uint16_t parent = NoParent;
};

// Keyframer nodes: ids unique, every parent a node of the file, no node its own ancestor; deepest is set
// to the most ancestors a node has. lib3ds links a node under the first node of its parent's id, and a
// repeated id can make it insert a node under itself. Each node's depth is found once, by a walk up to a
// node whose depth is known, so that a chain costs no more than its length.
bool NodesFormTree(const std::vector<NodeLink>& nodes, std::size_t& deepest) {
    constexpr std::int32_t NoNode = -1;
    std::vector<std::int32_t> indexOf(std::size_t{NoParent} + 1, NoNode);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::int32_t& index = indexOf[nodes[i].id];
        if (index != NoNode) {
            return false;
        }
        index = static_cast<std::int32_t>(i);
    }
    // A node's depth, Unknown before a walk meets it and OnWalk while the walk that met it goes on up.
    constexpr std::int64_t Unknown = -1;
    constexpr std::int64_t OnWalk = -2;
    std::vector<std::int64_t> depth(nodes.size(), Unknown);
    std::vector<std::size_t> walk;
    deepest = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The depth of the node the walk ends under: -1 under the root.
        std::int64_t above = -1;
        for (std::size_t at = i;;) {
            if (depth[at] >= 0) {
                above = depth[at];
                break;
            }
            if (depth[at] == OnWalk) {
                return false;
            }
            depth[at] = OnWalk;
            walk.push_back(at);
            if (nodes[at].parent == NoParent) {
                break;
            }
            const std::int32_t parent = indexOf[nodes[at].parent];
            if (parent == NoNode) {
                return false;
            }
            at = static_cast<std::size_t>(parent);
        }
        for (; !walk.empty(); walk.pop_back()) {
            depth[walk.back()] = ++above;
        }
        deepest = std::max(deepest, static_cast<std::size_t>(above));
    }
    return true;
}

// Reads of a .3ds image that both walks make: the chunk headers, strings, counts and the fixed parts of
// the chunks whose rules they share.
class ChunkReader {
public:
    explicit ChunkReader(const unsigned char* bytes) : data(bytes) {}

    // Hands visit(id, begin, end) the content of each chunk from begin to end in turn: false when a chunk's
    // header or length does not fit, or when visit returns false.
    template <class Visit> bool EachChild(std::size_t begin, std::size_t end, Visit visit) const {
        std::size_t at = begin;
        while (at < end) {
            if (end - at < HeaderSize) {
                return false;
            }
            const std::uint16_t id = Word(data + at);
            const std::uint32_t length = Dword(data + at + 2);
            if (length < HeaderSize || length > end - at) {
                return false;
            }
            if (!visit(id, at + HeaderSize, at + length)) {
                return false;
            }
            at += length;
        }
        return true;
    }

protected:
    // The end of a string that starts at begin and ends, terminator included, within the chunk and within
    // a field of the given bytes; 0 when it does not.
    std::size_t StringEnd(std::size_t begin, std::size_t end, std::size_t field) const {
        const std::size_t last = end - begin < field ? end : begin + field;
        for (std::size_t at = begin; at < last; ++at) {
            if (data[at] == 0) {
                return at + 1;
            }
        }
        return 0;
    }

    // A word count and as many items of the given bytes, within the chunk.
    bool Counted(std::size_t begin, std::size_t end, std::size_t itemBytes, std::size_t& count) const {
        if (end - begin < 2) {
            return false;
        }
        count = Word(data + begin);
        return count <= (end - begin - 2) / itemBytes;
    }

    // The highest point a face array of the given faces names, -1 for none.
    std::int64_t HighestCorner(std::size_t begin, std::size_t faces) const {
        std::int64_t highest = -1;
        for (std::size_t i = 0; i < faces; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::int64_t corner = Word(data + begin + 2 + 8 * i + 2 * c);
                highest = corner > highest ? corner : highest;
            }
        }
        return highest;
    }

    // A material group: a name, a count and as many faces, each one of the array's.
    bool GroupFits(std::size_t begin, std::size_t end, std::size_t field, std::size_t faces) const {
        const std::size_t after = StringEnd(begin, end, field);
        std::size_t count = 0;
        if (after == 0 || !Counted(after, end, 2, count)) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (Word(data + after + 2 + 2 * i) >= faces) {
                return false;
            }
        }
        return true;
    }

    // A keyframer header: a revision, a file name and the animation's length.
    bool KeyframerHeaderFits(std::size_t begin, std::size_t end, std::size_t field) const {
        if (end - begin < 2) {
            return false;
        }
        const std::size_t after = StringEnd(begin + 2, end, field);
        return after != 0 && end - after >= 4;
    }

    // A node header: a name, two flag words and the parent's id.
    bool NodeHeaderParent(std::size_t begin, std::size_t end, std::size_t field,
                          std::uint16_t& parent) const {
        const std::size_t after = StringEnd(begin, end, field);
        if (after == 0 || end - after < 6) {
            return false;
        }
        parent = Word(data + after + 4);
        return true;
    }

    // A track's key count.
    bool TrackKeys(std::size_t begin, std::size_t end, std::uint32_t& keys) const {
        if (end - begin < TrackHeaderBytes) {
            return false;
        }
        keys = Dword(data + begin + 10);
        return true;
    }

    const unsigned char* data;
};

// Chunks the check walks into whole, with no bytes of their own ahead of their sub-chunks.
bool IsPlainContainer(std::uint16_t id) {
    switch (id) {
    case MeshData:
    case AmbientLight:
    case SolidBackground:
    case MaterialEntry:
    case KeyframerData:
    case ViewportLayout:
        return true;
    default:
        break;
    }
    if (IsMainChunk(id)) {
        return true;
    }
    // Material colour and percentage chunks, and the texture map chunks.
    if ((id >= MaterialAmbient && id <= MaterialSpecular) || (id >= MaterialShininess && id <= 0xA053) ||
        id == MaterialSelfIllumination) {
        return true;
    }
    if (id == MaterialMap1 || id == 0xA204 || id == 0xA210 || id == 0xA220 || id == 0xA230 ||
        (id >= MaterialMap2 && id <= 0xA34C)) {
        return true;
    }
    return IsNodeTag(id);
}

class Checker : public ChunkReader {
public:
    explicit Checker(const unsigned char* bytes) : ChunkReader(bytes) {}

    bool Children(std::size_t begin, std::size_t end, int depth) {
        if (depth > ThreedsMaxChunkDepth) {
            return false;
        }
        return EachChild(begin, end, [this, depth](std::uint16_t id, std::size_t b, std::size_t e) {
            return Content(id, b, e, depth + 1);
        });
    }

    // The keyframer nodes met form a tree (NodesFormTree), deepest set to the most ancestors a node has.
    bool NodeTree(std::size_t& deepest) const { return NodesFormTree(nodes, deepest); }

private:
    bool Content(std::uint16_t id, std::size_t begin, std::size_t end, int depth) {
        if (id == TriangleObject) {
            // lib3ds computes face normals from the points the faces name: every corner must be a point.
            const std::size_t savedPoints = pointCount;
            const std::int64_t savedCorner = highestCorner;
            pointCount = 0;
            highestCorner = -1;
            const bool fine =
                Children(begin, end, depth) && highestCorner < static_cast<std::int64_t>(pointCount);
            pointCount = savedPoints;
            highestCorner = savedCorner;
            return fine;
        }
        if (IsPlainContainer(id)) {
            // Id and header chunks count only as direct children of a node tag: met anywhere else (a
            // keyframer block nested in a node, say) they would be taken for the enclosing node's.
            const bool wasInNode = inNode;
            if (IsNodeTag(id)) {
                // A node tag nested in another is a node of its own: the enclosing node's id and header,
                // met after it, are still the enclosing node's.
                const std::size_t enclosing = node;
                node = nodes.size();
                nodes.push_back(NodeLink{0, 0});
                const int before = marks;
                marks = 0;
                inNode = true;
                const bool fine = Children(begin, end, depth) && marks == (MarkId | MarkHeader);
                marks = before;
                inNode = wasInNode;
                node = enclosing;
                return fine;
            }
            inNode = false;
            const bool fine = Children(begin, end, depth);
            inNode = wasInNode;
            return fine;
        }
        std::size_t count = 0;
        switch (id) {
        case NamedObject: {
            const std::size_t after = StringEnd(begin, end, AnyLength);
            return after != 0 && Children(after, end, depth);
        }
        case VerticalGradient:
            return end - begin >= GradientBytes && Children(begin + GradientBytes, end, depth);
        case DirectLight:
            return end - begin >= LightBytes && Children(begin + LightBytes, end, depth);
        case SpotLight:
            return end - begin >= SpotBytes && Children(begin + SpotBytes, end, depth);
        case Camera:
            return end - begin >= CameraBytes && Children(begin + CameraBytes, end, depth);
        case PointArray:
            if (!Counted(begin, end, 12, count)) {
                return false;
            }
            pointCount = count;
            return true;
        case PointFlagArray:
            return Counted(begin, end, 2, count);
        case TextureVertices:
            return Counted(begin, end, 8, count);
        case MeshMatrix:
            return end - begin >= LeafBytes(MeshMatrix);
        case FaceArray: {
            if (!Counted(begin, end, 8, count)) {
                return false;
            }
            const std::int64_t highest = HighestCorner(begin, count);
            highestCorner = highest > highestCorner ? highest : highestCorner;
            const std::size_t saved = faceCount;
            faceCount = count;
            const bool fine = Children(begin + 2 + 8 * count, end, depth);
            faceCount = saved;
            return fine;
        }
        case SmoothGroup:
            return faceCount <= (end - begin) / 4;
        case MaterialGroup:
            return GroupFits(begin, end, AnyLength, faceCount);
        case MaterialName:
        case MapName:
        case InstanceName:
        case BackgroundBitmap:
            return StringEnd(begin, end, AnyLength) != 0;
        case KeyframerHeader:
            return KeyframerHeaderFits(begin, end, AnyLength);
        case NodeHeader: {
            std::uint16_t parent = 0;
            if (!NodeHeaderParent(begin, end, AnyLength, parent)) {
                return false;
            }
            if (!inNode || (marks & MarkHeader) != 0) {
                return false;
            }
            nodes[node].parent = parent;
            marks |= MarkHeader;
            return true;
        }
        case NodeId:
            if (end - begin < LeafBytes(NodeId)) {
                return false;
            }
            if (!inNode || (marks & MarkId) != 0) {
                return false;
            }
            nodes[node].id = Word(data + begin);
            marks |= MarkId;
            return true;
        default:
            break;
        }
        if (IsTrack(id)) {
            // The keys: frame (4), flags (2), the flagged spline values and the value.
            std::uint32_t keys = 0;
            if (!TrackKeys(begin, end, keys)) {
                return false;
            }
            const std::uint64_t smallest = 6 + KeyValueSize(id);
            return keys * smallest <= end - begin - TrackHeaderBytes;
        }
        // Any other chunk is data that lib3ds reads at most up to its end, within the image.
        return true;
    }

    std::size_t faceCount = 0;
    // Which of its id and header chunks the keyframer node being walked has had (each exactly once).
    enum : int { MarkId = 1, MarkHeader = 2 };
    int marks = 0;
    // Points and the highest face corner of the triangle object being walked.
    std::size_t pointCount = 0;
    std::int64_t highestCorner = -1;
    // True while the chunks walked are the direct children of a keyframer node tag.
    bool inNode = false;
    // Each keyframer node, as lib3ds will set it (0 where a chunk is missing), and the one being walked.
    std::vector<NodeLink> nodes;
    std::size_t node = 0;
};

// Tracks the image keeps: all but morph and hide, which the toolkit does not read.
bool IsKeptTrack(std::uint16_t id) {
    return IsTrack(id) && id != MorphTrack && id != HideTrack;
}

// The leaves the image keeps in each kind of container: colours (24-bit or float, gamma-corrected or
// linear), percentages (integer or float), the leaves of a texture map, a light and a camera.
constexpr std::uint16_t Colors[] = {ColorFloat, Color24, LinearColor24, LinearColorFloat};
constexpr std::uint16_t Percentages[] = {IntPercentage, FloatPercentage};
constexpr std::uint16_t MapLeaves[] = {IntPercentage, FloatPercentage, MapTiling,  MapUScale,
                                       MapVScale,     MapUOffset,      MapVOffset, MapAngle};
constexpr std::uint16_t LightLeaves[] = {ColorFloat, LinearColorFloat, LightMultiplier};
constexpr std::uint16_t CameraLeaves[] = {CameraRanges};

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Bytes of name that cost lib3ds as much as one step of a list walk: a record is inserted in name order
// after a comparison with each record before it, and a comparison of long names that differ late (or not
// at all) costs up to three times one of short names.
constexpr std::uint64_t NameStepBytes = 32;

// A list that lib3ds keeps in name order: its records and their weights, each one step and a step for
// every NameStepBytes of its name, in NameStepBytes units.
struct NamedList {
    std::uint64_t count = 0;
    std::uint64_t weights = 0;

    void Add(std::size_t nameLength) {
        ++count;
        weights = SaturatingAdd(weights, NameStepBytes + nameLength);
    }
    // Each record compared with every record of the list, each comparison weighted by its name.
    std::uint64_t Work() const { return SaturatingProduct(count, weights) / NameStepBytes; }
};

// Builds the image lib3ds reads: the chunks the toolkit hands out, in their containers, each checked
// against every read lib3ds makes of it, and nothing else. lib3ds walks every container it knows chunk by
// chunk and trusts each length and count it meets: a chunk of length 0 held its walk in place for ever,
// and a read it abandoned halfway left its chunk-nesting record one level deeper for the whole process.
// In the built image each container holds only children of a length that fits, each leaf holds every
// byte lib3ds reads from it, and each string ends within its field, so that no read of lib3ds fails.
class ImageBuilder : public ChunkReader {
public:
    ImageBuilder(const unsigned char* bytes, std::vector<unsigned char>& image)
        : ChunkReader(bytes), out(image) {}

    bool Main(std::uint16_t id, std::size_t begin, std::size_t end) {
        const std::size_t at = Open(id);
        const bool fine = EachChild(begin, end, [this](std::uint16_t child, std::size_t b, std::size_t e) {
            switch (child) {
            case MeshData:
                return MeshDataChunk(b, e);
            case KeyframerData:
                return Keyframer(b, e);
            case MaterialEntry:
                return Material(b, e);
            default:
                return true;
            }
        });
        Close(at);
        return fine;
    }

    // What lib3ds's lists cost it (ThreedsListWorkCap): objects, lights, cameras, materials and keyframer
    // nodes by name, a node's parent found by a walk of every node, and the keys of each track.
    std::uint64_t Work() const {
        std::uint64_t sum = work;
        for (const NamedList* list : {&meshes, &lights, &cameras, &materials, &nodeNames}) {
            sum = SaturatingAdd(sum, list->Work());
        }
        return SaturatingAdd(sum, SaturatingProduct(nodeNames.count, nodeNames.count));
    }

private:
    std::size_t Open(std::uint16_t id) {
        const std::size_t at = out.size();
        out.push_back(static_cast<unsigned char>(id));
        out.push_back(static_cast<unsigned char>(id >> 8));
        out.insert(out.end(), 4, 0);
        return at;
    }
    void Close(std::size_t at) {
        const std::uint32_t length = static_cast<std::uint32_t>(out.size() - at);
        for (int i = 0; i < 4; ++i) {
            out[at + 2 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
        }
    }
    void Copy(std::size_t begin, std::size_t end) { out.insert(out.end(), data + begin, data + end); }

    // A chunk kept whole when it holds at least the bytes lib3ds reads from it.
    bool Leaf(std::uint16_t id, std::size_t begin, std::size_t end, std::size_t bytes) {
        if (end - begin < bytes) {
            return false;
        }
        const std::size_t at = Open(id);
        Copy(begin, end);
        Close(at);
        return true;
    }
    // A leaf kept whole when it holds the bytes its id asks (LeafBytes).
    bool Keep(std::uint16_t id, std::size_t begin, std::size_t end) {
        return Leaf(id, begin, end, LeafBytes(id));
    }
    bool NameLeaf(std::uint16_t id, std::size_t begin, std::size_t end) {
        return StringEnd(begin, end, NameField) != 0 && Keep(id, begin, end);
    }

    // A container: its first bytes copied, then the children the visitor keeps.
    template <class Visit>
    bool Container(std::uint16_t id, std::size_t begin, std::size_t prefixEnd, std::size_t end, Visit visit) {
        const std::size_t at = Open(id);
        Copy(begin, prefixEnd);
        const bool fine = EachChild(prefixEnd, end, visit);
        Close(at);
        return fine;
    }
    // A container whose own bytes ahead of its children must all be there.
    template <class Visit>
    bool Prefixed(std::uint16_t id, std::size_t begin, std::size_t end, std::size_t bytes, Visit visit) {
        return end - begin >= bytes && Container(id, begin, begin + bytes, end, visit);
    }

    // A leaf kept when its id is one of the given ones; any other chunk is left out.
    bool KeepAny(std::uint16_t id, std::size_t begin, std::size_t end, std::span<const std::uint16_t> kept) {
        for (std::uint16_t leaf : kept) {
            if (id == leaf) {
                return Keep(id, begin, end);
            }
        }
        return true;
    }
    // A container of leaves, keeping those of the given ids.
    bool LeavesOf(std::uint16_t id, std::size_t begin, std::size_t end, std::span<const std::uint16_t> kept) {
        return Container(id, begin, begin, end,
                         [this, kept](std::uint16_t c, std::size_t cb, std::size_t ce) {
                             return KeepAny(c, cb, ce, kept);
                         });
    }

    bool MeshDataChunk(std::size_t begin, std::size_t end) {
        return Container(MeshData, begin, begin, end, [this](std::uint16_t id, std::size_t b, std::size_t e) {
            switch (id) {
            case MasterScale:
            case LowShadowBias:
            case ShadowFilter:
            case RayBias:
            case ShadowMapSize:
            case UseSolidBackground:
                return Keep(id, b, e);
            case AmbientLight:
            case SolidBackground:
                return LeavesOf(id, b, e, Colors);
            case MaterialEntry:
                return Material(b, e);
            case NamedObject:
                return Object(b, e);
            default:
                return true;
            }
        });
    }

    bool Material(std::size_t begin, std::size_t end) {
        std::size_t nameLength = 0;
        const bool fine =
            Container(MaterialEntry, begin, begin, end, [&](std::uint16_t id, std::size_t b, std::size_t e) {
                switch (id) {
                case MaterialName:
                    nameLength = NameLength(b, e);
                    return NameLeaf(id, b, e);
                case MaterialAmbient:
                case MaterialDiffuse:
                case MaterialSpecular:
                    return LeavesOf(id, b, e, Colors);
                case MaterialShininess:
                case MaterialShininessStrength:
                case MaterialTransparency:
                case MaterialSelfIllumination:
                    return LeavesOf(id, b, e, Percentages);
                case MaterialTwoSided:
                    return Keep(id, b, e);
                case MaterialMap1:
                case MaterialMap2:
                    return Container(id, b, b, e, [this](std::uint16_t c, std::size_t cb, std::size_t ce) {
                        return c == MapName ? NameLeaf(c, cb, ce) : KeepAny(c, cb, ce, MapLeaves);
                    });
                default:
                    return true;
                }
            });
        materials.Add(nameLength);
        return fine;
    }

    bool Object(std::size_t begin, std::size_t end) {
        const std::size_t after = StringEnd(begin, end, NameField);
        if (after == 0) {
            return false;
        }
        const std::size_t nameLength = after - begin - 1;
        return Container(NamedObject, begin, after, end,
                         [this, nameLength](std::uint16_t id, std::size_t b, std::size_t e) {
                             switch (id) {
                             case TriangleObject:
                                 meshes.Add(nameLength);
                                 return Triangles(b, e);
                             case DirectLight:
                                 lights.Add(nameLength);
                                 return Prefixed(id, b, e, LightBytes,
                                                 [this](std::uint16_t c, std::size_t cb, std::size_t ce) {
                                                     return LightChild(c, cb, ce);
                                                 });
                             case Camera:
                                 cameras.Add(nameLength);
                                 return Prefixed(id, b, e, CameraBytes,
                                                 [this](std::uint16_t c, std::size_t cb, std::size_t ce) {
                                                     return KeepAny(c, cb, ce, CameraLeaves);
                                                 });
                             case ObjectFast:
                                 return Keep(id, b, e);
                             default:
                                 return true;
                             }
                         });
    }

    bool LightChild(std::uint16_t id, std::size_t begin, std::size_t end) {
        if (id == SpotLight) {
            return Prefixed(id, begin, end, SpotBytes,
                            [this](std::uint16_t c, std::size_t cb, std::size_t ce) {
                                return c == SpotProjector ? NameLeaf(c, cb, ce) : true;
                            });
        }
        return KeepAny(id, begin, end, LightLeaves);
    }

    // A triangle object's chunks, one of each kind (the last, as lib3ds keeps the last), points first so
    // that every face corner names a point whenever lib3ds meets the faces.
    bool Triangles(std::size_t begin, std::size_t end) {
        struct Span {
            std::size_t begin = 0;
            std::size_t end = 0;
            bool found = false;
        };
        Span points, texels, matrix, faces;
        const bool fine = EachChild(begin, end, [&](std::uint16_t id, std::size_t b, std::size_t e) {
            Span* span = id == PointArray        ? &points
                         : id == TextureVertices ? &texels
                         : id == MeshMatrix      ? &matrix
                         : id == FaceArray       ? &faces
                                                 : nullptr;
            if (span != nullptr) {
                *span = Span{b, e, true};
            }
            return true;
        });
        if (!fine) {
            return false;
        }
        std::size_t count = 0;
        std::size_t pointCount = 0;
        const std::size_t at = Open(TriangleObject);
        if (points.found) {
            if (!Counted(points.begin, points.end, 12, pointCount)) {
                return false;
            }
            Keep(PointArray, points.begin, points.end);
        }
        if (texels.found) {
            if (!Counted(texels.begin, texels.end, 8, count)) {
                return false;
            }
            Keep(TextureVertices, texels.begin, texels.end);
        }
        if (matrix.found && !Keep(MeshMatrix, matrix.begin, matrix.end)) {
            return false;
        }
        if (faces.found && !Faces(faces.begin, faces.end, pointCount)) {
            return false;
        }
        Close(at);
        return true;
    }

    bool Faces(std::size_t begin, std::size_t end, std::size_t pointCount) {
        std::size_t count = 0;
        if (!Counted(begin, end, 8, count) ||
            HighestCorner(begin, count) >= static_cast<std::int64_t>(pointCount)) {
            return false;
        }
        return Container(FaceArray, begin, begin + 2 + 8 * count, end,
                         [this, count](std::uint16_t id, std::size_t b, std::size_t e) {
                             if (id == SmoothGroup) {
                                 return Leaf(id, b, e, 4 * count);
                             }
                             if (id != MaterialGroup) {
                                 return true;
                             }
                             return GroupFits(b, e, NameField, count) && Keep(id, b, e);
                         });
    }

    bool Keyframer(std::size_t begin, std::size_t end) {
        return Container(KeyframerData, begin, begin, end,
                         [this](std::uint16_t id, std::size_t b, std::size_t e) {
                             if (id == KeyframerHeader) {
                                 return KeyframerHeaderFits(b, e, KeyframerNameField) && Keep(id, b, e);
                             }
                             if (IsNodeTag(id)) {
                                 return Node(id, b, e);
                             }
                             return true;
                         });
    }

    bool Node(std::uint16_t tag, std::size_t begin, std::size_t end) {
        std::size_t nameLength = 0;
        bool hasId = false;
        bool hasHeader = false;
        const bool fine =
            Container(tag, begin, begin, end, [&](std::uint16_t id, std::size_t b, std::size_t e) {
                switch (id) {
                case NodeId:
                    if (hasId || e - b < LeafBytes(NodeId)) {
                        return false;
                    }
                    hasId = true;
                    return Keep(id, b, e);
                case NodeHeader: {
                    std::uint16_t parent = 0;
                    if (hasHeader || !NodeHeaderParent(b, e, NameField, parent)) {
                        return false;
                    }
                    hasHeader = true;
                    nameLength = NameLength(b, e);
                    return Keep(id, b, e);
                }
                case InstanceName:
                    return NameLeaf(id, b, e);
                case NodePivot:
                case NodeBounds:
                    return Keep(id, b, e);
                default:
                    return !IsKeptTrack(id) || Track(id, b, e);
                }
            });
        if (!fine || !hasId || !hasHeader) {
            return false;
        }
        nodeNames.Add(nameLength);
        return true;
    }

    // A track: its header, then each key: frame (4), flags (2), a float for each of tension, continuity,
    // bias, ease to and ease from its flags name, and the value.
    bool Track(std::uint16_t id, std::size_t begin, std::size_t end) {
        std::uint32_t keys = 0;
        if (!TrackKeys(begin, end, keys)) {
            return false;
        }
        const std::size_t valueSize = KeyValueSize(id);
        std::size_t at = begin + TrackHeaderBytes;
        for (std::uint32_t k = 0; k < keys; ++k) {
            if (end - at < 6) {
                return false;
            }
            const std::uint16_t flags = Word(data + at + 4);
            std::size_t bytes = 6 + valueSize;
            for (int bit = 0; bit < 5; ++bit) {
                bytes += (flags >> bit) & 1 ? 4 : 0;
            }
            if (end - at < bytes) {
                return false;
            }
            at += bytes;
        }
        work = SaturatingAdd(work, SaturatingProduct(keys, keys));
        return Keep(id, begin, end);
    }

    // The length of the name a chunk starts with, within lib3ds's field (the chunk is checked on its own).
    std::size_t NameLength(std::size_t begin, std::size_t end) const {
        const std::size_t after = StringEnd(begin, end, NameField);
        return after != 0 ? after - begin - 1 : 0;
    }

    std::vector<unsigned char>& out;
    NamedList meshes, lights, cameras, materials, nodeNames;
    // The squares of the tracks' key counts, summed.
    std::uint64_t work = 0;
};

} // namespace

namespace {

// The chunks of the image checked (Checker), its keyframer nodes not yet.
bool ChunksFit(const unsigned char* data, std::size_t size, Checker& checker) {
    if (data == nullptr || size < HeaderSize || !IsMainChunk(Word(data))) {
        return false;
    }
    const std::uint32_t length = Dword(data + 2);
    return length >= HeaderSize && length <= size && checker.Children(HeaderSize, length, 1);
}

} // namespace

namespace {

// Where a chunk's sub-chunks begin, for the chunks that hold sub-chunks; 0 for the others, or when the
// bytes ahead of the sub-chunks do not lie within the first size bytes of the image.
std::size_t FirstChildAt(const unsigned char* data, std::size_t size, std::uint16_t id, std::size_t begin) {
    std::size_t prefix = 0;
    switch (id) {
    case TriangleObject:
        break;
    case NamedObject: {
        const void* nul = begin < size ? std::memchr(data + begin, 0, size - begin) : nullptr;
        if (nul == nullptr) {
            return 0;
        }
        return static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) + 1;
    }
    case VerticalGradient:
        prefix = GradientBytes;
        break;
    case DirectLight:
        prefix = LightBytes;
        break;
    case SpotLight:
        prefix = SpotBytes;
        break;
    case Camera:
        prefix = CameraBytes;
        break;
    default:
        if (!IsPlainContainer(id)) {
            return 0;
        }
        break;
    }
    return begin + prefix <= size ? begin + prefix : 0;
}

std::string HexId(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

std::string Describe3dsCutText(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return std::string();
    }
    const std::string end = "at byte " + std::to_string(size);
    if (size < HeaderSize) {
        // Too few bytes for the main chunk's header: cut when those there begin one.
        const bool mainStart = std::any_of(std::begin(ThreedsMainChunks), std::end(ThreedsMainChunks),
                                           [&](std::uint16_t id) { return (id & 0xFF) == data[0]; }) &&
                               (size < 2 || IsMainChunk(Word(data)));
        return mainStart ? end + ", inside the header of its main chunk" : std::string();
    }
    if (!IsMainChunk(Word(data)) || Dword(data + 2) <= size) {
        return std::string();
    }
    // From the main chunk down through the chunk that runs past the end, as far as the chunks that hold
    // sub-chunks lead.
    std::uint16_t id = Word(data);
    std::size_t start = 0;
    for (int depth = 0; depth < ThreedsMaxChunkDepth; ++depth) {
        std::size_t at = FirstChildAt(data, size, id, start + HeaderSize);
        if (at == 0) {
            break;
        }
        bool inner = false;
        while (at < size) {
            if (size - at < HeaderSize) {
                return end + ", inside the header of a chunk at byte " + std::to_string(at) +
                       " in the chunk " + HexId(id) + " at byte " + std::to_string(start);
            }
            const std::uint32_t length = Dword(data + at + 2);
            if (length < HeaderSize) {
                break;
            }
            if (length > size - at) {
                id = Word(data + at);
                start = at;
                inner = true;
                break;
            }
            at += length;
        }
        if (!inner) {
            break;
        }
    }
    return end + ", inside the chunk " + HexId(id) + " at byte " + std::to_string(start);
}

} // namespace

bool Check3dsStructure(const unsigned char* data, std::size_t size) {
    Checker checker(data);
    try {
        std::size_t deepest = 0;
        return ChunksFit(data, size, checker) && checker.NodeTree(deepest);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

N3dsImageCheck Prepare3dsImage(const unsigned char* data, std::size_t size,
                               std::vector<unsigned char>& image) {
    image.clear();
    try {
        // The chunks first (the check gathers the keyframer nodes), then the lists' cost, then the nodes'
        // tree: the cap is met before the walk of the nodes.
        Checker checker(data);
        if (!ChunksFit(data, size, checker)) {
            return N3dsImageCheck::Corrupted;
        }
        ImageBuilder builder(data, image);
        std::size_t deepest = 0;
        N3dsImageCheck verdict = N3dsImageCheck::Accepted;
        if (!builder.Main(Word(data), HeaderSize, Dword(data + 2))) {
            verdict = N3dsImageCheck::Corrupted;
        } else if (builder.Work() > ThreedsListWorkCap) {
            verdict = N3dsImageCheck::TooManyRecords;
        } else if (!checker.NodeTree(deepest)) {
            verdict = N3dsImageCheck::Corrupted;
        } else if (deepest > ThreedsMaxNodeDepth) {
            verdict = N3dsImageCheck::TooDeep;
        }
        if (verdict != N3dsImageCheck::Accepted) {
            image.clear();
            return verdict;
        }
        // Zeros after the main chunk: lib3ds reads nothing there, and a read past a chunk's end would
        // still find bytes.
        image.insert(image.end(), ImageSlack, 0);
    } catch (const std::bad_alloc&) {
        image.clear();
        return N3dsImageCheck::OutOfMemory;
    }
    return N3dsImageCheck::Accepted;
}

std::string Describe3dsCut(const unsigned char* data, std::size_t size) {
    try {
        return Describe3dsCutText(data, size);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return std::string();
    }
}

} // namespace zyn
