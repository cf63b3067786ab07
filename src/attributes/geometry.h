// NZynGeometry: the base of the mesh, NURBS and patch attributes. On top of the layer container it holds the
// skin clusters, the blend-shape targets with their names and animation channels in every take, a pivot
// applied to the control points, and an error object that gives the container's failures coded messages.
#pragma once

#include "attributes/layercontainer.h"
#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/transformmatrix.h"

namespace zyn {

class NFCurve;
class NFCurveNode;
class NZynCluster;
class NZynShape;

class NZynGeometry : public NZynLayerContainer {
public:
    enum ErrorCode : int {
        ErrorOutOfRange = 0,
        ErrorNull = 1,
        ErrorMaterialNotFound = 2,
        ErrorMaterialAlreadyAdded = 3,
        ErrorTextureNotFound = 4,
        ErrorTextureAlreadyAdded = 5,
        ErrorShapeAlreadyAdded = 6,
        ErrorShapeNameInvalid = 7,
        ErrorShapeNameUsed = 8,
        ErrorNoShapeCurve = 9,
        ErrorCount
    };
    static const char* const ErrorTexts[ErrorCount];
    // The display colours of the shape channels (RGB), chosen by shape index modulo the count.
    static constexpr int ShapeColorCount = 20;
    static const float ShapeColors[ShapeColorCount][3];

    explicit NZynGeometry(NZynObjectManager* manager);
    // Destroys the clusters and shapes it lists through the object manager.
    ~NZynGeometry() override;

    // ---- Node attribute hooks ----
    // The base attach (channels in every take), then each shape's registry and property, then the
    // geometry's registry: all the node's.
    void AttachToNode(NZynNode* node) override;
    // Releases the geometry's counts and every shape's, then the base detach.
    void DetachFromNode() override;
    // The shape channels, each coloured from the palette by its index.
    void AddChannels(NZynTakeNode* take) override;
    void RemoveChannels(NZynTakeNode* take) override;
    // The geometry and every shape move their counts to the registry.
    void SetSceneRegistry(NZynSceneRegistry* registry) override;
    void ForgetSceneRegistry() override;
    void MoveSceneRegistryLink(NZynSceneRegistry* from, NZynSceneRegistry* to) noexcept override;

    // ---- Textures and materials (the container's, with error codes on failure) ----
    int AddTexture(NZynTexture* texture, int layerIndex = 0) override;
    NZynTexture* GetTexture(int index, int layerIndex = 0) override;
    int AddMaterial(NZynMaterial* material, int layerIndex = 0) override;
    NZynMaterial* GetMaterial(int index, int layerIndex = 0) override;
    int FindTexture(const char* name, int layerIndex = 0) override;
    int FindMaterial(const char* name, int layerIndex = 0) override;

    // ---- Errors ----
    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

    // ---- Clusters ----
    int GetClusterCount() const { return clusters.GetCount(); }
    // Null with code 0 outside the list.
    NZynCluster* GetCluster(int index);
    // Appends the cluster; its index. Null: -1 with code 1.
    int AddCluster(NZynCluster* cluster);
    // Takes the entry out (the cluster is not destroyed); null with code 0 outside the list.
    NZynCluster* RemoveCluster(int index);
    // Empties the list; the clusters are not destroyed.
    void ClearClusters();

    // ---- Shapes ----
    int GetShapeCount() const { return shapes.GetCount(); }
    // Null with code 0 outside the list.
    NZynShape* GetShape(int index);
    NString* GetShapeName(int index);
    // The new shape index, or -1: null shape (code 1), shape listed already (6), empty name (7), a name
    // already used, compared without case since channels are found without case (8). Attached: the node's
    // shape property and the shape's channel in every take. The shape gets the geometry's registry.
    int AddShape(NZynShape* shape, const char* name);
    // The shape channels out of every take, every shape's counts released, the list and names emptied; the
    // shapes are not destroyed and the export name lists stay.
    void ClearShapes();
    // The shape's curve node under the take's root (by name, without case); null with code 0 for an index
    // outside the shapes, code 1 for a null take.
    NFCurveNode* FindShapeChannelNode(NZynTakeNode* take, int shapeIndex);
    // The curve of that node; null with code 9 when there is none.
    NFCurve* GetShapeChannel(NZynTakeNode* take, int shapeIndex);
    // The default value of the shape's curve in the node's "Default" take; nothing (0) when detached.
    void SetDefaultShape(int shapeIndex, double percent);
    double GetDefaultShape(int shapeIndex);
    // The animatable "Shape" property of the name on the node's holder, made once, value 0.
    void CreateShapeProperty(const char* name);

    // ---- Pivot ----
    void GetPivot(NZynMatrix& out) const { out = pivot; }
    void SetPivot(const NZynMatrix& matrix) { pivot = matrix; }
    void CopyPivot(const NZynGeometry& other) { pivot = other.pivot; }
    // Control points p x pivot (w kept); layer 0's normals turned by the inverse transpose of the 3x3 part
    // with the sign of its handedness and scaled back to their length (unchanged when it is singular).
    void ApplyPivot();

    // ---- Copying ----
    // The container assignment, CopyClusters, CopyShapes and CopyPivot; memory refused to any copy leaves
    // this geometry as it was, with the refusal noted.
    NZynGeometry& operator=(const NZynGeometry& other);
    // This geometry's clusters destroyed, then copies of the other's made through the manager; memory
    // refused to a copy leaves the clusters as they were, with the refusal noted.
    void CopyClusters(const NZynGeometry& other);
    // This geometry's shapes cleared and destroyed, then copies of the other's added under its names; memory
    // refused to a copy leaves the shapes as they were, with the refusal noted.
    void CopyShapes(const NZynGeometry& other);

    // ---- Shape channels in files ----
    // Trailing white space removed and " (Shape)" appended unless already there.
    static NString GetShapeChannelName(const char* name);
    // "Shape %02d (Shape)" of index + 1.
    static NString GetNumberedShapeChannelName(int index);
    void ClearShapeExportNames();
    // Each shape takes its export name and its channel in the take the channel name (a copy replaces it).
    void BeginShapeChannelExport(NZynTakeNode* take);
    // Undoes BeginShapeChannelExport for the take.
    void EndShapeChannelExport(NZynTakeNode* take);
    // NURBS and patches: a channel stored under the export channel name replaces the content of the shape's
    // own channel and goes.
    void ImportShapeChannels(NZynTakeNode* take);

protected:
    // The assignment answering whether it was made (false: nothing changed, refusal noted).
    bool CopyGeometry(const NZynGeometry& other);

private:
    friend class NZynGeometryConverter;

    void AddShapeChannel(NZynTakeNode* take, int shapeIndex);
    void RemoveShapeChannel(NZynTakeNode* take, int shapeIndex);
    // The shape's curve in the node's "Default" take, without touching the error; null when none.
    NFCurve* DefaultShapeCurve(int shapeIndex);
    void DestroyClusters();
    void DestroyShapes();
    // Copies of the other's clusters, or shapes and their names, appended to the lists (which the caller
    // destroys with DestroyAside when this fails); false when memory is refused (noted).
    bool CopyClustersAside(const NZynGeometry& other, NBlockArray<NZynCluster*>& made);
    bool CopyShapesAside(const NZynGeometry& other, NBlockArray<NZynShape*>& madeShapes,
                         NBlockArray<NString*>& madeNames);
    void DestroyAside(NBlockArray<NZynCluster*>& madeClusters, NBlockArray<NZynShape*>& madeShapes,
                      NBlockArray<NString*>& madeNames);
    // The made clusters, or shapes and names, in place of this geometry's, which are destroyed; the shapes'
    // channels and properties made on an attached node.
    void TakeClusters(NBlockArray<NZynCluster*>& made);
    void TakeShapes(NBlockArray<NZynShape*>& madeShapes, NBlockArray<NString*>& madeNames);
    void ClearExportList(NBlockArray<NString*>& list);
    // Stores a copy of the text at the index of the list, replacing what is there, else appending.
    static void StoreExportName(NBlockArray<NString*>& list, int index, const NString& text);

    NBlockArray<NZynCluster*> clusters{16};
    NBlockArray<NZynShape*> shapes{16};
    NBlockArray<NString*> shapeNames{16};
    NBlockArray<NString*> savedShapeNames{16};
    NBlockArray<NString*> exportShapeNames{16};
    NBlockArray<NString*> exportChannelNames{16};
    NZynMatrix pivot;
    NError error{ErrorTexts, ErrorCount};
    // Set while the geometry converter puts one geometry in another's place on a node: the shape channels
    // stay in the takes when the geometry leaves the node.
    bool channelsStay = false;
};

// The geometry of an attribute (mesh, NURBS or patch); null for another attribute or null.
NZynGeometry* AsGeometry(NZynNodeAttribute* attribute);

}  // namespace zyn
