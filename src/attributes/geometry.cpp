// Geometry: node attachment and registry counts, the container's failures as error codes, clusters, pivot
// and copying. The shapes and their channels are in geometryshapes.cpp.
#include "attributes/geometry.h"

#include "attributes/cluster.h"
#include "attributes/shape.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <cmath>
#include <utility>

namespace zyn {

// Adds to the layer container the parts a surface attribute needs: skin clusters, registry links
// that reach the shapes, coded errors and a pivot. Container calls pass straight through, and a
// failed answer also sets a code in the shared error object; nothing here resets that code on
// success, so read it only after a failing result. Clusters are held by raw pointer, created and
// destroyed through the object manager. Copying runs in two phases: copies are made aside, then
// the Take methods swap them in, so the first phase must finish before this geometry's own
// clusters or shapes are touched.
const char* const NZynGeometry::ErrorTexts[ErrorCount] = {
    "Parameter out of range.", "Parameter is NULL.",     "Material not found.",
    "Material already added.", "Texture not found.",     "Texture already added.",
    "Shape already added.",    "Shape name is invalid.", "Shape name is already used.",
    "No shape curve found."};

// There must be ShapeColorCount rows, since missing ones would silently become black. The index
// wraps, so shape 20 takes row 20 % 20 = 0, red again.
const float NZynGeometry::ShapeColors[ShapeColorCount][3] = {
    {1.0f, 0.0f, 0.0f},   {0.0f, 1.0f, 0.0f},   {0.0f, 0.0f, 1.0f},    {1.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, 1.0f},   {1.0f, 0.0f, 1.0f},   {0.47f, 0.0f, 0.0f},   {0.3f, 0.61f, 0.0f},
    {0.51f, 0.75f, 1.0f}, {1.0f, 0.49f, 0.0f},  {0.57f, 0.0f, 1.0f},   {1.0f, 0.78f, 1.0f},
    {0.0f, 0.35f, 0.0f},  {1.0f, 0.98f, 0.61f}, {0.65f, 0.49f, 0.31f}, {0.8f, 0.8f, 0.8f},
    {0.78f, 1.0f, 0.61f}, {1.0f, 0.86f, 0.73f}, {0.37f, 0.0f, 0.37f},  {0.65f, 0.65f, 0.0f}};

NZynGeometry* AsGeometry(NZynNodeAttribute* attribute) {
    if (attribute == nullptr) {
        return nullptr;
    }
    // The static_cast checks nothing at run time, so this type test is what makes it valid. A new
    // attribute class derived from NZynGeometry must be added here, or it will be answered with
    // null.
    const int type = attribute->GetAttributeType();
    return type == AttributeTypeMesh || type == AttributeTypeNurb || type == AttributeTypePatch
               ? static_cast<NZynGeometry*>(attribute)
               : nullptr;
}

NZynGeometry::NZynGeometry(NZynObjectManager* manager) : NZynLayerContainer(manager) {}

NZynGeometry::~NZynGeometry() {
    ClearSceneRegistry();
    for (NZynShape* shape : shapes) {
        shape->ClearSceneRegistry();
    }
    // Destruction goes through the manager, which must therefore still exist at this point;
    // without one the cluster list is merely emptied.
    DestroyClusters();
    DestroyShapes();
    ClearShapeExportNames();
}

// ---- Node attribute hooks ----

void NZynGeometry::AttachToNode(NZynNode* node) {
    NZynLayerContainer::AttachToNode(node);
    if (node == nullptr) {
        return;
    }
    for (int i = 0; i < shapes.GetCount(); ++i) {
        shapes[i]->SetSceneRegistry(node->GetSceneRegistry());
        // shapes and shapeNames run in parallel: entry i of one belongs to entry i of the other,
        // so both lists must change together.
        CreateShapeProperty(*shapeNames[i]);
    }
    // The qualified call links only the geometry itself; the override would walk the shapes again,
    // and the loop has already linked them.
    NZynLayerContainer::SetSceneRegistry(node->GetSceneRegistry());
}

void NZynGeometry::DetachFromNode() {
    ClearSceneRegistry();
    for (NZynShape* shape : shapes) {
        shape->ClearSceneRegistry();
    }
    NZynLayerContainer::DetachFromNode();
}

void NZynGeometry::SetSceneRegistry(NZynSceneRegistry* registry) {
    NZynLayerContainer::SetSceneRegistry(registry);
    for (NZynShape* shape : shapes) {
        shape->SetSceneRegistry(registry);
    }
}

void NZynGeometry::ForgetSceneRegistry() {
    NZynLayerContainer::ForgetSceneRegistry();
    for (NZynShape* shape : shapes) {
        shape->ForgetSceneRegistry();
    }
}

void NZynGeometry::MoveSceneRegistryLink(NZynSceneRegistry* from, NZynSceneRegistry* to) noexcept {
    NZynLayerContainer::MoveSceneRegistryLink(from, to);
    for (NZynShape* shape : shapes) {
        shape->MoveSceneRegistryLink(from, to);
    }
}

// ---- Textures and materials ----

int NZynGeometry::AddTexture(NZynTexture* texture, int layerIndex) {
    const int index = NZynLayerContainer::AddTexture(texture, layerIndex);
    // Whatever made the container answer with a negative index, the caller sees this one code.
    if (index < 0) {
        error.SetLastErrorID(ErrorTextureAlreadyAdded);
    }
    return index;
}

NZynTexture* NZynGeometry::GetTexture(int index, int layerIndex) {
    NZynTexture* texture = NZynLayerContainer::GetTexture(index, layerIndex);
    if (texture == nullptr) {
        error.SetLastErrorID(ErrorOutOfRange);
    }
    return texture;
}

int NZynGeometry::AddMaterial(NZynMaterial* material, int layerIndex) {
    const int index = NZynLayerContainer::AddMaterial(material, layerIndex);
    if (index < 0) {
        error.SetLastErrorID(ErrorMaterialAlreadyAdded);
    }
    return index;
}

NZynMaterial* NZynGeometry::GetMaterial(int index, int layerIndex) {
    NZynMaterial* material = NZynLayerContainer::GetMaterial(index, layerIndex);
    if (material == nullptr) {
        error.SetLastErrorID(ErrorOutOfRange);
    }
    return material;
}

int NZynGeometry::FindTexture(const char* name, int layerIndex) {
    const int index = NZynLayerContainer::FindTexture(name, layerIndex);
    if (index < 0) {
        error.SetLastErrorID(ErrorTextureNotFound);
    }
    return index;
}

int NZynGeometry::FindMaterial(const char* name, int layerIndex) {
    const int index = NZynLayerContainer::FindMaterial(name, layerIndex);
    if (index < 0) {
        error.SetLastErrorID(ErrorMaterialNotFound);
    }
    return index;
}

// ---- Clusters ----

NZynCluster* NZynGeometry::GetCluster(int index) {
    if (!clusters.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return clusters[index];
}

// No duplicate check is made: callers add a cluster once, because DestroyClusters hands each entry
// to the manager.
int NZynGeometry::AddCluster(NZynCluster* cluster) {
    if (cluster == nullptr) {
        error.SetLastErrorID(ErrorNull);
        return -1;
    }
    return clusters.Add(cluster);
}

NZynCluster* NZynGeometry::RemoveCluster(int index) {
    if (!clusters.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return clusters.RemoveAt(index);
}

void NZynGeometry::ClearClusters() {
    clusters.Clear();
}

void NZynGeometry::DestroyClusters() {
    NZynObjectManager* manager = GetObjectManager();
    for (NZynCluster* cluster : clusters) {
        if (manager != nullptr) {
            manager->DestroyCluster(cluster);
        }
    }
    clusters.Clear();
}

bool NZynGeometry::CopyClustersAside(const NZynGeometry& other, NBlockArray<NZynCluster*>& made) {
    NZynObjectManager* manager = GetObjectManager();
    // Without a manager nothing can be made, yet this counts as success: the list stays empty, and
    // the caller then replaces its clusters with none.
    if (manager == nullptr) {
        return true;
    }
    for (const NZynCluster* source : other.clusters) {
        NZynCluster* cluster = manager->CreateCluster();
        if (cluster == nullptr) {
            return false;
        }
        if (made.Add(cluster) < 0) {
            // The cluster is not in the list yet, so the caller's DestroyAside would not reach it.
            manager->DestroyCluster(cluster);
            NoteMemoryRefusal();
            return false;
        }
        // A copy refused memory leaves the new cluster as it was made (noted).
        cluster->Copy(*source);
        // The result of the copy is judged by comparison. If the source holds 8 pairs and the new
        // cluster still has 0, the counts differ and the copy failed. The link and user data are
        // compared too, since a source without pairs would match on count alone. The cluster is
        // already in the list, so the caller destroys it.
        if (cluster->GetControlPointIndicesCount() != source->GetControlPointIndicesCount() ||
            cluster->GetLink() != source->GetLink() ||
            cluster->GetAssociateModel() != source->GetAssociateModel() ||
            cluster->GetUserDataID() != source->GetUserDataID() ||
            cluster->GetUserData() != source->GetUserData()) {
            return false;
        }
    }
    return true;
}

void NZynGeometry::DestroyAside(NBlockArray<NZynCluster*>& madeClusters, NBlockArray<NZynShape*>& madeShapes,
                                NBlockArray<NString*>& madeNames) {
    NZynObjectManager* manager = GetObjectManager();
    for (NZynCluster* cluster : madeClusters) {
        // The manager needs no null test here: without one CopyClustersAside adds nothing, so this
        // loop has no entries.
        manager->DestroyCluster(cluster);
    }
    for (NZynShape* shape : madeShapes) {
        manager->DestroyShape(shape);
    }
    madeClusters.Clear();
    madeShapes.Clear();
    DeleteAndClear(madeNames);
}

void NZynGeometry::TakeClusters(NBlockArray<NZynCluster*>& made) {
    DestroyClusters();
    // The old clusters must be destroyed first, as the assignment overwrites the only list this
    // geometry keeps of them. Afterwards the made clusters belong to this geometry, and the caller
    // must not destroy them.
    clusters = std::move(made);
}

void NZynGeometry::CopyClusters(const NZynGeometry& other) {
    // Going on would replace each cluster with a new object and leave pointers held by callers
    // dangling.
    if (this == &other) {
        return;
    }
    // The copies are made aside first: a refusal leaves this geometry's clusters as they were (noted).
    NBlockArray<NZynCluster*> made{16};
    // Empty lists, present only because DestroyAside takes all three kinds.
    NBlockArray<NZynShape*> noShapes{16};
    NBlockArray<NString*> noNames{16};
    if (!CopyClustersAside(other, made)) {
        DestroyAside(made, noShapes, noNames);
        return;
    }
    TakeClusters(made);
}

// ---- Pivot ----

void NZynGeometry::ApplyPivot() {
    // The pivot is not reset afterwards, so a second call moves the points again.
    const double* m = pivot;
    NZynVector4* points = GetControlPoints();
    for (int i = 0; i < GetControlPointsCount(); ++i) {
        double moved[3];
        MatrixTransformPoint(moved, m, points[i]);
        points[i].Set(moved[0], moved[1], moved[2], points[i][3]);
    }

    NZynVector4* normals = GetNormals();
    const int normalCount = GetNormalsCount();
    // Normals turn by the inverse transpose; its direction, with the handedness sign, is that of the
    // cofactor matrix.
    auto at = [m](int row, int column) { return m[4 * row + column]; };
    double cofactor[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give the cofactor its sign without a separate factor: for r = 0, c =
            // 1 the result is m12 * m20 - m10 * m22, already negated.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
        }
    }
    const double determinant =
        at(0, 0) * cofactor[0][0] + at(0, 1) * cofactor[0][1] + at(0, 2) * cofactor[0][2];
    // The points have been moved by now; only the normals stay as they were.
    if (normals == nullptr || determinant == 0.0 || !std::isfinite(determinant)) {
        return;
    }
    for (int i = 0; i < normalCount; ++i) {
        NZynVector4& n = normals[i];
        const double length = n.Length();
        // A zero normal has no direction, and scaling it would divide 0 by 0.
        if (length == 0.0) {
            continue;
        }
        double turned[3];
        for (int c = 0; c < 3; ++c) {
            // The normal is a row vector. With a pivot scaling x by 2, the cofactor diagonal is 1,
            // 2, 2, so (1, 1, 0) turns to (1, 2, 0) and is scaled back to about (0.63, 1.26, 0).
            // Mirroring x gives 1, -1, -1, so (0, 1, 0) becomes (0, -1, 0).
            turned[c] = n[0] * cofactor[0][c] + n[1] * cofactor[1][c] + n[2] * cofactor[2][c];
        }
        const double turnedLength =
            std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
        // Extreme values can still underflow or overflow here although the determinant passed its
        // test.
        if (turnedLength == 0.0 || !std::isfinite(turnedLength)) {
            continue;
        }
        const double scale = length / turnedLength;
        n.Set(turned[0] * scale, turned[1] * scale, turned[2] * scale, n[3]);
    }
}

// ---- Copying ----

NZynGeometry& NZynGeometry::operator=(const NZynGeometry& other) {
    // The answer is dropped, so after an assignment a failure shows only in the noted refusal.
    CopyGeometry(other);
    return *this;
}

bool NZynGeometry::CopyGeometry(const NZynGeometry& other) {
    if (this == &other) {
        return true;
    }
    // The clusters and shapes are copied aside, then the container (layers and points, replaced only
    // whole): a refusal in any leaves this geometry as it was (noted). What is left needs no memory but the
    // shape channels of the takes of an attached node, made as AddShape makes them.
    NBlockArray<NZynCluster*> madeClusters{16};
    NBlockArray<NZynShape*> madeShapes{16};
    NBlockArray<NString*> madeNames{16};
    // The order matters: CopyContainer changes this geometry, so it runs last, and the short
    // circuit skips it once a copy made aside has failed.
    if (!CopyClustersAside(other, madeClusters) || !CopyShapesAside(other, madeShapes, madeNames) ||
        !CopyContainer(other)) {
        DestroyAside(madeClusters, madeShapes, madeNames);
        return false;
    }
    TakeClusters(madeClusters);
    TakeShapes(madeShapes, madeNames);
    CopyPivot(other);
    return true;
}

}  // namespace zyn
