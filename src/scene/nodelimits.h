// NZynNodeLimits: a node's translation, rotation and scaling limits (an active flag, six per-axis flags and a
// minimum and maximum vector per transform type) and its axis length. The rotation default, axis and type
// live in the node's pivot set 0. A type whose active flag is false is in Auto mode: UpdateFromNode derives
// its limits from the node's default-take matrices. A node makes its object when the limits are first asked
// for to be changed and deletes it in its destructor; until then it reads as the shared defaults.
#pragma once

#include "foundation/vector.h"

namespace zyn {

class NZynMatrix;
class NZynNode;

// The transform types the limit operations take.
enum NZynLimitType : int {
    LimitTypeTranslation = 0,
    LimitTypeRotation = 1,
    LimitTypeScaling = 2,
};

// One transform type's limits.
struct NZynLimits {
    bool minXActive = false;
    bool minYActive = false;
    bool minZActive = false;
    bool maxXActive = false;
    bool maxYActive = false;
    bool maxZActive = false;
    NZynVector4 minimum{0.0, 0.0, 0.0, 0.0};
    NZynVector4 maximum{0.0, 0.0, 0.0, 0.0};

    void SetMinActive(bool x, bool y, bool z);
    void SetMaxActive(bool x, bool y, bool z);
    void GetMinActive(bool& x, bool& y, bool& z) const;
    void GetMaxActive(bool& x, bool& y, bool& z) const;
    // Any of the six axis flags set.
    bool IsActive() const;
    void SetMin(const NZynVector4& value) { minimum = value; }
    NZynVector4 GetMin() const { return minimum; }
    void SetMax(const NZynVector4& value) { maximum = value; }
    NZynVector4 GetMax() const { return maximum; }
};

// A node's limits as a value, free of its node: the three blocks, the active flags and the axis length.
struct NZynNodeLimitsValue {
    NZynLimits translation;
    NZynLimits rotation;
    NZynLimits scaling;
    bool translationActive = false;
    bool rotationActive = false;
    bool scalingActive = false;
    double axisLength = 1.0;
};

class NZynNodeLimits {
public:
    explicit NZynNodeLimits(NZynNode* node) : node(node) {}
    NZynNodeLimits(const NZynNodeLimits&) = delete;
    NZynNodeLimits& operator=(const NZynNodeLimits&) = delete;

    // The read-only limits of every node without limits of its own: the values above, and no node, so that
    // the answers a node's pivot set 0 gives (rotation default and axis, rotation type) are those of the
    // default pivot set.
    static const NZynNodeLimits& Defaults();

    NZynNode* GetNode() const { return node; }
    // The whole value, and its replacement (the node stays the same).
    NZynNodeLimitsValue GetValue() const {
        return {translation, rotation, scaling, translationActive, rotationActive, scalingActive, axisLength};
    }
    void SetValue(const NZynNodeLimitsValue& value) {
        translation = value.translation;
        rotation = value.rotation;
        scaling = value.scaling;
        translationActive = value.translationActive;
        rotationActive = value.rotationActive;
        scalingActive = value.scalingActive;
        axisLength = value.axisLength;
    }
    // The block of a type; null for any other value.
    NZynLimits* GetBlock(int type);
    const NZynLimits* GetBlock(int type) const;

    void SetTranslationActive(bool value) { translationActive = value; }
    bool GetTranslationActive() const { return translationActive; }
    void SetRotationActive(bool value) { rotationActive = value; }
    bool GetRotationActive() const { return rotationActive; }
    void SetScalingActive(bool value) { scalingActive = value; }
    bool GetScalingActive() const { return scalingActive; }

    // Stores the negation in the type's active flag; rotation leaving Auto also sets pivot set 0's
    // rotation-space-for-limit-only flag. Other types do nothing.
    void SetAuto(int type, bool automatic);
    // True for other types.
    bool GetAuto(int type) const;
    // Sets all six axis flags to the value only when the block's any-flag state differs from it.
    void SetEnable(int type, bool enable);
    bool GetEnable(int type) const;
    // Translation and scaling: minimum and maximum; rotation: pivot set 0's pre-rotation.
    void SetDefault(int type, const NZynVector4& value);
    NZynVector4 GetDefault(int type) const;
    void SetMin(int type, const NZynVector4& value);
    NZynVector4 GetMin(int type) const;
    void SetMax(int type, const NZynVector4& value);
    NZynVector4 GetMax(int type) const;
    // True: rotation order 0 ("Euler XYZ") in pivot set 0; false: 6 ("Spheric XYZ").
    void SetRotationType(bool euler);
    bool GetRotationType() const;
    void SetRotationClampType(bool) {}
    bool GetRotationClampType() const;
    // Pivot set 0's post-rotation.
    void SetRotationAxis(const NZynVector4& value);
    NZynVector4 GetRotationAxis() const;
    void SetAxisLength(double value) { axisLength = value; }
    double GetAxisLength() const { return axisLength; }

    // Derives the limits of the Auto types from the node's default-take matrices (a node with a parent).
    void UpdateFromNode(NZynNode* source);
    // The same with the node's and its parent's default global matrices given: a caller that walks a tree
    // down has them from the parents, where asking each node would walk its parent chain again.
    void UpdateFromNode(NZynNode* source, const NZynMatrix& global, const NZynMatrix& parentGlobal);
    // A direction in the node's local space from its children's default translations.
    static NZynVector4 GetBoneAxis(NZynNode* node);

    NZynLimits translation;
    NZynLimits rotation;
    NZynLimits scaling;
    bool translationActive = false;
    bool rotationActive = false;
    bool scalingActive = false;
    double axisLength = 1.0;

private:
    NZynNode* node;
};

}  // namespace zyn
