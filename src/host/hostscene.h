// HostScene: the stand-in host's scene model. Items in creation order with per-type, per-object bone and
// child lists (first, next, first child and next child in constant time) and an id index; channel groups
// with envelopes; object meshes; surfaces with texture layers; images; the ambient colour. Ids rise from a
// fixed start by a fixed step and are never reused.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/hostchannels.h"
#include "host/hostobject.h"
#include "plugin/hostapi.h"

namespace zyn {

// The channels every item has, and those of lights and cameras; the items keep direct links to them.
enum HostStandardChannel : int {
    HostPositionX,
    HostPositionY,
    HostPositionZ,
    HostRotationH,
    HostRotationP,
    HostRotationB,
    HostScaleX,
    HostScaleY,
    HostScaleZ,
    HostColorR,
    HostColorG,
    HostColorB,
    HostIntensity,
    HostConeAngle,
    HostZoomFactor,
    HostStandardChannelCount
};

struct HostLight {
    int lightType = LwLightDistant;
    double coneEdge = 0.0872664625997165; // 5 degrees
};

struct HostCamera {
    double pixelAspect = 1;
};

struct HostBone {
    LwItemId object = LwItemNone;
    double restPosition[3] = {0, 0, 0};
    double restRotation[3] = {0, 0, 0};
    double restLength = 1;
    double strength = 100;
    int falloffType = 0;
    unsigned flags = LwBoneActive;
    double innerLimit = 0;
    double outerLimit = 0;
    bool hasWeightMap = false;
    std::string weightMap;
};

struct HostServer {
    std::string className;
    std::string name;
};

// What a walk through the item service reads of an item, kept apart from the records in a small array of its
// own (one entry an item, in item order), so that a walk reads 16 bytes an item and its checks stay short.
struct HostItemWalk {
    LwItemId nextOfType = LwItemNone; // the next item of its list (its type's, or its object's bones)
    int32_t type = -1;                // the item's type; -1 once removed
    const char* name = nullptr;       // the item's name; null once removed
};

// An item's position, rotation and scale at valueTime, kept while HostEnvelope::GetEditCount() is valueEdit.
struct HostItemValues {
    uint64_t valueEdit = ~uint64_t(0);
    double valueTime = 0;
    double values[9] = {};
};

// The arrays the item service reads, indexed by item number; count entries each.
struct HostItemTables {
    const HostItemWalk* walk = nullptr;
    HostItemValues* values = nullptr;
    uint32_t count = 0;
};

struct HostItem {
    LwItemId id = LwItemNone;
    int type = LwItemObject;
    bool alive = true;
    // Links: the list of its type (bones: of its object; the next item is in the scene's walk array), and
    // its parent's children.
    LwItemId prevOfType = LwItemNone;
    std::string name;
    LwItemId parent = LwItemNone;
    LwItemId target = LwItemNone;
    LwItemId prevSibling = LwItemNone;
    LwItemId nextSibling = LwItemNone;
    LwItemId firstChild = LwItemNone;
    LwItemId lastChild = LwItemNone;
    LwItemId firstBone = LwItemNone; // objects: their bones
    LwItemId lastBone = LwItemNone;
    bool selected = false;
    unsigned limitFlags = 0; // LwLimitFlag bits: which limits are enabled
    int controllers[3] = {0, 0, 0};
    double pivot[3] = {0, 0, 0};
    double pivotRotation[3] = {0, 0, 0};
    double limitMin[3] = {0, 0, 0};
    double limitMax[3] = {0, 0, 0};
    std::vector<HostServer> servers;
    HostChannelGroup* group = nullptr;
    std::array<HostChannel*, HostStandardChannelCount> standard{};
    std::unique_ptr<HostObject> object;
    HostLight light;
    HostCamera camera;
    HostBone bone;
};

struct HostTextureLayer {
    int type = LwLayerImage;
    int projection = LwProjectionUV;
    LwImageId image = LwImageNone;
    LwVMapId uvMap = nullptr;
};

// The channels of a surface, in this order; "BaseColor" has three values, the others one.
inline constexpr const char* HostSurfaceChannels[] = {
    "BaseColor", "Luminosity", "Diffuse", "Specularity", "Reflectivity", "Glossiness", "Transparency"};
inline constexpr int HostSurfaceChannelCount = 7;

struct HostSurface {
    std::string objectFile;
    std::string name;
    double values[HostSurfaceChannelCount][3] = {{0.784, 0.784, 0.784}, {0}, {1}, {0}, {0}, {0.4}, {0}};
    bool hasTexture = false; // a "BaseColor" texture
    std::vector<HostTextureLayer> layers;
    uint32_t index = 0;
};

struct HostImage {
    LwImageId id = LwImageNone;
    std::string name;
    std::string fileName;
    int width = 0;
    int height = 0;
    int channels = 3; // 3 or 4 (with alpha)
    std::vector<uint8_t> pixels;
};

class HostScene {
public:
    static constexpr LwItemId FirstItemId = 0xAB000010;
    static constexpr int ItemIdShift = 4;
    static constexpr LwItemId ItemIdStep = LwItemId(1) << ItemIdShift;
    static constexpr LwImageId FirstImageId = 0x1F000001;
    // The largest number of items a scene makes (ids stay below 2^32).
    static constexpr uint32_t MaxItems = 0x01000000;

    // A fresh scene: a camera "Camera" and a distant light "Light".
    HostScene();
    HostScene(const HostScene&) = delete;
    HostScene& operator=(const HostScene&) = delete;
    ~HostScene();

    // ---- Items ----
    // A new item of a type under a parent (0: top level) with its channel group and standard channels; 0 when
    // the type is unknown, the parent is unknown or the item count is exhausted. Bones go through AddBone.
    LwItemId AddItem(int type, const std::string& name, LwItemId parent = LwItemNone);
    // A bone of an object: a root bone (parent 0 or the object) is a child item of the object, another bone
    // a child of its parent bone, which must belong to the same object.
    LwItemId AddBone(LwItemId object, const std::string& name, LwItemId parentBone = LwItemNone);
    // Removes an item: an object's bones go with it; its other children move to its parent.
    bool RemoveItem(LwItemId id);
    // Moves an item under a new parent (0: top level), at the end of its children; false for an unknown
    // id or a parent that is the item or one of its descendants.
    bool SetParent(LwItemId id, LwItemId parent);
    bool SetTarget(LwItemId id, LwItemId target);
    // An id is its index times the step from the start. An offset off the step rotates its low bits to the
    // top, past every index, so one compare with the item count checks an id.
    static uint32_t ItemIndex(LwItemId id) { return std::rotr(uint32_t(id - FirstItemId), ItemIdShift); }
    // Every service call starts here, so it stays inline.
    const HostItem* GetItem(LwItemId id) const {
        uint32_t index = ItemIndex(id);
        if (index >= tables.count) {
            return nullptr;
        }
        const HostItem& item = items[index];
        return item.alive ? &item : nullptr;
    }
    HostItem* GetItem(LwItemId id) {
        return const_cast<HostItem*>(static_cast<const HostScene*>(this)->GetItem(id));
    }
    // The name a new item of a type gets for a wanted name: the name itself when no item of the type has it,
    // else "name (n)" with the least free n from 2 (bones: among the object's bones).
    std::string UniqueName(int type, const std::string& name, LwItemId object = LwItemNone) const;
    // Items of a type in creation order (bones: of one object).
    LwItemId First(int type, LwItemId parent) const;
    LwItemId Next(LwItemId id) const {
        uint32_t index = ItemIndex(id);
        return index < tables.count ? walk[index].nextOfType : LwItemNone;
    }
    LwItemId FirstChild(LwItemId id) const;
    LwItemId NextChild(LwItemId parent, LwItemId child) const;
    // The item of a type with that exact name (bones: among the object's), or 0.
    LwItemId FindItem(int type, const std::string& name, LwItemId object = LwItemNone) const;
    // Every item ever made, in creation order, removed ones marked dead.
    const std::vector<HostItem>& GetItems() const { return items; }
    // A parameter (LwItemParam) at a time: position, rotation and scale from the channels' envelopes.
    void GetParam(LwItemId id, int param, double time, double vector[3]) const {
        // A walk asks every item for the same time again and again: the nine values are evaluated once and
        // kept until an envelope changes or another time is asked.
        uint32_t index = ItemIndex(id);
        unsigned slot = unsigned(param - LwParamPosition);
        if (index < tables.count && slot <= unsigned(LwParamScale - LwParamPosition)) {
            const HostItemValues& kept = values[index];
            if (kept.valueEdit == HostEnvelope::GetEditCount() && kept.valueTime == time) [[likely]] {
                std::memcpy(vector, kept.values + slot * 3, 3 * sizeof(double));
                return;
            }
        }
        getParamSlow(GetItem(id), param, time, vector);
    }
    // The arrays the item service reads; the reference stays valid as long as the scene.
    const HostItemTables& GetItemTables() const { return tables; }
    // Sets the time-0 key of a standard channel.
    bool SetStandardValue(LwItemId id, HostStandardChannel channel, double value);
    double GetStandardValue(LwItemId id, HostStandardChannel channel, double time) const;
    // Selection: the selected items in the order they were selected.
    void Select(LwItemId id, bool only);
    void ClearSelection();
    LwItemId GetFirstSelected() const;

    // ---- Channels ----
    HostChannels& GetChannels() { return channels; }

    // ---- Objects and maps ----
    // The scene-wide handle of a map (type, name); handles are stable and listed per type.
    LwVMapId GetMapHandle(LwFourCC type, const std::string& name);
    // Adds a map to an object's mesh.
    HostVMap& AddMap(HostObject& object, LwFourCC type, const std::string& name, int dimension);
    // The distinct names of a type's maps over every object, in order of first appearance.
    int GetMapCount(LwFourCC type) const;
    const char* GetMapName(LwFourCC type, int index) const;
    LwFourCC GetMapType(LwVMapId handle) const;
    const char* GetMapName(LwVMapId handle) const;

    // ---- Surfaces ----
    // The surface of an object file with that name, made when absent.
    HostSurface& GetSurface(const std::string& objectFile, const std::string& name);
    HostSurface* FindSurface(const std::string& objectFile, const std::string& name);
    const std::vector<std::unique_ptr<HostSurface>>& GetSurfaces() const { return surfaces; }
    // The surfaces of an object file, null-ended; valid until a surface is added.
    const LwSurfaceId* GetSurfacesOf(const std::string& objectFile);

    // ---- Images ----
    // Loads a TIFF file, or answers the image already loaded under that exact name; 0 when it cannot.
    LwImageId LoadImage(const std::string& fileName);
    // Adds an image with pixels (channels 3 or 4, rows from the top); 0 for a bad size.
    LwImageId AddImage(const std::string& fileName, int width, int height, int channels,
                       std::vector<uint8_t> pixels);
    void ClearImage(LwImageId id);
    HostImage* GetImage(LwImageId id);
    LwImageId FirstImage() const;
    LwImageId NextImage(LwImageId id) const;
    // Writes an image as TIFF content into a new file; false when the file exists or cannot be written.
    bool SaveImage(LwImageId id, const std::string& fileName) const;

    double ambient[3] = {0.05, 0.05, 0.05};
    // Scene state that commands set.
    int autoConfirm = 0;
    double gridSize = 1;
    // The folder of the files a host-scene script made; the dump names files in it relative to it.
    std::string workFolder;

    // A deterministic text of the whole model: equal models give equal bytes. Numbers in the "C" conventions,
    // ids in hex.
    std::string Dump() const;

private:
    // The head and tail of the list an item belongs to (its type's, or its object's bones).
    void listOfType(const HostItem& item, LwItemId*& first, LwItemId*& last);
    void linkOfType(HostItem& item);
    void unlinkOfType(HostItem& item);
    void linkChild(HostItem& item, LwItemId parent);
    void unlinkChild(HostItem& item);
    LwItemId newItem(int type, const std::string& name);
    void getParamSlow(const HostItem* item, int param, double time, double vector[3]) const;

    std::vector<HostItem> items;
    std::vector<HostItemWalk> walk;             // one entry an item
    mutable std::vector<HostItemValues> values; // one entry an item
    HostItemTables tables;                      // the three arrays' data and items.size()
    LwItemId firstOfType[3] = {LwItemNone, LwItemNone, LwItemNone};
    LwItemId lastOfType[3] = {LwItemNone, LwItemNone, LwItemNone};
    std::vector<LwItemId> selection;
    HostChannels channels;
    // Per item type (objects, lights, cameras): how many items carry each name.
    std::unordered_map<std::string, uint32_t> nameUse[3];

    struct MapName {
        LwFourCC type;
        std::string name;
    };
    std::vector<MapName> mapNames;                      // handle = index + 1
    std::unordered_map<std::string, uint32_t> mapIndex; // type bytes and name -> index
    std::unordered_map<LwFourCC, std::vector<uint32_t>> mapsOfType;

    std::vector<std::unique_ptr<HostSurface>> surfaces;
    std::unordered_map<std::string, std::vector<LwSurfaceId>> surfacesOf; // null-ended lists
    std::vector<HostImage> images; // image id = FirstImageId + index; cleared ones have no id
};

inline LwSurfaceId ToHandle(HostSurface* surface) {
    return reinterpret_cast<LwSurfaceId>(surface);
}
inline HostSurface* FromHandle(LwSurfaceId surface) {
    return reinterpret_cast<HostSurface*>(surface);
}

} // namespace zyn
