// The deterministic text dump of the stand-in host's scene model.
#include "host/hostscene.h"

#include "host/hosttext.h"

#include <algorithm>

namespace zyn {

namespace {

// Turns the scene into text that can be compared line by line. Dump appends to one string that it
// hands by reference to the helpers: the scene settings first, then the live items in slot order
// with their type's own part and channels, then surfaces, images and the selection. References to
// other items go out as names, files as paths relative to the work folder, and hash table contents
// are sorted first. Dump indexes this table with an item's type, so its order has to match the
// LwItem type numbers.
const char* const itemTypeNames[] = {"object", "light", "camera", "bone"};

// An item by its name ("-" for none), so that a dump reads the same whatever ids the items got.
void AppendItemRef(std::string& out, const HostScene& scene, LwItemId id) {
    // An id that GetItem does not resolve ends up as the same dash as no item at all, so a stale
    // reference does not stop the dump.
    const HostItem* item = scene.GetItem(id);
    if (item == nullptr) {
        out += '-';
    } else {
        AppendQuoted(out, item->name);
    }
}

// A file name, relative to the work folder when it is in it.
std::string fileText(const HostScene& scene, const std::string& path) {
    // The character after the folder has to be a slash, or a sibling with the same beginning would
    // be cut. With the folder "/work", "/work/a.lwo" becomes "a.lwo", while "/workshop/a.lwo" has
    // an 's' at index 5 and stays whole. The length test comes first, which keeps that index in
    // range and leaves at least one character of name.
    if (!scene.workFolder.empty() && path.size() > scene.workFolder.size() + 1 &&
        path.compare(0, scene.workFolder.size(), scene.workFolder) == 0 &&
        path[scene.workFolder.size()] == '/') {
        return path.substr(scene.workFolder.size() + 1);
    }
    return path;
}

// The blank goes before each number, so callers end their label without one.
void appendTriple(std::string& out, const double* values) {
    for (int i = 0; i < 3; ++i) {
        out += ' ';
        AppendNumber(out, values[i]);
    }
}

// Dump starts an item's group at depth 1, which gives two blanks; its channels then stand at four
// and their keys at six. A subgroup is one depth further in, level with the channels of its
// parent.
void dumpGroup(std::string& out, const HostChannelGroup& group, int depth) {
    std::string indent(size_t(depth) * 2, ' ');
    out += indent + "group ";
    AppendQuoted(out, group.name);
    out += '\n';
    for (const HostChannel* channel : group.channels) {
        const HostEnvelope& envelope = channel->envelope;
        out += indent + "  channel ";
        AppendQuoted(out, channel->name);
        out += " type " + std::to_string(channel->type) + " pre " + std::to_string(envelope.preBehavior) +
               " post " + std::to_string(envelope.postBehavior) + '\n';
        // Keys come in the envelope's own order from First and Next; nothing is sorted here.
        for (const HostKey* key = envelope.First(); key != nullptr; key = envelope.Next(key)) {
            out += indent + "    key ";
            AppendNumber(out, key->time);
            out += ' ';
            AppendNumber(out, key->value);
            out += " shape " + std::to_string(key->shape) + " tcb";
            for (double v : {key->tension, key->continuity, key->bias}) {
                out += ' ';
                AppendNumber(out, v);
            }
            out += " params";
            for (double v : key->params) {
                out += ' ';
                AppendNumber(out, v);
            }
            out += '\n';
        }
    }
    // Subgroups follow after the group's own channels, so a channel line belongs to the nearest
    // group line above it that is indented one step less.
    for (const HostChannelGroup* sub : group.groups) {
        dumpGroup(out, *sub, depth + 1);
    }
}

// Serves both points, with a dimension of 3, and vertex map values, whose count comes from the
// map. The caller must pass at least that many floats.
void dumpValues(std::string& out, const float* values, int dimension) {
    for (int i = 0; i < dimension; ++i) {
        out += ' ';
        AppendNumber(out, double(values[i]));
    }
}

void dumpObject(std::string& out, const HostObject& object, const HostScene& scene) {
    out += "  object file ";
    AppendQuoted(out, fileText(scene, object.fileName));
    out += " layer " + std::to_string(object.layerNumber) + ' ';
    AppendQuoted(out, object.layerName);
    out += " boneSource ";
    AppendItemRef(out, scene, object.boneSource);
    out += '\n';
    out += "    points " + std::to_string(object.GetPointCount()) + '\n';
    // Points are written in index order without their number. The vertex numbers in the polygon
    // lines below count these lines from 0.
    for (uint32_t i = 0; i < object.GetPointCount(); ++i) {
        out += "      p";
        dumpValues(out, object.GetPoint(i), 3);
        out += '\n';
    }
    out += "    polygons " + std::to_string(object.GetPolygonCount()) + '\n';
    for (uint32_t i = 0; i < object.GetPolygonCount(); ++i) {
        out += "      ";
        AppendFourCC(out, object.GetPolygonType(i));
        out += ' ';
        // Null means that the polygon has no surface, and it is written as a bare dash instead of
        // a name.
        const char* surface = object.GetPolygonSurface(i);
        if (surface != nullptr) {
            AppendQuoted(out, surface);
        } else {
            out += '-';
        }
        const uint32_t* vertices = object.GetPolygonVertices(i);
        for (uint32_t v = 0; v < object.GetPolygonSize(i); ++v) {
            out += ' ' + std::to_string(vertices[v]);
        }
        out += '\n';
    }
    for (const HostVMap& map : object.GetMaps()) {
        out += "    map ";
        AppendFourCC(out, map.type);
        out += ' ';
        AppendQuoted(out, map.name);
        out += ' ' + std::to_string(map.dimension) + '\n';
        // The bound is the map's own entry array, not the point count: a map without per-point
        // values has an empty array and the loop does not run. Points without a value get no line,
        // which keeps "absent" apart from a value of zero.
        for (uint32_t p = 0; p < map.pointEntry.size(); ++p) {
            if (const float* value = object.GetPointValue(map, p)) {
                out += "      point " + std::to_string(p);
                dumpValues(out, value, map.dimension);
                out += '\n';
            }
        }
        // Per-polygon values in (polygon, point) order, whatever the order of the hash table.
        std::vector<uint64_t> keys;
        keys.reserve(map.polygonEntry.size());
        for (const auto& entry : map.polygonEntry) {
            keys.push_back(entry.first);
        }
        // The polygon sits in the upper 32 bits of a key, so plain integer order is polygon first,
        // then point. Polygon 0 with point 7 has the key 7 and comes before polygon 1 with point
        // 0, whose key is 4294967296.
        std::sort(keys.begin(), keys.end());
        for (uint64_t key : keys) {
            // The shift gives back the polygon and the cast to 32 bits keeps the point, the
            // reverse of how the key was packed.
            out += "      polygon " + std::to_string(key >> 32) + ' ' + std::to_string(uint32_t(key));
            dumpValues(out, &map.values[map.polygonEntry.at(key)], map.dimension);
            out += '\n';
        }
    }
}

} // namespace

// The order and spacing of what is appended here is the format itself; a change to either alters
// the text for unchanged scenes.
std::string HostScene::Dump() const {
    std::string out;
    out += "ambient";
    appendTriple(out, ambient);
    out += "\nautoConfirm " + std::to_string(autoConfirm) + " gridSize ";
    AppendNumber(out, gridSize);
    out += '\n';
    for (const HostItem& item : items) {
        // RemoveItem leaves the record in its slot with alive cleared, so dead slots have to be
        // passed over here.
        if (!item.alive) {
            continue;
        }
        out += "item ";
        AppendHex(out, item.id);
        out += ' ';
        out += itemTypeNames[item.type];
        out += ' ';
        AppendQuoted(out, item.name);
        out += "\n  parent ";
        AppendItemRef(out, *this, item.parent);
        out += " target ";
        AppendItemRef(out, *this, item.target);
        out += " selected ";
        out += item.selected ? '1' : '0';
        out += "\n  pivot";
        appendTriple(out, item.pivot);
        out += " pivotRotation";
        appendTriple(out, item.pivotRotation);
        out += "\n  limits " + std::to_string(item.limitFlags) + " min";
        appendTriple(out, item.limitMin);
        out += " max";
        appendTriple(out, item.limitMax);
        out += "\n  controllers " + std::to_string(item.controllers[0]) + ' ' +
               std::to_string(item.controllers[1]) + ' ' + std::to_string(item.controllers[2]) + '\n';
        for (const HostServer& server : item.servers) {
            out += "  server ";
            AppendQuoted(out, server.className);
            out += ' ';
            AppendQuoted(out, server.name);
            out += '\n';
        }
        // One branch at most runs for an item. The last one tests the object pointer, not the
        // type, so dumpObject gets a mesh that exists.
        if (item.type == LwItemLight) {
            out += "  light type " + std::to_string(item.light.lightType) + " edge ";
            AppendNumber(out, item.light.coneEdge);
            out += '\n';
        } else if (item.type == LwItemCamera) {
            out += "  camera aspect ";
            AppendNumber(out, item.camera.pixelAspect);
            out += '\n';
        } else if (item.type == LwItemBone) {
            const HostBone& bone = item.bone;
            out += "  bone object ";
            AppendItemRef(out, *this, bone.object);
            out += " restPosition";
            appendTriple(out, bone.restPosition);
            out += " restRotation";
            appendTriple(out, bone.restRotation);
            out += " restLength ";
            AppendNumber(out, bone.restLength);
            out += "\n    strength ";
            AppendNumber(out, bone.strength);
            out += " falloff " + std::to_string(bone.falloffType) + " flags " + std::to_string(bone.flags) +
                   " limits ";
            AppendNumber(out, bone.innerLimit);
            out += ' ';
            AppendNumber(out, bone.outerLimit);
            out += " weightMap ";
            // The flag decides, not the name: a bone with a weight map of empty name still goes
            // through AppendQuoted, and a bone without one gets the dash.
            if (bone.hasWeightMap) {
                AppendQuoted(out, bone.weightMap);
            } else {
                out += '-';
            }
            out += '\n';
        } else if (item.object != nullptr) {
            dumpObject(out, *item.object, *this);
        }
        if (item.group != nullptr) {
            dumpGroup(out, *item.group, 1);
        }
    }
    for (const auto& surface : surfaces) {
        out += "surface ";
        AppendQuoted(out, fileText(*this, surface->objectFile));
        out += ' ';
        AppendQuoted(out, surface->name);
        out += '\n';
        for (int c = 0; c < HostSurfaceChannelCount; ++c) {
            out += "  ";
            out += HostSurfaceChannels[c];
            // Channel 0 has three components and the others have one, so the first line under a
            // surface carries three numbers.
            for (int v = 0; v < (c == 0 ? 3 : 1); ++v) {
                out += ' ';
                AppendNumber(out, surface->values[c][v]);
            }
            out += '\n';
        }
        // A surface with a texture but no layers gives "texture 0", while one without a texture
        // gives no line.
        if (surface->hasTexture) {
            out += "  texture " + std::to_string(surface->layers.size()) + '\n';
            for (const HostTextureLayer& layer : surface->layers) {
                out += layer.type == LwLayerImage ? "    image " : "    procedural ";
                AppendHex(out, layer.image);
                out += " projection " + std::to_string(layer.projection) + " uv ";
                // A layer's map is kept as a handle; the scene turns it into the name, and a null
                // or unknown handle becomes the dash.
                const char* uv = GetMapName(layer.uvMap);
                if (uv != nullptr) {
                    AppendQuoted(out, uv);
                } else {
                    out += '-';
                }
                out += '\n';
            }
        }
    }
    for (const HostImage& image : images) {
        // ClearImage keeps the slot and just resets its id, so cleared images are recognised by
        // that.
        if (image.id == LwImageNone) {
            continue;
        }
        out += "image ";
        AppendHex(out, image.id);
        out += ' ';
        AppendQuoted(out, image.name);
        out += ' ';
        AppendQuoted(out, fileText(*this, image.fileName));
        out += ' ' + std::to_string(image.width) + 'x' + std::to_string(image.height) + 'x' +
               std::to_string(image.channels) + " pixels ";
        // A hash stands for the pixels, which keeps the dump short and still shows a change of
        // content when size and name are the same.
        AppendHex(out, Fnv1a(image.pixels.data(), image.pixels.size()));
        out += '\n';
    }
    // Ids are listed in the order of selection, so the first one is what GetFirstSelected answers.
    // With nothing selected the line is the bare word.
    std::string selected = "selection";
    for (LwItemId id : selection) {
        selected += ' ';
        AppendHex(selected, id);
    }
    out += selected + '\n';
    return out;
}

} // namespace zyn
