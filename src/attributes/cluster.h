// NZynCluster: one skin link. The control points of a geometry bound to one link node with one weight each,
// and the bind-time transforms (each kept as translation, XYZ rotation in degrees and scaling) that a
// skinning evaluator needs.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/transformmatrix.h"
#include "foundation/vector.h"
#include "objectmodel/plugreference.h"

namespace zyn {

class NZynDeformer;
class NZynNode;

// Copies pairs of control-point indices and weights whole into arrays sized once. False, with the target
// arrays emptied, when the source arrays are empty or of two counts or the room is refused: the caller then
// adds the pairs one by one.
bool CopyIndexWeightPairs(const NBlockArray<int>& fromIndices, const NBlockArray<double>& fromWeights,
                          NBlockArray<int>& indices, NBlockArray<double>& weights);

// Link modes; the scene files write "Additive" and "Total1" and no mode for LinkModeNone.
enum NZynClusterLinkMode : int {
    ClusterLinkNone = 0,
    ClusterLinkAdditive = 1,
    ClusterLinkTotal1 = 2,
};

class NZynCluster {
public:
    // The four transforms a cluster keeps.
    enum TransformKind : int {
        TransformBind = 0,
        TransformLink = 1,
        TransformAssociateModel = 2,
        TransformParent = 3,
        TransformKindCount
    };

    NZynCluster();
    NZynCluster(const NZynCluster&) = delete;
    NZynCluster& operator=(const NZynCluster&) = delete;
    virtual ~NZynCluster() = default;

    // Every field back to its reset value; both arrays emptied.
    void Reset();

    // The link and the associate model are kept as weak references to the nodes' property holders: a
    // destroyed node reads as null, its stored name stays.
    // Null is ignored; else the node and its current full name.
    void SetLink(NZynNode* node);
    NZynNode* GetLink() const;
    // The name stored when the link was set (not refreshed).
    NString GetLinkName() const { return linkName; }
    // A file names the link before its node exists: the link is cleared and the name kept for a later search.
    void SetLinkName(const NString& name) {
        link = NPlugReference();
        linkName = name;
    }
    // The node (null allowed) and its full name, or an empty name.
    void SetAssociateModel(NZynNode* node);
    NZynNode* GetAssociateModel() const;
    // Refreshed from the associate model's current name while it lives.
    NString GetAssociateModelName();
    // As SetLinkName for the associate model.
    void SetAssociateModelName(const NString& name) {
        associateModel = NPlugReference();
        associateModelName = name;
    }

    void SetUserData(const NString& id, const NString& data);
    NString GetUserDataID() const { return userDataId; }
    NString GetUserData() const { return userData; }
    // The data when the id equals the stored id ignoring case; else an empty text.
    NString GetUserDataByID(const NString& id) const;

    void SetLinkMode(int mode) { linkMode = mode; }
    int GetLinkMode() const { return linkMode; }

    void SetTransformTranslation(const NZynVector4& v) { transforms[TransformBind].t = v; }
    void SetTransformRotation(const NZynVector4& v) { transforms[TransformBind].r = v; }
    void SetTransformScaling(const NZynVector4& v) { transforms[TransformBind].s = v; }
    void SetTransformLinkTranslation(const NZynVector4& v) { transforms[TransformLink].t = v; }
    void SetTransformLinkRotation(const NZynVector4& v) { transforms[TransformLink].r = v; }
    void SetTransformLinkScaling(const NZynVector4& v) { transforms[TransformLink].s = v; }
    void SetTransformAssociateModelTranslation(const NZynVector4& v) {
        transforms[TransformAssociateModel].t = v;
    }
    void SetTransformAssociateModelRotation(const NZynVector4& v) {
        transforms[TransformAssociateModel].r = v;
    }
    void SetTransformAssociateModelScaling(const NZynVector4& v) {
        transforms[TransformAssociateModel].s = v;
    }
    // Each also marks the parent transform as set.
    void SetTransformParentTranslation(const NZynVector4& v);
    void SetTransformParentRotation(const NZynVector4& v);
    void SetTransformParentScaling(const NZynVector4& v);

    NZynVector4 GetTransformTranslation() const { return transforms[TransformBind].t; }
    NZynVector4 GetTransformRotation() const { return transforms[TransformBind].r; }
    NZynVector4 GetTransformScaling() const { return transforms[TransformBind].s; }
    NZynVector4 GetTransformLinkTranslation() const { return transforms[TransformLink].t; }
    NZynVector4 GetTransformLinkRotation() const { return transforms[TransformLink].r; }
    NZynVector4 GetTransformLinkScaling() const { return transforms[TransformLink].s; }
    NZynVector4 GetTransformAssociateModelTranslation() const {
        return transforms[TransformAssociateModel].t;
    }
    NZynVector4 GetTransformAssociateModelRotation() const { return transforms[TransformAssociateModel].r; }
    NZynVector4 GetTransformAssociateModelScaling() const { return transforms[TransformAssociateModel].s; }
    NZynVector4 GetTransformParentTranslation() const { return transforms[TransformParent].t; }
    NZynVector4 GetTransformParentRotation() const { return transforms[TransformParent].r; }
    NZynVector4 GetTransformParentScaling() const { return transforms[TransformParent].s; }

    // Split into translation, rotation and scaling (w of each 0) and stored.
    void SetTransformMatrix(const NZynMatrix& m) { SetMatrix(TransformBind, m); }
    void SetTransformLinkMatrix(const NZynMatrix& m) { SetMatrix(TransformLink, m); }
    void SetTransformAssociateModelMatrix(const NZynMatrix& m) { SetMatrix(TransformAssociateModel, m); }
    void SetTransformParentMatrix(const NZynMatrix& m);
    // Composed from the stored parts (the parent's whether set or not).
    NZynMatrix GetTransformMatrix() const { return GetMatrix(TransformBind); }
    NZynMatrix GetTransformLinkMatrix() const { return GetMatrix(TransformLink); }
    NZynMatrix GetTransformAssociateModelMatrix() const { return GetMatrix(TransformAssociateModel); }
    NZynMatrix GetTransformParentMatrix() const { return GetMatrix(TransformParent); }
    bool IsTransformParentSet() const { return transformParentSet; }

    // Appends the pair; a negative index is ignored. Repeats, ranges and sums are not checked; the
    // geometry's users skip indices outside its control points.
    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return indices.GetCount(); }
    // Valid until the next change.
    int* GetControlPointIndices() { return indices.GetArray(); }
    const int* GetControlPointIndices() const { return indices.GetArray(); }
    double* GetControlPointWeights() { return weights.GetArray(); }
    // Drops the pairs whose index is at or above the limit; the others keep their order.
    void KeepControlPointIndicesBelow(int limit);
    const double* GetControlPointWeights() const { return weights.GetArray(); }
    // Both arrays of the pairs, of the same count.
    const NBlockArray<int>& GetControlPointIndexArray() const { return indices; }
    const NBlockArray<double>& GetControlPointWeightArray() const { return weights; }
    // Room for that many more pairs, so that adding them grows neither array step by step; nothing
    // observable changes. False when the room cannot be had (adding still works).
    bool ReserveControlPointIndices(int count);
    // Gives back the room beyond the whole blocks the pairs held need (all of it without pairs).
    void ReleaseUnusedControlPointRoom();

    // Reset, then the other's link, associate model, user data, link mode, transforms, parent flag and
    // pairs.
    NZynCluster& Copy(const NZynCluster& other);
    // Reset; from a cluster sub-deformer also its link mode, user data, pairs and the four matrices split
    // into parts, then its parent flag. The link and associate model come from the deformer's connections.
    NZynCluster& SetFromDeformer(const NZynDeformer* deformer);

private:
    struct Parts {
        NZynVector4 t;
        NZynVector4 r;
        NZynVector4 s;
    };

    void SetMatrix(int kind, const NZynMatrix& m);
    NZynMatrix GetMatrix(int kind) const;

    NPlugReference link;
    NString linkName;
    int linkMode = ClusterLinkAdditive;
    NPlugReference associateModel;
    NString associateModelName;
    NString userDataId;
    NString userData;
    Parts transforms[TransformKindCount];
    bool transformParentSet = false;
    NBlockArray<int> indices{256};
    NBlockArray<double> weights{256};
};

} // namespace zyn
