// NZynNodeAttribute: the base of what a node is (null, marker, skeleton, mesh, camera, light ...): an integer
// type code, the node that carries the attribute, and the hooks by which the attribute adds its animated
// channels to every take of that node.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/stringlist.h"

namespace zyn {

class NProperty;
class NZynObjectManager;
class NZynTakeNode;
class NZynNode;

// Attribute type codes; a numbering of their own, apart from the named-object kinds.
enum NZynAttributeType : int {
    AttributeTypeShape = 0,
    AttributeTypeNull = 1,
    AttributeTypeMarker = 2,
    AttributeTypeSkeleton = 3,
    AttributeTypeMesh = 4,
    AttributeTypeNurb = 5,
    AttributeTypePatch = 6,
    AttributeTypeCamera = 7,
    AttributeTypeCameraSwitcher = 8,
    AttributeTypeLight = 9,
    AttributeTypeOpticalReference = 10,
};

class NZynSceneRegistry;

class NZynNodeAttribute {
public:
    explicit NZynNodeAttribute(NZynObjectManager* manager) : manager(manager) {}
    NZynNodeAttribute(const NZynNodeAttribute&) = delete;
    NZynNodeAttribute& operator=(const NZynNodeAttribute&) = delete;
    // Does not detach: the node must drop the attribute first.
    virtual ~NZynNodeAttribute() = default;

    virtual int GetAttributeType() const = 0;
    // Stores the node, then adds the channels to each of its takes in take order.
    virtual void AttachToNode(NZynNode* node);
    // When attached: removes the channels from each take of the node in take order (not when the node's
    // manager deletes the node right after: its takes go whole), then forgets the node.
    virtual void DetachFromNode();
    // The attribute's curve nodes in one take; nothing here.
    virtual void AddChannels(NZynTakeNode* take) { (void)take; }
    virtual void RemoveChannels(NZynTakeNode* take) { (void)take; }
    // Appends the attribute's object-model properties; nothing here.
    virtual void CollectProperties(NBlockArray<NProperty*>& properties) { (void)properties; }
    virtual NString GetTypeName() const { return NString(""); }
    virtual NStringList GetTypeFlags() const { return NStringList(); }
    // The node's subtree moved to another scene registry (null: none): an attribute that holds counts in a
    // registry (its materials, textures, gobos...) moves them from the registry it used to this one. The
    // base holds none.
    virtual void SetSceneRegistry(NZynSceneRegistry* registry) { (void)registry; }
    // Two registries exchanged their content: a link to from becomes a link to to, counts left alone (they
    // went with the content). The base holds none.
    virtual void MoveSceneRegistryLink(NZynSceneRegistry* from, NZynSceneRegistry* to) noexcept {
        (void)from;
        (void)to;
    }

    // The node carrying the attribute; null while detached.
    NZynNode* GetNode() const { return node; }
    NZynObjectManager* GetObjectManager() const { return manager; }

private:
    NZynNode* node = nullptr;
    NZynObjectManager* manager;
};

}  // namespace zyn
