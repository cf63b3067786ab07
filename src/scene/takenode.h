// NZynTakeNode: one take of one animatable object: the take's name and the tree of curve nodes, rooted at
// "Defaults", whose leaves hold the curves of the object's channels in that take. Also the named accessors
// by which the rest of the system reaches the well-known channels, and the rotation of a take's translation
// animation.
#pragma once

#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"

namespace zyn {

class NDataType;
class NFCurve;
class NFCurveNode;
struct NFCurveNodeEvent;
class NFCurveNodeSnapshot;
class NZynProperty;
class NZynTakeNodeContainer;

// The well-known channels of the named accessors, in the order of their table.
enum NZynTakeChannel : int {
    TakeChannelTranslationX,
    TakeChannelTranslationY,
    TakeChannelTranslationZ,
    TakeChannelRotationX,
    TakeChannelRotationY,
    TakeChannelRotationZ,
    TakeChannelScalingX,
    TakeChannelScalingY,
    TakeChannelScalingZ,
    TakeChannelVisibility,
    TakeChannelColorX,
    TakeChannelColorY,
    TakeChannelColorZ,
    TakeChannelIntensity,
    TakeChannelConeAngle,
    TakeChannelFog,
    TakeChannelFieldOfView,
    TakeChannelFieldOfViewX,
    TakeChannelFieldOfViewY,
    TakeChannelOpticalCenterX,
    TakeChannelOpticalCenterY,
    TakeChannelRoll,
    TakeChannelTurnTable,
    TakeChannelBackgroundColorX,
    TakeChannelBackgroundColorY,
    TakeChannelBackgroundColorZ,
    TakeChannelCameraIndex,
    TakeChannelOcclusion,
    TakeChannelIKReachTranslation,
    TakeChannelIKReachRotation,
    TakeChannelTextureTranslationX,
    TakeChannelTextureTranslationY,
    TakeChannelTextureTranslationZ,
    TakeChannelTextureRotationX,
    TakeChannelTextureRotationY,
    TakeChannelTextureRotationZ,
    TakeChannelTextureScalingX,
    TakeChannelTextureScalingY,
    TakeChannelTextureScalingZ,
    TakeChannelTextureAlpha,
    TakeChannelEmissiveX,
    TakeChannelEmissiveY,
    TakeChannelEmissiveZ,
    TakeChannelAmbientX,
    TakeChannelAmbientY,
    TakeChannelAmbientZ,
    TakeChannelDiffuseX,
    TakeChannelDiffuseY,
    TakeChannelDiffuseZ,
    TakeChannelSpecularX,
    TakeChannelSpecularY,
    TakeChannelSpecularZ,
    TakeChannelOpacity,
    TakeChannelReflectivity,
    TakeChannelShininess,
    TakeChannelCount
};

// Where a named channel lies: group, channel and component names (null: that level is skipped), or, with a
// data type name, the first node of that type below the levels reached.
struct NZynTakeChannelPath {
    const char* group;
    const char* channel;
    const char* component;
    const char* dataTypeName;
};

// The path of a named channel.
const NZynTakeChannelPath& GetTakeChannelPath(NZynTakeChannel channel);

// The channel node name of a property: "T", "R" and "S" for "Lcl Translation", "Lcl Rotation" and
// "Lcl Scaling" (case-sensitive), the name itself otherwise.
NString GetChannelName(const char* propertyName);
// The same name without a copy: a static text or the property name itself ("" for null).
const char* ChannelNameOf(const char* propertyName);

class NZynTakeNode {
public:
    enum ErrorCode : int { ErrorCurveNotFound = 0, ErrorCount };

    // A root "Defaults" without children.
    explicit NZynTakeNode(const char* name);
    // The name and a deep copy of the other's tree, curves included; the copied curves carry no callbacks.
    // A tree whose curves hold no keys is kept as a compact record until the copy's tree is first reached
    // (GetRootCurveNode and every lookup make it then): what the copy answers is the tree as it was copied.
    NZynTakeNode(const NZynTakeNode& other);
    NZynTakeNode& operator=(const NZynTakeNode&) = delete;
    // Destroys the nodes reached from a root whose children are references through such nodes only (children
    // first, the last sibling first), then the tree.
    ~NZynTakeNode();

    void SetName(const char* name) { takeName = name; }
    const char* GetName() const { return takeName; }
    // Null only when memory was refused at construction (or when the copied or deferred tree is made).
    NFCurveNode* GetRootCurveNode() const { return root != nullptr ? root : MakeTree(); }
    // A tree, or what it is made from, is held: false only when memory was refused.
    bool HasTree() const { return root != nullptr || pending != nullptr || maker != nullptr; }
    // False while the tree of a copy is still held as its record, or a container has yet to build it.
    bool IsTreeMade() const { return pending == nullptr && maker == nullptr; }
    // True while the container that made this take has yet to build its tree (see NZynTakeNodeContainer):
    // its deferred "Default", or a copy of that "Default" the container builds straight into this take.
    bool IsTreeDeferred() const { return maker != nullptr; }
    // Widens the span by the key span of the tree; false (span unchanged) when no curve has a key.
    bool GetAnimationInterval(NTime& start, NTime& stop) const;

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

    // ---- Curve lookup ----
    // Each given level is searched below the node reached by the one before (names without case, at any
    // depth, "T", "R", "S" also by the transform data types). Null and "Curve not found" when a level is
    // missing or the node reached has no curve.
    NFCurve* GetCurve(const char* group, const char* channel, const char* component);
    // As GetCurve, the last level being the first node of the data type below the node reached.
    NFCurve* GetCurveByDataType(const char* group, const char* channel, const NDataType* dataType);
    bool IsCurveAnimated(const char* group, const char* channel, const char* component);
    bool IsCurveAnimatedByDataType(const char* group, const char* channel, const NDataType* dataType);
    // The curve of a handle's channel: its own curve for component 0 of a channel without children, else the
    // child at the component index. Null, and no error, when anything is missing.
    NFCurve* GetPropertyCurve(const NZynProperty* handle, int component) const;

    // ---- Named channels ----
    // The curve of a named channel; "Curve not found" when it is missing. The node found is kept until the
    // tree changes through the scene (channels added or removed, a kept node destroyed or given another
    // curve), so that per-sample calls skip the search.
    NFCurve* GetNamedCurve(NZynTakeChannel channel);
    // Forgets the kept nodes; the containers and attributes call it after changing the tree.
    void InvalidateChannelCache();

    NFCurve* GetTranslationX() { return GetNamedCurve(TakeChannelTranslationX); }
    NFCurve* GetTranslationY() { return GetNamedCurve(TakeChannelTranslationY); }
    NFCurve* GetTranslationZ() { return GetNamedCurve(TakeChannelTranslationZ); }
    NFCurve* GetRotationX() { return GetNamedCurve(TakeChannelRotationX); }
    NFCurve* GetRotationY() { return GetNamedCurve(TakeChannelRotationY); }
    NFCurve* GetRotationZ() { return GetNamedCurve(TakeChannelRotationZ); }
    NFCurve* GetScalingX() { return GetNamedCurve(TakeChannelScalingX); }
    NFCurve* GetScalingY() { return GetNamedCurve(TakeChannelScalingY); }
    NFCurve* GetScalingZ() { return GetNamedCurve(TakeChannelScalingZ); }
    NFCurve* GetVisibility() { return GetNamedCurve(TakeChannelVisibility); }
    NFCurve* GetColorX() { return GetNamedCurve(TakeChannelColorX); }
    NFCurve* GetColorY() { return GetNamedCurve(TakeChannelColorY); }
    NFCurve* GetColorZ() { return GetNamedCurve(TakeChannelColorZ); }
    NFCurve* GetIntensity() { return GetNamedCurve(TakeChannelIntensity); }
    NFCurve* GetConeAngle() { return GetNamedCurve(TakeChannelConeAngle); }
    NFCurve* GetFog() { return GetNamedCurve(TakeChannelFog); }
    NFCurve* GetFieldOfView() { return GetNamedCurve(TakeChannelFieldOfView); }
    NFCurve* GetFieldOfViewX() { return GetNamedCurve(TakeChannelFieldOfViewX); }
    NFCurve* GetFieldOfViewY() { return GetNamedCurve(TakeChannelFieldOfViewY); }
    NFCurve* GetOpticalCenterX() { return GetNamedCurve(TakeChannelOpticalCenterX); }
    NFCurve* GetOpticalCenterY() { return GetNamedCurve(TakeChannelOpticalCenterY); }
    NFCurve* GetRoll() { return GetNamedCurve(TakeChannelRoll); }
    NFCurve* GetTurnTable() { return GetNamedCurve(TakeChannelTurnTable); }
    NFCurve* GetBackgroundColorX() { return GetNamedCurve(TakeChannelBackgroundColorX); }
    NFCurve* GetBackgroundColorY() { return GetNamedCurve(TakeChannelBackgroundColorY); }
    NFCurve* GetBackgroundColorZ() { return GetNamedCurve(TakeChannelBackgroundColorZ); }
    NFCurve* GetCameraIndex() { return GetNamedCurve(TakeChannelCameraIndex); }
    NFCurve* GetOcclusion() { return GetNamedCurve(TakeChannelOcclusion); }
    NFCurve* GetIKReachTranslation() { return GetNamedCurve(TakeChannelIKReachTranslation); }
    NFCurve* GetIKReachRotation() { return GetNamedCurve(TakeChannelIKReachRotation); }
    NFCurve* GetTextureTranslationX() { return GetNamedCurve(TakeChannelTextureTranslationX); }
    NFCurve* GetTextureTranslationY() { return GetNamedCurve(TakeChannelTextureTranslationY); }
    NFCurve* GetTextureTranslationZ() { return GetNamedCurve(TakeChannelTextureTranslationZ); }
    NFCurve* GetTextureRotationX() { return GetNamedCurve(TakeChannelTextureRotationX); }
    NFCurve* GetTextureRotationY() { return GetNamedCurve(TakeChannelTextureRotationY); }
    NFCurve* GetTextureRotationZ() { return GetNamedCurve(TakeChannelTextureRotationZ); }
    NFCurve* GetTextureScalingX() { return GetNamedCurve(TakeChannelTextureScalingX); }
    NFCurve* GetTextureScalingY() { return GetNamedCurve(TakeChannelTextureScalingY); }
    NFCurve* GetTextureScalingZ() { return GetNamedCurve(TakeChannelTextureScalingZ); }
    NFCurve* GetTextureAlpha() { return GetNamedCurve(TakeChannelTextureAlpha); }
    NFCurve* GetEmissiveX() { return GetNamedCurve(TakeChannelEmissiveX); }
    NFCurve* GetEmissiveY() { return GetNamedCurve(TakeChannelEmissiveY); }
    NFCurve* GetEmissiveZ() { return GetNamedCurve(TakeChannelEmissiveZ); }
    NFCurve* GetAmbientX() { return GetNamedCurve(TakeChannelAmbientX); }
    NFCurve* GetAmbientY() { return GetNamedCurve(TakeChannelAmbientY); }
    NFCurve* GetAmbientZ() { return GetNamedCurve(TakeChannelAmbientZ); }
    NFCurve* GetDiffuseX() { return GetNamedCurve(TakeChannelDiffuseX); }
    NFCurve* GetDiffuseY() { return GetNamedCurve(TakeChannelDiffuseY); }
    NFCurve* GetDiffuseZ() { return GetNamedCurve(TakeChannelDiffuseZ); }
    NFCurve* GetSpecularX() { return GetNamedCurve(TakeChannelSpecularX); }
    NFCurve* GetSpecularY() { return GetNamedCurve(TakeChannelSpecularY); }
    NFCurve* GetSpecularZ() { return GetNamedCurve(TakeChannelSpecularZ); }
    NFCurve* GetOpacity() { return GetNamedCurve(TakeChannelOpacity); }
    NFCurve* GetReflectivity() { return GetNamedCurve(TakeChannelReflectivity); }
    NFCurve* GetShininess() { return GetNamedCurve(TakeChannelShininess); }

    // ---- Transform rotation ----
    // Rotates the translation animation about the origin by Euler angles X, Y, Z (degrees): the defaults and
    // a key at every key time of any of the three curves, rewritten as cubic automatic keys. False, nothing
    // changed, when a translation curve is missing.
    bool BakeRotationIntoTranslation(const NZynVector4& rotation);

private:
    friend class NZynTakeNodeContainer;

    // A take whose tree the container builds on first need: its "Default", or, with copy, a copy of the
    // "Default" the container still defers.
    NZynTakeNode(const char* name, NZynTakeNodeContainer* container, bool copy = false);

    // Makes the tree: from the copied record, which it lets go, or by the container that deferred it.
    NFCurveNode* MakeTree() const;
    // Records the tree now held instead of holding it (a keyless tree only).
    void KeepTreeAsRecord();
    // Destroys the tree held (one made without a part memory refused); the root is null after.
    void DropTree();
    // The node the levels lead to, or null; no error is set.
    NFCurveNode* FindNode(const char* group, const char* channel, const char* component) const;
    NFCurveNode* FindNodeByDataType(const char* group, const char* channel, const NDataType* dataType) const;
    NFCurveNode* FindNamedNode(NZynTakeChannel channel) const;
    // The node's curve, or null with "Curve not found".
    NFCurve* CurveOrError(const NFCurveNode* node);
    static void OnKeptNodeEvent(NFCurveNode* node, NFCurveNodeEvent* event, void* userData);

    NString takeName;
    // Made on first need from pending, or by maker, when either is set.
    mutable NFCurveNode* root = nullptr;
    mutable const NFCurveNodeSnapshot* pending = nullptr;
    mutable NZynTakeNodeContainer* maker = nullptr;
    // With maker set: the tree is a copy of the container's deferred "Default", not that "Default".
    mutable bool copyOfDefault = false;
    NError error;
    // Nodes found by the named accessors, one slot a channel (null: not searched since the last change).
    // Until the first node is kept this is a shared table of nulls that is never written, so that a take
    // whose channels are never looked up by name holds no table.
    NFCurveNode** kept;
};

} // namespace zyn
