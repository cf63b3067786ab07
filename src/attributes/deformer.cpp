// Deformers: the skin and cluster holders, the fields of a sub-deformer filled from a cluster, and the
// scene-registry link.
#include "attributes/deformer.h"

#include "attributes/cluster.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"

#include <cstring>
#include <strings.h>

namespace zyn {

// Implements the scene-file form of a skin around a property holder picked once, at construction:
// the skin form declares no properties, the cluster form two object links. Deformer and holder
// point at each other; DeformerOf goes from a plug back to the deformer, and the destructor cuts
// that back pointer before it destroys the holder. Channel, curve and handle requests are passed
// on with the holder as their subject. SetFromCluster fills a cluster deformer with plain data and
// matrices, and leaves the holder's links to nodes alone.
ZYN_DEFINE_CLASS_ID(NZynDeformerProperties, NZynPropertyHandler)

NZynDeformerProperties::NZynDeformerProperties(NZynDeformer* deformer) : owner(deformer) {
    StartSceneLayer();
}

void NZynDeformerProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

// The class check comes before the downcast, which is valid only for this holder family. A holder
// whose owner was cleared also gives null.
NZynDeformer* NZynDeformerProperties::DeformerOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynDeformerProperties*>(plug)->owner;
}

NZynClusterProperties::NZynClusterProperties(NZynDeformer* deformer) : NZynDeformerProperties(deformer) {
    const int nodeClass = GetNodePropertiesClassId();
    DeclareObjectLink(srcModel, "SrcModel", nodeClass);
    DeclareObjectLink(srcModelReference, "SrcModelReference", nodeClass);
}

const char* const NZynDeformer::ErrorTexts[ErrorCount] = {"Error"};

NZynDeformer::NZynDeformer(NZynObjectManager* manager, const char* name, const char* typeText)
    : NZynTakeNodeContainer(manager, name, &error) {
    // "Cluster" and "CLUSTER" give type 2; null, "Skin" or "clusters" give type 1. The holder's
    // class must match the type, so both follow from this one test.
    const bool cluster = typeText != nullptr && strcasecmp(typeText, "cluster") == 0;
    type = cluster ? DeformerCluster : DeformerSkin;
    if (cluster) {
        properties = new NZynClusterProperties(this);
    } else {
        properties = new NZynSkinProperties(this);
    }
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
}

NZynDeformer::~NZynDeformer() {
    UnbindAllCurves();
    NZynDeformerProperties* holder = properties;
    // Cleared ahead of Destroy, so a PreDestroy call from here on finds no holder, and DeformerOf
    // no longer yields a deformer that is being destroyed.
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
}

void NZynDeformer::PreDestroy() {
    if (properties != nullptr) {
        properties->DisconnectAllObject();
    }
}

void NZynDeformer::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NStringList NZynDeformer::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Deformer");
    return flags;
}

void NZynDeformer::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynDeformer::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynDeformer::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

void NZynDeformer::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

bool NZynDeformer::AddIndexWeight(int index, double weight) {
    if (indices.Add(index) < 0) {
        return false;
    }
    if (weights.Add(weight) < 0) {
        // Takes back the index just added, so both arrays keep equal counts and entry i of one
        // still belongs to entry i of the other.
        indices.RemoveLast();
        return false;
    }
    return true;
}

bool NZynDeformer::SetSceneRegistry(NZynSceneRegistry* registry) {
    if (registry == sceneRegistry) {
        return true;
    }
    if (sceneRegistry != nullptr) {
        sceneRegistry->RemoveDeformer(this);
    }
    // The old registry is told while the link still names it, and the new one only after the link
    // names it.
    sceneRegistry = registry;
    if (registry != nullptr) {
        registry->AddDeformer(this);
    }
    return true;
}

NZynDeformer& NZynDeformer::SetFromCluster(const NZynCluster* cluster) {
    if (cluster == nullptr || type != DeformerCluster) {
        return *this;
    }
    linkMode = cluster->GetLinkMode();
    userDataId = cluster->GetUserDataID();
    userData = cluster->GetUserData();
    // The cluster's arrays copied whole; pair by pair when they differ in count or that room is refused.
    const NBlockArray<int>& clusterIndices = cluster->GetControlPointIndexArray();
    const NBlockArray<double>& clusterWeights = cluster->GetControlPointWeightArray();
    if (!CopyIndexWeightPairs(clusterIndices, clusterWeights, indices, weights)) {
        // The failed whole copy left both target arrays empty, so these pairs start at entry 0.
        // With 5 indices and 3 weights, 3 pairs are added; a refused pair ends the loop and the
        // earlier ones stay.
        for (int i = 0; i < clusterIndices.GetCount() && i < clusterWeights.GetCount(); ++i) {
            if (!AddIndexWeight(clusterIndices[i], clusterWeights[i])) {
                break;
            }
        }
    }
    transformParentSet = cluster->IsTransformParentSet();
    matrices[0] = cluster->GetTransformMatrix();
    matrices[1] = cluster->GetTransformLinkMatrix();
    matrices[2] = cluster->GetTransformAssociateModelMatrix();
    // Stored directly because SetTransformParentMatrix would turn the flag on: a cluster whose
    // parent was not set still hands over a composed matrix, but the flag copied above must stay
    // false.
    matrices[3] = cluster->GetTransformParentMatrix();
    return *this;
}

int NZynDeformer::GetDeformerPropertiesClassId() {
    return NZynDeformerProperties::ClassIndex();
}

} // namespace zyn
