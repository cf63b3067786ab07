// Test helper for the scene readers and writers: compares two scenes and lists every difference by path
// ("Model::a/Model::b: property Lcl Translation: ..."). It walks the node tree in child order (node state,
// attribute kind, targets, every property of the holder, every take with its curve-node tree, curves and
// keys; geometry with its points, polygons, surface settings, layers and their elements, clusters and
// shapes; the materials and textures the layers name), the generic nodes with their properties, the scene's
// take information and scene information. The
// encoding's tolerance applies to numbers (binary exact; ASCII doubles to 15 significant digits, singles to
// 6 decimals), and a table of what a layout drops turns those comparisons off.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/genericnode.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"

namespace zyn {}

namespace sceneequality {

using namespace zyn;

// What a layout leaves out of a file: a dropped item is not compared.
struct Drops {
    // Take information beyond the name (comments, spans, thumbnail).
    bool takeInfoDetails = false;
    // The scene information (title, subject ...).
    bool sceneInfo = false;
    // Takes other than "Default" (a reader step not run).
    bool takes = false;
    // The attribute of a node (a reader step not run).
    bool attributes = false;
};

// The drops of the version-6 layout (the switcher, gobos, marker sets, actors and global camera settings
// are not compared by this helper at all); in ASCII also the scene information.
inline Drops Version6Drops(bool ascii) {
    // The item switches start at false, which means compared. Takes and node attributes keep that
    // default here, so both encodings of this layout still have them checked.
    Drops drops;
    drops.takeInfoDetails = true;
    // The flag follows the encoding: a binary file has its scene information compared, an ASCII
    // file has it skipped.
    drops.sceneInfo = ascii;
    return drops;
}

// Read by SameDouble and SameFloat. The default, false, asks for equal values, which suits a
// binary file. Matrices do not use it: CompareMatrix has a fixed bound of its own.
struct Tolerance {
    // ASCII files: doubles to 15 significant digits, singles to 6 decimals.
    bool ascii = false;
};

// Walks two scenes in step and collects the differences instead of stopping at the first. The
// expected scene leads: paths take their names from it, and properties and take information are
// looked up from its side, so swapping the two scenes can change the list. Where counts, names or
// types disagree, a method either goes on with the part both sides have or gives up that branch,
// so that one cause does not flood the list with follow-on lines.
class SceneComparer {
public:
    SceneComparer(Tolerance tolerance, Drops drops) : tolerance(tolerance), drops(drops) {}

    // Both scenes and their root nodes must exist, since they are used without a null check. The
    // list is cleared first, so one comparer can serve several pairs, and the caller gets a copy
    // that a later call does not change.
    std::vector<std::string> Compare(NZynScene* expected, NZynScene* actual) {
        differences.clear();
        // The root goes in with an empty parent path and the root flag set, which limits its own
        // comparison to its children.
        CompareNodes("", expected->GetRootNode(), actual->GetRootNode(), true);
        CompareGenericNodes(expected, actual);
        CompareTakeInfos(expected, actual);
        if (!drops.sceneInfo) {
            CompareSceneInfo(expected->GetSceneInfo(), actual->GetSceneInfo());
        }
        return differences;
    }

    // The expected number comes first, and the order matters for ASCII: a is the one rounded as a
    // file would hold it, while b is taken as already read back. Two NaNs count as the same,
    // although == says they differ.
    bool SameDouble(double a, double b) const {
        if (a == b || (std::isnan(a) && std::isnan(b))) {
            return true;
        }
        // A binary file stores the whole double, so there is no rounding to forgive.
        if (!tolerance.ascii) {
            return false;
        }
        // Puts a through the same loss as the text form and compares the result with b. For
        // example 0.30000000000000004 prints as 0.3, so a b of 0.3 matches. The relative bound of
        // 1e-15 after it forgives a last-bit difference in how the text was parsed. The longest
        // text of 15 digits with sign, point and exponent fits well within 64 characters.
        char text[64];
        std::snprintf(text, sizeof(text), "%.15g", a);
        return std::strtod(text, nullptr) == b || std::fabs(a - b) <= 1e-15 * std::fabs(a);
    }
    bool SameFloat(float a, float b) const {
        if (a == b || (std::isnan(a) && std::isnan(b))) {
            return true;
        }
        // Half a unit of the sixth decimal is the most that rounding to 6 decimals moves a number:
        // 0.1234567 is written 0.123457, a shift of 0.0000003, and passes. The bound is absolute
        // and does not grow with the value. Both sides are widened to double so that the
        // subtraction itself adds no float rounding.
        return tolerance.ascii && std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 0.5e-6;
    }

private:
    // Joins path and text with a colon, so callers pass the path without one. Methods that already
    // hold a complete prefix append to the list directly.
    void Report(const std::string& path, const std::string& what) {
        differences.push_back(path + ": " + what);
    }

    // Building a std::string from a null pointer is undefined, so a null becomes a visible word,
    // which also lets it be compared and printed like other text.
    static std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

    // Nodes of two scenes are different objects, so their pointers can't be compared. The name
    // stands in for the node, and a missing node gets a text of its own, so one-sided absence
    // shows up as a difference.
    static std::string NameOf(NZynNode* node) { return node != nullptr ? Text(node->GetName()) : "(none)"; }

    // Recurses depth first, a node before its children. The path grows from the expected names: a
    // child of the root becomes "/Model::a", and its child "/Model::a/Model::b". The caller has
    // already found the two names equal, except for the root.
    void CompareNodes(const std::string& parentPath, NZynNode* a, NZynNode* b, bool root) {
        std::string path = root ? std::string("(root)") : parentPath + "/" + Text(a->GetName());
        // The root's own state, properties and takes are left out; it serves as the holder of the
        // top nodes.
        if (!root) {
            CompareNodeState(path, a, b);
            CompareProperties(path, a->GetProperties(), b->GetProperties());
            CompareTakes(path, a, b);
        }
        // Unequal counts are reported, but the walk still goes on through the positions both sides
        // have. With 3 children against 2, positions 0 and 1 are compared.
        int count = a->GetChildCount();
        if (count != b->GetChildCount()) {
            Report(path,
                   "child count " + std::to_string(count) + " vs " + std::to_string(b->GetChildCount()));
        }
        for (int i = 0; i < count && i < b->GetChildCount(); ++i) {
            NZynNode* childA = a->GetChild(i);
            NZynNode* childB = b->GetChild(i);
            // Children are paired by position, not searched by name. When the names differ the
            // subtrees belong to different nodes, and comparing them would only add noise, so the
            // walk moves to the next position. Both names must be non-null for strcmp.
            if (std::strcmp(childA->GetName(), childB->GetName()) != 0) {
                Report(path, "child " + std::to_string(i) + " is " + Text(childA->GetName()) + " vs " +
                                 Text(childB->GetName()));
                continue;
            }
            // Passing an empty string below the root keeps "(root)" out of the paths of its
            // descendants.
            CompareNodes(root ? "" : path, childA, childB, false);
        }
    }

    void CompareNodeState(const std::string& path, NZynNode* a, NZynNode* b) {
        // Takes values that std::to_string accepts, numbers and plain enums, and lets the two
        // sides have different types, as the attribute type below may need.
        auto check = [&](const char* what, auto x, auto y) {
            if (x != y) {
                Report(path, std::string(what) + " " + std::to_string(x) + " vs " + std::to_string(y));
            }
        };
        check("visibility", a->GetVisibility(), b->GetVisibility());
        check("shading", a->GetShadingMode(), b->GetShadingMode());
        check("culling", a->GetCullingMode(), b->GetCullingMode());
        check("multi-layer", a->GetMultiLayer(), b->GetMultiLayer());
        check("multi-take", a->GetMultiTake(), b->GetMultiTake());
        if (!drops.attributes) {
            NZynNodeAttribute* x = a->GetNodeAttribute();
            NZynNodeAttribute* y = b->GetNodeAttribute();
            // A node without an attribute counts as type -1, so an attribute on one side alone is
            // reported by the same check as two different types.
            check("attribute type", x != nullptr ? x->GetAttributeType() : -1,
                  y != nullptr ? y->GetAttributeType() : -1);
            // Equal types are a precondition of CompareGeometry, which finds out the kind of the
            // first attribute and then casts the second to it unchecked.
            if (x != nullptr && y != nullptr && x->GetAttributeType() == y->GetAttributeType()) {
                CompareGeometry(path, x, y);
            }
        }
        // Targets are compared by name, because each scene points to its own nodes.
        if (NameOf(a->GetTarget()) != NameOf(b->GetTarget())) {
            Report(path, "target " + NameOf(a->GetTarget()) + " vs " + NameOf(b->GetTarget()));
        }
        if (NameOf(a->GetUpVectorTarget()) != NameOf(b->GetUpVectorTarget())) {
            Report(path, "up-vector target " + NameOf(a->GetUpVectorTarget()) + " vs " +
                             NameOf(b->GetUpVectorTarget()));
        }
        // Both rotations are checked a component at a time but share one message, and the loop
        // ends at the first mismatch, so a node gets at most one such line.
        for (int i = 0; i < 4; ++i) {
            if (!SameDouble(a->GetPostTargetRotation()[i], b->GetPostTargetRotation()[i]) ||
                !SameDouble(a->GetUpTargetRotation()[i], b->GetUpTargetRotation()[i])) {
                Report(path, "target rotations");
                break;
            }
        }
    }

    // ---- Geometry ----

    template <class A, class B> void Check(const std::string& path, const char* what, A x, B y) {
        // Both values go through std::to_string, so this suits numbers and plain enums. Strings,
        // times and objects need a comparison of their own followed by Report. Each side has its
        // own type parameter, so the two types need not match exactly.
        if (x != y) {
            Report(path, std::string(what) + " " + std::to_string(x) + " vs " + std::to_string(y));
        }
    }

    // Reads count vectors from both arrays, so the caller makes sure the counts agree before
    // calling. It stops at the first differing component: a mesh that moved as a whole gives one
    // line, not one for each point.
    void ComparePoints(const std::string& path, const char* what, const NZynVector4* a, const NZynVector4* b,
                       int count, int components) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < components; ++c) {
                if (!SameDouble(a[i][c], b[i][c])) {
                    Report(path, std::string(what) + " " + std::to_string(i) + "[" + std::to_string(c) +
                                     "] " + std::to_string(a[i][c]) + " vs " + std::to_string(b[i][c]));
                    return;
                }
            }
        }
    }

    // Same idea as NameOf, for materials and textures: the name identifies the object across the
    // two scenes, and a null has a text of its own.
    static std::string ObjectName(const NZynNamedObject* object) {
        return object != nullptr ? Text(object->GetName()) : "(none)";
    }

    // The kind says what the two elements really are and picks the casts below, so both must come
    // from the slot of that kind, as CompareLayers passes them.
    void CompareElement(const std::string& path, int kind, NZynLayerElement* a, NZynLayerElement* b) {
        std::string where = path + ": element " + std::to_string(kind);
        if (a == nullptr || b == nullptr) {
            // Absent on both sides is equality. With one side absent, "unexpected" means that the
            // actual scene alone has the element, "missing" that the expected one alone has it.
            if ((a == nullptr) != (b == nullptr)) {
                Report(where, a == nullptr ? "unexpected" : "missing");
            }
            return;
        }
        Check(where, "mapping", a->GetMappingMode(), b->GetMappingMode());
        Check(where, "reference", a->GetReferenceMode(), b->GetReferenceMode());
        const NBlockArray<int>& x = a->GetIndexArray();
        const NBlockArray<int>& y = b->GetIndexArray();
        // A difference in length is reported, and the common part is still checked up to its first
        // differing index.
        Check(where, "indices", x.GetCount(), y.GetCount());
        for (int i = 0; i < x.GetCount() && i < y.GetCount(); ++i) {
            if (x[i] != y[i]) {
                Report(where, "index " + std::to_string(i) + " " + std::to_string(x[i]) + " vs " +
                                  std::to_string(y[i]));
                break;
            }
        }
        // For elements that hold numbers. The component count comes from the caller: 3 for a
        // normal, 2 for a UV, 4 for a colour. The return leaves just this lambda, after the first
        // differing item.
        auto direct = [&](const auto& u, const auto& v, int components) {
            Check(where, "items", u.GetCount(), v.GetCount());
            for (int i = 0; i < u.GetCount() && i < v.GetCount(); ++i) {
                for (int c = 0; c < components; ++c) {
                    if (!SameDouble(u[i][c], v[i][c])) {
                        Report(where, "item " + std::to_string(i));
                        return;
                    }
                }
            }
        };
        // For elements that hold objects. The names are compared first; the contents are looked at
        // where the names agree, since two differently named objects would differ in most details
        // anyway.
        auto named = [&](const auto& u, const auto& v) {
            Check(where, "objects", u.GetCount(), v.GetCount());
            for (int i = 0; i < u.GetCount() && i < v.GetCount(); ++i) {
                if (ObjectName(u[i]) != ObjectName(v[i])) {
                    Report(where, "object " + std::to_string(i) + " " + ObjectName(u[i]) + " vs " +
                                      ObjectName(v[i]));
                } else if (kind == LayerElementMaterial) {
                    // The kind is known at run time, so both branches are compiled for whichever
                    // pointer type the array holds. The reinterpret_cast makes that possible, and
                    // the test of the kind makes sure that the branch taken matches the real type.
                    CompareMaterial(where, reinterpret_cast<NZynMaterial*>(u[i]),
                                    reinterpret_cast<NZynMaterial*>(v[i]));
                } else {
                    CompareTexture(where, reinterpret_cast<NZynTexture*>(u[i]),
                                   reinterpret_cast<NZynTexture*>(v[i]));
                }
            }
        };
        // The mapping, reference mode and index array were compared above for whatever kind it is;
        // a kind without a case here gets no comparison of its items.
        switch (kind) {
        case LayerElementNormal:
            direct(static_cast<NZynLayerElementNormal*>(a)->GetDirectArray(),
                   static_cast<NZynLayerElementNormal*>(b)->GetDirectArray(), 3);
            break;
        case LayerElementUV:
            direct(static_cast<NZynLayerElementUV*>(a)->GetDirectArray(),
                   static_cast<NZynLayerElementUV*>(b)->GetDirectArray(), 2);
            break;
        case LayerElementVertexColor:
            direct(static_cast<NZynLayerElementVertexColor*>(a)->GetDirectArray(),
                   static_cast<NZynLayerElementVertexColor*>(b)->GetDirectArray(), 4);
            break;
        case LayerElementMaterial:
            named(static_cast<NZynLayerElementMaterial*>(a)->GetDirectArray(),
                  static_cast<NZynLayerElementMaterial*>(b)->GetDirectArray());
            break;
        case LayerElementTexture: {
            auto* u = static_cast<NZynLayerElementTexture*>(a);
            auto* v = static_cast<NZynLayerElementTexture*>(b);
            // Blend mode and alpha belong to the layer element, not to the textures it names, so
            // they are compared here and not in CompareTexture.
            Check(where, "blend mode", u->GetBlendMode(), v->GetBlendMode());
            if (!SameDouble(u->GetAlpha(), v->GetAlpha())) {
                Report(where, "alpha");
            }
            named(u->GetDirectArray(), v->GetDirectArray());
            break;
        }
        default:
            break;
        }
    }

    // Runs for each place that names the material, with no memory of earlier visits. A changed
    // material used by three nodes is therefore listed three times, each under the path of its
    // user.
    void CompareMaterial(const std::string& path, NZynMaterial* a, NZynMaterial* b) {
        std::string where = path + ": material " + ObjectName(a);
        if (std::string(Text(a->GetShadingModel())) != Text(b->GetShadingModel())) {
            Report(where, "shading model");
        }
        Check(where, "multi-layer", a->GetMultiLayer(), b->GetMultiLayer());
        CompareProperties(where, a->GetProperties(), b->GetProperties());
    }

    void CompareTexture(const std::string& path, NZynTexture* a, NZynTexture* b) {
        std::string where = path + ": texture " + ObjectName(a);
        // File name and media name share one message, so the line does not tell which of them
        // differs.
        if (Text(a->GetFileName()) != Text(b->GetFileName()) || a->GetMediaName() != b->GetMediaName()) {
            Report(where, "file or media name");
        }
        Check(where, "alpha source", a->GetAlphaSource(), b->GetAlphaSource());
        Check(where, "cropping 0", a->GetCropping0(), b->GetCropping0());
        Check(where, "cropping 1", a->GetCropping1(), b->GetCropping1());
        Check(where, "cropping 2", a->GetCropping2(), b->GetCropping2());
        Check(where, "cropping 3", a->GetCropping3(), b->GetCropping3());
        // The two components are U and V. Each is reported on its own, so a texture can get this
        // line twice.
        for (int c = 0; c < 2; ++c) {
            if (!SameDouble(a->GetUVTranslation()[c], b->GetUVTranslation()[c]) ||
                !SameDouble(a->GetUVScaling()[c], b->GetUVScaling()[c])) {
                Report(where, "UV translation or scaling");
            }
        }
        CompareProperties(where, a->GetProperties(), b->GetProperties());
    }

    void CompareLayers(const std::string& path, NZynLayerContainer* a, NZynLayerContainer* b) {
        Check(path, "layers", a->GetLayerCount(), b->GetLayerCount());
        for (int l = 0; l < a->GetLayerCount() && l < b->GetLayerCount(); ++l) {
            // The range includes the last kind. Each slot is asked for on both sides, and
            // CompareElement sorts out the ones that are empty in one or both.
            for (int kind = LayerElementFirst; kind <= LayerElementLast; ++kind) {
                CompareElement(path + ": layer " + std::to_string(l), kind,
                               a->GetLayer(l)->GetLayerElement(kind), b->GetLayer(l)->GetLayerElement(kind));
            }
        }
    }

    // Uses a fixed absolute bound of 1e-9 in both encodings, whatever the tolerance says: 1
    // against 1.0000000005 passes, 1 against 1.000000002 is reported. The first differing number
    // ends the comparison.
    void CompareMatrix(const std::string& path, const char* what, const NZynMatrix& a, const NZynMatrix& b) {
        // The matrix converts to a pointer to its 16 numbers, so one flat loop covers it, and the
        // index in the message runs from 0 to 15.
        const double* x = a;
        const double* y = b;
        for (int k = 0; k < 16; ++k) {
            if (std::fabs(x[k] - y[k]) > 1e-9) {
                Report(path, std::string(what) + " [" + std::to_string(k) + "] " + std::to_string(x[k]) +
                                 " vs " + std::to_string(y[k]));
                return;
            }
        }
    }

    // Expects attributes of equal type, which CompareNodeState checks. Parts common to geometry
    // (points, layers, clusters, shapes) are compared for each kind, with the mesh, NURB or patch
    // settings in between.
    void CompareGeometry(const std::string& path, NZynNodeAttribute* x, NZynNodeAttribute* y) {
        auto* a = dynamic_cast<NZynGeometry*>(x);
        auto* b = dynamic_cast<NZynGeometry*>(y);
        // An attribute that is not geometry ends here: its type was already compared, and the
        // node's properties are compared by CompareNodes.
        if (a == nullptr || b == nullptr) {
            return;
        }
        const int count = a->GetControlPointsCount();
        Check(path, "control points", count, b->GetControlPointsCount());
        // ComparePoints indexes both arrays up to the same count, so it runs when the counts
        // agree. A NURB has its fourth component compared as well, other geometry three.
        if (count == b->GetControlPointsCount()) {
            ComparePoints(path, "point", a->GetControlPoints(), b->GetControlPoints(), count,
                          x->GetAttributeType() == AttributeTypeNurb ? 4 : 3);
        }
        if (auto* meshA = dynamic_cast<NZynMesh*>(a)) {
            // No check is needed on this cast, nor on those of the NURB and patch branches,
            // because the attribute types were found equal before the call.
            auto* meshB = static_cast<NZynMesh*>(b);
            Check(path, "polygons", meshA->GetPolygonCount(), meshB->GetPolygonCount());
            for (int p = 0; p < meshA->GetPolygonCount() && p < meshB->GetPolygonCount(); ++p) {
                // The sizes are compared first and the vertex loop starts only if they agree, so
                // it doesn't read past the end of a shorter polygon. A triangle against a quad is
                // reported without looking at vertices. One line is given for the first differing
                // polygon.
                bool same = meshA->GetPolygonSize(p) == meshB->GetPolygonSize(p);
                for (int v = 0; same && v < meshA->GetPolygonSize(p); ++v) {
                    same = meshA->GetPolygonVertex(p, v) == meshB->GetPolygonVertex(p, v);
                }
                if (!same) {
                    Report(path, "polygon " + std::to_string(p));
                    break;
                }
            }
        } else if (auto* nurbA = dynamic_cast<NZynNurb*>(a)) {
            auto* nurbB = static_cast<NZynNurb*>(b);
            Check(path, "U order", nurbA->GetUOrder(), nurbB->GetUOrder());
            Check(path, "V order", nurbA->GetVOrder(), nurbB->GetVOrder());
            Check(path, "U count", nurbA->GetUCount(), nurbB->GetUCount());
            Check(path, "V count", nurbA->GetVCount(), nurbB->GetVCount());
            Check(path, "U form", nurbA->GetUForm(), nurbB->GetUForm());
            Check(path, "V form", nurbA->GetVForm(), nurbB->GetVForm());
            Check(path, "U step", nurbA->GetUStep(), nurbB->GetUStep());
            Check(path, "display", nurbA->GetSurfaceDisplay(), nurbB->GetSurfaceDisplay());
            // Knots are doubles and follow the tolerance of the encoding. The loop is bounded by
            // the shorter vector and ends at the first difference.
            for (int i = 0; i < nurbA->GetUKnotCount() && i < nurbB->GetUKnotCount(); ++i) {
                if (!SameDouble(nurbA->GetUKnotVector()[i], nurbB->GetUKnotVector()[i])) {
                    Report(path, "U knot " + std::to_string(i));
                    break;
                }
            }
            for (int i = 0; i < nurbA->GetVKnotCount() && i < nurbB->GetVKnotCount(); ++i) {
                if (!SameDouble(nurbA->GetVKnotVector()[i], nurbB->GetVKnotVector()[i])) {
                    Report(path, "V knot " + std::to_string(i));
                    break;
                }
            }
            for (int i = 0; i < nurbA->GetUCount() && i < nurbB->GetUCount(); ++i) {
                Check(path, "U multiplicity", nurbA->GetUMultiplicityVector()[i],
                      nurbB->GetUMultiplicityVector()[i]);
            }
        } else if (auto* patchA = dynamic_cast<NZynPatch*>(a)) {
            auto* patchB = static_cast<NZynPatch*>(b);
            Check(path, "U type", patchA->GetUType(), patchB->GetUType());
            Check(path, "V type", patchA->GetVType(), patchB->GetVType());
            Check(path, "U count", patchA->GetUCount(), patchB->GetUCount());
            Check(path, "V count", patchA->GetVCount(), patchB->GetVCount());
            // Packs both steps into one number to get one line: U 4 and V 6 become 4006. The pairs
            // stay distinct while the V step is between 0 and 999.
            Check(path, "steps", patchA->GetUStep() * 1000 + patchA->GetVStep(),
                  patchB->GetUStep() * 1000 + patchB->GetVStep());
            // Two flags as a number from 0 to 3: closed in U alone gives 2, in V alone 1, in both
            // 3.
            Check(path, "closed", patchA->GetUClosed() * 2 + patchA->GetVClosed(),
                  patchB->GetUClosed() * 2 + patchB->GetVClosed());
            // Four flags as one number from 0 to 15, U ends in the high bits. Capped at U end 0
            // and at V end 1 gives 8 + 1 = 9, so the message tells which ends differ.
            Check(path, "capped",
                  patchA->GetUCapped(0) * 8 + patchA->GetUCapped(1) * 4 + patchA->GetVCapped(0) * 2 +
                      patchA->GetVCapped(1),
                  patchB->GetUCapped(0) * 8 + patchB->GetUCapped(1) * 4 + patchB->GetVCapped(0) * 2 +
                      patchB->GetVCapped(1));
        }
        CompareLayers(path, a, b);
        Check(path, "clusters", a->GetClusterCount(), b->GetClusterCount());
        // Clusters are paired by position, so the same clusters in another order are reported as
        // differences, starting with their link names.
        for (int c = 0; c < a->GetClusterCount() && c < b->GetClusterCount(); ++c) {
            NZynCluster* u = a->GetCluster(c);
            NZynCluster* v = b->GetCluster(c);
            std::string where = path + ": cluster " + std::to_string(c);
            if (u->GetLinkName() != v->GetLinkName()) {
                Report(where,
                       std::string("link ") + u->GetLinkName().Buffer() + " vs " + v->GetLinkName().Buffer());
            }
            Check(where, "mode", u->GetLinkMode(), v->GetLinkMode());
            Check(where, "indices", u->GetControlPointIndicesCount(), v->GetControlPointIndicesCount());
            for (int i = 0; i < u->GetControlPointIndicesCount() && i < v->GetControlPointIndicesCount();
                 ++i) {
                // An index and its weight form one pair: a change in either is a difference. The
                // first one ends the loop.
                if (u->GetControlPointIndices()[i] != v->GetControlPointIndices()[i] ||
                    !SameDouble(u->GetControlPointWeights()[i], v->GetControlPointWeights()[i])) {
                    Report(where, "pair " + std::to_string(i));
                    break;
                }
            }
            CompareMatrix(where, "transform", u->GetTransformMatrix(), v->GetTransformMatrix());
            CompareMatrix(where, "link", u->GetTransformLinkMatrix(), v->GetTransformLinkMatrix());
            // The parent matrix is optional. Set on one side alone, it is reported as 1 against 0;
            // the matrices themselves are compared when both sides have one.
            Check(where, "parent set", u->IsTransformParentSet(), v->IsTransformParentSet());
            if (u->IsTransformParentSet() && v->IsTransformParentSet()) {
                CompareMatrix(where, "parent", u->GetTransformParentMatrix(), v->GetTransformParentMatrix());
            }
        }
        Check(path, "shapes", a->GetShapeCount(), b->GetShapeCount());
        for (int s = 0; s < a->GetShapeCount() && s < b->GetShapeCount(); ++s) {
            NZynShape* u = a->GetShape(s);
            NZynShape* v = b->GetShape(s);
            std::string where = path + ": shape " + std::to_string(s);
            // The name is asked of the geometry by shape index, not of the shape, and is
            // dereferenced, so each shape must have one.
            if (*a->GetShapeName(s) != *b->GetShapeName(s)) {
                Report(where, "name");
            }
            Check(where, "points", u->GetControlPointsCount(), v->GetControlPointsCount());
            // A shape with another number of points is reported by the count alone, since
            // ComparePoints needs equal lengths.
            if (u->GetControlPointsCount() == v->GetControlPointsCount()) {
                ComparePoints(where, "point", u->GetControlPoints(), v->GetControlPoints(),
                              u->GetControlPointsCount(), 3);
            }
        }
    }

    // Every property of the expected holder, found by name in the other, compared by value type.
    void CompareProperties(const std::string& path, NObject* a, NObject* b) {
        // Two absent holders are equal. One absent holder gives a single line in place of one for
        // each property.
        if (a == nullptr || b == nullptr) {
            if ((a == nullptr) != (b == nullptr)) {
                Report(path, "property holder missing");
            }
            return;
        }
        for (int i = 0; i < a->GetPropertyCount(); ++i) {
            NProperty* x = a->GetProperty(i);
            // A property flagged as not saved is not in the file, so the read scene can't be
            // expected to have its value.
            if (x == nullptr || (x->GetFlags() & PropertyFlagNotSaved) != 0) {
                continue;
            }
            // Found by name, so the order of the properties may differ between the two holders.
            NProperty* y = b->FindProperty(x->GetName());
            std::string where = path + ": property " + Text(x->GetName());
            if (y == nullptr) {
                differences.push_back(where + ": missing");
                continue;
            }
            // CompareValues picks the variables for both sides from the type of x alone. A y of
            // another type would be read into a variable that does not fit it, so the pair stops
            // here.
            if (x->GetValueType() != y->GetValueType()) {
                differences.push_back(where + ": value type");
                continue;
            }
            CompareValues(where, x, y, a, b);
        }
    }

    // The value is written through a plain pointer, so the variable in each case must fit the
    // value type exactly. Each property is read with its own holder, x with a and y with b, at the
    // same default time. Animation is compared separately, by CompareTakes.
    void CompareValues(const std::string& where, NProperty* x, NProperty* y, NObject* a, NObject* b) {
        switch (x->GetValueType()) {
        case ValueTypeInt:
        case ValueTypeEnum: {
            int32_t u = 0;
            int32_t v = 0;
            x->GetValue(&u, a, NTime());
            y->GetValue(&v, b, NTime());
            if (u != v) {
                differences.push_back(where + ": " + std::to_string(u) + " vs " + std::to_string(v));
            }
            break;
        }
        case ValueTypeBool: {
            bool u = false;
            bool v = false;
            x->GetValue(&u, a, NTime());
            y->GetValue(&v, b, NTime());
            if (u != v) {
                differences.push_back(where + ": bool");
            }
            break;
        }
        case ValueTypeFloat: {
            float u = 0;
            float v = 0;
            x->GetValue(&u, a, NTime());
            y->GetValue(&v, b, NTime());
            if (!SameFloat(u, v)) {
                differences.push_back(where + ": " + std::to_string(u) + " vs " + std::to_string(v));
            }
            break;
        }
        case ValueTypeDouble:
        case ValueTypeVector3D:
        case ValueTypeColorRGB:
        case ValueTypeColorRGBA:
        case ValueTypeVector4D: {
            // The number of doubles the type holds: 1 for a double, 3 for a vector or RGB colour,
            // 4 for the rest. A new type in this group needs its count added here, or it is
            // treated as four.
            int n = x->GetValueType() == ValueTypeDouble                                               ? 1
                    : x->GetValueType() == ValueTypeVector3D || x->GetValueType() == ValueTypeColorRGB ? 3
                                                                                                       : 4;
            // Sized for the largest of these types, so one pair of buffers serves them all. Each
            // differing component gets its own line.
            double u[4] = {};
            double v[4] = {};
            x->GetValue(u, a, NTime());
            y->GetValue(v, b, NTime());
            for (int k = 0; k < n; ++k) {
                if (!SameDouble(u[k], v[k])) {
                    differences.push_back(where + "[" + std::to_string(k) + "]: " + std::to_string(u[k]) +
                                          " vs " + std::to_string(v[k]));
                }
            }
            break;
        }
        case ValueTypeTime: {
            NTime u;
            NTime v;
            x->GetValue(&u, a, NTime());
            y->GetValue(&v, b, NTime());
            if (u != v) {
                differences.push_back(where + ": time");
            }
            break;
        }
        // Types without a case, such as strings if a holder has them, pass without a comparison of
        // their values.
        default:
            break;
        }
    }

    void CompareTakes(const std::string& path, NZynTakeNodeContainer* a, NZynTakeNodeContainer* b) {
        // With takes dropped, at most the take at index 0 is compared and the counts are not: 3
        // takes against 1 then gives no line, and a holder without takes gives a loop of zero
        // rounds.
        int count = drops.takes ? std::min(1, a->GetTakeNodeCount()) : a->GetTakeNodeCount();
        // Takes are paired by index, so with unequal counts the comparison stops at the count.
        if (!drops.takes && count != b->GetTakeNodeCount()) {
            Report(path,
                   "take count " + std::to_string(count) + " vs " + std::to_string(b->GetTakeNodeCount()));
            return;
        }
        for (int i = 0; i < count && i < b->GetTakeNodeCount(); ++i) {
            std::string takePath = path + ": take " + Text(a->GetTakeNodeName(i));
            if (std::strcmp(a->GetTakeNodeName(i), b->GetTakeNodeName(i)) != 0) {
                differences.push_back(takePath + ": name " + Text(b->GetTakeNodeName(i)));
                continue;
            }
            NZynTakeNode* x = a->GetTakeNode(i);
            NZynTakeNode* y = b->GetTakeNode(i);
            // A take without a node is passed on as a null curve node, and CompareCurveNodes
            // reports it if the other side has one.
            CompareCurveNodes(takePath, x != nullptr ? x->GetRootCurveNode() : nullptr,
                              y != nullptr ? y->GetRootCurveNode() : nullptr);
        }
    }

    // Compares one curve node with all that hangs from it: its curve, its children, its time warp
    // and the layers behind it. A difference in name or child count ends the comparison of this
    // node, as the parts below would no longer pair up.
    void CompareCurveNodes(const std::string& path, NFCurveNode* a, NFCurveNode* b) {
        if (a == nullptr || b == nullptr) {
            if ((a == nullptr) != (b == nullptr)) {
                differences.push_back(path + ": curve node missing");
            }
            return;
        }
        std::string here = path + "/" + Text(a->GetName());
        if (std::strcmp(a->GetName(), b->GetName()) != 0) {
            differences.push_back(here + ": name " + Text(b->GetName()));
            return;
        }
        // The curve comes before the child count, so a node whose children differ still has its
        // own curve compared.
        CompareCurves(here, a->FCurveGet(), b->FCurveGet());
        if (a->GetChildCount() != b->GetChildCount()) {
            differences.push_back(here + ": children " + std::to_string(a->GetChildCount()) + " vs " +
                                  std::to_string(b->GetChildCount()));
            return;
        }
        for (int i = 0; i < a->GetChildCount(); ++i) {
            CompareCurveNodes(here, a->GetChild(i), b->GetChild(i));
        }
        // The time warp the node runs through (a warp nests at most MaxTimeWarpDepth deep).
        CompareCurveNodes(here + ": time warp", a->GetTimeWarpNode(), b->GetTimeWarpNode());
        // The layers behind the node, each with its id and type.
        NFCurveNode* x = a->GetNextLayer();
        NFCurveNode* y = b->GetNextLayer();
        // The loop runs while either chain has a layer, so an extra one on either side is seen; it
        // is reported once and the walk ends there. Numbers start at 1, the node itself being the
        // base. Layers are walked in this loop and not by recursion, which keeps their paths flat:
        // layer 2 is not shown as the layer of layer 1.
        for (int layer = 1; x != nullptr || y != nullptr; ++layer) {
            const std::string layerPath = here + ": layer " + std::to_string(layer);
            if (x == nullptr || y == nullptr) {
                differences.push_back(layerPath + ": missing");
                break;
            }
            // A type 0 is not stored: the reader takes the type from the channel's name and data type.
            if (x->GetLayerId() != y->GetLayerId() ||
                (x->GetLayerType() != 0 && x->GetLayerType() != y->GetLayerType())) {
                differences.push_back(layerPath + ": id or type");
            }
            CompareCurves(layerPath, x->FCurveGet(), y->FCurveGet());
            // Unlike in the node itself, unequal children do not end the walk here: the layers
            // further back are independent and are still compared.
            if (x->GetChildCount() != y->GetChildCount()) {
                differences.push_back(layerPath + ": children");
            } else {
                for (int i = 0; i < x->GetChildCount(); ++i) {
                    CompareCurveNodes(layerPath, x->GetChild(i), y->GetChild(i));
                }
            }
            x = x->GetNextLayer();
            y = y->GetNextLayer();
        }
    }

    // Two absent curves are equal. The default value is compared before the keys, so a curve
    // without keys is still checked.
    void CompareCurves(const std::string& path, NFCurve* a, NFCurve* b) {
        if (a == nullptr || b == nullptr) {
            if ((a == nullptr) != (b == nullptr)) {
                differences.push_back(path + ": curve missing");
            }
            return;
        }
        // Curve values are singles and follow the float tolerance, 6 decimals in ASCII.
        if (!SameFloat(a->GetValue(), b->GetValue())) {
            differences.push_back(path + ": default " + std::to_string(a->GetValue()) + " vs " +
                                  std::to_string(b->GetValue()));
        }
        // Keys are paired by index; one extra key would shift those after it, so the count alone
        // is reported.
        if (a->KeyGetCount() != b->KeyGetCount()) {
            differences.push_back(path + ": keys " + std::to_string(a->KeyGetCount()) + " vs " +
                                  std::to_string(b->KeyGetCount()));
            return;
        }
        for (int k = 0; k < a->KeyGetCount(); ++k) {
            NFCurveKey x = a->KeyGet(k);
            NFCurveKey y = b->KeyGet(k);
            // Key times must be equal in both encodings; the tolerance is for the value. Each
            // differing key gets a line, there being no early end to this loop.
            if (x.GetTime() != y.GetTime() || !SameFloat(x.GetValue(), y.GetValue())) {
                differences.push_back(path + ": key " + std::to_string(k));
            }
        }
    }

    void CompareGenericNodes(NZynScene* a, NZynScene* b) {
        // Generic nodes are paired by index, so unequal counts end the comparison before any pair
        // is looked at.
        if (a->GetGenericNodeCount() != b->GetGenericNodeCount()) {
            Report("generic nodes", std::to_string(a->GetGenericNodeCount()) + " vs " +
                                        std::to_string(b->GetGenericNodeCount()));
            return;
        }
        for (int i = 0; i < a->GetGenericNodeCount(); ++i) {
            NZynGenericNode* x = a->GetGenericNode(i);
            NZynGenericNode* y = b->GetGenericNode(i);
            std::string path = std::string("generic node ") + Text(x->GetName());
            // A different name means a different node, so its properties and takes are not
            // compared, but the following positions are.
            if (std::strcmp(x->GetName(), y->GetName()) != 0) {
                Report(path, std::string("name ") + Text(y->GetName()));
                continue;
            }
            CompareProperties(path, x->GetProperties(), y->GetProperties());
            CompareTakes(path, x, y);
        }
    }

    // The take information of every take name of the expected scene, found by name in the other.
    void CompareTakeInfos(NZynScene* a, NZynScene* b) {
        // Text turns a null take name into a word before strcmp, which must not get a null. The
        // temporary strings live until the end of the whole condition, so their c_str pointers
        // stay valid for the call.
        if (std::strcmp(Text(a->GetCurrentTakeName()).c_str(), Text(b->GetCurrentTakeName()).c_str()) != 0) {
            Report("current take", Text(a->GetCurrentTakeName()) + " vs " + Text(b->GetCurrentTakeName()));
        }
        // The array receives pointers to strings that this method must delete, one in each round
        // of the loop below.
        NBlockArray<NString*> names(16);
        a->FillTakeNameArray(names);
        for (int i = 0; i < names.GetCount(); ++i) {
            const char* name = names[i]->Buffer();
            NZynTakeInfo* x = a->GetTakeInfo(name);
            NZynTakeInfo* y = b->GetTakeInfo(name);
            std::string path = std::string("take information ") + name;
            if (x == nullptr || y == nullptr) {
                // Missing information is reported even when the details are dropped: the drop
                // covers the contents, not the presence. A name without information in the
                // expected scene asks nothing of the other.
                if (x != nullptr) {
                    Report(path, "missing");
                }
            } else if (!drops.takeInfoDetails &&
                       (x->description != y->description || x->localTimeStart != y->localTimeStart ||
                        x->localTimeStop != y->localTimeStop ||
                        x->referenceTimeStart != y->referenceTimeStart ||
                        x->referenceTimeStop != y->referenceTimeStop)) {
                Report(path, "comments or spans");
            }
            // Must stay the last step of the round and be reached on each path: name points into
            // this string, and a continue placed above would leak it.
            delete names[i];
        }
    }

    void CompareSceneInfo(NZynSceneInfo* a, NZynSceneInfo* b) {
        if (a == nullptr || b == nullptr) {
            if ((a == nullptr) != (b == nullptr)) {
                Report("scene information", "missing");
            }
            return;
        }
        // The table pairs pointers to the fields, so nothing is copied and one loop serves all
        // texts. A further text field is compared once its pair is added here.
        const std::pair<const NString*, const NString*> texts[] = {
            {&a->title, &b->title},       {&a->subject, &b->subject},   {&a->author, &b->author},
            {&a->keywords, &b->keywords}, {&a->revision, &b->revision}, {&a->comment, &b->comment}};
        for (const auto& [x, y] : texts) {
            if (*x != *y) {
                // The line shows the two texts but not the field they belong to.
                Report("scene information", std::string(x->Buffer()) + " vs " + y->Buffer());
            }
        }
    }

    // Set by the constructor and kept for the life of the comparer, so all comparisons of one run
    // follow the same rules.
    Tolerance tolerance;
    Drops drops;
    // Lines in the order the walk finds them: nodes, then generic nodes, take information and
    // scene information.
    std::vector<std::string> differences;
};

// The differences of two scenes, one a line.
inline std::vector<std::string> CompareScenes(NZynScene* expected, NZynScene* actual,
                                              Tolerance tolerance = {}, Drops drops = {}) {
    // Each call uses a comparer of its own, so calls share no state. An empty result means that
    // nothing compared here differs; what the drops leave out is not covered by it.
    return SceneComparer(tolerance, drops).Compare(expected, actual);
}

} // namespace sceneequality
