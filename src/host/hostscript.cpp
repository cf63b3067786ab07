// The host-scene script.
#include "host/hostscript.h"

#include "foundation/nstring.h"
#include "host/hostcommands.h"
#include "host/hosttext.h"
#include "plugin/iffwriter.h"
#include "plugin/lwochunks.h"
#include "sceneio/image.h"
#include "sceneio/tiffimage.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace zyn {

namespace {

// Script angles are in degrees, while the channels and the cone edge hold radians: 180 times this
// factor is pi.
constexpr double scriptRadiansPerDegree = 0.017453292519943295;

// Reads one word as a double, independent of the locale. The parse must use up the entire word, so
// "1.5x" fails, and a quoted word is text even when it holds digits. from_chars also accepts "inf"
// and "nan", which the isfinite test turns away. The value has a meaning only when the answer is
// true, since "1.5x" stores 1.5 before it fails.
bool number(const TextWord& word, double& value) {
    const char* end = word.text.data() + word.text.size();
    auto result = std::from_chars(word.text.data(), end, value);
    return !word.quoted && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// An item's channel by name: its own channels first, then those of its sub-groups, depth first.
HostChannel* FindScriptChannel(const HostChannelGroup& group, const std::string& name) {
    // A channel directly in this group hides one of the same name further down.
    if (HostChannel* channel = group.FindChannel(name)) {
        return channel;
    }
    // The first sub-group with a match anywhere below it wins, so of two sub-groups with a
    // like-named channel the earlier one is found.
    for (const HostChannelGroup* sub : group.groups) {
        if (HostChannel* channel = FindScriptChannel(*sub, name)) {
            return channel;
        }
    }
    return nullptr;
}

// Every whole-number field of the script: a number with no fraction from lowest to highest, both within
// 2^53 so that the double holds every whole number between them. Values are checked as doubles before any
// conversion, so that no value outside the field's type reaches a cast.
bool whole(const TextWord& word, int64_t lowest, int64_t highest, int64_t& value) {
    double parsed = 0;
    // The floor compare refuses 2.5 but lets "3.0" and "3e0" through as 3. When highest is below
    // lowest nothing passes, which the index checks use for empty lists.
    if (!number(word, parsed) || parsed != std::floor(parsed) || parsed < double(lowest) ||
        parsed > double(highest)) {
        return false;
    }
    // The result is written only on success, so a caller's starting value, such as -1 for no
    // polygon, survives a failure.
    value = int64_t(parsed);
    return true;
}

// A name that becomes a file in the work folder: no separator, no "..", not empty.
bool safeFileName(const std::string& name) {
    // The colon is refused along with both slashes because it marks a drive on Windows. The name
    // is later joined to the work folder with a "/".
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// One layer of an object block as collected from the script. The points are flat x, y, z triples,
// so nine floats are three points. The lists polygons and polygonSurfaces run in parallel: entry n
// of one belongs to entry n of the other, so both must grow together.
struct ObjectLayer {
    std::string name;
    std::vector<float> points;
    std::vector<std::vector<uint32_t>> polygons;
    std::vector<std::string> polygonSurfaces;
    struct MapEntry {
        uint32_t point;
        int64_t polygon; // -1 for a point value
        std::vector<float> values;
    };
    // Point values and polygon values of one type and name share a Map; writeObject splits them
    // into separate chunks. The entries all have as many values as the first one, which objectLine
    // checks before it adds an entry.
    struct Map {
        uint32_t type;
        std::string name;
        std::vector<MapEntry> entries;
    };
    std::vector<Map> maps;
};

// An object gathered between the lines Object and EndObject. Nothing reaches the disk or the scene
// until EndObject, and the name is that of the file without ".lwo".
struct ObjectBlock {
    std::string name;
    std::vector<ObjectLayer> layers;
};

// Packs up to four characters into a chunk-style tag and pads a shorter text with spaces, so "AB"
// becomes "AB" and two spaces. The fifth char keeps the array a terminated string. The Map line
// asks for exactly four characters before it calls this.
uint32_t fourcc(const std::string& text) {
    char code[5] = {' ', ' ', ' ', ' ', '\0'};
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        code[i] = text[i];
    }
    return Lwo2Tag(code);
}

// Executes the script a line at a time. Run calls Line for each line with content and Finish after
// the last one. Two pieces of state carry over between lines: the open object block, which diverts
// lines to objectLine until EndObject, and the scene's selection, which decides the item that
// lines such as Position or Key change.
class Runner {
public:
    Runner(HostScene& scene, const std::string& work) : scene(scene), work(work) {}
    bool Line(const std::vector<TextWord>& words, std::string_view raw, std::string& error);
    bool Finish(std::string& error);

private:
    HostItem* selected(int type, std::string& error);
    bool numbers(const std::vector<TextWord>& words, size_t from, double* values, size_t count,
                 std::string& error);
    bool setStandard(HostStandardChannel first, const std::vector<TextWord>& words, double scale,
                     std::string& error);
    bool objectLine(const std::vector<TextWord>& words, std::string& error);
    bool writeObject(std::string& error);

    // Held by reference, so the scene must outlive the runner.
    HostScene& scene;
    std::string work;
    // Set from Object to EndObject and null otherwise; Line and Finish take it as the sign of an
    // open block.
    std::unique_ptr<ObjectBlock> object;
};

// Callers pass an item type, or -1 for lines that are not tied to one type, such as Position and
// Key.
HostItem* Runner::selected(int type, std::string& error) {
    return SelectedItem(scene, type, error);
}

// Reads exactly count numbers that start at word "from" and end the line. ConeAngle, for example,
// asks for 2 from word 1 and so needs 3 words. The length test comes first because the loop
// indexes the words without a further check. The array must have room for count values.
bool Runner::numbers(const std::vector<TextWord>& words, size_t from, double* values, size_t count,
                     std::string& error) {
    if (words.size() != from + count) {
        error = words[0].text + " takes " + std::to_string(count) + (count == 1 ? " number" : " numbers");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!number(words[from + i], values[i])) {
            error = "bad number " + Quoted(words[from + i].text);
            return false;
        }
    }
    return true;
}

// Sets three neighbouring standard channels of the selected item. The three numbers are read
// before the first one is stored, so a line with a bad number leaves the item as it was.
bool Runner::setStandard(HostStandardChannel first, const std::vector<TextWord>& words, double scale,
                         std::string& error) {
    double values[3];
    HostItem* item = selected(-1, error);
    if (item == nullptr || !numbers(words, 1, values, 3, error)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // This relies on the order of HostStandardChannel, where the three parts of a triple
        // follow each other. "Rotation 90 0 0" starts at HostRotationH, which is 3, sets it to
        // about 1.5708 and then sets channels 4 and 5 to 0. The keys changed are those at time 0.
        scene.SetStandardValue(item->id, HostStandardChannel(first + i), values[i] * scale);
    }
    return true;
}

// Handles a line inside an object block, so object must not be null here. EndObject and Layer come
// first because they do not need a current layer; the other lines add to the last layer.
bool Runner::objectLine(const std::vector<TextWord>& words, std::string& error) {
    const std::string& keyword = words[0].text;
    if (keyword == "EndObject") {
        if (words.size() != 1) {
            error = "EndObject takes nothing";
            return false;
        }
        return writeObject(error);
    }
    if (keyword == "Layer") {
        if (words.size() > 2) {
            error = "Layer takes at most a name";
            return false;
        }
        // From here on, points, polygons and maps go to this layer, and point indices count from 0
        // again.
        object->layers.emplace_back().name = words.size() == 2 ? words[1].text : "";
        return true;
    }
    if (object->layers.empty()) {
        // A block may leave out the Layer line; its content then goes into a layer with no name,
        // made by the first line that needs one.
        object->layers.emplace_back();
    }
    ObjectLayer& layer = object->layers.back();
    // Only the points listed so far in this layer count, so a Point line must come before the
    // polygons and map values that use it.
    uint32_t pointCount = uint32_t(layer.points.size() / 3);
    if (keyword == "Point") {
        double values[3];
        if (!numbers(words, 1, values, 3, error)) {
            return false;
        }
        layer.points.insert(layer.points.end(), {float(values[0]), float(values[1]), float(values[2])});
        return true;
    }
    if (keyword == "Polygon") {
        if (words.size() < 3) {
            error = "Polygon takes a surface and point indices";
            return false;
        }
        std::vector<uint32_t> indices;
        for (size_t i = 2; i < words.size(); ++i) {
            int64_t index = 0;
            // With three points the indices 0 to 2 pass. With none the range is 0 to -1 and each
            // index fails; the count is widened before the subtraction because an unsigned 0 - 1
            // would wrap to 4294967295.
            if (!whole(words[i], 0, int64_t(pointCount) - 1, index)) {
                error = "bad point index " + Quoted(words[i].text);
                return false;
            }
            indices.push_back(uint32_t(index));
        }
        if (indices.size() > lwo2::MaxPolygonVertices) {
            error = "polygon of more than 65535 points";
            return false;
        }
        // The indices and the surface name are added only after the checks, and always together,
        // which keeps the two lists in step.
        layer.polygons.push_back(std::move(indices));
        layer.polygonSurfaces.push_back(words[1].text);
        return true;
    }
    if (keyword == "Map") {
        // The two forms differ by one word. "Map TXUV name point 3 0.5 0.5" has its values from
        // word 5, while "Map TXUV name polygon 2 3 0.5 0.5" has them from word 6.
        bool perPolygon = words.size() > 3 && words[3].text == "polygon";
        size_t first = perPolygon ? 6 : 5;
        // The length is tested first, so that words[1] and words[3] exist when they are read. It
        // also demands at least one value.
        if (words.size() < first + 1 || (!perPolygon && words[3].text != "point") ||
            words[1].text.size() != 4) {
            error = "Map takes a type, a name, point <index> or polygon <polygon> <point>, and values";
            return false;
        }
        ObjectLayer::MapEntry entry;
        int64_t point = 0;
        int64_t polygon = -1;
        // The point index is the word before the first value in both forms: word 4 for a point,
        // word 5 for a polygon. The polygon must already be in this layer, and polygon stays -1 in
        // the point form, which marks the entry as a point value.
        if (!whole(words[first - 1], 0, int64_t(pointCount) - 1, point) ||
            (perPolygon && !whole(words[4], 0, int64_t(layer.polygons.size()) - 1, polygon))) {
            error = "bad map index";
            return false;
        }
        entry.point = uint32_t(point);
        entry.polygon = polygon;
        for (size_t i = first; i < words.size(); ++i) {
            double value = 0;
            if (!number(words[i], value)) {
                error = "bad number " + Quoted(words[i].text);
                return false;
            }
            entry.values.push_back(float(value));
        }
        uint32_t type = fourcc(words[1].text);
        // Type and name together identify a map, so lines for the same map may be scattered
        // through the layer and still end up in one Map.
        ObjectLayer::Map* map = nullptr;
        for (ObjectLayer::Map& candidate : layer.maps) {
            if (candidate.type == type && candidate.name == words[2].text) {
                map = &candidate;
            }
        }
        if (map == nullptr) {
            map = &layer.maps.emplace_back();
            map->type = type;
            map->name = words[2].text;
        } else if (!map->entries.empty() && map->entries[0].values.size() != entry.values.size()) {
            // writeObject takes the dimension from the first entry and passes the values of each
            // entry as a bare pointer, so a shorter entry would be read past its end.
            error = "map values of another dimension";
            return false;
        }
        map->entries.push_back(std::move(entry));
        return true;
    }
    error = "unknown line " + Quoted(keyword) + " in an object block";
    return false;
}

// Turns the collected block into an object file in the work folder and then loads that file, so
// the object enters the scene by way of LoadHostObject and not straight from the block. The chunks
// go out in a fixed order: the surface names, each layer with its points, polygons and maps, and
// last the surface definitions.
bool Runner::writeObject(std::string& error) {
    // Moving the block out closes it whether or not the writing succeeds, since object is null
    // from here on.
    std::unique_ptr<ObjectBlock> block = std::move(object);
    std::string path = work + "/" + block->name + ".lwo";
    IffWriter writer;
    if (!writer.Open(NString(path.c_str()), IffWriter::ModeForm, lwo2::LWO2)) {
        error = writer.GetError();
        return false;
    }
    // One tag list of every surface, in order of first use.
    std::vector<std::string> surfaces;
    // Gives each surface name its position in the list. emplace reports true only for a new name,
    // so polygons with Red, Blue, Red give Red 0 and Blue 1, and the third polygon reuses 0.
    std::map<std::string, uint16_t> surfaceIndex;
    for (const ObjectLayer& layer : block->layers) {
        for (const std::string& surface : layer.polygonSurfaces) {
            if (surfaceIndex.emplace(surface, uint16_t(surfaces.size())).second) {
                surfaces.push_back(surface);
            }
        }
    }
    // Names are added in the order of the surfaces list, because the polygon tags below refer to
    // them by that position.
    LwoTagList tags;
    for (const std::string& surface : surfaces) {
        tags.Add(surface);
    }
    writer.WriteChunk(tags);
    // Layers are numbered from 0 in script order.
    uint16_t number = 0;
    for (const ObjectLayer& layer : block->layers) {
        LwoLayer chunk;
        chunk.number = number++;
        chunk.name = layer.name;
        // The layer chunk opens the layer, and the points, polygons and maps after it belong to
        // that layer until the next one, so it must come before them.
        writer.WriteChunk(chunk);
        LwoPointList points;
        points.values = layer.points;
        writer.WriteChunk(points);
        LwoPolygonList polygons;
        LwoPolygonTagList polygonTags;
        for (size_t p = 0; p < layer.polygons.size(); ++p) {
            polygons.AddPolygon(layer.polygons[p].data(), layer.polygons[p].size());
            // Ties polygon p, counted within this layer, to its surface through the position in
            // the tag list. The name is sure to be in the index, as the loop above entered the
            // surface of each polygon in the block.
            polygonTags.Add(uint32_t(p), surfaceIndex[layer.polygonSurfaces[p]]);
        }
        writer.WriteChunk(polygons);
        writer.WriteChunk(polygonTags);
        for (const ObjectLayer::Map& map : layer.maps) {
            // Point values and polygon values need chunks of different kinds, so the entries are
            // walked twice: first for those with polygon -1, then for the others.
            for (bool perPolygon : {false, true}) {
                LwoVertexMap chunk(perPolygon);
                chunk.type = map.type;
                chunk.name = map.name;
                chunk.dimension = uint16_t(map.entries.empty() ? 0 : map.entries[0].values.size());
                for (const ObjectLayer::MapEntry& entry : map.entries) {
                    if ((entry.polygon >= 0) != perPolygon) {
                        continue;
                    }
                    if (perPolygon) {
                        chunk.Add(entry.point, uint32_t(entry.polygon), entry.values.data());
                    } else {
                        chunk.Add(entry.point, entry.values.data());
                    }
                }
                // A map with only one kind of entry leaves the other pass empty, and no chunk is
                // written for that.
                if (chunk.GetEntryCount() > 0) {
                    writer.WriteChunk(chunk);
                }
            }
        }
    }
    // Each surface gets a plain definition with the same colour, 0.784, and diffuse value, 1, that
    // a fresh HostSurface starts with. Surface lines later in the script change the scene's
    // surface, not this file.
    for (const std::string& surface : surfaces) {
        LwoSurface chunk;
        chunk.name = surface;
        auto color = std::make_unique<LwoColor>();
        color->color[0] = color->color[1] = color->color[2] = 0.784f;
        chunk.subChunks.Add(std::move(color));
        auto diffuse = std::make_unique<LwoScalar>(lwo2::DIFF);
        diffuse->value = 1;
        chunk.subChunks.Add(std::move(diffuse));
        writer.WriteChunk(chunk);
    }
    // The file has to be closed before LoadHostObject reads it back.
    if (!writer.Close()) {
        error = "cannot write " + path + ": " + writer.GetError();
        return false;
    }
    return LoadHostObject(scene, path, error);
}

// Called after the last line. A block still open here has neither been written nor loaded, so it
// is reported and not silently dropped.
bool Runner::Finish(std::string& error) {
    if (object != nullptr) {
        error = "object block without EndObject";
        return false;
    }
    return true;
}

// Runs one line. The words must not be empty, which Run makes sure of. Each keyword known here
// returns from its own branch; what is left goes as raw text to the host's command evaluator. On
// failure the error holds the reason without the line number, which Run adds.
bool Runner::Line(const std::vector<TextWord>& words, std::string_view raw, std::string& error) {
    const std::string& keyword = words[0].text;
    // Inside a block the scene keywords are not recognised, so a Position or a second Object
    // before EndObject is an error.
    if (object != nullptr) {
        return objectLine(words, error);
    }
    if (keyword == "Object") {
        if (words.size() != 2 || !safeFileName(words[1].text)) {
            error = "Object takes a name that is a plain file name";
            return false;
        }
        object = std::make_unique<ObjectBlock>();
        object->name = words[1].text;
        return true;
    }
    if (keyword == "SelectByName") {
        // The place of a word in this list is used directly as the item type for FindItem and
        // compared with LwItemBone, so the order must match the item type constants.
        static const char* const types[] = {"object", "light", "camera", "bone"};
        int type = -1;
        for (int i = 0; i < 4; ++i) {
            // The word count is tested here too, so a line of the wrong length leaves the type at
            // -1 and gets the same message as an unknown type.
            if (words.size() == 3 && words[1].text == types[i]) {
                type = i;
            }
        }
        if (type < 0) {
            error = "SelectByName takes object, light, camera or bone and a name";
            return false;
        }
        LwItemId found = LwItemNone;
        if (type == LwItemBone) {
            // Bone names are looked up per object, so the objects are tried in creation order and
            // the first one that has the bone wins.
            for (LwItemId o = scene.First(LwItemObject, 0); o != LwItemNone && found == LwItemNone;
                 o = scene.Next(o)) {
                found = scene.FindItem(LwItemBone, words[2].text, o);
            }
        } else {
            found = scene.FindItem(type, words[2].text);
        }
        if (found == LwItemNone) {
            error = "no " + std::string(types[type]) + " " + Quoted(words[2].text);
            return false;
        }
        // The new selection replaces the old one, and the lines that follow act on this item until
        // the selection changes.
        scene.Select(found, true);
        return true;
    }
    if (keyword == "Position") {
        return setStandard(HostPositionX, words, 1, error);
    }
    if (keyword == "Rotation") {
        return setStandard(HostRotationH, words, scriptRadiansPerDegree, error);
    }
    if (keyword == "Scale") {
        return setStandard(HostScaleX, words, 1, error);
    }
    if (keyword == "Channel") {
        HostItem* item = selected(-1, error);
        if (item == nullptr) {
            return false;
        }
        int64_t type = 0;
        if (words.size() != 4 || !whole(words[3], 0, 255, type)) {
            error = "Channel takes a group, a name and an envelope type";
            return false;
        }
        HostChannels& channels = scene.GetChannels();
        // Only groups directly under the item's own group are looked up. The first Channel line
        // that names a group creates it, and later lines add to it.
        HostChannelGroup* group = item->group->FindGroup(words[1].text);
        if (group == nullptr) {
            group = channels.CreateGroup(item->group, words[1].text);
        }
        if (channels.CreateChannel(group, words[2].text, int(type)) == nullptr) {
            error = "group " + Quoted(words[1].text) + " has a channel " + Quoted(words[2].text);
            return false;
        }
        return true;
    }
    // Both lines start with the same steps, the selected item and then a channel found by name,
    // and part after that.
    if (keyword == "Key" || keyword == "Behaviour") {
        HostItem* item = selected(-1, error);
        if (item == nullptr) {
            return false;
        }
        if (words.size() < 2) {
            error = keyword + " takes a channel";
            return false;
        }
        HostChannel* channel = FindScriptChannel(*item->group, words[1].text);
        if (channel == nullptr) {
            error = "no channel " + Quoted(words[1].text);
            return false;
        }
        if (keyword == "Behaviour") {
            double values[2];
            // This checks that there are exactly four words, so that the loop below can read words
            // 2 and 3.
            if (!numbers(words, 2, values, 2, error)) {
                return false;
            }
            // A behaviour is a whole number the host keeps as an int.
            int64_t behaviours[2] = {};
            // Both numbers are converted before either is stored, so a bad second one leaves the
            // channel's behaviours unchanged.
            for (int i = 0; i < 2; ++i) {
                if (!whole(words[2 + size_t(i)], INT_MIN, INT_MAX, behaviours[i])) {
                    error = "Behaviour takes a channel and two whole numbers";
                    return false;
                }
            }
            channel->envelope.preBehavior = int(behaviours[0]);
            channel->envelope.postBehavior = int(behaviours[1]);
            return true;
        }
        // The short form has 4 words; the long one adds shape, tension, continuity, bias and four
        // parameters, 8 more, for 12. Nothing in between is accepted.
        if (words.size() != 4 && words.size() != 12) {
            error = "Key takes a channel, a time, a value and optionally shape, tension, continuity, bias "
                    "and four "
                    "parameters";
            return false;
        }
        // Word i lands in values[i - 2]: the time in 0, the value in 1, the shape in 2, the
        // tension in 3 and the last parameter, word 11, in 9. The array starts as zeros, so the
        // short form gives a key with shape 0 and zero for the rest.
        double values[10] = {};
        for (size_t i = 2; i < words.size(); ++i) {
            if (!number(words[i], values[i - 2])) {
                error = "bad number " + Quoted(words[i].text);
                return false;
            }
        }
        int64_t shape = 0;
        // The shape has already passed as a number; it is read again to demand a whole one from 0
        // to 5 before a key is made.
        if (words.size() == 12 && !whole(words[4], 0, 5, shape)) {
            error = "bad key shape";
            return false;
        }
        HostKey* key = channel->envelope.CreateKey(values[0], values[1]);
        key->shape = int(shape);
        key->tension = values[3];
        key->continuity = values[4];
        key->bias = values[5];
        for (int i = 0; i < 4; ++i) {
            key->params[i] = values[6 + i];
        }
        // The fields above are written straight into the key. HostScene::GetParam keeps evaluated
        // values for as long as the edit count stays the same, so the edit is noted after the last
        // write; otherwise a value kept from before could still be answered.
        HostEnvelope::NoteEdit();
        return true;
    }
    if (keyword == "LightType" || keyword == "LightIntensity" || keyword == "Zoom" ||
        keyword == "BoneStrength" || keyword == "BoneFalloff" || keyword == "BoneFlags") {
        // The keyword decides which type of item must be selected. The rfind from position 0 tests
        // whether the keyword starts with "Bone"; what is neither Zoom nor a bone line is one of
        // the two light lines.
        int type = keyword == "Zoom"               ? LwItemCamera
                   : keyword.rfind("Bone", 0) == 0 ? LwItemBone
                                                   : LwItemLight;
        double value = 0;
        HostItem* item = selected(type, error);
        if (item == nullptr || !numbers(words, 1, &value, 1, error)) {
            return false;
        }
        int64_t wholeValue = 0;
        if (keyword == "LightType") {
            if (!whole(words[1], 0, 4, wholeValue)) {
                error = "bad light type";
                return false;
            }
            item->light.lightType = int(wholeValue);
        } else if (keyword == "LightIntensity") {
            scene.SetStandardValue(item->id, HostIntensity, value);
        } else if (keyword == "Zoom") {
            scene.SetStandardValue(item->id, HostZoomFactor, value);
        } else if (keyword == "BoneStrength") {
            item->bone.strength = value;
        } else if (keyword == "BoneFalloff") {
            // A falloff type is a whole number the host keeps as an int.
            if (!whole(words[1], INT_MIN, INT_MAX, wholeValue)) {
                error = "BoneFalloff takes a whole number";
                return false;
            }
            item->bone.falloffType = int(wholeValue);
        } else {
            // Flags are an unsigned whole number of which the host keeps the low four bits.
            if (!whole(words[1], 0, UINT_MAX, wholeValue)) {
                error = "BoneFlags takes a whole number from 0 to 4294967295";
                return false;
            }
            // For example, 18 is binary 10010 and is kept as 2.
            item->bone.flags = unsigned(wholeValue) & 15u;
        }
        return true;
    }
    if (keyword == "LightColor") {
        HostItem* item = selected(LwItemLight, error);
        // setStandard takes an item of whatever type, so the light is asked for first to keep this
        // line from acting on another type.
        return item != nullptr && setStandard(HostColorR, words, 1, error);
    }
    if (keyword == "ConeAngle") {
        double values[2];
        HostItem* item = selected(LwItemLight, error);
        if (item == nullptr || !numbers(words, 1, values, 2, error)) {
            return false;
        }
        // Both angles come in degrees but live in different places: the cone angle is a channel
        // with a key at time 0, the edge a plain field of the light. An edge of 5 becomes about
        // 0.0873, the default of HostLight.
        scene.SetStandardValue(item->id, HostConeAngle, values[0] * scriptRadiansPerDegree);
        item->light.coneEdge = values[1] * scriptRadiansPerDegree;
        return true;
    }
    if (keyword == "Ambient") {
        return numbers(words, 1, scene.ambient, 3, error);
    }
    if (keyword == "BoneLimits") {
        double values[2];
        HostItem* item = selected(LwItemBone, error);
        if (item == nullptr || !numbers(words, 1, values, 2, error)) {
            return false;
        }
        item->bone.innerLimit = values[0];
        item->bone.outerLimit = values[1];
        return true;
    }
    if (keyword == "BoneSource") {
        HostItem* item = selected(LwItemObject, error);
        if (item == nullptr || words.size() != 2) {
            // When no item came back, the reason that selected gave is kept.
            error = item == nullptr ? error : "BoneSource takes an object name";
            return false;
        }
        LwItemId source = scene.FindItem(LwItemObject, words[1].text);
        if (source == LwItemNone) {
            error = "no object " + Quoted(words[1].text);
            return false;
        }
        scene.GetItem(scene.GetFirstSelected())->object->boneSource = source;
        return true;
    }
    if (keyword == "Surface" || keyword == "SurfaceImage") {
        HostItem* item = selected(LwItemObject, error);
        if (item == nullptr) {
            return false;
        }
        if (words.size() < 3) {
            error = keyword + " takes a surface and more";
            return false;
        }
        // Surfaces belong to an object file and not to an item, so objects loaded from the same
        // file share the change.
        std::string file = item->object->fileName;
        // FindSurface does not make a missing surface, so a misspelt name is reported here and
        // leaves no stray surface in the scene.
        HostSurface* surface = scene.FindSurface(file, words[1].text);
        if (surface == nullptr) {
            error = "no surface " + Quoted(words[1].text) + " in " + Quoted(file);
            return false;
        }
        if (keyword == "Surface") {
            int channel = -1;
            for (int c = 0; c < HostSurfaceChannelCount; ++c) {
                if (words[2].text == HostSurfaceChannels[c]) {
                    channel = c;
                }
            }
            // BaseColor, at index 0, takes three numbers and the others one. "Surface Skin Diffuse
            // 0.5" finds channel 2 and sets values[2][0] to 0.5.
            size_t count = channel == 0 ? 3 : 1;
            double values[3];
            if (channel < 0) {
                error = "no surface channel " + Quoted(words[2].text);
                return false;
            }
            // The numbers go into a local array first, so a bad one leaves the surface unchanged.
            if (!numbers(words, 3, values, count, error)) {
                return false;
            }
            for (size_t i = 0; i < count; ++i) {
                surface->values[channel][i] = values[i];
            }
            return true;
        }
        LwImageId image = LwImageNone;
        // Images are matched by their name, not their file name. The loop runs to the end, so of
        // several images with the same name the last one is used.
        for (LwImageId id = scene.FirstImage(); id != LwImageNone; id = scene.NextImage(id)) {
            if (scene.GetImage(id)->name == words[2].text) {
                image = id;
            }
        }
        int64_t projection = 0;
        if (image == LwImageNone) {
            error = "no image " + Quoted(words[2].text);
            return false;
        }
        if (words.size() < 4 || words.size() > 5 || !whole(words[3], 0, 5, projection)) {
            error = "SurfaceImage takes a surface, an image, a projection from 0 to 5 and a UV map";
            return false;
        }
        HostTextureLayer layer;
        layer.image = image;
        layer.projection = int(projection);
        // The fifth word is optional; without it the layer has no UV map.
        layer.uvMap = words.size() == 5 ? scene.GetMapHandle(LwMapUV, words[4].text) : nullptr;
        // Layers add up: a further SurfaceImage line for the same surface puts another layer after
        // this one and replaces nothing.
        surface->layers.push_back(layer);
        surface->hasTexture = true;
        return true;
    }
    if (keyword == "Image") {
        int64_t width = 0;
        int64_t height = 0;
        // The upper limit of 4096 keeps the largest picture at 4096 * 4096 * 3 = 50331648 bytes,
        // so the int casts below lose nothing.
        if (words.size() != 4 || !safeFileName(words[1].text) || !whole(words[2], 1, 4096, width) ||
            !whole(words[3], 1, 4096, height)) {
            error = "Image takes a plain file name and a size from 1 to 4096";
            return false;
        }
        NZynImage picture;
        picture.Init(int(width), int(height), true, NZynImage::PixelRGB, 3);
        uint8_t* pixels = picture.GetPixels();
        for (int64_t i = 0; i < width * height * 3; ++i) {
            // A fixed pattern, so that the same size gives the same picture in each run. The bytes
            // start 11, 48, 85, and byte 7 is 270, which the mask wraps to 14.
            pixels[i] = uint8_t((i * 37 + 11) & 0xFF);
        }
        std::string path = work + "/" + words[1].text;
        // The order matters: the file is written first and then loaded from the same path, and a
        // failed write skips the loading.
        if (!WriteTiffImage(NString(path.c_str()), false, picture) || scene.LoadImage(path) == LwImageNone) {
            error = "cannot write the image " + Quoted(path);
            return false;
        }
        return true;
    }
    // Everything else is a Layout command.
    return EvaluateHostCommand(scene, raw, error);
}

} // namespace

// Splits the text into lines and feeds them to one Runner, which has to last for the entire run
// because object blocks span lines. It stops at the first line that fails and puts the line number
// before the reason. What earlier lines did to the scene and the work folder stays.
bool HostScript::Run(HostScene& scene, std::string_view text, const std::string& workFolder,
                     std::string& error) {
    Runner runner(scene, workFolder);
    // Set before the first line runs, so commands in the script already find the folder in the
    // scene.
    scene.workFolder = workFolder;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The last line need not end in a newline.
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so the number matches what a text
        // editor shows.
        ++lineNumber;
        // Accepts text with Windows line ends; without this the "\r" would stay on the raw line
        // handed to commands.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::vector<TextWord> words;
        std::string reason;
        size_t first = line.find_first_not_of(" \t");
        // A "#" starts a comment only as the first character after the indent. Elsewhere it is
        // part of the line.
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        if (line.find('\0') != std::string_view::npos) {
            reason = "NUL byte";
        } else if (SplitWords(line, words, reason) && !words.empty() && !words[0].quoted) {
            // The raw text goes along without its indent because host commands are evaluated from
            // it and not from the words. A non-empty reason is the only sign of failure tested
            // below, so a line that fails without giving one gets a stock reason; otherwise the
            // run would carry on past it.
            if (!runner.Line(words, line.substr(first), reason) && reason.empty()) {
                reason = "failed";
            }
        } else if (reason.empty()) {
            // Reached when the split gave no reason of its own but the line has no words or begins
            // with a quoted one.
            reason = "a line must start with a keyword";
        }
        if (!reason.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
    }
    std::string reason;
    if (!runner.Finish(reason)) {
        // The number here is that of the last line of the text, not of the Object line that opened
        // the block.
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    }
    return true;
}

} // namespace zyn
