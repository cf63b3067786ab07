// NZynGenericNode: a named, animatable object outside the node tree that carries only properties made at
// run time (through property handles or a file's property block), with takes and curves for the animatable
// ones; and its empty property holder NZynGenericNodeProperties. It belongs to at most one scene registry.
#pragma once

#include "foundation/error.h"
#include "objectmodel/propertyhandler.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynGenericNode;
class NZynSceneRegistry;

class NZynGenericNodeProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    explicit NZynGenericNodeProperties(NZynGenericNode* owner);

    NZynGenericNode* GetOwner() const { return owner; }
    void ClearOwner();
    // The generic node of a plug that is a generic node's holder; null for any other plug.
    static NZynGenericNode* GenericNodeOf(NPlug* plug);

private:
    ~NZynGenericNodeProperties() override = default;

    NZynGenericNode* owner;
};

class NZynGenericNode : public NZynTakeNodeContainer {
public:
    enum ErrorCode : int { ErrorGeneric = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    // No registry, the empty holder, the "Default" take.
    NZynGenericNode(NZynObjectManager* manager, const char* name);
    NZynGenericNode(const NZynGenericNode&) = delete;
    NZynGenericNode& operator=(const NZynGenericNode&) = delete;
    // Runs the holder's destruct step (whether or not PreDestroy did) and destroys it.
    ~NZynGenericNode() override;

    // Drops every connection of the holder.
    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindGenericNode; }
    NObject* GetProperties() override { return properties; }
    NZynGenericNodeProperties* GetGenericNodeProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return NString("GenericNode"); }
    NStringList GetTypeFlags() const override;
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    // A channel for each animatable holder property.
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // Leaves the registry held (one reference released) and joins the new one (one added); the same
    // registry changes nothing. Always true.
    bool SetSceneRegistry(NZynSceneRegistry* registry);
    NZynSceneRegistry* GetSceneRegistry() const { return sceneRegistry; }
    // The registry is going away: the link is dropped without a release.
    void ForgetSceneRegistry() { sceneRegistry = nullptr; }
    // Two registries exchanged their content: a link to the one becomes a link to the other (no count
    // changes).
    void ExchangeSceneRegistryLink(NZynSceneRegistry* a, NZynSceneRegistry* b) noexcept {
        sceneRegistry = sceneRegistry == a ? b : sceneRegistry == b ? a : sceneRegistry;
    }

    void CreatePropertyHandles();
    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    NZynSceneRegistry* sceneRegistry = nullptr;
    NZynGenericNodeProperties* properties = nullptr;
    NError error{ErrorTexts, ErrorCount};
};

}  // namespace zyn
