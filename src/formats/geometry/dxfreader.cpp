// The DXF reader: groups read through a window over the file (or over a text in memory), the LAYER table, the
// three ways of gathering entities into meshes, polyface and 3D polylines, inserted blocks with their guards,
// and the colour materials.
#include "formats/geometry/dxfreader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/geometry/dxfformat.h"
#include "formats/geometry/sidetext.h"
#include "formats/geometry/streamoptionsbase.h"
#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"
#include "foundation/paths.h"
#include "foundation/textscan.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"

namespace zyn {

namespace {

using namespace DxfFormat;

// The box of this tolerance around a point is 2e-6 wide, exactly one cell. It therefore reaches no
// further than the point's own cell and its direct neighbours, which FindOrAdd relies on; change
// the two constants together.
constexpr double WeldTolerance = 1e-6;
constexpr double CellSize = 2e-6;
// Coordinates beyond this have no cell index: neighbouring doubles there lie further apart than the
// tolerance (2^33 would do; the cell index of this one still fits comfortably).
constexpr double LargeCoordinate = 1e12;
// The shading mode of a node made from one LINE.
constexpr int LineShadingMode = 1;

// The scan's result is dropped, so text after the number, or no number at all, does not count as a
// corrupt file.
double Number(std::string_view value) {
    double number = 0.0;
    ScanReal(value.data(), value.data() + value.size(), number);
    return number;
}

// Read in 64 bits and clamped, so 3000000000 becomes 2147483647 instead of wrapping to a negative
// number.
int Integer(std::string_view value) {
    std::int64_t number = 0;
    ScanInteger(value.data(), value.data() + value.size(), number);
    return static_cast<int>(std::clamp<std::int64_t>(number, INT32_MIN, INT32_MAX));
}

// A DXF point (X, Y, Z) in the scene's axes.
NZynVector4 SceneAxes(double x, double y, double z) {
    // DXF's Z goes to the scene's Y and its Y to the scene's negative Z: (1, 2, 3) becomes (1, 3,
    // -2). This is a pure rotation, so it does not turn polygons inside out.
    return NZynVector4(x, z, -y, 1.0);
}

// The length of the line at text (up to its "\n", or all of the text without one). Group lines are short, so
// the first bytes are looked at one by one before memchr takes the rest.
std::size_t LineLength(const char* text, std::size_t available) {
    const std::size_t head = available < 24 ? available : 24;
    for (std::size_t i = 0; i < head; ++i) {
        if (text[i] == '\n') {
            return i;
        }
    }
    if (head == available) {
        return available;
    }
    const void* end = std::memchr(text + head, '\n', available - head);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : available;
}

// The entity types the reader takes, as the format's own constants (which outlive the reading window); empty
// for any other type.
std::string_view GeometryType(std::string_view value) {
    for (const char* type : {Line, Face3d, Polyline, Insert}) {
        if (value == type) {
            return type;
        }
    }
    return {};
}

// The lowered key of a name; std::bad_alloc, for the read's catch to answer as a shortage, when memory was
// refused to it (LowerAscii then answers empty for a name that is not).
std::string DxfLayerKey(std::string_view text) {
    std::string key = LowerAscii(text);
    if (key.empty() && !text.empty()) {
        throw std::bad_alloc();
    }
    return key;
}

} // namespace

// ---- Welding ----

std::uint32_t NDxfWeldGrid::HashOf(const Cell& c) {
    // The cell numbers are cast to unsigned so that negative cells and overflowing products wrap
    // in a defined way. Different cells may share a hash, which is why Probe compares the cells
    // too.
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ull + (h >> 31);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The floor matters below zero: -5e-7 lies in cell -1, where truncation would put it into cell 0
// with its positive neighbours. At the limit of 1e12 the index is about 5e17, well inside 64 bits.
std::int64_t NDxfWeldGrid::AxisCell(double p) {
    // Beyond LargeCoordinate neighbouring doubles lie more than the tolerance apart, so only an equal
    // coordinate can match: the cell is the coordinate's own bit pattern, which no cell index reaches.
    return std::fabs(p) < LargeCoordinate ? static_cast<std::int64_t>(std::floor(p / CellSize))
                                          : std::bit_cast<std::int64_t>(p);
}

NDxfWeldGrid::Cell NDxfWeldGrid::CellOf(const NZynVector4& p) {
    return Cell{AxisCell(p[0]), AxisCell(p[1]), AxisCell(p[2])};
}

// Linear probing that returns the cell's slot or, when the cell has none, the empty slot where it
// would go. It needs a table that is not empty and whose size is a power of two, and it ends only
// because FindOrAdd keeps at least half of the slots free.
template <class Points>
NDxfWeldGrid::Slot& NDxfWeldGrid::Probe(const Cell& cell, std::uint32_t hash, const Points& points) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        // A slot names its cell through its newest point, whose cell is computed as it was when added.
        if (slot.newest < 0 ||
            (slot.hash == hash && CellOf(points[static_cast<std::size_t>(slot.newest)]) == cell)) {
            return slot;
        }
    }
}

// Doubles the table, starting at 1024 slots, so the size stays a power of two for the mask. Each
// used slot stands for a different cell, so its stored hash is enough to place it again and no
// points are read. The old table is replaced only once the new one is complete.
void NDxfWeldGrid::Grow() {
    std::vector<Slot> grown(slots.empty() ? 1024 : slots.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots) {
        if (slot.newest >= 0) {
            std::size_t i = slot.hash & mask;
            while (grown[i].newest >= 0) {
                i = (i + 1) & mask;
            }
            grown[i] = slot;
        }
    }
    slots.swap(grown);
}

// Returns the lowest index of an earlier point that equals this one, or -1 after noting the point
// under the given index. After -1 the caller must store the point at exactly that index before the
// next call, because Probe finds a slot's cell by reading its newest point from the list.
template <class Points>
std::int32_t NDxfWeldGrid::FindOrAdd(const NZynVector4& point, std::int32_t index, const Points& points) {
    std::int32_t found = -1;
    const bool finite = std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
    if (!finite) {
        // Nothing is within the tolerance of a NaN or an infinity.
        return -1;
    }
    const Cell home = CellOf(point);
    // Probe masks with the size minus one, so there must be a table even for the first lookup.
    if (slots.empty()) {
        Grow();
    }
    // Per axis, the cells the tolerance box meets. The slack covers the rounding of the box's ends and of
    // the comparison's subtraction; a match always lies within one cell of the point's own, which bounds the
    // range where the slack is wider than a cell. A large coordinate has its one cell.
    std::int64_t low[3];
    // For p = 2.5e-6 the point's own cell is 1; the box from 1.5e-6 to 3.5e-6 gives low 0 and high
    // 1, so cell 2 is not looked at on this axis. Over three axes this usually means eight cells
    // at most instead of 27.
    std::int64_t high[3];
    const std::int64_t homeIndex[3] = {home.x, home.y, home.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double p = point[axis];
        if (!(std::fabs(p) < LargeCoordinate)) {
            low[axis] = high[axis] = homeIndex[axis];
            continue;
        }
        const double slack = std::fabs(p) * 1e-15 + 1e-18;
        low[axis] = std::max(homeIndex[axis] - 1,
                             static_cast<std::int64_t>(std::floor((p - WeldTolerance - slack) / CellSize)));
        high[axis] = std::min(homeIndex[axis] + 1,
                              static_cast<std::int64_t>(std::floor((p + WeldTolerance + slack) / CellSize)));
    }
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
        for (std::int64_t y = low[1]; y <= high[1]; ++y) {
            for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                const Cell cell{x, y, z};
                // For a cell without points Probe returns an empty slot whose newest is -1, and
                // the chain loop below does not run.
                const Slot& slot = Probe(cell, HashOf(cell), points);
                for (std::int32_t i = slot.newest; i >= 0; i = older[static_cast<std::size_t>(i)]) {
                    // Several earlier points can match. Taking the lowest index makes the result
                    // independent of the order in which cells and chains are visited.
                    if ((found < 0 || i < found) && points[static_cast<std::size_t>(i)] == point) {
                        found = i;
                    }
                }
            }
        }
    }
    if (found >= 0) {
        return found;
    }
    // The chain array is indexed by point, and points added without welding or with a coordinate
    // that is not finite never came this way. The resize fills their places with -1.
    if (older.size() <= static_cast<std::size_t>(index)) {
        older.resize(static_cast<std::size_t>(index) + 1, -1);
    }
    const std::uint32_t hash = HashOf(home);
    Slot* slot = &Probe(home, hash, points);
    if (slot->newest < 0) {
        // The table grows before more than half of it is used: with 1024 slots, the 513th cell
        // triggers it. Growing swaps the slot array, so the slot has to be looked up again before
        // it is written.
        if (2 * (used + 1) > slots.size()) {
            Grow();
            slot = &Probe(home, hash, points);
        }
        ++used;
        slot->hash = hash;
    }
    // The new point is put in front of the cell's chain. Its link must take the old head before
    // the head is overwritten, or the cell's earlier points would be lost.
    older[static_cast<std::size_t>(index)] = slot->newest;
    slot->newest = index;
    return -1;
}

// The template's body is in this source file, so the point containers used from other files need
// an instantiation here.
template std::int32_t NDxfWeldGrid::FindOrAdd(const NZynVector4&, std::int32_t,
                                              const std::vector<NZynVector4>&);
template std::int32_t NDxfWeldGrid::FindOrAdd(const NZynVector4&, std::int32_t,
                                              const NChunkList<NZynVector4>&);

// ---- Reader ----

NReaderDxf::NReaderDxf(NZynObjectManager* manager)
    : NReader(manager), uniquifier(new (std::nothrow) NNumberedNameUniquifier()) {}

NReaderDxf::~NReaderDxf() {
    FileClose();
}

// The constructor cannot report a refused uniquifier, so it is checked here and the half-made
// reader deleted. The reading methods use the uniquifier without testing it.
NReader* NReaderDxf::Construct(NZynObjectManager* manager, NIOBase*) {
    NReaderDxf* reader = new (std::nothrow) NReaderDxf(manager);
    if (reader != nullptr && !reader->uniquifier) {
        delete reader;
        return nullptr;
    }
    return reader;
}

// Closes whatever was open before and treats a null name like a file that cannot be opened. No
// text is read yet: ReadScene does that through the descriptor kept here, and the size taken from
// fstat later limits how many points inserted blocks may make.
bool NReaderDxf::FileOpen(const char* fileName) {
    FileClose();
    const int fd = fileName != nullptr ? OpenRegularFileForReading(fileName) : -1;
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    // The file is read through a window as the groups are read (and again by offset for inserted blocks),
    // so a read holds a bounded part of its text, not all of it.
    fileDescriptor = fd;
    size = static_cast<std::size_t>(info.st_size);
    fileOpen = true;
    path = fileName;
    // The root node the read makes is named after the file: a name memory refused to keep would name it
    // after nothing.
    if (!path.IsValid()) {
        FileClose();
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

// May be called repeatedly, also with nothing open. Swapping with an empty vector gives the
// window's memory back, which clear would not do.
bool NReaderDxf::FileClose() {
    if (fileDescriptor >= 0) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
    std::vector<char>().swap(window);
    data = nullptr;
    size = 0;
    windowStart = windowLength = 0;
    windowAtEnd = true;
    fileOpen = false;
    path.Empty();
    return true;
}

bool NReaderDxf::IsFileOpen() {
    return fileOpen;
}

NStreamOptions* NReaderDxf::GetReadOptions(bool) {
    NStreamOptions* options = NStreamOptionsDxf::Create();
    if (options == nullptr) {
        SetMemoryShortError("the options of the read");
    }
    return options;
}

// Notes pile up here during a read, and ReadText hands them on as the status text at its end,
// whether the read succeeded or not.
void NReaderDxf::Message(const std::string& text) {
    messages += text;
}

bool NReaderDxf::ReadScene(NZynScene* scene, NStreamOptions* options) {
    if (!fileOpen) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    // An empty window at offset 0 that is not at its end makes the first FillWindow read from the
    // file's start. Nothing depends on the descriptor's own offset, so an open file can be read
    // more than once.
    data = nullptr;
    windowStart = windowLength = 0;
    windowAtEnd = false;
    const bool done = ReadText(scene, options);
    // The window's memory is not kept between reads.
    std::vector<char>().swap(window);
    std::string().swap(heldValue);
    data = nullptr;
    windowLength = 0;
    return done;
}

// The whole text serves as the window and is not copied, so it must stay alive for the length of
// the call. FileClose has left no descriptor, which keeps FillWindow from reading or moving
// anything.
bool NReaderDxf::ReadMemory(NZynScene* scene, NStreamOptions* options, std::string_view text,
                            const char* fileName) {
    FileClose();
    data = text.data();
    size = text.size();
    windowStart = 0;
    windowLength = text.size();
    // Must be true here: otherwise ScanGroup could ask for more bytes, FillWindow would have none
    // to add, and ReadGroup would repeat without end.
    windowAtEnd = true;
    path = fileName != nullptr ? fileName : "";
    const bool done = ReadText(scene, options);
    data = nullptr;
    size = 0;
    windowLength = 0;
    path.Empty();
    return done;
}

// Makes the window start at or before the offset from and hold need bytes from there, or all that
// is left of the file. On false, either memoryRefused or corrupt (a read error) is set, and
// ReadGroup gives no further groups in this read.
bool NReaderDxf::FillWindow(std::size_t from, std::size_t need) {
    const std::size_t windowEnd = windowStart + windowLength;
    const bool inside = from >= windowStart && from <= windowEnd;
    if (fileDescriptor < 0 || (inside && (windowAtEnd || need <= windowEnd - from))) {
        return true;
    }
    // The last value may lie in the bytes about to be dropped or moved.
    if (!lastValue.empty() && !window.empty() && lastValue.data() >= window.data() &&
        lastValue.data() < window.data() + window.size()) {
        // ScanGroup gives the last value out again for a blank value line, so its bytes must
        // outlive the window's old content. A value that already lies in heldValue is not inside
        // the window and is left alone.
        heldValue.assign(lastValue);
        lastValue = heldValue;
    }
    std::size_t kept = 0;
    if (inside) {
        kept = windowEnd - from;
    }
    if (kept > 0) {
        // The unread tail is reused: if the window holds bytes 0 to 99 and the next group starts
        // at 90, ten bytes move to the front and reading goes on at offset 100. Both ranges may
        // overlap, hence memmove.
        std::memmove(window.data(), window.data() + (from - windowStart), kept);
    }
    windowStart = from;
    windowLength = kept;
    windowAtEnd = false;
    // The buffer only grows during a read. The resize may move it, so data is set again
    // afterwards.
    const std::size_t capacity = std::max(windowSize, need);
    if (window.size() < capacity) {
        try {
            window.resize(capacity);
        } catch (const std::bad_alloc&) {
            memoryRefused = true;
            return false;
        }
    }
    data = window.data();
    // Up to the window's size: a window grown for a long line reads no more than usual.
    while (windowLength < capacity) {
        // A read may return fewer bytes than asked for, so the loop goes on until the window is
        // full or a read returns 0, the end of the file. An interrupted call is simply repeated.
        const ssize_t n = ::pread(fileDescriptor, window.data() + windowLength, capacity - windowLength,
                                  static_cast<off_t>(windowStart + windowLength));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            corrupt = true;
            return false;
        }
        if (n == 0) {
            windowAtEnd = true;
            break;
        }
        windowLength += static_cast<std::size_t>(n);
    }
    return true;
}

// Delivers the next pair of code and value. False means the end of the input, corruption or
// refused memory; callers tell them apart by AtInputEnd and the two flags. The value may point
// into the window, so a caller that needs it beyond the next ReadGroup must copy it.
bool NReaderDxf::ReadGroup(int& code, std::string_view& value) {
    // Both failures stick: once one is set, each reading loop gets false and unwinds without
    // checks of its own.
    if (corrupt || memoryRefused) {
        return false;
    }
    // Groups are short: the window is asked for a little more than the usual pair of lines, and for twice as
    // much each time the group's lines run past it.
    constexpr std::size_t GroupBytes = 4096;
    const std::size_t start = position;
    for (std::size_t need = std::min(windowSize, GroupBytes);; need *= 2) {
        if (!FillWindow(start, need)) {
            return false;
        }
        // FillWindow may have moved the bytes, so each try scans the group again from its first
        // byte. The tries ask for up to 4096, then 8192 bytes and so on, until the group fits or
        // the window reaches the file's end, where ScanGroup no longer asks for more.
        position = start;
        switch (ScanGroup(code, value)) {
        case GroupStep::Read:
            return true;
        case GroupStep::Ended:
            return false;
        case GroupStep::Corrupt:
            corrupt = true;
            return false;
        case GroupStep::NeedMore:
            break;
        }
    }
}

// Reads one group from the bytes in the window without loading any. When it answers NeedMore, the
// position is unchanged and ReadGroup can try again with a larger window.
NReaderDxf::GroupStep NReaderDxf::ScanGroup(int& code, std::string_view& value) {
    const char* const text = data + windowLength;
    const char* line = data + (position - windowStart);
    if (line >= text) {
        return windowAtEnd ? GroupStep::Ended : GroupStep::NeedMore;
    }
    // The code line: an integer alone on its line. The usual line, blanks and at most nine digits before
    // "\n", is read in one pass; any other goes through the general scan.
    const char* p = line;
    while (p < text && *p == ' ') {
        ++p;
    }
    const char* digits = p;
    std::int64_t number = 0;
    // Nine digits cannot overflow. The cast to unsigned char turns characters below '0' into large
    // numbers, so one comparison covers both ends of the digit range.
    while (p < text && p - digits < 9 && static_cast<unsigned char>(*p - '0') < 10) {
        number = number * 10 + (*p - '0');
        ++p;
    }
    if (p > digits && p < text && *p == '\n') {
        ++p;
    } else {
        // Lines ending in "\r\n", signed codes and codes of ten or more digits come here; the
        // trimming below takes off the "\r" with the blanks.
        const std::size_t available = static_cast<std::size_t>(text - line);
        const std::size_t length = LineLength(line, available);
        // Without a line end in the window, the line may go on in bytes not yet read. Only at the
        // end of the input does the rest count as a whole line.
        if (length == available && !windowAtEnd) {
            return GroupStep::NeedMore;
        }
        p = line + (length < available ? length + 1 : length);
        const char* first = line;
        const char* last = line + length;
        while (first < last && IsCSpace(*first)) {
            ++first;
        }
        while (last > first && IsCSpace(last[-1])) {
            --last;
        }
        bool outOfRange = false;
        // The number must fill the trimmed line: "12a" is refused, and so is an empty line.
        if (first == last || ScanInteger(first, last, number, &outOfRange) != last || outOfRange ||
            number < INT32_MIN || number > INT32_MAX) {
            position = windowStart + static_cast<std::size_t>(p - data);
            // A code line that the end of the input cut ("  " of "  0") is where a cut file ends.
            return length == available ? GroupStep::Ended : GroupStep::Corrupt;
        }
    }
    // A code line that ends the input has no value line. That is no group, so the answer is the
    // end, not a group with an old value.
    if (p >= text) {
        if (!windowAtEnd) {
            return GroupStep::NeedMore;
        }
        code = static_cast<int>(number);
        position = windowStart + static_cast<std::size_t>(p - data);
        return GroupStep::Ended;
    }
    // The value line, consumed whole; its first word is the value. The word's end is usually the line's.
    const char* q = p;
    // Stops at "\n", so a blank value line does not take the next group's code as its value.
    while (q < text && IsCSpace(*q) && *q != '\n') {
        ++q;
    }
    const char* word = q;
    // Only the first word is kept: the value line "MY LAYER" gives "MY".
    while (q < text && !IsCSpace(*q)) {
        ++q;
    }
    const char* next = nullptr;
    if (q < text && *q == '\n') {
        next = q + 1;
    } else {
        const std::size_t available = static_cast<std::size_t>(text - q);
        const std::size_t rest = LineLength(q, available);
        if (rest == available && !windowAtEnd) {
            return GroupStep::NeedMore;
        }
        next = q + (rest < available ? rest + 1 : rest);
    }
    // On a blank value line lastValue stays as it was, so the group receives the value of the
    // latest group that had one.
    if (q > word) {
        lastValue = std::string_view(word, static_cast<std::size_t>(q - word));
    }
    code = static_cast<int>(number);
    position = windowStart + static_cast<std::size_t>(next - data);
    value = lastValue;
    return GroupStep::Read;
}

// Looks at the first bytes with a read of its own at offset 0, so neither the window nor the
// position changes. An input shorter than the sentinel cannot match it.
bool NReaderDxf::IsBinary() const {
    char head[BinarySentinel.size()];
    std::size_t got = 0;
    if (fileDescriptor >= 0) {
        const ssize_t n = ::pread(fileDescriptor, head, sizeof head, 0);
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
    } else if (data != nullptr) {
        got = std::min(size, sizeof head);
        std::memcpy(head, data, got);
    }
    return std::string_view(head, got) == BinarySentinel;
}

// The common path of ReadScene and ReadMemory, which must have set up the window first. It resets
// the state of any earlier read, refuses binary input, reads the sections and then turns the flags
// left behind into one error. A failed read leaves none of its nodes under the root.
bool NReaderDxf::ReadText(NZynScene* scene, NStreamOptions* options) {
    // The class is checked before the static_cast below, which does no check itself.
    if (options == nullptr || !options->Is(NStreamOptionsDxf::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return false;
    }
    auto* dxf = static_cast<NStreamOptionsDxf*>(options);
    derivation = dxf->GetDerivation();
    weldVertices = dxf->IsOptionOn(NStreamOptionsBase::OptionWeldVertices);
    createReferenceNode = dxf->IsOptionOn(NStreamOptionsBase::OptionCreateReferenceNode);
    position = 0;
    corrupt = false;
    memoryRefused = false;
    lastValue = {};
    materialCounter = 0;
    blocksPosition = 0;
    blocksIndexed = false;
    blocks.clear();
    layerColors.clear();
    materials.fill(nullptr);
    insertChain.clear();
    insertedPoints = 0;
    budgetReported = false;
    // Nested blocks can multiply points far beyond the text that describes them. The limit is one
    // inserted point per byte of input: 5000 bytes allow 5000 points before the blocks are cut
    // short.
    insertedPointLimit = static_cast<std::int64_t>(size);
    messages.clear();
    section.clear();
    closedSection.clear();
    sectionSeen = false;
    if (IsBinary()) {
        // A binary DXF holds its groups as bytes, not lines: it is refused as a kind this reader does not
        // read.
        constexpr const char* reason = "The file is a binary DXF file; only DXF files in text form are read.";
        GetError().SetLastError(ErrorVersionNotYetSupported, reason);
        SetStatusText(reason);
        return false;
    }

    NZynNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    if (root == nullptr) {
        return false;
    }
    // Counted before anything is added, so that a failed read can remove exactly the children that
    // came after.
    const int rootChildren = root->GetChildCount();
    bool done = false;
    try {
        done = ReadSections(root);
    } catch (const std::bad_alloc&) {
        memoryRefused = true;
    }
    // The order decides which error is reported. A shortage comes first because it can stop the
    // read anywhere and look like a cut file; the empty file comes before the cut one because it
    // too ends without any section.
    if (memoryRefused) {
        // A part memory could not hold fails the read.
        SetMemoryShortError("the import");
        done = false;
    } else if (!done && !sectionSeen && InputIsBlank()) {
        GetError().SetLastError(ErrorFileCorrupted, "The DXF file is empty.");
    } else if (corrupt) {
        GetError().SetLastErrorID(ErrorFileCorrupted);
        done = false;
    } else if (!done && AtInputEnd()) {
        GetError().SetLastError(ErrorFileCorrupted, CutText().c_str());
    }
    // A failed read, whatever failed it, takes away what it hung under the root (the reference node too).
    if (!done) {
        RemoveRootChildrenAfter(root, rootChildren);
    }
    SetStatusText(messages.c_str());
    return done;
}

// Tells an empty file from a cut one. It reads the file in its own chunks, apart from the window;
// an input of no bytes counts as blank, and a read error does not.
bool NReaderDxf::InputIsBlank() const {
    auto blank = [](const char* bytes, std::size_t count) {
        return std::all_of(bytes, bytes + count, [](char c) { return IsCSpace(c); });
    };
    if (fileDescriptor < 0) {
        return data == nullptr || blank(data, size);
    }
    char chunk[4096];
    for (std::size_t offset = 0;;) {
        const ssize_t n = ::pread(fileDescriptor, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        if (!blank(chunk, static_cast<std::size_t>(n))) {
            return false;
        }
        offset += static_cast<std::size_t>(n);
    }
}

// Builds the message from the section names ReadSections keeps: a file cut among its entities
// gives "The DXF file ends inside its ENTITIES section; the file is cut."
std::string NReaderDxf::CutText() const {
    std::string where;
    if (!section.empty()) {
        where = "inside its " + section + " section";
    } else if (!closedSection.empty()) {
        where = "after its " + closedSection + " section, before its " + std::string(Entities) + " section";
    } else {
        where = "before its first section";
    }
    return "The DXF file ends " + where + "; the file is cut.";
}

// Walks the top-level groups, collects the layer colours from TABLES, remembers where BLOCKS
// starts and reads ENTITIES in the way the derivation asks for. It succeeds when the entities were
// read to their end or an EOF value comes first, so a file without an ENTITIES section but with
// EOF is accepted.
bool NReaderDxf::ReadSections(NZynNode* root) {
    NZynNode* parent = root;
    if (createReferenceNode) {
        NString name = ExtractFileName(path, false);
        name += "_root";
        parent = GetObjectManager()->CreateNode(name.Buffer());
        if (parent == nullptr || !root->AddChild(parent)) {
            memoryRefused = true;
            return false;
        }
    }
    bool done = false;
    int code = 0;
    std::string_view value;
    while (ReadGroup(code, value)) {
        if (value == EndOfFile) {
            done = true;
            break;
        }
        // Also closes the sections that are only passed over, such as HEADER, so that CutText can
        // name the last one completed.
        if (code == CodeEntity && value == EndSection && !section.empty()) {
            closedSection.swap(section);
            section.clear();
            continue;
        }
        if (code != CodeEntity || value != Section) {
            continue;
        }
        sectionSeen = true;
        if (!ReadGroup(code, value)) {
            break;
        }
        if (code != CodeName) {
            continue;
        }
        section.assign(value);
        if (value == Tables) {
            if (!ReadTables()) {
                break;
            }
            closedSection.swap(section);
            section.clear();
        } else if (value == Blocks) {
            // The blocks are not read here. FindBlock returns to this position when the first
            // INSERT needs one, and the loop meanwhile skims to the section's end.
            blocksPosition = Tell();
        } else if (value == Entities) {
            if (derivation == NStreamOptionsDxf::DerivationEntity) {
                done = ReadEntitiesByEntity(parent);
            } else if (derivation == NStreamOptionsDxf::DerivationBlock) {
                // All entities go into one node named after the section, with the default
                // placement; nodes of inserted blocks become its siblings, not its children.
                done = ReadBlockEntities(parent, Entities, Placement(), false);
            } else {
                done = ReadEntitiesByLayer(parent);
            }
            // Nothing after ENTITIES is walked here. A BLOCKS section that follows it is found by
            // FindBlock's own search.
            break;
        }
    }
    return done;
}

// Reads up to the section's ENDSEC and fills layerColors. False means that the input ended or
// broke off before that.
bool NReaderDxf::ReadTables() {
    int code = 0;
    std::string_view value;
    while (ReadGroup(code, value)) {
        if (code == CodeEntity && value == EndSection) {
            return true;
        }
        if (code != CodeEntity || value != Table) {
            continue;
        }
        if (!ReadGroup(code, value)) {
            return false;
        }
        // Other tables are walked to their ENDTAB as well, but inEntry stays false in them, so
        // they add nothing.
        const bool layerTable = code == CodeName && value == LayerTable;
        std::string name;
        int color = 0;
        bool inEntry = false;
        // Runs at each group of code 0, including ENDTAB, because an entry has no end mark of its
        // own; this is how the table's last layer gets stored. For a name that occurs twice, the
        // first entry stays.
        auto finishEntry = [&] {
            if (inEntry && !name.empty()) {
                layerColors.try_emplace(DxfLayerKey(name), color);
            }
            inEntry = false;
            name.clear();
        };
        while (ReadGroup(code, value)) {
            if (code == CodeEntity) {
                finishEntry();
                if (value == EndTable) {
                    break;
                }
                inEntry = layerTable && value == LayerTable;
            } else if (inEntry && code == CodeName) {
                name.assign(value);
            } else if (inEntry && code == CodeColor) {
                // The sign is kept: a negative colour marks a layer that is switched off, which
                // ReadEntitiesByLayer turns into a hidden node.
                color = Integer(value);
            }
        }
        if (AtInputEnd() || corrupt) {
            return false;
        }
    }
    return false;
}

// Collects the groups up to the next one of code 0, whatever their order; a code that occurs twice
// keeps its last value. False means that no further code 0 came, since even the last entity of a
// complete section is followed by ENDSEC.
bool NReaderDxf::ReadEntity(Entity& entity) {
    int code = 0;
    std::string_view value;
    for (;;) {
        const std::size_t start = Tell();
        if (!ReadGroup(code, value)) {
            return false;
        }
        if (code == CodeEntity) {
            // The group of code 0 starts the next entity, so it is put back for the caller's loop.
            Seek(start);
            return true;
        }
        switch (code) {
        case CodeLayer:
            entity.layer = value;
            break;
        case CodeName:
            entity.name = value;
            break;
        case CodeColor:
            entity.hasColor = true;
            entity.color = Integer(value);
            break;
        case CodeFlags:
            entity.flags = Integer(value);
            break;
        case CodeScaleX:
        case CodeScaleY:
        case CodeScaleZ:
            entity.scale[code - CodeScaleX] = Number(value);
            break;
        case CodeRotation:
            entity.rotation = Number(value);
            break;
        case CodeVertex1:
        case CodeVertex2:
        case CodeVertex3:
        case CodeVertex4:
            entity.vertices[code - CodeVertex1] = Integer(value);
            break;
        default:
            // The last digit picks the point and the tens the axis: code 21 is y[1] and code 32 is
            // z[2].
            if (code >= CodeX && code <= CodeX3) {
                entity.x[code - CodeX] = Number(value);
            } else if (code >= CodeY && code <= CodeY3) {
                entity.y[code - CodeY] = Number(value);
            } else if (code >= CodeZ && code <= CodeZ3) {
                entity.z[code - CodeZ] = Number(value);
            }
            break;
        }
    }
}

// An unknown layer gives 0, for which MaterialOf has no material.
int NReaderDxf::LayerColor(std::string_view layer) const {
    const auto found = layerColors.find(DxfLayerKey(layer));
    return found != layerColors.end() ? found->second : 0;
}

int NReaderDxf::EntityColor(const Entity& entity) const {
    // 0 (by block) and 256 (by layer) take the layer's colour.
    if (entity.hasColor && entity.color != ColorByBlock && entity.color != ColorByLayer) {
        return entity.color;
    }
    // The sign only tells whether the layer is visible, so a layer colour of -5 colours its
    // entities as 5.
    const int color = LayerColor(entity.layer);
    return color < 0 ? -color : color;
}

// Creates a colour's material at its first use and shares it between all meshes of the read. Null
// means either a number without a material or refused memory; the caller has to look at
// memoryRefused to tell which.
NZynMaterial* NReaderDxf::MaterialOf(int color) {
    if (color < ColorFirst || color > ColorLast) {
        return nullptr;
    }
    if (materials[static_cast<std::size_t>(color)] == nullptr) {
        const std::string name = "Material" + std::to_string(materialCounter++);
        NZynMaterial* material = GetObjectManager()->CreateMaterial(name.c_str());
        if (material == nullptr) {
            memoryRefused = true;
            return nullptr;
        }
        double rgb[3] = {1.0, 1.0, 1.0};
        AciToColor(color, rgb);
        material->SetDiffuse(NZynColor(rgb[0], rgb[1], rgb[2], 1.0));
        materials[static_cast<std::size_t>(color)] = material;
    }
    return materials[static_cast<std::size_t>(color)];
}

// Returns the index of the point in the lists, which is an earlier one when welding finds a match.
// The grid notes the new index before the point is stored, so nothing may be added to the list
// between the two steps.
std::int32_t NReaderDxf::AddPoint(Lists& lists, const NZynVector4& point, bool weld) {
    const auto index = static_cast<std::int32_t>(lists.points.size());
    if (weld) {
        const std::int32_t found = lists.grid.FindOrAdd(point, index, lists.points);
        if (found >= 0) {
            return found;
        }
    }
    if (!lists.points.push_back(point)) {
        // Memory refused: the read stops and fails with the shortage; no mesh is built from these lists.
        memoryRefused = true;
        return index > 0 ? index - 1 : 0;
    }
    // Only points actually stored count against the budget, so welded repeats cost nothing.
    if (!insertChain.empty()) {
        ++insertedPoints;
    }
    return index;
}

// Takes two to four corners. Without setsColor the record keeps its colour but does not make the
// mesh carry a material index per polygon; the segments of 3D polylines are added that way.
void NReaderDxf::AddRecord(Lists& lists, int count, int color, const std::int32_t* corners, bool setsColor) {
    Record record{count, color, {0, 0, 0, 0}};
    std::copy(corners, corners + count, record.corners);
    if (!lists.records.push_back(record)) {
        memoryRefused = true;
        return;
    }
    if (setsColor && color > 0) {
        lists.colorFlag = true;
    }
}

bool NReaderDxf::AddLine(Lists& lists, const Entity& entity, bool weld) {
    const std::int32_t s = AddPoint(lists, SceneAxes(entity.x[0], entity.y[0], entity.z[0]), weld);
    const std::int32_t e = AddPoint(lists, SceneAxes(entity.x[1], entity.y[1], entity.z[1]), weld);
    // A mesh holds only polygons, so a line becomes a triangle without area that goes from start
    // to end and back.
    const std::int32_t corners[3] = {s, e, s};
    AddRecord(lists, 3, EntityColor(entity), corners, true);
    return true;
}

bool NReaderDxf::Add3dFace(Lists& lists, const Entity& entity, bool weld) {
    // DXF writes a triangular face by repeating the third corner as the fourth. The comparison is
    // exact and uses the file's coordinates, before any welding.
    const bool triangle =
        entity.x[3] == entity.x[2] && entity.y[3] == entity.y[2] && entity.z[3] == entity.z[2];
    const int count = triangle ? 3 : 4;
    std::int32_t corners[4];
    for (int k = 0; k < count; ++k) {
        // The corners are taken last first, 3, 2, 1, 0 for a quad, which reverses the face's
        // winding.
        const int corner = count - 1 - k;
        corners[k] = AddPoint(lists, SceneAxes(entity.x[corner], entity.y[corner], entity.z[corner]), weld);
    }
    AddRecord(lists, count, EntityColor(entity), corners, true);
    return true;
}

// Reads the VERTEX entities that follow a POLYLINE: polyface points and faces, or the points of a
// 3D polyline joined by segments. Points are added without welding because faces refer to them by
// number, and a merged point would shift all later numbers. False means that the input ended
// inside the polyline.
bool NReaderDxf::AddPolyline(Lists& lists, const Entity& polyline) {
    const int polylineColor = EntityColor(polyline);
    const auto first = static_cast<std::int32_t>(lists.points.size());
    std::int32_t previous = -1;
    int code = 0;
    std::string_view value;
    for (;;) {
        const std::size_t start = Tell();
        if (!ReadGroup(code, value)) {
            return false;
        }
        if (code == CodeEntity && value == SequenceEnd) {
            // SEQEND has groups of its own, such as its layer, which must be consumed before the
            // next entity.
            Entity end;
            if (!ReadEntity(end)) {
                return false;
            }
            break;
        }
        // Any other entity ends a polyline that has no SEQEND; it is put back for the caller.
        if (code != CodeEntity || value != Vertex) {
            Seek(start);
            break;
        }
        Entity vertex;
        if (!ReadEntity(vertex)) {
            return false;
        }
        const int color = vertex.hasColor && vertex.color != ColorByBlock && vertex.color != ColorByLayer
                              ? vertex.color
                              : polylineColor;
        // Counts this polyline's points so far, so a face can refer only to points that came
        // before it.
        const auto count = static_cast<std::int32_t>(lists.points.size()) - first;
        // The flags are bits: other writers set more of them, and a 3D polyline's vertices may carry none.
        const bool faceBit = (vertex.flags & VertexFaceBit) != 0;
        const bool polyfacePoint = faceBit && (vertex.flags & VertexMeshBit) != 0;
        const bool polyfaceFace = faceBit && !polyfacePoint;
        const bool polylinePoint =
            !faceBit && ((vertex.flags & VertexPolyline3d) != 0 || (polyline.flags & Polyline3dBit) != 0);
        if (polyfacePoint) {
            AddPoint(lists, SceneAxes(vertex.x[0], vertex.y[0], vertex.z[0]), false);
        } else if (polyfaceFace) {
            if (vertex.vertices[0] == 0 || vertex.vertices[1] == 0) {
                continue;
            }
            // The highest vertex slot in use decides: code 74 makes four corners, 73 three,
            // otherwise two.
            const int corners = vertex.vertices[3] != 0 ? 4 : vertex.vertices[2] != 0 ? 3 : 2;
            std::int32_t indices[4];
            bool inside = true;
            for (int k = 0; k < corners; ++k) {
                // Four and three corners list the vertices last first; two list 71 and 72.
                const int number = corners == 2 ? vertex.vertices[k] : vertex.vertices[corners - 1 - k];
                // DXF marks an invisible edge by a negative number, so -7 means vertex 7, index 6.
                // The absolute value is taken in 64 bits because that of the lowest int does not
                // fit an int.
                const std::int64_t index = std::llabs(static_cast<std::int64_t>(number)) - 1;
                // One corner beyond the points drops the whole face: with 8 points, number 9 gives
                // index 8 and is refused.
                if (index >= count) {
                    inside = false;
                    break;
                }
                indices[k] = first + static_cast<std::int32_t>(index);
            }
            if (inside) {
                AddRecord(lists, corners, color, indices, true);
            }
        } else if (polylinePoint) {
            const std::int32_t index =
                AddPoint(lists, SceneAxes(vertex.x[0], vertex.y[0], vertex.z[0]), false);
            // Each point after the first adds a segment back to its predecessor, again as a
            // triangle without area.
            if (previous >= 0) {
                const std::int32_t corners[3] = {index, previous, index};
                AddRecord(lists, 3, color, corners, false);
            }
            previous = index;
        }
        // Checked per vertex, as a single polyline can exceed the budget. The remaining vertices
        // may stay unread, because ReadInsert afterwards returns to the place after its INSERT.
        if (!insertChain.empty() && insertedPoints > insertedPointLimit) {
            break;
        }
    }
    const auto last = static_cast<std::int32_t>(lists.points.size()) - 1;
    // Closing needs both bits, 1 and 8, and at least two points; the segment joins the first point
    // to the last.
    if ((polyline.flags & PolylineClosed3d) == PolylineClosed3d && last > first) {
        const std::int32_t corners[3] = {first, last, first};
        AddRecord(lists, 3, polylineColor, corners, false);
    }
    return true;
}

// Turns gathered points and records into a mesh that belongs to the caller until it is set on a
// node. Null comes with memoryRefused set and leaves no mesh behind. Since the calls on the mesh
// may run short of memory, their effect is read back after each important step.
NZynMesh* NReaderDxf::BuildMeshFromList(const Lists& lists) {
    NZynMesh* mesh = GetObjectManager()->CreateMesh();
    if (mesh == nullptr) {
        memoryRefused = true;
        return nullptr;
    }
    // A mesh memory could not make whole is dropped and fails the read.
    const auto refused = [&]() -> NZynMesh* {
        memoryRefused = true;
        GetObjectManager()->DestroyNodeAttribute(mesh);
        return nullptr;
    };
    mesh->InitControlPoints(static_cast<int>(lists.points.size()));
    if (!lists.points.empty()) {
        if (mesh->GetControlPoints() == nullptr) {
            return refused();
        }
        NZynVector4* points = mesh->GetControlPoints();
        for (std::size_t i = 0; i < lists.points.size(); ++i) {
            points[i] = lists.points[i];
        }
    }
    if (lists.colorFlag) {
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        if (mesh->GetMaterialMappingMode() != MeshMappingByPolygon) {
            return refused();
        }
    }
    // Materials are shared by the whole read, but their indices are counted per mesh, so each mesh
    // needs its own table from colour to index.
    std::array<int, 256> indexOf;
    indexOf.fill(-1);
    std::size_t cornerCount = 0;
    for (std::size_t r = 0; r < lists.records.size(); ++r) {
        // A record of two corners is written with three, and the reservation has to match.
        cornerCount += static_cast<std::size_t>(std::max(lists.records[r].count, 3));
    }
    // Room for every polygon at once; without it the arrays still grow as polygons are added.
    mesh->ReservePolygons(static_cast<int>(std::min<std::size_t>(lists.records.size(), INT_MAX)),
                          static_cast<int>(std::min<std::size_t>(cornerCount, INT_MAX)));
    for (std::size_t r = 0; r < lists.records.size(); ++r) {
        const Record& record = lists.records[r];
        // A record whose colour has no material uses index 0.
        int materialIndex = 0;
        if (NZynMaterial* material = MaterialOf(record.color)) {
            int& index = indexOf[static_cast<std::size_t>(record.color)];
            if (index < 0) {
                // Each colour has its own material: -1 is a refusal, not one already there.
                index = mesh->AddMaterial(material);
                if (index < 0) {
                    return refused();
                }
            }
            materialIndex = index;
        } else if (memoryRefused) {
            return refused();
        }
        const int polygon = mesh->GetPolygonCount();
        mesh->BeginPolygon(materialIndex, -1, -1);
        if (mesh->GetPolygonCount() != polygon + 1) {
            return refused();
        }
        // Two corners a and b become a, b, a: the modulo below returns to the first corner at k =
        // 2.
        const int size = record.count == 2 ? 3 : record.count;
        for (int k = 0; k < size; ++k) {
            if (mesh->AddPolygon(record.corners[k % record.count], -1) != k + 1) {
                return refused();
            }
        }
        mesh->EndPolygon();
    }
    // Every polygon keeps its material index, or none does.
    const int* indices = mesh->GetMaterialIndices();
    if (lists.colorFlag && mesh->GetPolygonCount() > 0 &&
        (indices == nullptr ||
         mesh->GetLayer(0)->GetMaterials()->GetIndexArray().GetCount() != mesh->GetPolygonCount())) {
        return refused();
    }
    return mesh;
}

// The loop shared by reading per layer and reading per block; listsOf decides into which lists an
// entity goes. Ended means ENDSEC, ENDBLK or a spent budget, and Failed that the input or a nested
// read broke off first. The geometry flag is set by the entity alone, even if it turns out to have
// no points.
NReaderDxf::Gathered NReaderDxf::ReadGatheredEntities(const std::function<Lists&(std::string_view)>& listsOf,
                                                      NZynNode* insertParent, bool* geometry) {
    int code = 0;
    std::string_view value;
    while (ReadGroup(code, value)) {
        if (code != CodeEntity) {
            continue;
        }
        if (value == EndSection || value == EndBlock) {
            return Gathered::Ended;
        }
        const std::string_view type = GeometryType(value);
        if (type.empty()) {
            continue;
        }
        Entity entity;
        if (!ReadEntity(entity)) {
            return Gathered::Failed;
        }
        if (type == Insert) {
            if (!ReadInsert(insertParent, entity)) {
                return Gathered::Failed;
            }
        } else {
            if (geometry != nullptr) {
                *geometry = true;
            }
            Lists& lists = listsOf(entity.layer);
            if (type == Line) {
                AddLine(lists, entity, weldVertices);
            } else if (type == Face3d) {
                Add3dFace(lists, entity, weldVertices);
            } else if (!AddPolyline(lists, entity)) {
                return Gathered::Failed;
            }
        }
        // The enclosing blocks run the same check once the inner one returns, so they stop too.
        // The top level has an empty chain and reads on with its own entities.
        if (!insertChain.empty() && insertedPoints > insertedPointLimit) {
            // The budget of inserted points is spent: the rest of this block is left out.
            if (!budgetReported) {
                budgetReported = true;
                Message("INSERT of block \"" + EscapedBytes(insertChain.back()) +
                        "\" cut short: inserted blocks made more points than the file has bytes\n");
            }
            return Gathered::Ended;
        }
    }
    return Gathered::Failed;
}

// Hangs a finished node under its parent. On refusal the node is destroyed together with what it
// holds, so a caller that gets false must not touch it again.
bool NReaderDxf::AttachChild(NZynNode* parent, NZynNode* node) {
    if (parent->AddChild(node)) {
        return true;
    }
    memoryRefused = true;
    GetObjectManager()->DestroyNode(node, true);
    return false;
}

// Makes one mesh and node per layer. Entities are gathered first because a layer's entities may be
// scattered over the section, and nodes are built only after the section has ended properly. Names
// that differ only in case share a layer, which keeps the spelling met first.
bool NReaderDxf::ReadEntitiesByLayer(NZynNode* parent) {
    std::vector<std::pair<std::string, std::unique_ptr<Lists>>> layers;
    std::unordered_map<std::string, std::size_t> layerIndex;
    auto listsOf = [&](std::string_view layer) -> Lists& {
        const std::string key = DxfLayerKey(layer);
        auto found = layerIndex.find(key);
        if (found == layerIndex.end()) {
            found = layerIndex.emplace(key, layers.size()).first;
            // The lists sit behind pointers, so they stay in place when the vector grows.
            layers.emplace_back(std::string(layer), std::make_unique<Lists>());
        }
        return *layers[found->second].second;
    };
    if (ReadGatheredEntities(listsOf, parent, nullptr) != Gathered::Ended || memoryRefused) {
        return false;
    }
    std::vector<std::size_t> order(layers.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Nodes are added in the order of the lowered names, not of first appearance. The keys differ
    // from each other, so the order is fully determined.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return DxfLayerKey(layers[a].first) < DxfLayerKey(layers[b].first);
    });
    for (std::size_t i : order) {
        NZynMesh* mesh = BuildMeshFromList(*layers[i].second);
        if (mesh == nullptr) {
            return false;
        }
        NZynObjectName name(layers[i].first.c_str());
        uniquifier->MakeUnique(name);
        NZynNode* node = GetObjectManager()->CreateNode(name.GetName());
        if (node == nullptr) {
            // The mesh is not on a node yet and has to be destroyed by itself; after
            // SetNodeAttribute, AttachChild deals with both.
            GetObjectManager()->DestroyNodeAttribute(mesh);
            memoryRefused = true;
            return false;
        }
        node->SetNodeAttribute(mesh);
        if (LayerColor(layers[i].first) < 0) {
            node->SetVisibility(false);
        }
        if (!AttachChild(parent, node)) {
            return false;
        }
    }
    return true;
}

// Makes a node per entity, named after its type and made unique, without welding. Nodes are
// attached as the entities are read, so a section that breaks off later leaves some under the
// parent until ReadText removes them.
bool NReaderDxf::ReadEntitiesByEntity(NZynNode* parent) {
    int code = 0;
    std::string_view value;
    while (ReadGroup(code, value)) {
        if (code != CodeEntity) {
            continue;
        }
        if (value == EndSection || value == EndBlock) {
            return true;
        }
        const std::string_view type = GeometryType(value);
        if (type.empty()) {
            continue;
        }
        Entity entity;
        if (!ReadEntity(entity)) {
            return false;
        }
        if (type == Insert) {
            if (!ReadInsert(parent, entity)) {
                return false;
            }
            continue;
        }
        Lists lists;
        bool ok = true;
        if (type == Line) {
            AddLine(lists, entity, false);
        } else if (type == Face3d) {
            Add3dFace(lists, entity, false);
        } else {
            ok = AddPolyline(lists, entity);
        }
        if (memoryRefused) {
            return false;
        }
        if (type == Line) {
            // A line is the polygon (0, 1, 0).
            lists.records[lists.records.size() - 1].count = 3;
        }
        // A polyline without points makes no node; it is passed over unless the input ended inside
        // it.
        if (lists.points.empty()) {
            if (!ok) {
                return false;
            }
            continue;
        }
        NZynObjectName name(std::string(type).c_str());
        uniquifier->MakeUnique(name);
        NZynNode* node = GetObjectManager()->CreateNode(name.GetName());
        NZynMesh* mesh = node != nullptr ? BuildMeshFromList(lists) : nullptr;
        if (mesh == nullptr) {
            if (node != nullptr) {
                GetObjectManager()->DestroyNode(node, true);
            }
            memoryRefused = true;
            return false;
        }
        node->SetNodeAttribute(mesh);
        if (type == Line) {
            node->SetShadingMode(LineShadingMode);
        }
        if (!AttachChild(parent, node)) {
            return false;
        }
        // A polyline cut by the end of the input still gets its node, and only then does the read
        // fail.
        if (!ok) {
            return false;
        }
    }
    return false;
}

// Finds a block by its exact name and leaves the position right after that name, where the block's
// base point follows. Only the first call scans the section; later ones look in the index. On a
// miss the caller has to restore its position.
bool NReaderDxf::FindBlock(std::string_view name) {
    if (!blocksIndexed) {
        // The BLOCKS section is indexed once: each name to the position after the first BLOCK's name.
        blocksIndexed = true;
        const std::size_t back = Tell();
        int code = 0;
        std::string_view value;
        // Zero can stand for "not met yet", since the section's name has groups before it. The
        // search then runs forward from the current INSERT, as a BLOCKS section before ENTITIES
        // would have been noted.
        if (blocksPosition != 0) {
            Seek(blocksPosition);
        } else {
            bool found = false;
            while (!found && ReadGroup(code, value)) {
                if (code == CodeEntity && value == Section) {
                    found = ReadGroup(code, value) && code == CodeName && value == Blocks;
                }
            }
            if (!found) {
                Seek(back);
                // Bad groups met while only searching do not fail the read; the INSERT is skipped
                // like one of an unknown block.
                corrupt = false;
                return false;
            }
        }
        bool inBlock = false;
        while (ReadGroup(code, value)) {
            if (value == EndOfFile || (code == CodeEntity && value == EndSection)) {
                break;
            }
            if (code == CodeEntity) {
                inBlock = value == Block;
            } else if (inBlock && code == CodeName) {
                // Only the first name after BLOCK is taken, so the name in an INSERT inside the
                // block is not mistaken for a block. Of two blocks with the same name the first
                // one counts.
                blocks.try_emplace(std::string(value), Tell());
                inBlock = false;
            }
        }
        Seek(back);
        if (corrupt) {
            return false;
        }
    }
    const auto found = blocks.find(std::string(name));
    if (found == blocks.end()) {
        return false;
    }
    Seek(found->second);
    return true;
}

// Reads the named block's entities in place of the INSERT and then returns to the position after
// it. An INSERT without a name, of an unknown block or stopped by one of the guards is skipped
// with true; false is kept for input that breaks off, corruption and refused memory.
bool NReaderDxf::ReadInsert(NZynNode* parent, const Entity& insert) {
    const std::size_t back = Tell();
    const std::string name(insert.name);
    if (name.empty()) {
        return true;
    }
    std::string refusal;
    // The chain holds the blocks being read at this moment. If A inserts B and B inserts A, the
    // chain is A, B when the second A is met, and it is refused. The same block inserted twice
    // side by side is allowed.
    if (std::find(insertChain.begin(), insertChain.end(), name) != insertChain.end()) {
        refusal = "the block is inserting itself";
    } else if (static_cast<int>(insertChain.size()) >= InsertDepthLimit) {
        refusal = "blocks nested deeper than " + std::to_string(InsertDepthLimit);
    } else if (insertedPoints > insertedPointLimit) {
        refusal = "inserted blocks made more points than the file has bytes";
    }
    if (!refusal.empty()) {
        Message("INSERT of block \"" + EscapedBytes(name) + "\" skipped: " + refusal + "\n");
        return true;
    }
    if (!FindBlock(name)) {
        Seek(back);
        return !corrupt;
    }
    Placement placement;
    Entity base;
    // Reads the rest of the block's header, up to its first entity, for the base point in codes
    // 10, 20 and 30.
    if (!ReadEntity(base)) {
        return false;
    }
    placement.base[0] = base.x[0];
    placement.base[1] = base.y[0];
    placement.base[2] = base.z[0];
    placement.point[0] = insert.x[0];
    placement.point[1] = insert.y[0];
    placement.point[2] = insert.z[0];
    std::copy(insert.scale, insert.scale + 3, placement.scale);
    placement.rotation = insert.rotation;
    NZynObjectName unique(name.c_str());
    uniquifier->MakeUnique(unique);
    // The name is on the chain only while the block is read. It also tells AddPoint to count
    // points against the budget.
    insertChain.push_back(name);
    const bool done = ReadBlockEntities(parent, unique.GetName(), placement, true);
    insertChain.pop_back();
    Seek(back);
    return done;
}

// Gathers all layers of a block, or of the whole ENTITIES section, into one mesh on one node and
// places that node. With nestedUnderOwnNode, blocks inserted inside become children of the node
// and so follow its placement; otherwise they go to the parent.
bool NReaderDxf::ReadBlockEntities(NZynNode* parent, const std::string& name, const Placement& placement,
                                   bool nestedUnderOwnNode) {
    NZynNode* node = GetObjectManager()->CreateNode(name.c_str());
    if (node == nullptr) {
        memoryRefused = true;
        return false;
    }
    Lists lists;
    bool geometry = false;
    const Gathered gathered = ReadGatheredEntities([&](std::string_view) -> Lists& { return lists; },
                                                   nestedUnderOwnNode ? node : parent, &geometry);
    const bool ended = gathered != Gathered::Failed;
    if (memoryRefused) {
        GetObjectManager()->DestroyNode(node, true);
        return false;
    }
    if (geometry) {
        NZynMesh* mesh = BuildMeshFromList(lists);
        if (mesh == nullptr) {
            GetObjectManager()->DestroyNode(node, true);
            return false;
        }
        // From here on the node holds the mesh, and destroying the node takes care of both.
        node->SetNodeAttribute(mesh);
    } else if (node->GetChildCount() == 0) {
        // A node with neither mesh nor children is dropped. Its result still reports whether the
        // block was read to its end.
        GetObjectManager()->DestroyNode(node, true);
        return ended;
    }
    const Placement& p = placement;
    // Y and Z change places as in SceneAxes, but without the sign, since a scale has no direction:
    // (1, 2, 3) becomes (1, 3, 2). For the same reason a turn about DXF's Z is one about the
    // scene's Y, with the angle unchanged.
    const NZynVector4 scale(p.scale[0], p.scale[2], p.scale[1], 0.0);
    const NZynVector4 rotation(0.0, p.rotation, 0.0, 0.0);
    if (p.scale[0] != 1.0 || p.scale[1] != 1.0 || p.scale[2] != 1.0) {
        node->SetDefaultS(scale);
    }
    if (p.rotation != 0.0) {
        node->SetDefaultR(rotation);
    }
    // The base point lands on the insertion point: T = insertion - base scaled and rotated.
    const NZynVector4 insertion = SceneAxes(p.point[0], p.point[1], p.point[2]);
    // With base (1, 0, 0), scale 2, no rotation and insertion (5, 0, 0), the placed base is (2, 0,
    // 0) and the translation (3, 0, 0), so the base point ends at 1 x 2 + 3 = 5.
    const NZynVector4 placedBase =
        NZynMatrix(NZynVector4(), rotation, scale).MultT(SceneAxes(p.base[0], p.base[1], p.base[2]));
    const NZynVector4 t(insertion[0] - placedBase[0], insertion[1] - placedBase[1],
                        insertion[2] - placedBase[2], 0.0);
    if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0) {
        node->SetDefaultT(t);
    }
    if (!AttachChild(parent, node)) {
        return false;
    }
    return ended;
}

} // namespace zyn
