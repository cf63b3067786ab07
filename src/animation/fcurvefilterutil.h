// Helpers shared by the curve filters' implementations: building a curve's keys in a plain list and writing
// them back in one bulk fill, so that filters that add or remove many keys never move keys one at a time.
#pragma once

#include "animation/fcurve.h"

#include <vector>

namespace zyn {

namespace fcurvefilter {

using KeyList = std::vector<NFCurveKey>;

// Replaces the curve's keys by the list in one bulk fill (one KeysChanged event). False, keys untouched,
// when the list is longer than a curve can hold or memory is refused.
bool WriteKeys(NFCurve& curve, const KeyList& keys);

// Appends the curve's keys to the list.
void ReadKeys(const NFCurve& curve, KeyList& keys);

// A cubic key with the given tangent mode and slopes, weights 1/3.
NFCurveKey MakeKey(NTime time, float value, int interpolation, int tangentMode, float rightSlope,
                   float nextLeftSlope);

// Seconds of a tick count.
inline double Seconds(NTime time) {
    return time.GetSecondDouble();
}

// True when both derivatives of key index are zero, known without taking them: the key and its neighbours
// hold one finite value at rising times, and the key and the one before it are constant, linear, or cubic
// automatic keys whose two parameters lie within -500 to 500. Every derivative form of such keys is then a
// blend of the two secants, both zero (beyond 500 the automatic mapping bends even a flat tangent). False
// says nothing about the derivatives.
bool HasZeroDerivatives(const NFCurve& curve, int index);

// True when HasZeroDerivatives holds for every key of a curve of two keys or more (a constant channel), in
// one pass over the keys.
bool HasOnlyZeroDerivatives(const NFCurve& curve);

// True when the key is cubic with user or user broken tangents.
inline bool IsUserKey(const NFCurveKey& key) {
    return key.IsCubicUser();
}

} // namespace fcurvefilter

class NFCurveNode;

namespace fcurvefilter {

// A temporary rotation node "R" (layer type 2) whose children "X", "Y" and "Z" borrow three curves; the
// curves go back to their owner untouched when the node is destroyed.
class BorrowedRotationNode {
public:
    explicit BorrowedRotationNode(NFCurve** curves);
    ~BorrowedRotationNode();
    BorrowedRotationNode(const BorrowedRotationNode&) = delete;
    BorrowedRotationNode& operator=(const BorrowedRotationNode&) = delete;

    // Null when memory was refused.
    NFCurveNode* Get() const { return node; }

private:
    // Takes the curves back from the node's children and destroys the node.
    void GiveBack();

    NFCurveNode* node = nullptr;
};

// The node's "X", "Y" and "Z" children, null where absent.
void RotationChannels(const NFCurveNode& node, NFCurveNode* channels[3]);

} // namespace fcurvefilter

} // namespace zyn
