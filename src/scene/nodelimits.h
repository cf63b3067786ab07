// NZynNodeLimits: a node's translation, rotation and scaling limits (an active flag, six per-axis flags and a
// minimum and maximum vector per transform type) and its axis length. This file holds the data and its
// defaults; the node creates the object in its constructor and deletes it in its destructor.
#pragma once

#include "foundation/vector.h"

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
};

class NZynNodeLimits {
public:
    explicit NZynNodeLimits(NZynNode* node) : node(node) {}
    NZynNodeLimits(const NZynNodeLimits&) = delete;
    NZynNodeLimits& operator=(const NZynNodeLimits&) = delete;

    NZynNode* GetNode() const { return node; }
    // The block of a type; null for any other value.
    NZynLimits* GetBlock(int type);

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
