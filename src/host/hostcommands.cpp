// Evaluation of Layout commands and "LoadObject" on the stand-in host's scene.
#include "host/hostcommands.h"

#include "foundation/nstring.h"
#include "foundation/paths.h"
#include "host/hosttext.h"
#include "plugin/lwo2format.h"
#include "plugin/lwo2reader.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace zyn {

namespace {

// Angles come in as degrees and are stored as radians. The rest rotation, pivot rotation and angle
// limits are multiplied by this on the way in, so 90 is stored as about 1.5708.
constexpr double radiansPerDegree = 0.017453292519943295;

// The words of an argument text, split at blanks.
std::vector<std::string_view> words(std::string_view text) {
    // The returned views point into the given text and are valid only as long as it is. Only the
    // space character separates words, so a tab stays part of its word.
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        size_t start = at;
        while (at < text.size() && text[at] != ' ') {
            ++at;
        }
        // Trailing blanks bring the scan to the end with nothing between start and at. The test
        // keeps that from adding an empty word, so "1 2 " gives two words.
        if (at > start) {
            out.push_back(text.substr(start, at - start));
        }
    }
    return out;
}

// The one word of an argument text between blanks; false for none or several.
bool singleWord(std::string_view text, std::string_view& word) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return false;
    }
    size_t end = text.find(' ', start);
    // Blanks after the word are allowed, a second word is not: "10 " passes and "10 20" fails. The
    // output word is left untouched on every false return.
    if (end != std::string_view::npos && text.find_first_not_of(' ', end) != std::string_view::npos) {
        return false;
    }
    word = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
}

// The whole text has to be one number. from_chars takes no leading blank and no plus sign, and
// "1.5x" fails because the end pointer stops at the x. It does accept "inf" and "nan", which is
// why isfinite is tested as well.
bool parseNumber(std::string_view text, double& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool parseId(std::string_view text, LwItemId& value) {
    // from_chars in base 16 does not know the 0x prefix, so it is cut off first. A bare "0x" is
    // too short to be cut; it then parses as 0 with the x left over and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Digits followed by other text, as in "12g", return false although value has already been
    // written, so callers must not use value after a failure.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads exactly count numbers.
bool numbers(std::string_view text, double* values, size_t count, std::string& error) {
    std::vector<std::string_view> parts = words(text);
    // The count is checked before anything is written, so values needs room for exactly count
    // numbers. A bad number further on leaves the earlier ones written; callers therefore parse
    // into a local array and copy only on success.
    if (parts.size() != count) {
        error = "takes " + std::to_string(count) + (count == 1 ? " number" : " numbers");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!parseNumber(parts[i], values[i])) {
            error = "bad number " + Quoted(parts[i]);
            return false;
        }
    }
    return true;
}

// A flag command: no argument sets the flag; 0 or 1 sets it to that.
bool flagArgument(std::string_view text, bool& value, std::string& error) {
    // Only a truly empty argument means "set". An argument of blanks goes on to numbers, which
    // finds no word in it, and is refused.
    if (text.empty()) {
        value = true;
        return true;
    }
    double number = 0;
    // The message from numbers is replaced by the one below, which also names the empty form.
    if (!numbers(text, &number, 1, error) || (number != 0 && number != 1)) {
        error = "takes nothing, 0 or 1";
        return false;
    }
    value = number != 0;
    return true;
}

// What one command works on. It holds references and a view into the command line, so it must not
// outlive the call of EvaluateHostCommand that builds it.
struct Context {
    HostScene& scene;
    std::string_view argument;
    std::string& error;

    HostItem* selected(int type = -1) { return SelectedItem(scene, type, error); }
    bool name(std::string& value) {
        if (argument.empty()) {
            error = "takes a name";
            return false;
        }
        // The whole argument is the name, inner and outer blanks included, so names of several
        // words need no quoting.
        value.assign(argument);
        return true;
    }
    bool id(LwItemId& value, bool allowNone) {
        std::string_view word;
        if (!singleWord(argument, word) || !parseId(word, value)) {
            error = "takes an item id in hex";
            return false;
        }
        // LwItemNone passes only where the command allows it; any other id must belong to an item
        // of the scene. A text that is not hex has been refused above with a different message.
        if (value == LwItemNone ? !allowNone : scene.GetItem(value) == nullptr) {
            error = "no item " + std::string(word);
            return false;
        }
        return true;
    }
};

// The name is read before the scene is touched, so a command without one adds nothing. lightType
// counts only for lights; the other callers pass 0.
bool addItem(Context& c, int type, int lightType) {
    std::string wanted;
    if (!c.name(wanted)) {
        return false;
    }
    LwItemId id = c.scene.AddItem(type, c.scene.UniqueName(type, wanted));
    if (id == LwItemNone) {
        c.error = "no more items";
        return false;
    }
    if (type == LwItemLight) {
        c.scene.GetItem(id)->light.lightType = lightType;
    }
    // Most commands find their item through the selection, so selecting the new one lets the next
    // lines of a script set it up.
    c.scene.Select(id, true);
    return true;
}

bool addBone(Context& c, bool child) {
    std::string wanted;
    // AddBone needs an object selected and AddChildBone a bone. When the name is missing too, the
    // selection error is the one reported.
    HostItem* selected = c.selected(child ? LwItemBone : LwItemObject);
    if (selected == nullptr || !c.name(wanted)) {
        return false;
    }
    // With bone B of object O selected, a child bone gets object O and parent B. With object O
    // itself selected, the bone gets object O and no parent bone.
    LwItemId object = child ? selected->bone.object : selected->id;
    LwItemId parent = child ? selected->id : LwItemNone;
    LwItemId id = c.scene.AddBone(object, c.scene.UniqueName(LwItemBone, wanted, object), parent);
    if (id == LwItemNone) {
        c.error = "no more items";
        return false;
    }
    c.scene.Select(id, true);
    return true;
}

bool boneFlag(Context& c, unsigned flag) {
    bool on = false;
    HostItem* bone = c.selected(LwItemBone);
    if (bone == nullptr || !flagArgument(c.argument, on, c.error)) {
        return false;
    }
    // Only the given bit changes. With flags 5 and flag 4, switching off leaves 1 and switching on
    // leaves 5.
    bone->bone.flags = on ? bone->bone.flags | flag : bone->bone.flags & ~flag;
    return true;
}

// target must point into the selected bone; run takes it from the same lookup that is repeated
// here. The numbers go through a local array, so a bad third number leaves all three components as
// they were.
bool boneVector(Context& c, double* target, double scale) {
    double values[3];
    HostItem* bone = c.selected(LwItemBone);
    if (bone == nullptr || !numbers(c.argument, values, 3, c.error)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        target[i] = values[i] * scale;
    }
    return true;
}

bool limits(Context& c, int axis) {
    double values[2];
    HostItem* item = c.selected();
    if (item == nullptr || !numbers(c.argument, values, 2, c.error)) {
        return false;
    }
    // Compared in degrees before conversion. Equal limits are accepted and pin the axis range to
    // one angle. Storing a range does not switch the limit on; that is the flag set by
    // enableLimit.
    if (values[0] > values[1]) {
        c.error = "lower limit above the upper";
        return false;
    }
    item->limitMin[axis] = values[0] * radiansPerDegree;
    item->limitMax[axis] = values[1] * radiansPerDegree;
    return true;
}

bool enableLimit(Context& c, unsigned flag) {
    HostItem* item = c.selected();
    if (item == nullptr) {
        return false;
    }
    if (!c.argument.empty()) {
        c.error = "takes nothing";
        return false;
    }
    // The bit is only added, so repeating the command changes nothing.
    item->limitFlags |= flag;
    return true;
}

bool controller(Context& c, int axis) {
    double value = 0;
    HostItem* item = c.selected();
    if (item == nullptr || !numbers(c.argument, &value, 1, c.error)) {
        return false;
    }
    // The range and whole-number tests come before the cast to int, since casting a double that
    // int cannot hold is undefined. 1.5 is refused by the floor test.
    if (value < 0 || value > 3 || value != std::floor(value)) {
        c.error = "takes a controller from 0 to 3";
        return false;
    }
    item->controllers[axis] = int(value);
    return true;
}

// Compares the name, case-sensitively, with one command after another; a match always returns from
// its branch. Branches check the selection and the argument before they change the scene. A new
// command needs a branch above the final "unknown command".
bool run(Context& c, std::string_view command) {
    HostScene& s = c.scene;
    if (command == "AddNull") {
        return addItem(c, LwItemObject, 0);
    }
    if (command == "AddCamera") {
        return addItem(c, LwItemCamera, 0);
    }
    if (command == "AddPointLight") {
        return addItem(c, LwItemLight, LwLightPoint);
    }
    if (command == "AddDistantLight") {
        return addItem(c, LwItemLight, LwLightDistant);
    }
    if (command == "AddSpotlight") {
        return addItem(c, LwItemLight, LwLightSpot);
    }
    if (command == "ClearSelected") {
        HostItem* item = c.selected();
        if (item == nullptr) {
            return false;
        }
        if (!c.argument.empty()) {
            c.error = "takes nothing";
            return false;
        }
        return s.RemoveItem(item->id);
    }
    if (command == "AddBone" || command == "AddChildBone") {
        return addBone(c, command == "AddChildBone");
    }
    if (command == "BoneRestLength") {
        double value = 0;
        HostItem* bone = c.selected(LwItemBone);
        if (bone == nullptr || !numbers(c.argument, &value, 1, c.error)) {
            return false;
        }
        bone->bone.restLength = value;
        return true;
    }
    if (command == "BoneRestPosition") {
        HostItem* bone = c.selected(LwItemBone);
        // The null test has to come first, because the target is an address inside the bone.
        return bone != nullptr && boneVector(c, bone->bone.restPosition, 1);
    }
    if (command == "BoneRestRotation") {
        HostItem* bone = c.selected(LwItemBone);
        return bone != nullptr && boneVector(c, bone->bone.restRotation, radiansPerDegree);
    }
    if (command == "BoneActive") {
        return boneFlag(c, LwBoneActive);
    }
    if (command == "BoneWeightMapOnly") {
        return boneFlag(c, LwBoneWeightMapOnly);
    }
    if (command == "BoneStrengthMultiply") {
        return boneFlag(c, LwBoneScaleStrength);
    }
    if (command == "BoneWeightMapName") {
        std::string name;
        HostItem* bone = c.selected(LwItemBone);
        if (bone == nullptr || !c.name(name)) {
            return false;
        }
        bone->bone.hasWeightMap = true;
        bone->bone.weightMap = name;
        return true;
    }
    // Both are settings of the scene and need no selected item. GridSize takes any finite number,
    // AutoConfirm only 0 or 1.
    if (command == "AutoConfirm" || command == "GridSize") {
        double value = 0;
        if (!numbers(c.argument, &value, 1, c.error)) {
            return false;
        }
        if (command == "GridSize") {
            s.gridSize = value;
        } else if (value == 0 || value == 1) {
            s.autoConfirm = int(value);
        } else {
            c.error = "takes 0 or 1";
            return false;
        }
        return true;
    }
    if (command == "SelectItem") {
        LwItemId id = LwItemNone;
        if (!c.id(id, false)) {
            return false;
        }
        s.Select(id, true);
        return true;
    }
    if (command == "ParentItem" || command == "TargetItem") {
        LwItemId id = LwItemNone;
        HostItem* item = c.selected();
        // Passing true lets LwItemNone through to SetTarget and SetParent, unlike SelectItem,
        // which must name an existing item.
        if (item == nullptr || !c.id(id, true)) {
            return false;
        }
        LwItemId self = item->id;
        if (command == "TargetItem") {
            if (!s.SetTarget(self, id)) {
                c.error = "an item cannot target itself";
                return false;
            }
            return true;
        }
        // This test stands after the target branch on purpose of order: a bone may be given a
        // target, but not a new parent.
        if (item->type == LwItemBone) {
            c.error = "a bone keeps its place below its object";
            return false;
        }
        if (!s.SetParent(self, id)) {
            c.error = "the parent would be the item or below it";
            return false;
        }
        return true;
    }
    if (command == "HController" || command == "PController" || command == "BController") {
        // The command is known to be one of the three, so its first letter is enough to pick the
        // axis: H is 0, P is 1, B is 2. limits uses the same numbering.
        return controller(c, command[0] == 'H' ? 0 : command[0] == 'P' ? 1 : 2);
    }
    if (command == "PivotPosition" || command == "PivotRotation") {
        double values[3];
        HostItem* item = c.selected();
        if (item == nullptr || !numbers(c.argument, values, 3, c.error)) {
            return false;
        }
        // Only the rotation is converted: "90 0 0" stores about 1.5708 for PivotRotation and 90
        // for PivotPosition.
        double scale = command == "PivotRotation" ? radiansPerDegree : 1;
        double* target = command == "PivotRotation" ? item->pivotRotation : item->pivot;
        for (int i = 0; i < 3; ++i) {
            target[i] = values[i] * scale;
        }
        return true;
    }
    if (command == "LimitH" || command == "LimitP" || command == "LimitB") {
        // Here the axis letter is the last one, while HLimits and its kin have it first.
        return enableLimit(c, command.back() == 'H' ? LwLimitH : command.back() == 'P' ? LwLimitP : LwLimitB);
    }
    if (command == "HLimits" || command == "PLimits" || command == "BLimits") {
        return limits(c, command[0] == 'H' ? 0 : command[0] == 'P' ? 1 : 2);
    }
    if (command == "PixelAspect") {
        double value = 0;
        HostItem* camera = c.selected(LwItemCamera);
        if (camera == nullptr || !numbers(c.argument, &value, 1, c.error)) {
            return false;
        }
        if (value <= 0) {
            c.error = "takes a positive number";
            return false;
        }
        camera->camera.pixelAspect = value;
        return true;
    }
    if (command == "ApplyServer") {
        HostItem* item = c.selected();
        if (item == nullptr) {
            return false;
        }
        size_t blank = c.argument.find(' ');
        // The split is at the first blank, so the server name may hold blanks: "A B C" gives class
        // "A" and name "B C". Refused are an argument without a blank, one that starts with a
        // blank, and one with nothing after it.
        if (blank == std::string_view::npos || blank == 0 || blank + 1 >= c.argument.size()) {
            c.error = "takes a class and a server name";
            return false;
        }
        // Servers are kept in the order applied, and the same pair given twice is stored twice.
        item->servers.push_back(
            {std::string(c.argument.substr(0, blank)), std::string(c.argument.substr(blank + 1))});
        return true;
    }
    if (command == "AddEnvelope") {
        std::string name;
        HostItem* item = c.selected();
        if (item == nullptr || !c.name(name)) {
            return false;
        }
        // A channel of that name that is already in the item's group is kept with its keys, and
        // the command still succeeds.
        if (item->group->FindChannel(name) == nullptr) {
            s.GetChannels().CreateChannel(item->group, name, LwChannelNumber);
        }
        return true;
    }
    if (command == "LoadObject") {
        std::string path;
        return c.name(path) && LoadHostObject(s, path, c.error);
    }
    c.error = "unknown command";
    return false;
}

// Entry i names the host channel that receives values[i] of a file surface, so the order must
// match that array and the count must match the loop bound in LoadHostObject.
const char* const surfaceChannelOfTag[] = {"Luminosity",   "Diffuse",      "Specularity",
                                           "Reflectivity", "Transparency", "Glossiness"};

// LoadHostObject uses the result directly as an array index, so every name in surfaceChannelOfTag
// has to occur in HostSurfaceChannels; -1 stands for a name that does not.
int surfaceChannelIndex(const char* name) {
    for (int i = 0; i < HostSurfaceChannelCount; ++i) {
        if (std::string_view(HostSurfaceChannels[i]) == name) {
            return i;
        }
    }
    return -1;
}

} // namespace

HostItem* SelectedItem(HostScene& scene, int type, std::string& error) {
    HostItem* item = scene.GetItem(scene.GetFirstSelected());
    if (item == nullptr) {
        error = "no item is selected";
        return nullptr;
    }
    // A negative type accepts any item. Otherwise type also indexes the names below, which must
    // follow the order of the item type constants; a further type needs a further entry.
    if (type >= 0 && item->type != type) {
        static const char* const names[] = {"an object", "a light", "a camera", "a bone"};
        error = "the selected item is not " + std::string(names[type]);
        return nullptr;
    }
    return item;
}

bool EvaluateHostCommand(HostScene& scene, std::string_view line, std::string& error) {
    // Cleared first, so that a message from an earlier command does not survive into this one.
    error.clear();
    for (char c : line) {
        // Names and paths are taken from the line unchanged, and LoadHostObject passes its path on
        // as a C string, which a NUL would cut short.
        if (c == '\r' || c == '\n' || c == '\0') {
            error = "a command holds a line end or NUL";
            return false;
        }
    }
    size_t blank = line.find(' ');
    std::string_view command = line.substr(0, blank);
    // Exactly one blank is dropped, so "AddNull  A" with two blanks asks for the name " A".
    // Without any blank the whole line is the command and the argument is empty. A line that
    // starts with a blank has an empty command and is refused below.
    std::string_view argument = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (command.empty()) {
        error = "empty command";
        return false;
    }
    Context context{scene, argument, error};
    return run(context, command);
}

bool LoadHostObject(HostScene& scene, const std::string& path, std::string& error) {
    Lwo2Reader reader;
    Lwo2Object file;
    // The file is read completely before the scene is touched, so an unreadable file or one
    // without layers leaves the scene unchanged. Running out of items later does not undo the
    // surfaces and layers already added.
    if (!reader.Read(NString(path.c_str()), file)) {
        error = reader.GetError();
        return false;
    }
    if (file.layers.empty()) {
        error = "the file holds no layer";
        return false;
    }
    NString baseText = ExtractFileName(NString(path.c_str()), false);
    std::string base(baseText.Buffer(), size_t(baseText.GetLen()));
    // Clips: their stills join the image list when they load.
    std::vector<std::pair<uint32_t, LwImageId>> images;
    for (const Lwo2Clip& clip : file.clips) {
        // A clip without a still stays in the list with LwImageNone, so a block that refers to it
        // gets no image.
        images.emplace_back(clip.index, clip.still.empty() ? LwImageNone : scene.LoadImage(clip.still));
    }
    for (const Lwo2Surface& source : file.surfaces) {
        HostSurface& surface = scene.GetSurface(path, source.name);
        for (int i = 0; i < 3; ++i) {
            // Channel 0 is the colour and uses three components; the six channels below use only
            // component 0.
            surface.values[0][i] = source.color[i];
        }
        for (int i = 0; i < 6; ++i) {
            surface.values[surfaceChannelIndex(surfaceChannelOfTag[i])][0] = source.values[i];
        }
        // The surface then holds just the layers of this file, whatever it held before.
        surface.layers.clear();
        for (const Lwo2Block& block : source.blocks) {
            // Only image maps become layers, and only those on the colour channel or with no
            // channel given. The rest are skipped, and the kept ones stay in file order.
            if (block.headerTag != lwo2::IMAP ||
                (block.channel != lwo2::COLR && block.channel != lwo2::NONE)) {
                continue;
            }
            HostTextureLayer layer;
            layer.type = LwLayerImage;
            layer.projection = block.projection;
            for (const auto& [index, image] : images) {
                // The search runs to the end, so the last clip with a matching index wins. Without
                // a match the layer keeps its default image.
                if (index == block.image) {
                    layer.image = image;
                }
            }
            layer.uvMap = block.uvMap.empty() ? nullptr : scene.GetMapHandle(lwo2::TXUV, block.uvMap);
            surface.layers.push_back(layer);
        }
        surface.hasTexture = !surface.layers.empty();
    }
    LwItemId first = LwItemNone;
    for (const Lwo2Layer& layer : file.layers) {
        std::string name = base;
        // A lone layer takes the plain base name. In a file with several, base "car" gives
        // "car:Wheel" for a named layer and "car:Layer1" for an unnamed one with number 0.
        if (file.layers.size() > 1) {
            name += ':';
            name += layer.name.empty() ? "Layer" + std::to_string(layer.number + 1) : layer.name;
        }
        LwItemId id = scene.AddItem(LwItemObject, scene.UniqueName(LwItemObject, name));
        if (id == LwItemNone) {
            error = "no more items";
            return false;
        }
        if (first == LwItemNone) {
            first = id;
        }
        HostItem& item = *scene.GetItem(id);
        for (int i = 0; i < 3; ++i) {
            item.pivot[i] = layer.pivot[i];
        }
        HostObject& object = *item.object;
        object.fileName = path;
        // Layer numbers count from 0 in the file and from 1 in the host.
        object.layerNumber = layer.number + 1;
        object.layerName = layer.name;
        // The points are a flat run of x, y, z, so 24 floats make 8 points. Points and polygons go
        // in before the maps, whose values refer to them by index.
        object.AddPoints(layer.points.data(), layer.points.size() / 3);
        object.ReservePolygons(layer.GetPolygonCount(), layer.polygonVertices.size());
        for (uint32_t p = 0; p < layer.GetPolygonCount(); ++p) {
            const char* surface = layer.GetPolygonSurface(p);
            uint32_t start = layer.polygonStart[p];
            // Polygon p owns the vertices from polygonStart[p] up to polygonStart[p + 1], so the
            // array needs one entry more than there are polygons. With starts 0, 4, 7, polygon 1
            // has 3 vertices beginning at position 4.
            object.AddPolygon(layer.polygonTypes[p], layer.polygonVertices.data() + start,
                              layer.polygonStart[p + 1] - start,
                              surface != nullptr ? std::string_view(surface) : std::string_view());
        }
        for (const Lwo2Map& source : layer.maps) {
            HostVMap& map = scene.AddMap(object, source.type, source.name, source.dimension);
            if (map.dimension != source.dimension) {
                continue; // a second map of that type and name with another dimension is dropped
            }
            for (size_t e = 0; e < source.points.size(); ++e) {
                // Each entry takes dimension floats in a row: with dimension 2, entry 3 begins at
                // float 6.
                const float* value = source.values.data() + e * source.dimension;
                // A per-polygon value holds for a point only as a corner of that polygon; the
                // others hold for the point itself.
                if (source.perPolygon) {
                    object.SetPolygonValue(map, source.polygons[e], source.points[e], value);
                } else {
                    object.SetPointValue(map, source.points[e], value);
                }
            }
        }
    }
    // first is a real item here: there is at least one layer, and a failed AddItem has already
    // returned.
    scene.Select(first, true);
    return true;
}

} // namespace zyn
