// The plug-in's object manager and its host-aware nodes and textures.
#include "plugin/lwsdkmanager.h"

#include "foundation/matrix.h"
#include "sceneio/iostart.h"

#include <new>

namespace zyn {

LwBoneRecord::LwBoneRecord() {
    // The matrices have no default initialisers, so without these calls they would hold
    // indeterminate values.
    MatrixIdentity(localRestMatrix);
    MatrixIdentity(meshRestMatrix);
}

LwNode::LwNode(NZynObjectManager* manager, const char* name, LwItemId itemId)
    : NZynNode(manager, name), itemId(itemId) {}

LwNode::~LwNode() {
    // Null unless the type was set to bone, and deleting null does nothing.
    delete boneRecord;
    pointIds.clear();
}

// The first call fixes the type; later calls change nothing, so the record is allocated at most
// once.
bool LwNode::SetItemType(int type) {
    if (itemType != NoItemType) {
        return false;
    }
    itemType = type;
    if (type == LwItemBone) {
        // When memory runs out the record stays null though the call returns true, so check
        // GetBoneRecord before use.
        boneRecord = new (std::nothrow) LwBoneRecord();
    }
    return true;
}

LwTexture::LwTexture(NZynObjectManager* manager, const char* name) : NZynTexture(manager, name) {}

LwTexture::~LwTexture() = default;

LwSdkManager::LwSdkManager() {
    StartIoLayer(); // harmless after the first time
}

LwSdkManager::~LwSdkManager() = default;

LwSdkManager* LwSdkManager::Create() {
    return new (std::nothrow) LwSdkManager();
}

NZynNode* LwSdkManager::NewNode(const char* name) {
    if (makingLwNode) {
        return new (std::nothrow) LwNode(this, name, pendingItem);
    }
    return NZynObjectManager::NewNode(name);
}

NZynTexture* LwSdkManager::NewTexture(const char* name) {
    if (makingLwTexture) {
        return new (std::nothrow) LwTexture(this, name);
    }
    return NZynObjectManager::NewTexture(name);
}

LwNode* LwSdkManager::CreateLwNode(const char* name, LwItemId itemId) {
    makingLwNode = true;
    pendingItem = itemId;
    NZynNode* node = CreateNode(name);
    // Cleared so that a later plain CreateNode gets a base node again.
    makingLwNode = false;
    pendingItem = LwItemNone;
    // The cast relies on NewNode having seen the flag; null stays null.
    return static_cast<LwNode*>(node);
}

LwTexture* LwSdkManager::CreateLwTexture(const char* name) {
    makingLwTexture = true;
    NZynTexture* texture = CreateTexture(name);
    makingLwTexture = false;
    return static_cast<LwTexture*>(texture);
}

void StripKindPrefix(NString& name) {
    // "A::B::C::d" becomes "B::C::d", then "C::d", and the loop ends there.
    for (int part = 0; part < 2; ++part) {
        int at = name.Find("::");
        if (at < 0) {
            return;
        }
        name = NString(name.Buffer() + at + 2);
    }
}

float MaxFloat(float a, float b) {
    // A comparison with NaN is false, so b is returned: (NaN, 1) gives 1, (1, NaN) gives NaN.
    return a > b ? a : b;
}

} // namespace zyn
