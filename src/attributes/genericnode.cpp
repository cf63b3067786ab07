// Generic nodes: the empty holder, run-time property channels and the scene-registry link.
#include "attributes/genericnode.h"

#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"

namespace zyn {

// Implements a named object whose own holder class declares no properties, so its channels and
// curves come from whatever properties the holder is given later. The node creates the holder,
// ties it to itself as take container and then makes the default take. Property, channel and curve
// requests are forwarded with that holder, and registry membership changes only through
// SetSceneRegistry, apart from the header's link-only helpers.
ZYN_DEFINE_CLASS_ID(NZynGenericNodeProperties, NZynPropertyHandler)

NZynGenericNodeProperties::NZynGenericNodeProperties(NZynGenericNode* node) : owner(node) {
    StartSceneLayer();
}

void NZynGenericNodeProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

// Plugs of another class are turned away before the downcast; a holder already cut from its node
// gives null too.
NZynGenericNode* NZynGenericNodeProperties::GenericNodeOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynGenericNodeProperties*>(plug)->owner;
}

const char* const NZynGenericNode::ErrorTexts[ErrorCount] = {"Error"};

NZynGenericNode::NZynGenericNode(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, &error) {
    properties = new NZynGenericNodeProperties(this);
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
}

NZynGenericNode::~NZynGenericNode() {
    UnbindAllCurves();
    NZynGenericNodeProperties* holder = properties;
    // The node lets go of the holder and the holder of the node before Destroy, so neither can
    // reach the other during the destruct step.
    properties = nullptr;
    holder->ClearOwner();
    // Destroy runs the destruct step, which drops every connection the holder still has.
    holder->Destroy();
}

void NZynGenericNode::PreDestroy() {
    if (properties != nullptr) {
        properties->DisconnectAllObject();
    }
}

void NZynGenericNode::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NStringList NZynGenericNode::GetTypeFlags() const {
    NStringList flags;
    flags.Add("GenericNode");
    return flags;
}

void NZynGenericNode::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynGenericNode::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynGenericNode::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

bool NZynGenericNode::SetSceneRegistry(NZynSceneRegistry* registry) {
    // Without this early return, setting the same registry again would release the node and add it
    // back, and the release could drop its last reference there.
    if (registry == sceneRegistry) {
        return true;
    }
    if (sceneRegistry != nullptr) {
        sceneRegistry->ReleaseObject(RegistryListGenericNode, this);
    }
    sceneRegistry = registry;
    if (sceneRegistry != nullptr) {
        sceneRegistry->AddObject(RegistryListGenericNode, this);
    }
    return true;
}

void NZynGenericNode::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

}  // namespace zyn
