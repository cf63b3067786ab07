// The fold of the export's extra root just before the file is written.
#include <cmath>
#include <cstring>

#include "animation/fcurvenode.h"
#include "foundation/transformmatrix.h"
#include "plugin/importwalk.h"
#include "plugin/sceneexporter.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// The rotation a top node carries when it came from an import: the inverse of the extra root's.
constexpr double InverseRootRotation[3] = {90, 0, -90};
constexpr double RotationTolerance = 1;
// The two texts that mark an import's own extra root.
constexpr const char* ImportRootMarks[] = {"Zyn_Root", "_ZYN_Root_"};

bool carriesInverseRotation(const NZynNode& node) {
    NZynVector4 r;
    node.GetDefaultR(r);
    const double rotation[3] = {r[0], r[1], r[2]};
    return ExportRotationsEqual(rotation, InverseRootRotation);
}

// Whether a take of the node from the index on holds a key.
bool hasKeysFrom(NZynNode& node, int firstTake) {
    for (int i = firstTake; i < node.GetTakeNodeCount(); ++i) {
        NZynTakeNode* take = node.GetTakeNode(i);
        if (take != nullptr && take->GetRootCurveNode() != nullptr &&
            take->GetRootCurveNode()->KeyCount(false) > 0) {
            return true;
        }
    }
    return false;
}

// Bakes the extra root's rotation into the node's default transform (the node's own transform first).
void bakeRootRotation(NZynNode& node) {
    NZynVector4 t;
    NZynVector4 r;
    NZynVector4 s;
    node.GetDefaultT(t);
    node.GetDefaultR(r);
    node.GetDefaultS(s);
    const NZynMatrix own(t, r, s);
    const NZynMatrix rootRotation(NZynVector4(0, 0, 0, 0),
                                  NZynVector4(SceneExporter::RootRotation[0], SceneExporter::RootRotation[1],
                                              SceneExporter::RootRotation[2], 0),
                                  NZynVector4(1, 1, 1, 0));
    const NZynMatrix product = rootRotation * own;
    const NZynVector4 bakedT = product.GetT();
    const NZynVector4 bakedR = product.GetR();
    const NZynVector4 bakedS = product.GetS();
    node.SetDefaultT(NZynVector4(bakedT[0], bakedT[1], bakedT[2], 1));
    node.SetDefaultR(NZynVector4(bakedR[0], bakedR[1], bakedR[2], 1));
    node.SetDefaultS(NZynVector4(bakedS[0], bakedS[1], bakedS[2], 1));
}

} // namespace

bool ExportRotationsEqual(const double a[3], const double b[3]) {
    bool close = true;
    for (int i = 0; i < 3; ++i) {
        close = close && std::fabs(a[i] - b[i]) <= RotationTolerance;
    }
    if (close) {
        return true;
    }
    // (x, y, z) turns like (x + 180, 180 - y, z + 180).
    double am[3];
    double bm[3];
    for (int i = 0; i < 3; ++i) {
        am[i] = std::fmod(a[i], 360.0);
        bm[i] = std::fmod(b[i], 360.0);
    }
    return std::fabs(std::fabs(am[0] - bm[0]) - 180) <= RotationTolerance &&
           std::fabs(std::fabs(am[1] + bm[1]) - 180) <= RotationTolerance &&
           std::fabs(std::fabs(am[2] - bm[2]) - 180) <= RotationTolerance;
}

bool IsImportRoot(const NZynNode& node) {
    const char* name = node.GetName();
    return name != nullptr && std::strstr(name, ImportRootMarks[0]) != nullptr &&
           std::strstr(name, ImportRootMarks[1]) != nullptr;
}

void FoldExportRoot(NZynScene& scene, NZynNode& root) {
    NZynNode* sceneRoot = scene.GetRootNode();
    const int count = root.GetChildCount();
    if (count == 1) {
        NZynNode* child = root.GetChild(0);
        if (!IsImportRoot(*child)) {
            if (!carriesInverseRotation(*child)) {
                // Baking drops the node's other takes: a node animated there keeps the extra root above it.
                if (hasKeysFrom(*child, 1)) {
                    return;
                }
                bakeRootRotation(*child);
                for (int i = child->GetTakeNodeCount() - 1; i >= 1; --i) {
                    child->RemoveTakeNode(i);
                }
            }
            root.RemoveChild(child);
            sceneRoot->AddChild(child);
        }
    } else {
        for (int i = count - 1; i >= 0; --i) {
            NZynNode* child = root.GetChild(i);
            // Only a wrapper is dissolved: a node with content or animation would leave the file with it.
            if (child == nullptr || IsImportRoot(*child) || !carriesInverseRotation(*child) ||
                child->GetNodeAttribute() != nullptr || hasKeysFrom(*child, 0)) {
                continue;
            }
            root.RemoveChild(child);
            MoveChildrenInOrder(*child, *sceneRoot);
        }
    }
    // The moved nodes keep their names.
    if (root.GetChildCount() == 0) {
        sceneRoot->RemoveChild(&root);
    }
}

} // namespace zyn
