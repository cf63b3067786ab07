// The OBJ/MTL reader: logical lines and their statements, faces kept compactly per group and smoothing group,
// material libraries indexed once, then one welded mesh per group and one NURBS per rational B-spline
// surface.
#include "formats/geometry/objreader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "attributes/layer.h"
#include "formats/geometry/objformat.h"
#include "formats/geometry/sidescene.h"
#include "formats/geometry/streamoptionsbase.h"
#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"
#include "foundation/paths.h"
#include "foundation/readablefile.h"
#include "foundation/textscan.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"

namespace zyn {

namespace {

// Keywords are compared and reported with at most this many characters.
constexpr std::size_t KeywordLimit = 20;
// What one material of a library takes in its index beside its name: the table's node and bucket and
// the allocator's share.
constexpr std::size_t LibraryEntryCost = 96;
// The shading mode of nodes read from a file with a textured material.
constexpr int TexturedShadingMode = 5;
// The reason an empty file is refused.
constexpr const char* EmptyObjText = "The OBJ file is empty.";

// Curve types of "cstype" and the one that gives surfaces.
enum CurveType : int {
    CurveNone = 0,
    CurveBasisMatrix,
    CurveBezier,
    CurveBSpline,
    CurveCardinal,
    CurveTaylor
};

std::string_view TrimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsCSpace(text[begin])) {
        ++begin;
    }
    std::size_t end = text.size();
    while (end > begin && IsCSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The next blank-separated word of text from position; empty at the end.
std::string_view NextWord(std::string_view text, std::size_t& position) {
    while (position < text.size() && IsCSpace(text[position])) {
        ++position;
    }
    const std::size_t begin = position;
    while (position < text.size() && !IsCSpace(text[position])) {
        ++position;
    }
    return text.substr(begin, position - begin);
}

// Up to max numbers from text (as strtod reads them, one after the other); the count read.
int ScanReals(std::string_view text, double* out, int max) {
    const char* p = text.data();
    const char* end = p + text.size();
    int n = 0;
    while (n < max) {
        double value = 0.0;
        const char* next = ScanReal(p, end, value);
        if (next == p) {
            break;
        }
        out[n++] = value;
        p = next;
    }
    return n;
}

// The number at the start of text as atoi reads it in 64 bits: 0 when there is none.
std::int64_t LeadingInteger(std::string_view text) {
    std::int64_t value = 0;
    ScanInteger(text.data(), text.data() + text.size(), value);
    return value;
}

// A 1-based number (negative: counted back from the end) to a 0-based index among count items; -1 when it
// names none.
std::int32_t ResolveIndex(std::int64_t i, std::int64_t count) {
    if (i < 0 && i >= -count) {
        return static_cast<std::int32_t>(count + i);
    }
    if (i > 0 && i <= count) {
        return static_cast<std::int32_t>(i - 1);
    }
    return -1;
}

// A corner's fields: the numbers (0 where none is given), which fields the corner gives, and which of those
// are no whole number (their text kept for the message).
struct Corner {
    std::int64_t numbers[3];
    std::uint8_t given;
    std::uint8_t bad;
    std::string_view text[3];
};

// A number of at most 18 digits, with an optional '-', from p: its value and where it ends; null when p
// holds none.
const char* ShortInteger(const char* p, const char* end, std::int64_t& value) {
    const bool negative = p < end && *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    const char* q = digits;
    std::int64_t v = 0;
    while (q < end && q - digits < 18 && static_cast<unsigned char>(*q - '0') < 10) {
        v = v * 10 + (*q - '0');
        ++q;
    }
    if (q == digits || (q < end && static_cast<unsigned char>(*q - '0') < 10)) {
        return nullptr;
    }
    value = negative ? -v : v;
    return q;
}

// The common corner forms "v", "v/t", "v/t/n" and "v//n" of plain short numbers; false for any other text,
// which the general parse takes.
bool ParsePlainCorner(std::string_view text, Corner& corner) {
    const char* p = text.data();
    const char* end = p + text.size();
    corner.numbers[0] = corner.numbers[1] = corner.numbers[2] = 0;
    corner.bad = 0;
    corner.given = 1;
    if ((p = ShortInteger(p, end, corner.numbers[0])) == nullptr) {
        return false;
    }
    if (p == end) {
        return true;
    }
    if (*p++ != '/' || p == end) {
        return false;
    }
    if (*p == '/') {
        ++p;
        corner.given |= 4;
        return (p = ShortInteger(p, end, corner.numbers[2])) != nullptr && p == end;
    }
    corner.given |= 2;
    if ((p = ShortInteger(p, end, corner.numbers[1])) == nullptr) {
        return false;
    }
    if (p == end) {
        return true;
    }
    if (*p++ != '/') {
        return false;
    }
    corner.given |= 4;
    return (p = ShortInteger(p, end, corner.numbers[2])) != nullptr && p == end;
}

// The corner "v", "v/t", "v/t/n" or "v//n": fields split at '/' (a run of slashes splits once, "//" naming
// the normal), each a whole number with an optional sign or else marked bad.
void ParseCorner(std::string_view text, Corner& corner) {
    if (ParsePlainCorner(text, corner)) {
        return;
    }
    corner.numbers[0] = corner.numbers[1] = corner.numbers[2] = 0;
    corner.given = corner.bad = 0;
    const bool normalOnly = text.find("//") != std::string_view::npos;
    int field = 0;
    std::size_t position = 0;
    while (position < text.size() && field < 3) {
        while (position < text.size() && text[position] == '/') {
            ++position;
        }
        if (position >= text.size()) {
            break;
        }
        std::size_t end = text.find('/', position);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const int kind = normalOnly && field == 1 ? 2 : field;
        const std::string_view value = text.substr(position, end - position);
        const char* last = value.data() + value.size();
        corner.given |= static_cast<std::uint8_t>(1 << kind);
        corner.text[kind] = value;
        if (ScanInteger(value.data(), last, corner.numbers[kind]) != last || IsCSpace(value[0])) {
            corner.numbers[kind] = 0;
            corner.bad |= static_cast<std::uint8_t>(1 << kind);
        }
        ++field;
        position = end;
    }
}

// The field of the corner for a message: its number, or its text quoted when it is no whole number.
std::string FieldText(const Corner& corner, int kind) {
    if ((corner.bad & (1 << kind)) != 0) {
        return "\"" + EscapedBytes(corner.text[kind]) + "\"";
    }
    return std::to_string(corner.numbers[kind]);
}

// Whether the word is one number and nothing else.
bool IsNumber(std::string_view word) {
    double value = 0.0;
    return !word.empty() &&
           ScanReal(word.data(), word.data() + word.size(), value) == word.data() + word.size();
}

// The file name of a map statement's rest: the options before it ("-o 0.1 0.2", "-clamp on", ...) with their
// arguments passed over; the name is the rest of the line from there, blanks and all.
std::string_view MapFileName(std::string_view rest) {
    // Each option with the least and the most words it takes: numbers, or one word of any kind.
    static const struct {
        std::string_view option;
        int least;
        int most;
        bool numbers;
    } options[] = {{"-blendu", 1, 1, false},     {"-blendv", 1, 1, false},  {"-cc", 1, 1, false},
                   {"-clamp", 1, 1, false},      {"-imfchan", 1, 1, false}, {"-type", 1, 1, false},
                   {"-colorspace", 1, 1, false}, {"-bm", 1, 1, true},       {"-boost", 1, 1, true},
                   {"-texres", 1, 1, true},      {"-mm", 1, 2, true},       {"-o", 1, 3, true},
                   {"-s", 1, 3, true},           {"-t", 1, 3, true}};
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = position;
        const std::string_view word = NextWord(rest, position);
        const auto* found = std::find_if(std::begin(options), std::end(options),
                                         [word](const auto& entry) { return entry.option == word; });
        if (found == std::end(options)) {
            return TrimSpace(rest.substr(start));
        }
        for (int taken = 0; taken < found->most; ++taken) {
            std::size_t next = position;
            const std::string_view argument = NextWord(rest, next);
            if (argument.empty() || (found->numbers && taken >= found->least && !IsNumber(argument))) {
                break;
            }
            position = next;
        }
    }
}

NZynColor Color(const double* rgb) {
    return NZynColor(rgb[0], rgb[1], rgb[2], 1.0);
}

// The lowered key of a name; std::bad_alloc, for the read's catch to answer as a shortage, when memory was
// refused to it (LowerAscii then answers empty for a name that is not).
std::string ObjNameKey(std::string_view text) {
    std::string key = LowerAscii(text);
    if (key.empty() && !text.empty()) {
        throw std::bad_alloc();
    }
    return key;
}

} // namespace

// Welding: one control point per distinct (vertex, UV, normal), numbered by first appearance. The keys of a
// vertex are chained from its head (a head per vertex, shared by the groups and reset after each); past
// ChainLimit keys a vertex's further keys go to a hash table, so a vertex with many UVs or normals costs no
// long walks.
struct NReaderObj::Welding {
    // A corner's (vertex, UV, normal) and the next key of the same vertex (-1 at the chain's end).
    struct Key {
        std::int32_t v, t, n, next;
    };
    struct Triple {
        std::int32_t v, t, n;
        bool operator==(const Triple&) const = default;
    };
    struct TripleHash {
        std::size_t operator()(const Triple& k) const {
            std::uint64_t h = static_cast<std::uint32_t>(k.v) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint32_t>(k.t) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
            h ^= static_cast<std::uint32_t>(k.n) * 0x165667B19E3779F9ull + (h >> 31);
            return static_cast<std::size_t>(h ^ (h >> 32));
        }
    };
    static constexpr int ChainLimit = 8;

    // The key of (v, t, n), added when new. Throws std::bad_alloc when memory is refused.
    std::int32_t Weld(std::vector<std::int32_t>& heads, std::int32_t v, std::int32_t t, std::int32_t n) {
        int chain = 0;
        std::int32_t previous = -1;
        for (std::int32_t at = heads[static_cast<std::size_t>(v)]; at >= 0;
             at = keys[static_cast<std::size_t>(at)].next) {
            const Key& key = keys[static_cast<std::size_t>(at)];
            if (key.t == t && key.n == n) {
                return at;
            }
            previous = at;
            ++chain;
        }
        const auto index = static_cast<std::int32_t>(keys.size());
        if (chain >= ChainLimit) {
            const auto [it, added] = overflow.try_emplace(Triple{v, t, n}, index);
            if (added) {
                keys.push_back(Key{v, t, n, -1});
            }
            return it->second;
        }
        keys.push_back(Key{v, t, n, -1});
        (previous < 0 ? heads[static_cast<std::size_t>(v)] : keys[static_cast<std::size_t>(previous)].next) =
            index;
        return index;
    }
    // The heads back to -1 for the next group.
    void ResetHeads(std::vector<std::int32_t>& heads) const {
        for (const Key& key : keys) {
            heads[static_cast<std::size_t>(key.v)] = -1;
        }
    }
    void Clear() {
        std::vector<Key>().swap(keys);
        overflow.clear();
        indexOf.clear();
        group = nullptr;
    }

    std::vector<Key> keys;
    std::unordered_map<Triple, std::int32_t, TripleHash> overflow;
    // The mesh's index of each used material and texture, found once.
    std::unordered_map<const void*, int> indexOf;
    // The streamed group being welded.
    Group* group = nullptr;
};

NReaderObj::NReaderObj(NZynObjectManager* manager)
    : NReader(manager), uniquifier(new (std::nothrow) NNumberedNameUniquifier()) {}

NReaderObj::~NReaderObj() {
    FileClose();
}

NReader* NReaderObj::Construct(NZynObjectManager* manager, NIOBase*) {
    NReaderObj* reader = new (std::nothrow) NReaderObj(manager);
    if (reader != nullptr && !reader->uniquifier) {
        delete reader;
        return nullptr;
    }
    return reader;
}

bool NReaderObj::FileOpen(const char* fileName) {
    FileClose();
    const int fd = fileName != nullptr ? OpenRegularFileForReading(fileName) : -1;
    if (fd < 0) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    lines.SetDescriptor(fd);
    fileOpen = true;
    path = fileName;
    // The material libraries are found beside the file by its name: a name memory refused to keep would
    // send them to the current folder.
    if (!path.IsValid()) {
        FileClose();
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

bool NReaderObj::FileClose() {
    if (fileOpen) {
        lines.SetMemory(nullptr, 0);
        lines.SetDescriptor(-1);
        fileOpen = false;
    }
    path.Empty();
    return true;
}

bool NReaderObj::IsFileOpen() {
    return fileOpen;
}

NStreamOptions* NReaderObj::GetReadOptions(bool) {
    NStreamOptions* options = NStreamOptionsObj::Create();
    if (options == nullptr) {
        SetMemoryShortError("the options of the read");
    }
    return options;
}

void NReaderObj::Message(std::string_view a, std::string_view b, std::string_view c) {
    messages.append(a);
    messages.append(b);
    messages.append(c);
}

bool NReaderObj::Start(NStreamOptions* options) {
    if (options == nullptr || !options->Is(NStreamOptionsObj::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return false;
    }
    createReferenceNode =
        static_cast<NStreamOptionsObj*>(options)->IsOptionOn(NStreamOptionsBase::OptionCreateReferenceNode);
    memoryShort = false;
    lines.SetLineLimit(lineLimit);
    messages.clear();
    passedOver.clear();
    facesRead = 0;
    anyStatement = false;
    std::fill(std::begin(outside), std::end(outside), Outside{});
    libraryKeys.clear();
    libraryBytes = 0;
    librarySeen = false;
    groups.clear();
    groupIndex.clear();
    usedMaterials.clear();
    materialIndex.clear();
    defaultMaterial = -1;
    libraries.clear();
    vertices.clear();
    uvs.clear();
    normals.clear();
    parameterVertexCount = 0;
    weldHead.clear();
    ResetParseState();
    secondPass = false;
    lastFaceGroup = -1;
    welding.reset();
    return true;
}

void NReaderObj::ResetParseState() {
    groupName = ObjFormat::DefaultMaterialName;
    smoothingGroup = 0;
    currentList = nullptr;
    currentGroup = nullptr;
    currentMaterial = -1;
    texturedMaterialSeen = false;
    curveType = CurveNone;
    rational = false;
    degreeU = degreeV = 0;
    verticesMet = uvsMet = normalsMet = 0;
}

bool NReaderObj::ReadScene(NZynScene* scene, NStreamOptions* options) {
    if (!Start(options)) {
        return false;
    }
    if (!fileOpen) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    folder = ExtractFilePath(path);
    memoryLibrary = nullptr;
    return Finish(scene, ParseAll(scene));
}

bool NReaderObj::ReadMemory(NZynScene* scene, NStreamOptions* options, std::string_view objText,
                            const std::string_view* mtl, const char* fileName) {
    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    const int rootChildren = root != nullptr ? root->GetChildCount() : 0;
    const NRefusalOutcome run = RunCountingRefusals([&] {
        if (!Start(options)) {
            return false;
        }
        FileClose();
        lines.SetMemory(objText.data(), objText.size());
        path = fileName != nullptr ? fileName : "";
        folder.Empty();
        memoryLibrary = mtl;
        static const std::string_view noLibrary;
        if (memoryLibrary == nullptr) {
            memoryLibrary = &noLibrary;
        }
        return Finish(scene, ParseAll(scene));
    });
    memoryLibrary = nullptr;
    path.Empty();
    if (run.thrown) {
        // Memory cut the read short before Finish: what it gathered goes now, not at the next read.
        DropParse();
        SetStatusText(messages.c_str());
    }
    // The same rule as a read of a file: a read that failed for memory, that memory cut short or that went
    // on past a refused part fails for memory, and what it hung under the root goes with it.
    const bool shortage = (!run.done && run.FailedForMemory() && GetLastErrorID() != ErrorUnidentified) ||
                          run.thrown || (run.done && run.refused);
    if (!shortage) {
        return run.done;
    }
    RemoveRootChildrenAfter(root, rootChildren);
    SetMemoryShortError("the import");
    return false;
}

void NReaderObj::DropParse() noexcept {
    statementFailure.clear();
    groups.clear();
    groupIndex.clear();
    currentList = nullptr;
    currentGroup = nullptr;
    vertices.clear();
    uvs.clear();
    normals.clear();
    std::vector<std::int32_t>().swap(weldHead);
    welding.reset();
    secondPass = false;
}

bool NReaderObj::Finish(NZynScene* scene, Outcome outcome) {
    libraries.clear();
    bool done = false;
    // A part memory could not hold (a library, a group, a face) fails the read: nothing is built without it.
    if (memoryShort) {
        SetMemoryShortError("the import");
    } else if (outcome == Outcome::Done) {
        done = BuildScene(scene);
        if (memoryShort) {
            SetMemoryShortError("the import");
            done = false;
        }
    } else if (outcome == Outcome::Corrupted && !anyStatement) {
        Message(EmptyObjText);
        GetError().SetLastError(ErrorFileCorrupted, EmptyObjText);
    } else if (outcome == Outcome::Corrupted && !statementFailure.empty()) {
        GetError().SetLastError(ErrorFileCorrupted, statementFailure.c_str());
    } else if (outcome == Outcome::Corrupted) {
        GetError().SetLastErrorID(ErrorFileCorrupted);
    }
    DropParse();
    ReportFacesOutside();
    SetStatusText(messages.c_str());
    return done;
}

void NReaderObj::ReportFacesOutside() {
    static const char* const kinds[3][2] = {
        {"vertex", "vertices"}, {"texture coordinate", "texture coordinates"}, {"normal", "normals"}};
    for (int kind = 0; kind < 3; ++kind) {
        const Outside& left = outside[kind];
        if (left.faces == 0) {
            continue;
        }
        const std::string what = kind == 0 ? " faces left out"
                                            : " faces kept, " + std::to_string(left.corners) +
                                                  (left.corners == 1 ? " corner" : " corners") + " without one";
        Message(std::string("Face ") + kinds[kind][0] + " index outside the " + kinds[kind][1] + ": " +
                    left.first + " for " + std::to_string(left.countAtFirst) + " " + kinds[kind][1] + "; " +
                    std::to_string(left.faces) + " of " + std::to_string(facesRead) + what,
                "\n");
    }
}

bool NReaderObj::ReadKeywordLine(std::string_view& keyword, std::string_view& rest) {
    std::string_view line;
    for (;;) {
        if (!lines.Next(line)) {
            keyword = {};
            return false;
        }
        std::size_t position = 0;
        keyword = NextWord(line, position);
        if (!keyword.empty()) {
            rest = TrimSpace(line.substr(position));
            break;
        }
    }
    if (rest.empty() || rest.back() != '\\') {
        return true;
    }
    // Continuations: the backslash becomes a blank and the next line is joined.
    const std::string keywordText(keyword);
    joined.assign(rest);
    while (!joined.empty() && joined.back() == '\\') {
        joined.back() = ' ';
        if (!lines.Next(line)) {
            break;
        }
        if (joined.size() + line.size() > lineLimit) {
            return false;
        }
        joined.append(line);
        while (!joined.empty() && IsCSpace(joined.back())) {
            joined.pop_back();
        }
    }
    joined.insert(0, keywordText + ' ');
    keyword = std::string_view(joined).substr(0, keywordText.size());
    rest = TrimSpace(std::string_view(joined).substr(keywordText.size() + 1));
    return true;
}

NReaderObj::Outcome NReaderObj::ParseAll(NZynScene* scene) {
    std::string_view keyword;
    std::string_view rest;
    std::vector<std::int32_t> corners;
    while (ReadKeywordLine(keyword, rest)) {
        double numbers[4];
        anyStatement = true;
        if (keyword[0] == '#') {
            continue;
        }
        if (secondPass && (keyword == ObjFormat::Vertex || keyword == ObjFormat::TextureVertex ||
                           keyword == ObjFormat::Normal)) {
            // Read on the first pass: only counted, for the corners' numbers counted back.
            std::int64_t& met = keyword == ObjFormat::Vertex          ? verticesMet
                                : keyword == ObjFormat::TextureVertex ? uvsMet
                                                                      : normalsMet;
            const std::size_t held = keyword == ObjFormat::Vertex          ? vertices.size()
                                     : keyword == ObjFormat::TextureVertex ? uvs.size()
                                                                           : normals.size();
            if (static_cast<std::size_t>(++met) > held) {
                return Outcome::Corrupted;
            }
        } else if (keyword == ObjFormat::Vertex) {
            numbers[3] = 1.0;
            if (ScanReals(rest, numbers, 4) < 3) {
                return ShortStatement(keyword, rest, "3 numbers of a vertex");
            }
            if (!vertices.push_back(NZynVector4(numbers[0], numbers[1], numbers[2], numbers[3]))) {
                return Short();
            }
            ++verticesMet;
        } else if (keyword == ObjFormat::TextureVertex) {
            numbers[1] = 0.0;
            if (ScanReals(rest, numbers, 3) < 1) {
                return ShortStatement(keyword, rest, "number of a texture coordinate");
            }
            if (!uvs.push_back(NZynVector2(numbers[0], numbers[1]))) {
                return Short();
            }
            ++uvsMet;
        } else if (keyword == ObjFormat::Normal) {
            if (ScanReals(rest, numbers, 3) < 3) {
                return ShortStatement(keyword, rest, "3 numbers of a normal");
            }
            if (!normals.push_back(NZynVector4(numbers[0], numbers[1], numbers[2], 0.0))) {
                return Short();
            }
            ++normalsMet;
        } else if (keyword == ObjFormat::Face) {
            Face face{0, 0, currentMaterial, true};
            corners.clear();
            if (ParseFace(rest, face, corners) &&
                !(secondPass ? PlaceFace(face, corners) : CountFace(face, corners))) {
                return Outcome::Corrupted;
            }
        } else if (keyword == ObjFormat::Group) {
            std::string name(rest);
            const std::size_t blank = name.find(' ');
            if (blank != std::string::npos) {
                name[blank] = '_';
            }
            groupName = name.empty() ? std::string(ObjFormat::DefaultMaterialName) : name;
            currentList = nullptr;
            currentGroup = nullptr;
        } else if (keyword == ObjFormat::UseMaterial) {
            UseMaterialStatement(rest);
        } else if (keyword == ObjFormat::Smoothing) {
            std::int64_t value = 0;
            const char* end = rest.data() + rest.size();
            currentList = nullptr;
            if (ScanInteger(rest.data(), end, value) != rest.data()) {
                smoothingGroup = static_cast<std::uint32_t>(
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
            } else if (rest.substr(0, 3) == "off") {
                smoothingGroup = 0;
            }
        } else if (keyword == ObjFormat::MaterialLibrary) {
            if (!secondPass) {
                librarySeen = true;
                OpenMaterialLibraries(rest);
            }
        } else if (secondPass && keyword == ObjFormat::ParameterVertex) {
            continue;
        } else if (keyword == ObjFormat::ParameterVertex) {
            if (ScanReals(rest, numbers, 3) < 1) {
                return ShortStatement(keyword, rest, "number of a parameter vertex");
            }
            ++parameterVertexCount;
        } else if (keyword == ObjFormat::BasisMatrix || keyword == ObjFormat::Step) {
            continue;
        } else if (keyword == ObjFormat::CurveType) {
            std::size_t position = 0;
            std::string_view word = NextWord(rest, position);
            if (word == "rat") {
                rational = true;
                word = NextWord(rest, position);
            }
            static const struct {
                const char* word;
                int type;
            } types[] = {{"bmatrix", CurveBasisMatrix},
                         {"bezier", CurveBezier},
                         {"bspline", CurveBSpline},
                         {"cardinal", CurveCardinal},
                         {"taylor", CurveTaylor}};
            for (const auto& type : types) {
                if (word == type.word) {
                    curveType = type.type;
                }
            }
        } else if (keyword == ObjFormat::Degree) {
            std::size_t position = 0;
            const std::string_view u = NextWord(rest, position);
            const std::string_view v = NextWord(rest, position);
            if (!u.empty()) {
                degreeU = static_cast<int>(std::clamp<std::int64_t>(LeadingInteger(u), INT32_MIN, INT32_MAX));
            }
            if (!v.empty()) {
                degreeV = static_cast<int>(std::clamp<std::int64_t>(LeadingInteger(v), INT32_MIN, INT32_MAX));
            }
        } else if (keyword == ObjFormat::Curve || keyword == ObjFormat::Curve2) {
            SkipBlock();
        } else if (secondPass && keyword == ObjFormat::Surface) {
            SkipBlock();
        } else if (keyword == ObjFormat::Surface) {
            const Outcome outcome = ReadSurface(scene, rest);
            if (outcome != Outcome::Done) {
                return outcome;
            }
        } else if (!secondPass) {
            // Statements passed over ("o", "mg", "l", ...) are named once per file.
            const std::string_view shown = keyword.substr(0, KeywordLimit);
            if (passedOver.emplace(shown).second) {
                Message("Object not supported : ", shown, "\n");
            }
        }
    }
    if (lines.GetStatus() == NSideLineReader::OutOfMemory) {
        return Short();
    }
    // A file of no word at all holds nothing of the format.
    if (lines.GetStatus() != NSideLineReader::Ended || !anyStatement) {
        return Outcome::Corrupted;
    }
    return Outcome::Done;
}

NReaderObj::Outcome NReaderObj::ShortStatement(std::string_view keyword, std::string_view rest,
                                               const char* what) {
    // A file cut inside its last statement ends this way too: the statement, quoted, says where.
    std::string statement(keyword);
    if (!rest.empty()) {
        statement += ' ';
        statement += rest.substr(0, std::min<std::size_t>(rest.size(), QuotedStatementBytes));
        if (rest.size() > QuotedStatementBytes) {
            statement += "...";
        }
    }
    statementFailure =
        "The OBJ statement \"" + EscapedBytes(statement) + "\" does not hold the " + what + ".";
    return Outcome::Corrupted;
}

NReaderObj::Outcome NReaderObj::Short() {
    memoryShort = true;
    return Outcome::Failed;
}

bool NReaderObj::ParseFace(std::string_view rest, Face& face, std::vector<std::int32_t>& corners) {
    std::size_t position = 0;
    std::uint32_t count = 0;
    facesRead += secondPass ? 0 : 1;
    // The corners of this face kept without a texture coordinate or normal their field named, and the first
    // such field: counted once the face is kept.
    std::int64_t without[3] = {0, 0, 0};
    std::string firstWithout[3];
    const std::int64_t met[3] = {verticesMet, uvsMet, normalsMet};
    for (;;) {
        const std::string_view word = NextWord(rest, position);
        if (word.empty()) {
            break;
        }
        Corner corner;
        ParseCorner(word, corner);
        std::int32_t resolved[3] = {ResolveIndex(corner.numbers[0], met[0]), ResolveIndex(corner.numbers[1], met[1]),
                                    ResolveIndex(corner.numbers[2], met[2])};
        // A vertex field that names no vertex read so far (0, beyond them, no whole number) leaves the face
        // out; a texture coordinate or normal field that names none leaves the corner without one. Counted on
        // the first pass only and reported.
        if (resolved[0] < 0 || (resolved[1] < 0 && (corner.given & 2) != 0) ||
            (resolved[2] < 0 && (corner.given & 4) != 0)) [[unlikely]] {
            if (resolved[0] < 0) {
                if (!secondPass) {
                    CountOutside(0, FieldText(corner, 0), 1, 0);
                }
                return false;
            }
            for (int kind = 1; kind < 3; ++kind) {
                if (resolved[kind] < 0 && (corner.given & (1 << kind)) != 0 && !secondPass &&
                    without[kind]++ == 0) {
                    firstWithout[kind] = FieldText(corner, kind);
                }
            }
        }
        if (resolved[2] < 0) {
            face.allNormals = false;
        }
        corners.insert(corners.end(), resolved, resolved + 3);
        ++count;
    }
    face.count = count;
    if (count < 3) {
        return false;
    }
    for (int kind = 1; kind < 3; ++kind) {
        if (without[kind] > 0) [[unlikely]] {
            CountOutside(kind, firstWithout[kind], 1, without[kind]);
        }
    }
    return true;
}

void NReaderObj::CountOutside(int kind, const std::string& first, std::int64_t faces, std::int64_t corners) {
    const std::int64_t met[3] = {verticesMet, uvsMet, normalsMet};
    Outside& left = outside[kind];
    if (left.faces == 0) {
        left.first = first;
        left.countAtFirst = met[kind];
    }
    left.faces += faces;
    left.corners += corners;
}

NReaderObj::Group* NReaderObj::FaceGroup() {
    if (currentGroup == nullptr) {
        // The group is looked up once per run of faces, not per face.
        try {
            const std::string key = ObjNameKey(groupName);
            auto found = groupIndex.find(key);
            if (found == groupIndex.end()) {
                if (secondPass) {
                    return nullptr;
                }
                found = groupIndex.emplace(key, groups.size()).first;
                groups.emplace_back();
                groups.back().name = groupName;
            }
            currentGroup = &groups[found->second];
        } catch (const std::bad_alloc&) {
            memoryShort = true;
            return nullptr;
        }
    }
    return currentGroup;
}

bool NReaderObj::CountFace(const Face& face, const std::vector<std::int32_t>& corners) {
    Group* found = FaceGroup();
    if (found == nullptr) {
        return false;
    }
    Group& group = *found;
    const std::int64_t index = found - groups.data();
    if (lastFaceGroup != index) {
        if (lastFaceGroup >= 0) {
            groups[static_cast<std::size_t>(lastFaceGroup)].closed = true;
        }
        if (group.closed) {
            group.contiguous = false;
        }
        lastFaceGroup = index;
    }
    if (group.faceCount > 0 && smoothingGroup < group.lastSmoothing) {
        group.ordered = false;
    }
    group.lastSmoothing = smoothingGroup;
    if (!face.allNormals) {
        group.allNormals = false;
    }
    const bool textured = face.material >= 0 && usedMaterials[face.material].texture != nullptr;
    if (textured) {
        group.someTextured = true;
    } else {
        group.allTextured = false;
    }
    if (face.material < 0) {
        group.withoutMaterial = true;
    }
    for (std::size_t k = 1; k < corners.size(); k += 3) {
        if (corners[k] >= 0) {
            group.someUVs = true;
        } else {
            group.allUVs = false;
        }
    }
    ++group.faceCount;
    group.cornerCount += face.count;
    return true;
}

bool NReaderObj::PlaceFace(const Face& face, const std::vector<std::int32_t>& corners) {
    Group* group = FaceGroup();
    if (group == nullptr) {
        return false;
    }
    return group->streamed ? StreamFace(*group, face, corners) : AddFace(*group, face, corners);
}

bool NReaderObj::AddFace(Group& group, const Face& face, const std::vector<std::int32_t>& corners) {
    if (currentList == nullptr) {
        try {
            currentList = &group.smoothing[smoothingGroup];
        } catch (const std::bad_alloc&) {
            memoryShort = true;
            return false;
        }
    }
    SmoothingGroup& list = *currentList;
    Face stored = face;
    const std::size_t start = list.corners.size();
    stored.first = static_cast<std::uint32_t>(start / 3);
    // Only memory refuses the corners or the face room: a shortage, not a corrupted file.
    if (!list.corners.append(corners.data(), corners.size())) {
        memoryShort = true;
        return false;
    }
    if (!list.faces.push_back(stored)) {
        list.corners.truncate(start);
        memoryShort = true;
        return false;
    }
    return true;
}

bool NReaderObj::StreamFace(Group& group, const Face& face, const std::vector<std::int32_t>& corners) {
    Welding& weld = *welding;
    if (weld.group != &group) {
        // Streamed groups come one after the other: the last one has ended where the first pass saw it end.
        if (weld.group != nullptr) {
            return false;
        }
        weld.group = &group;
        try {
            weld.keys.reserve(static_cast<std::size_t>(group.cornerCount));
        } catch (const std::bad_alloc&) {
            memoryShort = true;
            return false;
        }
    }
    if (group.facesDone >= group.faceCount) {
        return false;
    }
    int materialSlot = 0;
    int textureSlot = -1;
    FaceSlots(group, face, weld.indexOf, materialSlot, textureSlot);
    NZynMesh* mesh = group.mesh;
    mesh->BeginPolygon(materialSlot, textureSlot, -1);
    try {
        for (std::size_t k = 0; k < corners.size(); k += 3) {
            const std::int32_t point = weld.Weld(weldHead, corners[k], corners[k + 1], corners[k + 2]);
            // Every corner of a streamed group has a UV or none has: a point's UV is its own.
            mesh->AddPolygon(point, group.someUVs ? point : -1);
        }
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return false;
    }
    mesh->EndPolygon();
    if (++group.facesDone == group.faceCount) {
        return FinishStreamedMesh(group);
    }
    return true;
}

bool NReaderObj::FinishStreamedMesh(Group& group) {
    Welding& weld = *welding;
    NZynMesh* mesh = group.mesh;
    const int pointCount = static_cast<int>(weld.keys.size());
    mesh->InitControlPoints(pointCount);
    mesh->InitNormals(0);
    NZynVector4* points = mesh->GetControlPoints();
    NZynVector4* meshNormals = mesh->GetNormals();
    if (pointCount > 0 && (points == nullptr || meshNormals == nullptr)) {
        return false;
    }
    for (int i = 0; i < pointCount; ++i) {
        const Welding::Key& key = weld.keys[static_cast<std::size_t>(i)];
        points[i] = vertices[static_cast<std::size_t>(key.v)];
        meshNormals[i] = key.n >= 0 ? normals[static_cast<std::size_t>(key.n)] : NZynVector4();
    }
    if (group.someUVs) {
        NBlockArray<NZynVector2>& direct = mesh->GetLayer(0)->GetUVs()->GetDirectArray();
        if (direct.SetCount(pointCount) < 0) {
            return false;
        }
        NZynVector2* uvOut = direct.GetArray();
        for (const Welding::Key& key : weld.keys) {
            *uvOut++ = uvs[static_cast<std::size_t>(key.t)];
        }
    }
    weld.ResetHeads(weldHead);
    weld.Clear();
    return true;
}

void NReaderObj::FaceSlots(Group& group, const Face& face, std::unordered_map<const void*, int>& indexOf,
                           int& materialSlot, int& textureSlot) {
    NZynMesh* mesh = group.mesh;
    materialSlot = 0;
    textureSlot = group.someTextured ? 0 : -1;
    if (!librarySeen) {
        return;
    }
    // Faces before any "usemtl" take the material "default", made before the meshes were filled.
    const std::int32_t used = face.material >= 0 ? face.material : defaultMaterial;
    if (used < 0) {
        return;
    }
    const UsedMaterial& pair = usedMaterials[static_cast<std::size_t>(used)];
    // A material's or texture's index in the mesh, found (or added) at its first use only.
    const auto slotOf = [&indexOf](const void* object, const auto& findOrAdd) {
        const auto [it, added] = indexOf.try_emplace(object, 0);
        if (added) {
            it->second = findOrAdd();
        }
        return it->second;
    };
    if (NZynMaterial* material = pair.material) {
        materialSlot = slotOf(material, [&] {
            const int index = mesh->FindMaterial(material->GetName());
            return index >= 0 ? index : mesh->AddMaterial(material);
        });
    }
    if (NZynTexture* texture = pair.texture) {
        textureSlot = slotOf(texture, [&] {
            const int index = mesh->FindTexture(texture->GetName());
            return index >= 0 ? index : mesh->AddTexture(texture);
        });
    }
}

void NReaderObj::UseMaterialStatement(std::string_view rest) {
    std::size_t position = 0;
    const std::string_view word = NextWord(rest, position);
    if (word.empty()) {
        return;
    }
    const std::string name(word);
    const std::string key = ObjNameKey(word);
    const auto found = materialIndex.find(key);
    if (found != materialIndex.end()) {
        currentMaterial = found->second;
        // The second pass meets the materials read on the first.
        if (secondPass && usedMaterials[static_cast<std::size_t>(found->second)].texture != nullptr) {
            texturedMaterialSeen = true;
        }
        return;
    }
    if (secondPass) {
        currentMaterial = -1;
        return;
    }
    NZynMaterial* material = nullptr;
    NZynTexture* texture = nullptr;
    if (!ReadMaterial(name, material, texture)) {
        Message("Unable to read material \"", name, "\" in .mtl file\n");
    }
    if (texture != nullptr) {
        texturedMaterialSeen = true;
    }
    usedMaterials.push_back(UsedMaterial{material, texture});
    currentMaterial = static_cast<std::int32_t>(usedMaterials.size() - 1);
    materialIndex.emplace(key, currentMaterial);
}

void NReaderObj::OpenMaterialLibraries(std::string_view rest) {
    std::size_t position = 0;
    bool any = false;
    bool failed = false;
    for (;;) {
        const std::string_view word = NextWord(rest, position);
        if (word.empty()) {
            break;
        }
        any = true;
        LibraryLoad load = LibraryLoad::Missing;
        if (memoryLibrary != nullptr) {
            // Every name stands for the one library in memory.
            load = LoadLibraryMemory(*memoryLibrary);
        } else {
            const NString name(std::string(word).c_str());
            // A relative name is looked for beside the OBJ file first, then as given.
            if (IsRelativePath(name) && !folder.IsEmpty()) {
                load = LoadLibraryFile(CombinePath(folder, name));
            }
            if (load == LibraryLoad::Missing) {
                load = LoadLibraryFile(name);
            }
        }
        if (load == LibraryLoad::Locked) {
            Message("Material library \"", word, "\" not loaded: it is locked by another process\n");
        }
        if (load == LibraryLoad::OverLimit) {
            Message("Material library \"", word,
                    "\" not loaded: the material libraries exceed the limit of ");
            Message(std::to_string(libraryLimit), " bytes\n");
        }
        if (load != LibraryLoad::Loaded) {
            failed = true;
        }
    }
    if (!any || failed) {
        Message("Unable to load material library\n");
    }
}

NReaderObj::LibraryLoad NReaderObj::LoadLibraryFile(const NString& name) {
    // The library's identity and size come from the descriptor read, so that what is checked is what is read.
    // Its lock is tried once, never waited for: the OBJ file is held meanwhile, and a writer locks the
    // library before the OBJ file.
    NReadablePath found = NReadablePath::Missing;
    const int fd = OpenRegularFileForReading(name.Buffer(), &found, false);
    if (fd < 0) {
        return found == NReadablePath::Locked ? LibraryLoad::Locked : LibraryLoad::Missing;
    }
    LibraryLoad load = LibraryLoad::Missing;
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        const LibraryKey key{static_cast<std::uint64_t>(info.st_dev),
                             static_cast<std::uint64_t>(info.st_ino)};
        std::string text;
        if (LibraryRead(key)) {
            load = LibraryLoad::Loaded;
        } else if (static_cast<std::uint64_t>(info.st_size) > libraryLimit - libraryBytes) {
            load = LibraryLoad::OverLimit;
        } else if (ReadOpenFile(fd, text, libraryLimit - libraryBytes)) {
            load = KeepLibrary(key, std::move(text));
        }
    }
    ::close(fd);
    return load;
}

NReaderObj::LibraryLoad NReaderObj::LoadLibraryMemory(std::string_view memory) {
    const LibraryKey key{0, 0};
    if (LibraryRead(key)) {
        return LibraryLoad::Loaded;
    }
    if (memory.size() > libraryLimit - libraryBytes) {
        return LibraryLoad::OverLimit;
    }
    std::string text;
    try {
        text.assign(memory);
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return LibraryLoad::Missing;
    }
    return KeepLibrary(key, std::move(text));
}

bool NReaderObj::LibraryRead(const LibraryKey& key) const {
    return std::find(libraryKeys.begin(), libraryKeys.end(), key) != libraryKeys.end();
}

NReaderObj::LibraryLoad NReaderObj::KeepLibrary(const LibraryKey& key, std::string&& text) {
    try {
        libraryKeys.push_back(key);
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return LibraryLoad::Missing;
    }
    const LibraryLoad load = IndexLibrary(std::move(text));
    if (load == LibraryLoad::OverLimit) {
        libraryKeys.pop_back();
    }
    return load;
}

NReaderObj::LibraryLoad NReaderObj::IndexLibrary(std::string&& text) {
    // Each "newmtl" line of the text: its name and the offset after the line.
    auto eachMaterial = [&text](auto&& visit) {
        NSideLineReader scan;
        scan.SetMemory(text.data(), text.size());
        std::string_view line;
        while (scan.Next(line)) {
            std::size_t position = 0;
            if (NextWord(line, position) == ObjFormat::NewMaterial) {
                visit(NextWord(line, position), static_cast<std::size_t>(scan.GetOffset()));
            }
        }
    };
    // The library is counted whole before anything is kept: a library of many short blocks takes far more
    // in its index than in its text.
    std::size_t cost = text.size();
    std::size_t materials = 0;
    eachMaterial([&](std::string_view name, std::size_t) {
        cost += LibraryEntryCost + name.size();
        ++materials;
    });
    if (cost > libraryLimit - libraryBytes) {
        return LibraryLoad::OverLimit;
    }
    try {
        Library library;
        library.blocks.reserve(materials);
        eachMaterial([&](std::string_view name, std::size_t offset) {
            library.blocks.emplace(std::string(name), offset);
        });
        library.text = std::move(text);
        libraries.push_back(std::move(library));
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return LibraryLoad::Missing;
    }
    libraryBytes += cost;
    return LibraryLoad::Loaded;
}

bool NReaderObj::ReadMaterial(const std::string& name, NZynMaterial*& material, NZynTexture*& texture) {
    material = GetObjectManager()->CreateMaterial(KindPrefixedName(ObjectKindMaterial, name.c_str()));
    texture = nullptr;
    if (material == nullptr) {
        memoryShort = true;
        return false;
    }
    for (const Library& library : libraries) {
        const auto block = library.blocks.find(name);
        if (block == library.blocks.end()) {
            continue;
        }
        NSideLineReader scan;
        scan.SetMemory(library.text.data() + block->second, library.text.size() - block->second);
        std::string_view line;
        int illumination = ObjFormat::IlluminationHighlight;
        bool dissolveSeen = false;
        while (scan.Next(line)) {
            std::size_t position = 0;
            const std::string_view keyword = NextWord(line, position);
            const std::string_view rest = TrimSpace(line.substr(position));
            double numbers[4];
            if (keyword == ObjFormat::NewMaterial) {
                break;
            }
            if (keyword == ObjFormat::Ambient || keyword == ObjFormat::Diffuse ||
                keyword == ObjFormat::Specular) {
                if (ScanReals(rest, numbers, 4) != 3) {
                    continue;
                }
                if (keyword == ObjFormat::Ambient) {
                    material->SetAmbient(Color(numbers));
                } else if (keyword == ObjFormat::Diffuse) {
                    material->SetDiffuse(Color(numbers));
                } else {
                    material->SetSpecular(Color(numbers));
                }
            } else if (keyword == ObjFormat::Illumination) {
                illumination =
                    static_cast<int>(std::clamp<std::int64_t>(LeadingInteger(rest), INT32_MIN, INT32_MAX));
            } else if (keyword == ObjFormat::SpecularExponent) {
                if (ScanReals(rest, numbers, 1) == 1) {
                    material->SetShininess(numbers[0] * 0.01);
                }
            } else if (keyword == ObjFormat::Dissolve) {
                // "d" is the opacity; it wins over "Tr" wherever the two stand in the block.
                if (ScanReals(rest, numbers, 1) == 1) {
                    material->SetOpacity(numbers[0]);
                    dissolveSeen = true;
                }
            } else if (keyword == ObjFormat::Transparency) {
                if (!dissolveSeen && ScanReals(rest, numbers, 1) == 1) {
                    material->SetOpacity(1.0 - numbers[0]);
                }
            } else if (keyword == ObjFormat::DiffuseMap) {
                NZynTexture* made =
                    GetObjectManager()->CreateTexture(KindPrefixedName(ObjectKindTexture, name.c_str()));
                if (made == nullptr) {
                    memoryShort = true;
                    return false;
                }
                made->SetFileName(std::string(MapFileName(rest)).c_str());
                texture = made;
            }
        }
        if (illumination < ObjFormat::IlluminationHighlight) {
            material->SetShininess(0.0);
        }
        return true;
    }
    return false;
}

void NReaderObj::SkipBlock() {
    std::string_view keyword;
    std::string_view rest;
    while (ReadKeywordLine(keyword, rest)) {
        if (keyword == ObjFormat::End) {
            return;
        }
    }
}

NReaderObj::Outcome NReaderObj::ReadSurface(NZynScene* scene, std::string_view rest) {
    if (curveType == CurveNone) {
        return Outcome::Failed;
    }
    Surface surface;
    surface.curveType = curveType;
    surface.rational = rational;
    surface.degreeU = degreeU;
    surface.degreeV = degreeV;
    surface.material = currentMaterial;
    std::size_t position = 0;
    std::vector<std::string_view> words;
    for (std::string_view word = NextWord(rest, position); !word.empty(); word = NextWord(rest, position)) {
        words.push_back(word);
    }
    if (words.size() >= 4) {
        for (int i = 0; i < 4; ++i) {
            ScanReals(words[static_cast<std::size_t>(i)], &surface.range[i], 1);
        }
        for (std::size_t i = 4; i < words.size(); ++i) {
            Corner corner;
            ParseCorner(words[i], corner);
            // Vertex number 0, or a vertex field that is no whole number, ends the control points.
            if (corner.numbers[0] == 0) {
                break;
            }
            const std::int32_t vertex =
                ResolveIndex(corner.numbers[0], static_cast<std::int64_t>(vertices.size()));
            if (vertex < 0) {
                // A vertex that does not exist: the surface cannot be kept.
                surface.corrupt = true;
                continue;
            }
            surface.vertices.push_back(vertex);
        }
    }
    std::string_view keyword;
    std::string_view line;
    while (ReadKeywordLine(keyword, line)) {
        if (keyword == ObjFormat::End) {
            break;
        }
        if (keyword != ObjFormat::Parameter) {
            continue;
        }
        std::size_t at = 0;
        const std::string_view direction = NextWord(line, at);
        if (NextWord(line, at).empty()) {
            continue;
        }
        at = direction.size();
        std::vector<double>* knots = direction == "u"   ? &surface.knotsU
                                     : direction == "v" ? &surface.knotsV
                                                        : nullptr;
        if (knots == nullptr) {
            continue;
        }
        for (std::string_view word = NextWord(line, at); !word.empty(); word = NextWord(line, at)) {
            double value = 0.0;
            ScanReals(word, &value, 1);
            knots->push_back(value);
        }
    }
    if (lines.GetStatus() != NSideLineReader::Reading && lines.GetStatus() != NSideLineReader::Ended) {
        return Outcome::Corrupted;
    }
    if (surface.curveType != CurveBSpline || !surface.rational) {
        return Outcome::Done;
    }
    NZynNurb* nurb = BuildNurbs(surface);
    if (nurb == nullptr) {
        Message("Object not supported : ", ObjFormat::Surface, "\n");
        return Outcome::Done;
    }
    NZynObjectName name(groupName.c_str());
    uniquifier->MakeUnique(name);
    NZynNode* node = GetObjectManager()->CreateNode(KindPrefixedName(ObjectKindNode, name.GetName()));
    if (node == nullptr) {
        GetObjectManager()->DestroyNodeAttribute(nurb);
        return Outcome::Done;
    }
    node->SetNodeAttribute(nurb);
    if (scene != nullptr && scene->GetRootNode() != nullptr) {
        scene->GetRootNode()->AddChild(node);
    }
    return Outcome::Done;
}

NZynNurb* NReaderObj::BuildNurbs(const Surface& surface) {
    const std::int64_t du = surface.degreeU;
    const std::int64_t dv = surface.degreeV;
    const std::int64_t nu = static_cast<std::int64_t>(surface.knotsU.size()) - du - 1;
    const std::int64_t nv = static_cast<std::int64_t>(surface.knotsV.size()) - dv - 1;
    // Kept only when the counts agree: degrees and counts of at least 1, nu x nv vertices that exist.
    if (surface.corrupt || du < 1 || dv < 1 || nu < 1 || nv < 1 || nu > INT32_MAX / nv ||
        static_cast<std::int64_t>(surface.vertices.size()) != nu * nv) {
        return nullptr;
    }
    NZynNurb* nurb = GetObjectManager()->CreateNurb();
    if (nurb == nullptr) {
        return nullptr;
    }
    nurb->SetOrder(static_cast<int>(dv + 1), static_cast<int>(du + 1));
    if (!nurb->InitControlPoints(static_cast<int>(nv), NurbFormOpen, static_cast<int>(nu), NurbFormOpen) ||
        nurb->GetUKnotVectorLength() != static_cast<int>(surface.knotsV.size()) ||
        nurb->GetVKnotVectorLength() != static_cast<int>(surface.knotsU.size())) {
        GetObjectManager()->DestroyNodeAttribute(nurb);
        return nullptr;
    }
    nurb->SetStep(3, 3);
    std::copy(surface.knotsV.begin(), surface.knotsV.end(), nurb->GetUKnotVector());
    std::copy(surface.knotsU.begin(), surface.knotsU.end(), nurb->GetVKnotVector());
    NZynVector4* points = nurb->GetControlPoints();
    for (std::int64_t i = 0; i < nu * nv; ++i) {
        points[i / nu + nv * (i % nu)] = vertices[static_cast<std::size_t>(surface.vertices[i])];
    }
    if (surface.material >= 0) {
        const UsedMaterial& used = usedMaterials[static_cast<std::size_t>(surface.material)];
        if (used.material != nullptr) {
            nurb->AddMaterial(used.material);
        }
        if (used.texture != nullptr) {
            used.texture->SetSwapUV(true);
            nurb->AddTexture(used.texture);
        }
    }
    return nurb;
}

NZynVector4 NReaderObj::FaceNormal(const NChunkList<std::int32_t>& corners, std::size_t first) const {
    const NZynVector4& p0 = vertices[static_cast<std::size_t>(corners[first])];
    const NZynVector4& p1 = vertices[static_cast<std::size_t>(corners[first + 3])];
    const NZynVector4& p2 = vertices[static_cast<std::size_t>(corners[first + 6])];
    NZynVector4 normal = (p1 - p0).CrossProduct(p2 - p0);
    normal.Normalize();
    normal[3] = 0.0;
    return normal;
}

bool NReaderObj::ComputeMissingNormals(Group& group) {
    for (auto& [number, list] : group.smoothing) {
        if (number == 0) {
            for (std::size_t f = 0; f < list.faces.size(); ++f) {
                const Face& face = list.faces[f];
                if (face.allNormals) {
                    continue;
                }
                const std::size_t first = 3 * static_cast<std::size_t>(face.first);
                const auto index = static_cast<std::int32_t>(normals.size());
                if (!normals.push_back(FaceNormal(list.corners, first))) {
                    return false;
                }
                // The corners the file gave a normal keep it; only those without one take the face's.
                for (std::uint32_t k = 0; k < face.count; ++k) {
                    std::int32_t& normal = list.corners[first + 3 * k + 2];
                    if (normal < 0) {
                        normal = index;
                    }
                }
            }
            continue;
        }
        // Per vertex: the sum of its corners' normals (the face normal where a corner has none).
        struct Sum {
            NZynVector4 normal;
            bool missing = false;
            std::int32_t index = -1;
        };
        std::unordered_map<std::int32_t, Sum> sums;
        std::vector<std::int32_t> order;
        for (std::size_t f = 0; f < list.faces.size(); ++f) {
            const Face& face = list.faces[f];
            const std::size_t first = 3 * static_cast<std::size_t>(face.first);
            NZynVector4 faceNormal;
            bool faceNormalMade = false;
            for (std::uint32_t k = 0; k < face.count; ++k) {
                const std::int32_t vertex = list.corners[first + 3 * k];
                const std::int32_t normal = list.corners[first + 3 * k + 2];
                auto [it, added] = sums.try_emplace(vertex);
                if (added) {
                    order.push_back(vertex);
                }
                if (normal >= 0) {
                    it->second.normal += normals[static_cast<std::size_t>(normal)];
                } else {
                    if (!faceNormalMade) {
                        faceNormal = FaceNormal(list.corners, first);
                        faceNormalMade = true;
                    }
                    it->second.normal += faceNormal;
                    it->second.missing = true;
                }
            }
        }
        for (std::int32_t vertex : order) {
            Sum& sum = sums[vertex];
            if (sum.missing) {
                NZynVector4 normal = sum.normal;
                normal.Normalize();
                normal[3] = 0.0;
                sum.index = static_cast<std::int32_t>(normals.size());
                if (!normals.push_back(normal)) {
                    return false;
                }
            }
        }
        for (std::size_t f = 0; f < list.faces.size(); ++f) {
            const std::size_t first = 3 * static_cast<std::size_t>(list.faces[f].first);
            for (std::uint32_t k = 0; k < list.faces[f].count; ++k) {
                std::int32_t& normal = list.corners[first + 3 * k + 2];
                if (normal < 0) {
                    normal = sums[list.corners[first + 3 * k]].index;
                }
            }
        }
    }
    return true;
}

bool NReaderObj::MakeGroupObjects(Group& group) {
    NZynObjectName name(group.name.c_str());
    uniquifier->MakeUnique(name);
    // The objects of the group are made whole or the read fails for the memory they lack.
    group.node = GetObjectManager()->CreateNode(KindPrefixedName(ObjectKindNode, name.GetName()));
    if (group.node == nullptr) {
        memoryShort = true;
        return false;
    }
    NZynMesh* mesh = group.mesh = GetObjectManager()->CreateMesh();
    if (mesh == nullptr) {
        memoryShort = true;
        return false;
    }
    if (group.someTextured && !group.allTextured) {
        group.emptyTexture = GetObjectManager()->CreateTexture("_empty_");
        if (group.emptyTexture == nullptr) {
            memoryShort = true;
            return false;
        }
        group.emptyTexture->SetDefaultAlpha(0.0);
    }
    if (librarySeen && group.withoutMaterial && defaultMaterial < 0) {
        NZynMaterial* made = GetObjectManager()->CreateMaterial(ObjFormat::DefaultMaterialName);
        if (made == nullptr) {
            memoryShort = true;
            return false;
        }
        usedMaterials.push_back(UsedMaterial{made, nullptr});
        defaultMaterial = static_cast<std::int32_t>(usedMaterials.size() - 1);
    }
    // Faces in walk order as the file gives them (smoothing groups rising, no other group in between), with
    // normals, and UVs on every corner or on none: welded and added to the mesh as they are read.
    group.streamed = streamingAllowed && group.contiguous && group.ordered && group.allNormals &&
                     (group.allUVs || !group.someUVs);
    if (group.streamed) {
        mesh->InitMaterialIndices(librarySeen ? MeshMappingByPolygon : MeshMappingAllSame);
        if (group.someUVs) {
            mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
        }
        if (group.someTextured) {
            mesh->InitTextureIndices(MeshMappingByPolygon);
            if (group.emptyTexture != nullptr) {
                mesh->AddTexture(group.emptyTexture);
            }
        }
        // Room for every polygon at once; without it the arrays still grow as polygons are added.
        mesh->ReservePolygons(static_cast<int>(std::min<std::int64_t>(group.faceCount, INT_MAX)),
                              static_cast<int>(std::min<std::int64_t>(group.cornerCount, INT_MAX)));
    }
    return true;
}

bool NReaderObj::BuildMesh(Group& group) {
    if (!group.allNormals && !ComputeMissingNormals(group)) {
        return false;
    }
    NZynMesh* mesh = group.mesh;
    std::size_t cornerCount = 0;
    for (const auto& entry : group.smoothing) {
        cornerCount += entry.second.corners.size() / 3;
    }
    // Each corner's vertex number is replaced by its control point in place.
    Welding weld;
    try {
        weld.keys.reserve(cornerCount);
        for (auto& entry : group.smoothing) {
            NChunkList<std::int32_t>& corners = entry.second.corners;
            for (std::size_t k = 0; k < corners.size(); k += 3) {
                corners[k] = weld.Weld(weldHead, corners[k], corners[k + 1], corners[k + 2]);
            }
        }
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        weld.ResetHeads(weldHead);
        return false;
    }
    // The heads back to -1 for the next group; the chain links become each key's place in the UV list.
    // Where faces without UVs share a mesh with faces that have them, their corners share one UV (0, 0) at
    // the list's end: the layer holds a UV for every corner.
    weld.ResetHeads(weldHead);
    std::size_t uvCount = 0;
    bool someWithoutUV = false;
    for (Welding::Key& key : weld.keys) {
        someWithoutUV = someWithoutUV || key.t < 0;
        key.next = key.t >= 0 ? static_cast<std::int32_t>(uvCount++) : -1;
    }
    const std::size_t sharedUV = uvCount;
    if (uvCount > 0 && someWithoutUV) {
        ++uvCount;
        for (Welding::Key& key : weld.keys) {
            key.next = key.t >= 0 ? key.next : static_cast<std::int32_t>(sharedUV);
        }
    }
    const int pointCount = static_cast<int>(weld.keys.size());
    mesh->InitControlPoints(pointCount);
    mesh->InitNormals(0);
    NZynVector4* points = mesh->GetControlPoints();
    NZynVector4* meshNormals = mesh->GetNormals();
    if ((pointCount > 0 && (points == nullptr || meshNormals == nullptr))) {
        memoryShort = true;
        return false;
    }
    for (int i = 0; i < pointCount; ++i) {
        const Welding::Key& key = weld.keys[static_cast<std::size_t>(i)];
        points[i] = vertices[static_cast<std::size_t>(key.v)];
        meshNormals[i] = key.n >= 0 ? normals[static_cast<std::size_t>(key.n)] : NZynVector4();
    }
    mesh->InitMaterialIndices(librarySeen ? MeshMappingByPolygon : MeshMappingAllSame);
    const bool hasUVs = uvCount > 0;
    if (hasUVs) {
        mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
        NBlockArray<NZynVector2>& direct = mesh->GetLayer(0)->GetUVs()->GetDirectArray();
        if (direct.SetCount(static_cast<int>(uvCount)) < 0) {
            memoryShort = true;
            return false;
        }
        NZynVector2* uvOut = direct.GetArray();
        for (const Welding::Key& key : weld.keys) {
            if (key.t >= 0) {
                *uvOut++ = uvs[static_cast<std::size_t>(key.t)];
            }
        }
        if (uvCount > sharedUV) {
            *uvOut = NZynVector2();
        }
    }
    if (group.someTextured) {
        mesh->InitTextureIndices(MeshMappingByPolygon);
        if (group.emptyTexture != nullptr) {
            mesh->AddTexture(group.emptyTexture);
        }
    }
    // Room for every polygon at once; without it the arrays still grow as polygons are added.
    mesh->ReservePolygons(static_cast<int>(std::min<std::int64_t>(group.faceCount, INT_MAX)),
                          static_cast<int>(std::min<std::size_t>(cornerCount, INT_MAX)));
    for (const auto& entry : group.smoothing) {
        const NChunkList<std::int32_t>& corners = entry.second.corners;
        std::size_t c = 0;
        for (std::size_t f = 0; f < entry.second.faces.size(); ++f) {
            const Face& face = entry.second.faces[f];
            int materialSlot = 0;
            int textureSlot = -1;
            FaceSlots(group, face, weld.indexOf, materialSlot, textureSlot);
            mesh->BeginPolygon(materialSlot, textureSlot, -1);
            for (std::uint32_t k = 0; k < face.count; ++k, c += 3) {
                const std::int32_t index = corners[c];
                mesh->AddPolygon(index, hasUVs ? weld.keys[static_cast<std::size_t>(index)].next : -1);
            }
            mesh->EndPolygon();
        }
    }
    return true;
}

bool NReaderObj::SecondPass(NZynScene* scene) {
    if (!lines.Rewind()) {
        return false;
    }
    try {
        weldHead.assign(vertices.size(), -1);
        welding = std::make_unique<Welding>();
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return false;
    }
    secondPass = true;
    ResetParseState();
    const Outcome outcome = ParseAll(scene);
    secondPass = false;
    if (outcome != Outcome::Done || welding->group != nullptr) {
        return false;
    }
    for (const Group& group : groups) {
        if (group.streamed && group.facesDone != group.faceCount) {
            return false;
        }
    }
    return true;
}

bool NReaderObj::BuildScene(NZynScene* scene) {
    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    if (root == nullptr) {
        return false;
    }
    // The reference node joins the scene with the meshes, once they are whole.
    NZynNode* parent = root;
    if (createReferenceNode) {
        NString name = ExtractFileName(path, false);
        name += "_root";
        parent = GetObjectManager()->CreateNode(name.Buffer());
        if (parent == nullptr) {
            memoryShort = true;
            return false;
        }
    }
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::vector<std::string> keys(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        keys[i] = ObjNameKey(groups[i].name);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // The nodes and meshes are made in name order; the file is read again for the faces, which go into
    // their meshes as they come or are gathered first; then the meshes join the scene in name order.
    bool built = true;
    for (std::size_t i : order) {
        if (!MakeGroupObjects(groups[i])) {
            built = false;
            break;
        }
    }
    if (built && !SecondPass(scene)) {
        GetError().SetLastErrorID(ErrorFileCorrupted);
        built = false;
    }
    for (std::size_t i : order) {
        Group& group = groups[i];
        if (built && !group.streamed) {
            built = BuildMesh(group);
        }
        // The group's gathered faces are no longer needed.
        group.smoothing.clear();
    }
    for (std::size_t i : order) {
        Group& group = groups[i];
        if (built) {
            group.node->SetNodeAttribute(group.mesh);
            if (texturedMaterialSeen) {
                group.node->SetShadingMode(TexturedShadingMode);
            }
            parent->AddChild(group.node);
        } else {
            if (group.mesh != nullptr) {
                GetObjectManager()->DestroyNodeAttribute(group.mesh);
            }
            if (group.node != nullptr) {
                GetObjectManager()->DestroyNode(group.node, true);
            }
        }
        group.node = nullptr;
        group.mesh = nullptr;
    }
    if (parent != root) {
        if (built) {
            root->AddChild(parent);
        } else {
            GetObjectManager()->DestroyNode(parent, true);
        }
    }
    return built;
}

} // namespace zyn
