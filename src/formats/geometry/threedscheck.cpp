// The structure check of .3ds images.
#include "formats/geometry/threedscheck.h"

#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zyn {

namespace {

constexpr std::size_t HeaderSize = 6;
constexpr std::uint16_t NoParent = 65535;

// Chunk ids whose rules the check knows.
enum ChunkId : std::uint16_t {
    MeshData = 0x3D3D,
    AmbientLight = 0x2100,
    SolidBackground = 0x1200,
    VerticalGradient = 0x1300,
    NamedObject = 0x4000,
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
    Camera = 0x4700,
    MaterialEntry = 0xAFFF,
    MaterialName = 0xA000,
    MapName = 0xA300,
    KeyframerData = 0xB000,
    KeyframerHeader = 0xB00A,
    NodeHeader = 0xB010,
    InstanceName = 0xB011,
    NodeId = 0xB030,
    FirstTrack = 0xB020,
    LastTrack = 0xB029,
};

bool IsPlainContainer(std::uint16_t id) {
    switch (id) {
    case 0x4D4D:
    case 0xC23D:
    case 0x3DAA:
    case MeshData:
    case AmbientLight:
    case SolidBackground:
    case MaterialEntry:
    case KeyframerData:
    case 0x7001: // viewport layout
        return true;
    default:
        break;
    }
    // Material colour and percentage chunks, and the texture map chunks.
    if ((id >= 0xA010 && id <= 0xA030) || (id >= 0xA040 && id <= 0xA053) || id == 0xA084) {
        return true;
    }
    if (id == 0xA200 || id == 0xA204 || id == 0xA210 || id == 0xA220 || id == 0xA230 ||
        (id >= 0xA33A && id <= 0xA34C)) {
        return true;
    }
    // Keyframer node tags.
    return id >= 0xB001 && id <= 0xB007;
}

std::uint16_t Word(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Dword(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Smallest size of a key's value by track chunk, after its frame and flags.
std::size_t KeyValueSize(std::uint16_t id) {
    switch (id) {
    case 0xB020: // position
    case 0xB022: // scale
    case 0xB025: // colour
        return 12;
    case 0xB021: // rotation: angle and axis
        return 16;
    case 0xB026: // morph: a name of at least its terminator
        return 1;
    case 0xB029: // hide: nothing
        return 0;
    default: // field of view, roll, hotspot, falloff
        return 4;
    }
}

class Checker {
public:
    explicit Checker(const unsigned char* bytes) : data(bytes) {}

    bool Children(std::size_t begin, std::size_t end, int depth) {
        if (depth > ThreedsMaxChunkDepth) {
            return false;
        }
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
            if (!Content(id, at + HeaderSize, at + length, depth + 1)) {
                return false;
            }
            at += length;
        }
        return true;
    }

    // Ids and parent ids of the keyframer nodes: ids unique, no node its own ancestor.
    bool NodesAcyclic() {
        std::unordered_map<std::uint16_t, std::uint16_t> parentOf;
        // Ids are unique: lib3ds links a node under the first node of its parent's id, and a repeated id
        // can make it insert a node under itself.
        for (const auto& [id, parent] : nodes) {
            if (!parentOf.try_emplace(id, parent).second) {
                return false;
            }
        }
        for (const auto& [id, parent] : nodes) {
            std::uint16_t at = parent;
            std::size_t steps = 0;
            while (at != NoParent) {
                auto found = parentOf.find(at);
                // A parent is a node of the file, never the node itself or one of its descendants.
                if (at == id || found == parentOf.end() || ++steps > nodes.size()) {
                    return false;
                }
                at = found->second;
            }
        }
        return true;
    }

private:
    // The end of a zero-terminated string starting at begin, or 0 when it does not end before end.
    std::size_t StringEnd(std::size_t begin, std::size_t end) const {
        for (std::size_t at = begin; at < end; ++at) {
            if (data[at] == 0) {
                return at + 1;
            }
        }
        return 0;
    }

    bool Counted(std::size_t begin, std::size_t end, std::size_t headerBytes, std::size_t itemBytes,
                 std::size_t& count) const {
        if (end - begin < headerBytes) {
            return false;
        }
        count = headerBytes == 2 ? Word(data + begin) : Dword(data + begin);
        return count <= (end - begin - headerBytes) / itemBytes;
    }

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
            if (id >= 0xB001 && id <= 0xB007) {
                nodes.emplace_back(std::uint16_t{0}, std::uint16_t{0});
                const int before = marks;
                marks = 0;
                inNode = true;
                const bool fine = Children(begin, end, depth) && marks == (MarkId | MarkHeader);
                marks = before;
                inNode = wasInNode;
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
            const std::size_t after = StringEnd(begin, end);
            return after != 0 && Children(after, end, depth);
        }
        case VerticalGradient:
            return end - begin >= 4 && Children(begin + 4, end, depth);
        case DirectLight:
            return end - begin >= 12 && Children(begin + 12, end, depth);
        case SpotLight:
            return end - begin >= 20 && Children(begin + 20, end, depth);
        case Camera:
            return end - begin >= 32 && Children(begin + 32, end, depth);
        case PointArray:
            if (!Counted(begin, end, 2, 12, count)) {
                return false;
            }
            pointCount = count;
            return true;
        case PointFlagArray:
            return Counted(begin, end, 2, 2, count);
        case TextureVertices:
            return Counted(begin, end, 2, 8, count);
        case MeshMatrix:
            return end - begin >= 48;
        case FaceArray: {
            if (!Counted(begin, end, 2, 8, count)) {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::int64_t corner = Word(data + begin + 2 + 8 * i + 2 * c);
                    highestCorner = corner > highestCorner ? corner : highestCorner;
                }
            }
            const std::size_t saved = faceCount;
            faceCount = count;
            const bool fine = Children(begin + 2 + 8 * count, end, depth);
            faceCount = saved;
            return fine;
        }
        case SmoothGroup:
            return faceCount <= (end - begin) / 4;
        case MaterialGroup: {
            const std::size_t after = StringEnd(begin, end);
            if (after == 0 || !Counted(after, end, 2, 2, count)) {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (Word(data + after + 2 + 2 * i) >= faceCount) {
                    return false;
                }
            }
            return true;
        }
        case MaterialName:
        case MapName:
        case InstanceName:
        case 0x1100: // background bitmap name
            return StringEnd(begin, end) != 0;
        case KeyframerHeader: {
            if (end - begin < 2) {
                return false;
            }
            const std::size_t after = StringEnd(begin + 2, end);
            return after != 0 && end - after >= 4;
        }
        case NodeHeader: {
            const std::size_t after = StringEnd(begin, end);
            if (after == 0 || end - after < 6) {
                return false;
            }
            if (!inNode || (marks & MarkHeader) != 0) {
                return false;
            }
            nodes.back().second = Word(data + after + 4);
            marks |= MarkHeader;
            return true;
        }
        case NodeId:
            if (end - begin < 2) {
                return false;
            }
            if (!inNode || (marks & MarkId) != 0) {
                return false;
            }
            nodes.back().first = Word(data + begin);
            marks |= MarkId;
            return true;
        default:
            break;
        }
        if (id >= FirstTrack && id <= LastTrack) {
            // Flags (2), two unused words (8), the key count (4), then the keys: frame (4), flags (2), the
            // flagged spline values and the value.
            if (end - begin < 14) {
                return false;
            }
            const std::uint64_t keys = Dword(data + begin + 10);
            const std::uint64_t smallest = 6 + KeyValueSize(id);
            return keys * smallest <= end - begin - 14;
        }
        // Any other chunk is data that lib3ds reads at most up to its end, within the image.
        return true;
    }

    const unsigned char* data;
    std::size_t faceCount = 0;
    // Which of its id and header chunks the keyframer node being walked has had (each exactly once).
    enum : int { MarkId = 1, MarkHeader = 2 };
    int marks = 0;
    // Points and the highest face corner of the triangle object being walked.
    std::size_t pointCount = 0;
    std::int64_t highestCorner = -1;
    // True while the chunks walked are the direct children of a keyframer node tag.
    bool inNode = false;
    // (id, parent id) of each keyframer node, as lib3ds will set them (0 where a chunk is missing).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> nodes;
};

} // namespace

bool Check3dsStructure(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < HeaderSize) {
        return false;
    }
    const std::uint16_t main = Word(data);
    if (main != ThreedsMainChunks[0] && main != ThreedsMainChunks[1] && main != ThreedsMainChunks[2]) {
        return false;
    }
    const std::uint32_t length = Dword(data + 2);
    if (length < HeaderSize || length > size) {
        return false;
    }
    Checker checker(data);
    try {
        return checker.Children(HeaderSize, length, 1) && checker.NodesAcyclic();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace zyn
