// NZynLinkReferrer: what a node knows of the characters and control sets whose slots point at it. They
// register each slot with the node (NZynNode::AddLinkReference) and the node, when it is destroyed, asks the
// referrer to clear every slot still registered, so that none is left pointing at a freed node.
//
// Contract for referrers: before a referrer is deleted it removes every registration it made
// (NZynNode::RemoveLinkReference; removing a registration twice is harmless), so that a node never calls a
// referrer that is gone.
#pragma once

namespace zyn {

class NZynNode;

// What a link-reference record's slot is.
enum NZynLinkKind : int {
    // A character's body link; index is the link number.
    LinkKindCharacterLink = 0,
    // A control set's node link; index is the link number.
    LinkKindControlSetNode = 1,
    // A control set's effector; index is the effector number.
    LinkKindControlSetEffector = 2,
    // A control set's auxiliary effector slot (index, sub-index).
    LinkKindControlSetAuxiliaryEffector = 3,
};

class NZynLinkReferrer {
public:
    // The slot (kind, index, subIndex) that points at the node no longer does.
    virtual void ClearLinkSlot(NZynNode* node, int kind, int index, int subIndex) = 0;

protected:
    ~NZynLinkReferrer() = default;
};

}  // namespace zyn
