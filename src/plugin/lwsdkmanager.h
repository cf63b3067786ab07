// Host-aware scene objects: the plug-in's object manager, whose nodes and textures carry the host data the
// conversion needs (the item behind a node, its kind, its point ids and bone settings; a texture's UV
// map), and the small name and number helpers the workers share.
#pragma once

#include <vector>

#include "attributes/texture.h"
#include "foundation/nstring.h"
#include "plugin/hostapi.h"
#include "plugin/pointidindex.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

class NZynCluster;

// A bone's settings as the conversion gathers them.
struct LwBoneRecord {
    LwBoneRecord();

    // Affine 4x4 matrices, row-major, row 3 the translation; identity at creation.
    double localRestMatrix[16];
    double meshRestMatrix[16];
    double restPosition[3] = {0, 0, 0}; // centimetres
    double restRotation[3] = {0, 0, 0}; // degrees
    double strength = 0;
    double limbLength = 0;
    double innerLimit = 0;
    double outerLimit = 0;
    int falloffType = 0;
    int boneFlags = 0;
    NZynCluster* cluster = nullptr;        // not owned
    double segmentStart[4] = {0, 0, 0, 1}; // homogeneous point
    double segmentEnd[4] = {0, 0, 0, 1};
};

// A node standing for a host item.
class LwNode : public NZynNode {
public:
    // No item type until SetItemType.
    static constexpr int NoItemType = -1;

    LwNode(NZynObjectManager* manager, const char* name, LwItemId itemId);
    ~LwNode() override;

    LwItemId GetItemId() const { return itemId; }
    int GetItemType() const { return itemType; }
    LwBoneRecord* GetBoneRecord() const { return boneRecord; }
    // False when a type is already set; a bone (type 3) gets its bone record.
    bool SetItemType(int type);
    // The host's point ids in scan order: the index is the control-point index.
    PointIdList& GetPointIds() { return pointIds; }

private:
    PointIdList pointIds;
    LwItemId itemId;
    int itemType = NoItemType;
    LwBoneRecord* boneRecord = nullptr;
};

// A texture with the host's UV map behind it.
class LwTexture : public NZynTexture {
public:
    LwTexture(NZynObjectManager* manager, const char* name);
    ~LwTexture() override;

    LwVMapId GetUvMap() const { return uvMap; }
    void SetUvMap(LwVMapId map) { uvMap = map; }

private:
    LwVMapId uvMap = nullptr;
};

// The object manager of the export and import workers: everything of the base, plus nodes and textures
// that carry host data. Deleting it deletes every object it made.
class LwSdkManager : public NZynObjectManager {
public:
    // A new manager; the first one also starts the SDK's io layer.
    static LwSdkManager* Create();
    ~LwSdkManager() override;

    // A node named "Model::" + name for an item, listed with the manager's nodes; null when it cannot be
    // made.
    LwNode* CreateLwNode(const char* name, LwItemId itemId);
    // A texture named "Texture::" + name, listed with the manager's textures.
    LwTexture* CreateLwTexture(const char* name);

protected:
    LwSdkManager();
    NZynNode* NewNode(const char* name) override;
    NZynTexture* NewTexture(const char* name) override;

private:
    // Set while CreateLwNode or CreateLwTexture runs the base's Create, so that its New makes ours.
    bool makingLwNode = false;
    bool makingLwTexture = false;
    LwItemId pendingItem = LwItemNone;
};

// Removes a kind prefix in place: up to and including the first "::", and once more when what remains
// still holds one; at most two parts. A text without "::" is unchanged.
void StripKindPrefix(NString& name);
// The larger of two values; the second when they are equal.
float MaxFloat(float a, float b);

} // namespace zyn
