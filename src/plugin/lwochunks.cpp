// The LWO2 chunk and sub-chunk kinds.
#include "plugin/lwochunks.h"

#include "foundation/paths.h"
#include "plugin/iffwriter.h"

#include <cstring>

namespace zyn {

// Adds up what the writer returns for each sub-chunk, in the order of Add, then destroys them. The
// list is empty afterwards, so a second call writes nothing and returns 0.
int64_t LwoSubChunkList::WriteAll(IffWriter& writer) {
    int64_t bytes = 0;
    for (auto& chunk : chunks) {
        bytes += writer.WriteSubChunk(*chunk);
    }
    chunks.clear();
    return bytes;
}

int64_t LwoTagList::Write(IffWriter& writer) {
    int64_t bytes = 0;
    for (const std::string& name : names) {
        bytes += writer.WriteS0(name.c_str());
    }
    Reset();
    return bytes;
}

int64_t LwoLayer::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(number) + writer.WriteU2(flags);
    bytes += writer.Write(pivot, 4, 3);
    bytes += writer.WriteS0(name.c_str());
    // The field is left out altogether for a negative parent, so a layer with the default -1 ends
    // after its name.
    if (parent >= 0) {
        bytes += writer.WriteU2(uint16_t(parent));
    }
    Reset();
    return bytes;
}

void LwoPointList::Add(double x, double y, double z) {
    values.push_back(float(x));
    values.push_back(float(y));
    values.push_back(float(z));
}

int64_t LwoPointList::Write(IffWriter& writer) {
    int64_t bytes = writer.Write(values.data(), 4, values.size());
    Reset();
    return bytes;
}

int64_t LwoBoundingBox::Write(IffWriter& writer) {
    int64_t bytes = writer.Write(minimum, 4, 3) + writer.Write(maximum, 4, 3);
    Reset();
    return bytes;
}

bool LwoPolygonList::AddPolygon(const uint32_t* polygon, size_t count) {
    // Checked before either array changes, so a refused polygon leaves the list as it was and the
    // count below fits in 16 bits.
    if (count > lwo2::MaxPolygonVertices) {
        return false;
    }
    counts.push_back(uint16_t(count));
    // Indices lie end to end without separators; counts alone marks the borders. A triangle and
    // then a quad give counts 3, 4 and seven indices, the quad starting at 3.
    indices.insert(indices.end(), polygon, polygon + count);
    return true;
}

// total keeps running across flushes, so a repeated call writes nothing more and returns the same
// sum. That makes the destructor's Flush harmless after an explicit one.
int64_t LwoStage::Flush() {
    if (used > 0) {
        // Element size 1, because the values were already stored in big-endian order when they
        // were staged.
        total += writer.Write(bytes, 1, used);
        used = 0;
    }
    return total;
}

void LwoStage::LongVX(uint32_t value) {
    // Staged bytes must go out first, since the value bypasses the stage and would otherwise
    // overtake them.
    Flush();
    total += writer.WriteVX(value); // records the failure
}

int64_t LwoPolygonList::Write(IffWriter& writer) {
    // The type goes straight to the writer before anything is staged, so its bytes are not in the
    // stage's total and are added here.
    int64_t bytes = writer.WriteID4(type);
    LwoStage stage(writer);
    size_t at = 0;
    for (uint16_t count : counts) {
        stage.U2(count);
        for (size_t i = 0; i < count; ++i) {
            stage.VX(indices[at + i]);
        }
        at += count;
    }
    // Flushed explicitly because the destructor would write the rest but drop the sum needed for
    // the return value.
    bytes += stage.Flush();
    Reset();
    return bytes;
}

void LwoPolygonList::Reset() {
    // The type falls back too, so a list of another polygon type needs it set again after each
    // Write.
    type = lwo2::FACE;
    counts.clear();
    indices.clear();
}

void LwoPolygonTagList::Add(uint32_t polygon, uint16_t tagIndex) {
    polygons.push_back(polygon);
    tags.push_back(tagIndex);
}

int64_t LwoPolygonTagList::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteID4(type);
    LwoStage stage(writer);
    for (size_t i = 0; i < polygons.size(); ++i) {
        stage.VX(polygons[i]);
        stage.U2(tags[i]);
    }
    bytes += stage.Flush();
    Reset();
    return bytes;
}

void LwoPolygonTagList::Reset() {
    type = lwo2::SURF;
    polygons.clear();
    tags.clear();
}

void LwoVertexMap::Add(uint32_t vertex, const float* entryValues) {
    // Type and dimension must be set before the first entry, or entries are dropped silently.
    // Write resets both, so they must be set again for the next map.
    if (type == lwo2::NONE || dimension == 0) {
        return;
    }
    vertices.push_back(vertex);
    // Copies exactly dimension floats, so the caller's array must hold at least that many. The
    // dimension must then stay unchanged, as Write uses it as the stride.
    values.insert(values.end(), entryValues, entryValues + dimension);
}

void LwoVertexMap::Add(uint32_t vertex, uint32_t polygon, const float* entryValues) {
    if (type == lwo2::NONE || dimension == 0) {
        return;
    }
    vertices.push_back(vertex);
    polygons.push_back(polygon);
    values.insert(values.end(), entryValues, entryValues + dimension);
}

int64_t LwoVertexMap::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteID4(type) + writer.WriteU2(dimension) + writer.WriteS0(name.c_str());
    // Decided by the tag fixed at construction, not by whether polygons has entries.
    bool perPolygon = GetTag() == lwo2::VMAD;
    LwoStage stage(writer);
    for (size_t i = 0; i < vertices.size(); ++i) {
        stage.VX(vertices[i]);
        if (perPolygon) {
            // Entries beyond the end of polygons get polygon 0, which keeps the entry layout
            // intact.
            stage.VX(i < polygons.size() ? polygons[i] : 0);
        }
        for (size_t d = 0; d < dimension; ++d) {
            // With dimension 2, entry 3 takes values 6 and 7.
            stage.F4(values[i * dimension + d]);
        }
    }
    bytes += stage.Flush();
    Reset();
    return bytes;
}

void LwoVertexMap::Reset() {
    type = lwo2::NONE;
    dimension = 0;
    name.clear();
    vertices.clear();
    polygons.clear();
    values.clear();
}

int64_t LwoStill::Write(IffWriter& writer) {
    // Converted only now, so a relative path is resolved against the folder that is current at
    // writing time, not when path was set.
    NString hostPath = MakeHostPath(NString(path.c_str()));
    int64_t bytes = writer.WriteS0(hostPath);
    Reset();
    return bytes;
}

int64_t LwoClip::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU4(uint32_t(index));
    bytes += writer.WriteSubChunk(still);
    Reset();
    return bytes;
}

void LwoClip::Reset() {
    index = -1;
    still.Reset();
}

int64_t LwoColor::Write(IffWriter& writer) {
    int64_t bytes = writer.Write(color, 4, 3) + writer.WriteU2(0);
    Reset();
    return bytes;
}

int64_t LwoScalar::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteF4(value) + writer.WriteU2(0);
    Reset();
    return bytes;
}

LwoSmoothing::LwoSmoothing() : LwoChunk(lwo2::SMAN) {
    // angle has no initializer of its own, so this call gives it its first value.
    Reset();
}

void LwoSmoothing::Reset() {
    uint32_t bits = lwo2::DefaultSmoothingBits;
    // Copies the bit pattern instead of converting the number, so the float has exactly the
    // default's bits.
    std::memcpy(&angle, &bits, sizeof angle);
}

int64_t LwoSmoothing::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteF4(angle);
    Reset();
    return bytes;
}

int64_t LwoSides::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(sides);
    Reset();
    return bytes;
}

int64_t LwoShort::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(value);
    // Returns to the default passed to the constructor, so ENAB goes back to 1 and AXIS to 0.
    Reset();
    return bytes;
}

int64_t LwoChannel::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteID4(channel);
    Reset();
    return bytes;
}

int64_t LwoImageIndex::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteVX(uint32_t(index));
    Reset();
    return bytes;
}

int64_t LwoBlockVertexMap::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteS0(name.c_str());
    Reset();
    return bytes;
}

int64_t LwoWrap::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(width) + writer.WriteU2(height);
    Reset();
    return bytes;
}

int64_t LwoOpacity::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(type) + writer.WriteF4(value);
    Reset();
    return bytes;
}

LwoVector::LwoVector(uint32_t tag, float defaultValue) : LwoChunk(tag), defaultValue(defaultValue) {
    // Runs after defaultValue is initialized, which Reset reads. The default is kept per object so
    // that SIZE can return to 1 while CNTR returns to 0.
    Reset();
}

void LwoVector::Reset() {
    value[0] = value[1] = value[2] = defaultValue;
}

int64_t LwoVector::Write(IffWriter& writer) {
    int64_t bytes = writer.Write(value, 4, 3);
    Reset();
    return bytes;
}

int64_t LwoObjectReference::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteS0(name.c_str());
    Reset();
    return bytes;
}

int64_t LwoFalloff::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteU2(type) + writer.Write(vector, 4, 3);
    Reset();
    return bytes;
}

int64_t LwoTextureMap::Write(IffWriter& writer) {
    // WriteAll already empties the list, so no Reset is needed.
    return subChunks.WriteAll(writer);
}

int64_t LwoBlockHeader::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteS0(ordinal.c_str());
    bytes += subChunks.WriteAll(writer);
    Reset();
    return bytes;
}

void LwoBlockHeader::Reset() {
    ordinal.clear();
    subChunks.Clear();
}

int64_t LwoBlock::Write(IffWriter& writer) {
    // The header is a member outside the list, so it precedes the other sub-chunks whatever the
    // order of Add.
    int64_t bytes = writer.WriteSubChunk(header);
    bytes += subChunks.WriteAll(writer);
    Reset();
    return bytes;
}

void LwoBlock::Reset() {
    header.Reset();
    subChunks.Clear();
}

int64_t LwoSurface::Write(IffWriter& writer) {
    int64_t bytes = writer.WriteS0(name.c_str());
    // The flag decides, not the text: without it a filled source is ignored.
    bytes += writer.WriteS0(hasSource ? source.c_str() : nullptr);
    bytes += subChunks.WriteAll(writer);
    Reset();
    return bytes;
}

void LwoSurface::Reset() {
    name.clear();
    hasSource = false;
    source.clear();
    subChunks.Clear();
}

NString MakeHostPath(const NString& path) {
    NString full = GetFullPath(path);
    std::string text(full.Buffer(), size_t(full.GetLen()));
    // Must come first, as the steps below look only for "/". For example, "c:\art\wood.png"
    // becomes "c:/art/wood.png", is split into "C:" and "art/wood.png", and ends as
    // "C:art/wood.png".
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string drive;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        drive = text.substr(0, colon + 1);
        for (char& c : drive) {
            if (c >= 'a' && c <= 'z') {
                c = char(c - 'a' + 'A');
            }
        }
        text.erase(0, colon + 1);
        // Removes repeated slashes as well, but only after a drive; "/art/wood.png" has no colon
        // and keeps its slash.
        while (!text.empty() && text[0] == '/') {
            text.erase(0, 1);
        }
    }
    size_t slash = text.rfind('/');
    // The folder keeps its final slash, so the parts can be joined without adding one; a bare file
    // name gives an empty folder.
    std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string result = drive + folder + name;
    // Cuts from the end, so an overlong path loses the tail of its file name and keeps its drive.
    if (result.size() > 511) {
        result.resize(511);
    }
    return NString(result.c_str(), int(result.size()));
}

} // namespace zyn
