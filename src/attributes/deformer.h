// NZynDeformer: the scene-file form of a skin. A skin deformer (type 1) stands for the skin of one geometry;
// a cluster sub-deformer (type 2) carries the data of one cluster: link mode, user data, control-point
// indices and weights, and four bind-time matrices. The holders: NZynDeformerProperties, its skin form
// NZynSkinProperties (no properties) and its cluster form NZynClusterProperties ("SrcModel" and
// "SrcModelReference", which admit node holders only).
#pragma once

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/transformmatrix.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynCluster;
class NZynDeformer;
class NZynSceneRegistry;

class NZynDeformerProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    explicit NZynDeformerProperties(NZynDeformer* owner);

    NZynDeformer* GetOwner() const { return owner; }
    void ClearOwner();
    // "Skin" or "Cluster".
    virtual const char* GetDeformerTypeName() const = 0;
    // The deformer of a plug that is a deformer's holder; null for any other plug.
    static NZynDeformer* DeformerOf(NPlug* plug);

protected:
    ~NZynDeformerProperties() override = default;

private:
    NZynDeformer* owner;
};

class NZynSkinProperties : public NZynDeformerProperties {
public:
    explicit NZynSkinProperties(NZynDeformer* owner) : NZynDeformerProperties(owner) {}
    const char* GetDeformerTypeName() const override { return "Skin"; }

private:
    ~NZynSkinProperties() override = default;
};

class NZynClusterProperties : public NZynDeformerProperties {
public:
    explicit NZynClusterProperties(NZynDeformer* owner);
    const char* GetDeformerTypeName() const override { return "Cluster"; }

    NPropertyObjectList srcModel;
    // The associate model of the cluster.
    NPropertyObjectList srcModelReference;

private:
    ~NZynClusterProperties() override = default;
};

class NZynDeformer : public NZynTakeNodeContainer {
public:
    enum ErrorCode : int { ErrorGeneric = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];
    enum DeformerType : int { DeformerSkin = 1, DeformerCluster = 2 };
    static constexpr double DefaultLinkDeformAccuracy = 50.0;

    // A sub-deformer when the type text is "cluster" in any case (whole text), else a skin; the "Default"
    // take.
    NZynDeformer(NZynObjectManager* manager, const char* name, const char* typeText);
    NZynDeformer(const NZynDeformer&) = delete;
    NZynDeformer& operator=(const NZynDeformer&) = delete;
    // Runs the holder's destruct step (whether or not PreDestroy did) and destroys it.
    ~NZynDeformer() override;

    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindGenericNode; }
    NObject* GetProperties() override { return properties; }
    NZynDeformerProperties* GetDeformerProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return NString(properties->GetDeformerTypeName()); }
    NStringList GetTypeFlags() const override;
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    void CreateTakeNodeCurves(NZynTakeNode* take) override;
    void CreatePropertyHandles();

    int GetDeformerType() const { return type; }
    void SetMultiLayer(bool value) { multiLayer = value; }
    bool GetMultiLayer() const { return multiLayer; }
    void SetLinkDeformAccuracy(double value) { linkDeformAccuracy = value; }
    double GetLinkDeformAccuracy() const { return linkDeformAccuracy; }
    void SetLinkMode(int mode) { linkMode = mode; }
    int GetLinkMode() const { return linkMode; }
    void SetUserData(const NString& id, const NString& data) {
        userDataId = id;
        userData = data;
    }
    NString GetUserDataID() const { return userDataId; }
    NString GetUserData() const { return userData; }
    // Appends the pair; false when memory is refused (nothing appended).
    bool AddIndexWeight(int index, double weight);
    int GetIndexCount() const { return indices.GetCount(); }
    const NBlockArray<int>& GetIndices() const { return indices; }
    const NBlockArray<double>& GetWeights() const { return weights; }
    void SetTransformMatrix(const NZynMatrix& m) { matrices[0] = m; }
    void SetTransformLinkMatrix(const NZynMatrix& m) { matrices[1] = m; }
    void SetTransformAssociateModelMatrix(const NZynMatrix& m) { matrices[2] = m; }
    void SetTransformParentMatrix(const NZynMatrix& m) {
        matrices[3] = m;
        transformParentSet = true;
    }
    const NZynMatrix& GetTransformMatrix() const { return matrices[0]; }
    const NZynMatrix& GetTransformLinkMatrix() const { return matrices[1]; }
    const NZynMatrix& GetTransformAssociateModelMatrix() const { return matrices[2]; }
    const NZynMatrix& GetTransformParentMatrix() const { return matrices[3]; }
    bool IsTransformParentSet() const { return transformParentSet; }

    // The registry that lists this deformer: the old one releases it, the new one counts it once; the
    // same registry changes nothing. The one way a deformer enters or leaves a registry. Always true.
    bool SetSceneRegistry(NZynSceneRegistry* registry);
    NZynSceneRegistry* GetSceneRegistry() const { return sceneRegistry; }
    // The registry is going away (or dropped this deformer's entry): the link goes without a release.
    void ForgetSceneRegistry() { sceneRegistry = nullptr; }
    // Two registries exchanged their content: a link to the one becomes a link to the other (no count
    // changes).
    void ExchangeSceneRegistryLink(NZynSceneRegistry* a, NZynSceneRegistry* b) noexcept {
        sceneRegistry = sceneRegistry == a ? b : sceneRegistry == b ? a : sceneRegistry;
    }

    // Sub-deformers only: link mode, user data, the pairs, the parent flag and the four matrices composed
    // from the cluster's parts. A skin deformer stays as it is.
    NZynDeformer& SetFromCluster(const NZynCluster* cluster);

    // The class index of NZynDeformerProperties.
    static int GetDeformerPropertiesClassId();

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    NZynSceneRegistry* sceneRegistry = nullptr;
    NZynDeformerProperties* properties = nullptr;
    NError error{ErrorTexts, ErrorCount};
    bool multiLayer = false;
    int type = DeformerSkin;
    double linkDeformAccuracy = DefaultLinkDeformAccuracy;
    int linkMode = 0;
    NString userDataId;
    NString userData;
    NBlockArray<int> indices{256};
    NBlockArray<double> weights{256};
    NZynMatrix matrices[4];
    bool transformParentSet = false;
};

}  // namespace zyn
