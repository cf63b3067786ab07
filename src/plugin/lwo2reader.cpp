// The LWO2 reader.
#include "plugin/lwo2reader.h"

#include "foundation/readablefile.h"
#include "plugin/lwo2format.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace zyn {

namespace {

// Turns the bytes of an LWO2 file into an Lwo2Object and prints such an object as text. Read loads
// a file and hands it to ReadMemory, which runs a Parser over the bytes. Parse walks the top-level
// chunks in file order and gives known ones to their handlers through a Cursor limited to the
// chunk's content; sub-chunks get narrower cursors in the same way. Order matters: points come
// before the polygons that use them, and tags and polygons before the PTAG that joins them. The
// first failure fills the shared error text, ends the parse and leaves the object empty.
std::string tagText(uint32_t tag) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        char c = char(tag >> (24 - 8 * i));
        text[size_t(i)] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// A bounded view of the file with the chunk it belongs to, for error messages.
struct Cursor {
    const uint8_t* data;
    // Positions count from the start of the file, in nested cursors too. `at` must stay at or
    // below `end`, or left() would wrap round to a huge size and the bounds checks would pass.
    size_t at;
    size_t end;
    uint32_t chunk;
    size_t chunkOffset;
    std::string* error;

    // Keeps the first reason when called again, so the error text must be empty before a parse
    // starts. The constant false lets a caller report and return in one expression.
    bool fail(const std::string& reason) {
        if (error->empty()) {
            *error = "chunk " + tagText(chunk) + " at offset " + std::to_string(chunkOffset) + ": " + reason;
        }
        return false;
    }
    size_t left() const { return end - at; }
    // Compares with the bytes left instead of adding to `at`, so a large request cannot overflow
    // the test.
    bool need(size_t bytes) { return bytes <= left() || fail("truncated content"); }
    bool u2(uint16_t& value) {
        if (!need(2)) {
            return false;
        }
        value = lwo2::LoadU2(data + at);
        at += 2;
        return true;
    }
    bool u4(uint32_t& value) {
        if (!need(4)) {
            return false;
        }
        value = lwo2::LoadU4(data + at);
        at += 4;
        return true;
    }
    bool f4(float& value) {
        if (!need(4)) {
            return false;
        }
        value = lwo2::LoadF4(data + at);
        at += 4;
        return true;
    }
    // The first byte tells the form, so two bytes are asked for before it is looked at. Bytes 00
    // 05 give 5 and use two bytes; FF 01 00 00 give 65536 and use four.
    bool vx(uint32_t& value) {
        if (!need(2)) {
            return false;
        }
        if (data[at] != 0xFF) {
            value = lwo2::LoadU2(data + at);
            at += 2;
            return true;
        }
        if (!need(4)) {
            return false;
        }
        value = lwo2::LoadU4(data + at) & lwo2::VxMax;
        at += 4;
        return true;
    }
    // The search for the zero stops at this cursor's end, so a text cannot run on into the next
    // chunk. "ab" takes 4 bytes (text, zero, pad), "abc" also takes 4 without a pad, and an empty
    // text takes 2.
    bool s0(std::string& value) {
        const void* zero = std::memchr(data + at, 0, left());
        if (zero == nullptr) {
            return fail("text without its terminating zero");
        }
        size_t length = size_t(static_cast<const uint8_t*>(zero) - (data + at));
        size_t bytes = lwo2::S0Size(length);
        if (bytes > left()) {
            bytes = length + 1; // a missing pad byte at the very end is tolerated
        }
        value.assign(reinterpret_cast<const char*>(data + at), length);
        at += bytes;
        return true;
    }
    // Opens the next (sub-)chunk: its tag and a cursor over its content; moves past it and its pad byte.
    bool next(size_t sizeBytes, uint32_t& tag, Cursor& content) {
        // The header's position is kept because `at` has moved past the tag and size by the time a
        // bad size is reported.
        size_t offset = at;
        uint32_t size = 0;
        if (!need(4 + sizeBytes)) {
            return false;
        }
        tag = lwo2::LoadU4(data + at);
        at += 4;
        if (sizeBytes == 4) {
            // The result can be ignored here and for u2 below: need() has already covered the tag
            // and the size field.
            u4(size);
        } else {
            uint16_t small = 0;
            u2(small);
            size = small;
        }
        // This test bounds whatever is read through the content cursor. On failure the cursor
        // first takes over the tag and offset of the chunk being opened, so that the message names
        // that one and not the enclosing chunk.
        if (size > left()) {
            chunk = tag;
            chunkOffset = offset;
            return fail("size " + std::to_string(size) + " beyond the " + std::to_string(left()) +
                        " bytes left");
        }
        // The content ends before the pad byte. A top-level chunk (four size bytes) brings its own
        // tag and offset for messages; a sub-chunk keeps those of the chunk around it.
        content = Cursor{
            data, at, at + size, sizeBytes == 4 ? tag : chunk, sizeBytes == 4 ? offset : chunkOffset, error};
        at += size;
        // A size of 5 moves on by 6 bytes. When the odd content ends exactly at the enclosing end,
        // the absent pad byte is accepted.
        if (size % 2 != 0 && at < end) {
            ++at;
        }
        return true;
    }
};

// Serves one parse. It holds references to the object and the error text and a pointer to the
// bytes, so these must outlive it. Between chunks it remembers the object built so far and the
// polygon range of the latest POLS.
class Parser {
public:
    Parser(const uint8_t* data, size_t size, Lwo2Object& object, std::string& error)
        : data(data), size(size), object(object), error(error) {}

    bool Parse();

private:
    Lwo2Layer& layer();
    bool points(Cursor& c);
    bool polygons(Cursor& c);
    bool polygonTags(Cursor& c);
    bool vertexMap(Cursor& c, bool perPolygon);
    bool clip(Cursor& c);
    bool surface(Cursor& c);
    bool block(Cursor& c, Lwo2Surface& surface);

    const uint8_t* data;
    size_t size;
    Lwo2Object& object;
    std::string& error;
    uint32_t polsFirst = 0; // first polygon of the latest POLS
    // Zero until the current layer has a POLS, which makes polygonTags refuse entries that come
    // too early.
    uint32_t polsCount = 0;
};

// The reference points into a vector and is lost when another layer is added, so handlers fetch it
// afresh for each chunk.
Lwo2Layer& Parser::layer() {
    if (object.layers.empty()) {
        object.layers.emplace_back(); // a file without LAYR has one unnamed layer
    }
    return object.layers.back();
}

// Appends to the current layer, so a second PNTS extends the first. Coordinates are stored flat:
// 24 bytes give 6 floats, which are 2 points.
bool Parser::points(Cursor& c) {
    if (c.left() % 12 != 0) {
        return c.fail("size not a multiple of 12");
    }
    Lwo2Layer& l = layer();
    size_t count = c.left() / 4;
    size_t first = l.points.size();
    l.points.resize(first + count);
    for (size_t i = 0; i < count; ++i) {
        // Loads without need(): the count comes from the bytes left, so the last load ends at the
        // chunk's end.
        l.points[first + i] = lwo2::LoadF4(c.data + c.at + i * 4);
    }
    c.at = c.end;
    return true;
}

bool Parser::polygons(Cursor& c) {
    Lwo2Layer& l = layer();
    uint32_t type = 0;
    if (!c.u4(type)) {
        return false;
    }
    // Vertex indices are checked against the points read so far in this layer, which is why PNTS
    // has to come first.
    uint32_t pointCount = uint32_t(l.points.size() / 3);
    // Taken before any polygon is added; polygonTags adds it to the numbers in a PTAG, which count
    // from the latest POLS.
    polsFirst = l.GetPolygonCount();
    // Each polygon takes at least 2 bytes: a bound before any allocation.
    l.polygonVertices.reserve(l.polygonVertices.size() + c.left() / 2);
    while (c.left() > 0) {
        uint16_t count = 0;
        if (!c.u2(count)) {
            return false;
        }
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t index = 0;
            if (!c.vx(index)) {
                return false;
            }
            if (index >= pointCount) {
                return c.fail("vertex " + std::to_string(index) + " beyond " + std::to_string(pointCount) +
                              " points");
            }
            l.polygonVertices.push_back(index);
        }
        // The end of this polygon is also the start of the next, so polygon p owns the vertices
        // from polygonStart[p] up to polygonStart[p + 1]. A count of 0 gives an empty range. The
        // type and surface arrays must grow in step with it.
        l.polygonStart.push_back(uint32_t(l.polygonVertices.size()));
        l.polygonTypes.push_back(type);
        // -1 means no surface yet; GetPolygonSurface answers null for it until a PTAG sets a slot.
        l.polygonSurface.push_back(-1);
    }
    polsCount = l.GetPolygonCount() - polsFirst;
    return true;
}

// Reads pairs of polygon number and tag number. With 10 polygons in the layer before the latest
// POLS, number 2 sets polygonSurface[12].
bool Parser::polygonTags(Cursor& c) {
    Lwo2Layer& l = layer();
    uint32_t type = 0;
    if (!c.u4(type)) {
        return false;
    }
    while (c.left() > 0) {
        uint32_t polygon = 0;
        uint16_t tag = 0;
        if (!c.vx(polygon) || !c.u2(tag)) {
            return false;
        }
        if (polygon >= polsCount) {
            return c.fail("polygon " + std::to_string(polygon) + " beyond " + std::to_string(polsCount) +
                          " polygons");
        }
        if (tag >= object.tags.size()) {
            return c.fail("tag " + std::to_string(tag) + " beyond " + std::to_string(object.tags.size()) +
                          " tags");
        }
        // Entries of other types are still read and range-checked, so a bad number there fails the
        // file as well, but nothing is stored for them.
        if (type != lwo2::SURF) {
            continue;
        }
        const std::string& name = object.tags[tag];
        int32_t slot = -1;
        // Polygons refer to a per-layer list of surface names, not to the file's tag numbers. A
        // name already listed gives its slot again, so two tags with equal text share one surface;
        // a new name goes to the end.
        for (size_t i = 0; i < l.surfaceTags.size() && slot < 0; ++i) {
            if (l.surfaceTags[i] == name) {
                slot = int32_t(i);
            }
        }
        if (slot < 0) {
            slot = int32_t(l.surfaceTags.size());
            l.surfaceTags.push_back(name);
        }
        // A later entry for the same polygon replaces the earlier one.
        l.polygonSurface[polsFirst + polygon] = slot;
    }
    return true;
}

// Handles both map chunks: with perPolygon each entry has a polygon number after its point number,
// otherwise the point number alone.
bool Parser::vertexMap(Cursor& c, bool perPolygon) {
    Lwo2Layer& l = layer();
    Lwo2Map map;
    map.perPolygon = perPolygon;
    if (!c.u4(map.type) || !c.u2(map.dimension) || !c.s0(map.name)) {
        return false;
    }
    if (map.dimension > Lwo2Reader::MaxMapDimension) {
        return c.fail("dimension " + std::to_string(map.dimension) + " beyond " +
                      std::to_string(Lwo2Reader::MaxMapDimension));
    }
    uint32_t pointCount = uint32_t(l.points.size() / 3);
    uint32_t polygonCount = l.GetPolygonCount();
    while (c.left() > 0) {
        uint32_t point = 0;
        uint32_t polygon = 0;
        if (!c.vx(point) || (perPolygon && !c.vx(polygon))) {
            return false;
        }
        if (point >= pointCount) {
            return c.fail("point " + std::to_string(point) + " beyond " + std::to_string(pointCount) +
                          " points");
        }
        if (perPolygon && polygon >= polygonCount) {
            return c.fail("polygon " + std::to_string(polygon) + " beyond " + std::to_string(polygonCount) +
                          " polygons");
        }
        // Asks for the whole entry's floats before storing anything, so the f4 calls below cannot
        // fail and the arrays stay in step. The values of entry e start at e * dimension: with
        // dimension 2, entry 3 has values[6] and values[7].
        if (!c.need(size_t(map.dimension) * 4)) {
            return false;
        }
        map.points.push_back(point);
        if (perPolygon) {
            map.polygons.push_back(polygon);
        }
        for (uint16_t d = 0; d < map.dimension; ++d) {
            float value = 0;
            c.f4(value);
            map.values.push_back(value);
        }
    }
    // The map joins the layer once it has been read to its end; moving it avoids copying the
    // arrays.
    l.maps.push_back(std::move(map));
    return true;
}

bool Parser::clip(Cursor& c) {
    Lwo2Clip clip;
    if (!c.u4(clip.index)) {
        return false;
    }
    while (c.left() > 0) {
        uint32_t tag = 0;
        Cursor sub{};
        if (!c.next(2, tag, sub)) {
            return false;
        }
        // Sub-chunks with other tags need no code, since next() has already moved past them. If
        // STIL occurs more than once, the last one counts.
        if (tag == lwo2::STIL && !sub.s0(clip.still)) {
            return false;
        }
    }
    object.clips.push_back(std::move(clip));
    return true;
}

// The first sub-chunk is taken as the header whatever its tag is, and that tag becomes the block's
// kind, which Parse later uses to decide whether the image index must name a clip.
bool Parser::block(Cursor& c, Lwo2Surface& surface) {
    Lwo2Block block;
    bool first = true;
    while (c.left() > 0) {
        uint32_t tag = 0;
        Cursor sub{};
        if (!c.next(2, tag, sub)) {
            return false;
        }
        if (first) {
            // The header: its ordinal, then its own sub-chunks.
            first = false;
            block.headerTag = tag;
            if (!sub.s0(block.ordinal)) {
                return false;
            }
            while (sub.left() > 0) {
                uint32_t headerTag = 0;
                Cursor field{};
                if (!sub.next(2, headerTag, field)) {
                    return false;
                }
                // A field is read only when its tag matches; other header fields fall through both
                // tests and are skipped.
                if ((headerTag == lwo2::CHAN && !field.u4(block.channel)) ||
                    (headerTag == lwo2::ENAB && !field.u2(block.enable))) {
                    return false;
                }
            }
            continue;
        }
        // Stays true for tags not listed below, so unknown sub-chunks are passed over and a known
        // one that is too short fails the file.
        bool ok = true;
        if (tag == lwo2::PROJ) {
            ok = sub.u2(block.projection);
        } else if (tag == lwo2::IMAG) {
            ok = sub.vx(block.image);
        } else if (tag == lwo2::VMAP) {
            ok = sub.s0(block.uvMap);
        } else if (tag == lwo2::WRAP) {
            ok = sub.u2(block.wrap[0]) && sub.u2(block.wrap[1]);
        }
        if (!ok) {
            return false;
        }
    }
    surface.blocks.push_back(std::move(block));
    return true;
}

bool Parser::surface(Cursor& c) {
    Lwo2Surface surface;
    if (!c.s0(surface.name) || !c.s0(surface.source)) {
        return false;
    }
    // The position here is the index in surface.values, LUMI at 0 to GLOS at 5. Reordering the
    // list would change what each value means to the readers of the surface.
    static const uint32_t scalarTags[6] = {lwo2::LUMI, lwo2::DIFF, lwo2::SPEC,
                                           lwo2::REFL, lwo2::TRAN, lwo2::GLOS};
    while (c.left() > 0) {
        uint32_t tag = 0;
        Cursor sub{};
        if (!c.next(2, tag, sub)) {
            return false;
        }
        bool ok = true;
        if (tag == lwo2::COLR) {
            // Reads from the front of the sub-chunk; bytes after the values are ignored, because
            // next() has already moved `c` to the following one.
            ok = sub.f4(surface.color[0]) && sub.f4(surface.color[1]) && sub.f4(surface.color[2]);
        } else if (tag == lwo2::SMAN) {
            ok = sub.f4(surface.smoothing);
        } else if (tag == lwo2::SIDE) {
            ok = sub.u2(surface.sides);
        } else if (tag == lwo2::BLOK) {
            ok = block(sub, surface);
        } else {
            for (int i = 0; i < 6; ++i) {
                if (tag == scalarTags[i]) {
                    ok = sub.f4(surface.values[i]);
                }
            }
        }
        if (!ok) {
            return false;
        }
    }
    object.surfaces.push_back(std::move(surface));
    return true;
}

bool Parser::Parse() {
    // Starts with the whole file as its range so that the form header can be read; the range is
    // narrowed to the form below. Errors in the header are reported as chunk FORM at offset 0.
    Cursor file{data, 0, size, lwo2::FORM, 0, &error};
    uint32_t form = 0;
    // Twelve bytes are the FORM tag, the size and the type. The test also keeps `size - 8` below
    // from wrapping round.
    if (size < 12) {
        return file.fail("file of " + std::to_string(size) + " bytes is no LWO2 form");
    }
    file.u4(form);
    uint32_t formSize = 0;
    file.u4(formSize);
    uint32_t formType = 0;
    file.u4(formType);
    if (form != lwo2::FORM || formType != lwo2::LWO2) {
        return file.fail("not a FORM of type LWO2");
    }
    // The form size counts the type tag already read, so 4 is an empty form. A smaller size would
    // put the end before the current position of 12.
    if (formSize < 4 || formSize > size - 8) {
        return file.fail("form size " + std::to_string(formSize) + " beyond the " + std::to_string(size - 8) +
                         " bytes of the file");
    }
    // Bytes after the form are not looked at: a form size of 100 in a file of 120 bytes ends the
    // walk at 108.
    file.end = 8 + size_t(formSize);
    while (file.left() > 0) {
        uint32_t tag = 0;
        Cursor c{};
        size_t offset = file.at;
        if (!file.next(4, tag, c)) {
            return false;
        }
        // Recorded before the content is read and for unknown tags too, so the list shows the
        // file's chunks in order.
        object.chunks.emplace_back(tag, offset);
        bool ok = true;
        switch (tag) {
        case lwo2::TAGS: {
            // A further TAGS replaces the list, and later PTAG numbers refer to the new one.
            // Layers hold copies of their surface names and are not affected.
            object.tags.clear();
            while (ok && c.left() > 0) {
                std::string name;
                ok = c.s0(name);
                object.tags.push_back(std::move(name));
            }
            break;
        }
        case lwo2::LAYR: {
            Lwo2Layer& l = object.layers.emplace_back();
            ok = c.u2(l.number) && c.u2(l.flags) && c.f4(l.pivot[0]) && c.f4(l.pivot[1]) &&
                 c.f4(l.pivot[2]) && c.s0(l.name);
            // The parent is optional: a layer chunk that ends after the name leaves the field at
            // its default.
            if (ok && c.left() >= 2) {
                uint16_t parent = 0;
                ok = c.u2(parent);
                l.parent = parent;
            }
            // Forgets the previous layer's polygons. Otherwise a PTAG before this layer's first
            // POLS would pass the range check and write outside the new layer's empty surface
            // array.
            polsFirst = polsCount = 0;
            break;
        }
        case lwo2::PNTS:
            ok = points(c);
            break;
        case lwo2::BBOX: {
            Lwo2Layer& l = layer();
            for (int i = 0; i < 6 && ok; ++i) {
                ok = c.f4(l.boundingBox[i]);
            }
            // Set only when the six floats were there.
            l.hasBoundingBox = ok;
            break;
        }
        case lwo2::POLS:
            ok = polygons(c);
            break;
        case lwo2::PTAG:
            ok = polygonTags(c);
            break;
        // At this level VMAP holds map data; inside a surface block the same tag holds the name of
        // the UV map, which block() reads.
        case lwo2::VMAP:
        case lwo2::VMAD:
            ok = vertexMap(c, tag == lwo2::VMAD);
            break;
        case lwo2::CLIP:
            ok = clip(c);
            break;
        case lwo2::SURF:
            ok = surface(c);
            break;
        default:
            break; // unknown chunks are skipped
        }
        if (!ok) {
            return false;
        }
    }
    // Image indices of texture blocks must name a clip of the file; index 0 names no image.
    for (const Lwo2Surface& surface : object.surfaces) {
        // Checked after the last chunk because a CLIP may follow the SURF that uses it. Blocks
        // whose header is not IMAP are left out.
        for (const Lwo2Block& block : surface.blocks) {
            if (block.headerTag != lwo2::IMAP || block.image == lwo2::NoImage) {
                continue;
            }
            bool found = false;
            for (const Lwo2Clip& clip : object.clips) {
                found = found || clip.index == block.image;
            }
            if (!found) {
                // No cursor is at hand here, so the message names the surface instead of a chunk.
                // The text is still empty at this point, as earlier failures have returned.
                error = "surface \"" + surface.name + "\": image " + std::to_string(block.image) +
                        " names no clip";
                return false;
            }
        }
    }
    return true;
}

// Writes a space and the shortest digits that read back as the same float, whatever the locale.
// Negative zero compares equal to 0 and is written as "0", so the two zeros give the same dump.
void appendFloat(std::string& out, float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0f : value);
    out += ' ';
    out.append(buffer, result.ptr);
}

} // namespace

// Null both for a polygon number out of range and for a polygon without a surface. The pointer
// belongs to the layer's name list and holds while that list is unchanged.
const char* Lwo2Layer::GetPolygonSurface(uint32_t polygon) const {
    int32_t slot = polygon < polygonSurface.size() ? polygonSurface[polygon] : -1;
    return slot >= 0 ? surfaceTags[size_t(slot)].c_str() : nullptr;
}

bool Lwo2Reader::ReadMemory(const uint8_t* data, size_t size, Lwo2Object& object) {
    // Needed before parsing, not just for tidiness: Cursor::fail keeps a text that is already
    // there, so an old message would hide the new one.
    error.clear();
    object = Lwo2Object();
    try {
        Parser parser(data, size, object, error);
        if (parser.Parse()) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Covers the arrays and texts that grow during the parse; a failed allocation becomes an
        // ordinary error result.
        error = "out of memory";
    }
    // Reached after a refused file or a failed allocation. It drops whatever had been parsed, so a
    // caller sees either a complete object or an empty one.
    object = Lwo2Object();
    return false;
}

// Loads the whole file into memory and parses it there. The object is emptied first, so the early
// returns leave no content of a former read behind.
bool Lwo2Reader::Read(const NString& path, Lwo2Object& object) {
    error.clear();
    object = Lwo2Object();
    NReadablePath found = NReadablePath::Missing;
    FILE* file = OpenRegularStreamForReading(path.Buffer(), "rb", &found);
    if (file == nullptr) {
        error = found == NReadablePath::NotRegular ? std::string(NotRegularFileText(path.Buffer()).Buffer())
                : found == NReadablePath::Locked
                    ? std::string(LockedFileText(path.Buffer()).Buffer())
                    : std::string("cannot open ") + path.Buffer() + ": " + std::strerror(errno);
        return false;
    }
    // Closes the file on each of the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    if (fseeko(file, 0, SEEK_END) != 0) {
        error = std::string("cannot read ") + path.Buffer();
        return false;
    }
    off_t length = ftello(file);
    // The length is tested before it sizes the buffer; ftello answers a negative value on failure.
    if (length < 0 || uint64_t(length) > MaxFileBytes) {
        error = std::string("cannot read ") + path.Buffer() + ": size beyond the limit";
        return false;
    }
    fseeko(file, 0, SEEK_SET);
    // This allocation lies outside the try block of ReadMemory, hence the nothrow form and the
    // test for null. The extra byte keeps the array non-empty for an empty file, which Parse then
    // refuses as too short.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(length) + 1]);
    if (!bytes) {
        error = "out of memory";
        return false;
    }
    // A file that became shorter since its length was taken ends up here instead of being parsed
    // with unread bytes.
    if (std::fread(bytes.get(), 1, size_t(length), file) != size_t(length)) {
        error = std::string("cannot read ") + path.Buffer();
        return false;
    }
    return ReadMemory(bytes.get(), size_t(length), object);
}

// Writes chunks, tag count, layers, surfaces and clips in stored order, so equal objects give
// equal text. Names go out as they are, without escaping quotes or line ends.
std::string DumpLwo2(const Lwo2Object& object) {
    std::string out;
    out += "chunks";
    for (const auto& [tag, offset] : object.chunks) {
        // For example " PNTS@12" for a PNTS chunk whose header is at byte 12 of the file.
        out += ' ' + tagText(tag) + '@' + std::to_string(offset);
    }
    out += "\ntags " + std::to_string(object.tags.size()) + '\n';
    for (const Lwo2Layer& l : object.layers) {
        out += "layer " + std::to_string(l.number) + " flags " + std::to_string(l.flags) + " \"" + l.name +
               "\" parent " + std::to_string(l.parent) + " pivot";
        for (float v : l.pivot) {
            appendFloat(out, v);
        }
        out += "\n  points " + std::to_string(l.points.size() / 3) + '\n';
        for (size_t i = 0; i < l.points.size(); i += 3) {
            out += "   ";
            appendFloat(out, l.points[i]);
            appendFloat(out, l.points[i + 1]);
            appendFloat(out, l.points[i + 2]);
            out += '\n';
        }
        out += "  polygons " + std::to_string(l.GetPolygonCount()) + '\n';
        for (uint32_t p = 0; p < l.GetPolygonCount(); ++p) {
            out += "    " + tagText(l.polygonTypes[p]);
            const char* surface = l.GetPolygonSurface(p);
            out += surface != nullptr ? " \"" + std::string(surface) + "\"" : std::string(" -");
            // Reads one start beyond the polygon, so polygonStart must hold one more element than
            // there are polygons.
            for (uint32_t v = l.polygonStart[p]; v < l.polygonStart[p + 1]; ++v) {
                out += ' ' + std::to_string(l.polygonVertices[v]);
            }
            out += '\n';
        }
        for (const Lwo2Map& map : l.maps) {
            out += std::string(map.perPolygon ? "  vmad " : "  vmap ") + tagText(map.type) + " \"" +
                   map.name + "\" " + std::to_string(map.dimension) + '\n';
            for (size_t e = 0; e < map.points.size(); ++e) {
                out += "    " + std::to_string(map.points[e]);
                if (map.perPolygon) {
                    // Per-polygon entries show as point/polygon: "5/2" is point 5 in polygon 2.
                    out += '/' + std::to_string(map.polygons[e]);
                }
                for (uint16_t d = 0; d < map.dimension; ++d) {
                    appendFloat(out, map.values[e * map.dimension + d]);
                }
                out += '\n';
            }
        }
    }
    for (const Lwo2Surface& s : object.surfaces) {
        out += "surface \"" + s.name + "\" color";
        for (float v : s.color) {
            appendFloat(out, v);
        }
        out += " values";
        for (float v : s.values) {
            appendFloat(out, v);
        }
        out += " smoothing";
        appendFloat(out, s.smoothing);
        out += " sides " + std::to_string(s.sides) + '\n';
        for (const Lwo2Block& b : s.blocks) {
            out += "  block " + tagText(b.headerTag) + " channel " + tagText(b.channel) + " enable " +
                   std::to_string(b.enable) + " projection " + std::to_string(b.projection) + " image " +
                   std::to_string(b.image) + " uv \"" + b.uvMap + "\" wrap " + std::to_string(b.wrap[0]) +
                   ' ' + std::to_string(b.wrap[1]) + '\n';
        }
    }
    for (const Lwo2Clip& c : object.clips) {
        out += "clip " + std::to_string(c.index) + " \"" + c.still + "\"\n";
    }
    return out;
}

} // namespace zyn
