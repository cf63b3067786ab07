// zynoutline's work, apart from its main so that tests can run it.
#include "host/zynoutline.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/geometry.h"
#include "attributes/mesh.h"
#include "host/hosttext.h"
#include "plugin/lwo2reader.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace zyn {

namespace {

// Prints a text outline of scene and object files. RunZynOutline hands each path to OutlineFile,
// which picks the reader by the file's suffix. A scene is imported whole and then walked: its
// takes, its node tree, and for each take the curves that hold keys, node by node. An object is
// read into an Lwo2Object, whose lists are printed in their stored order. Outlines go to one
// stream and errors to the other, and a false from either reader travels back up to become exit
// status 1.
std::string outlineQuoted(const char* text) {
    std::string quoted;
    AppendQuoted(quoted, text != nullptr ? text : "");
    return quoted;
}

std::string outlineTag(uint32_t tag) {
    std::string text;
    AppendFourCC(text, tag);
    return text;
}

// The node tree, one line a node, children indented below their parent (an explicit stack: trees from files
// can be deep).
void outlineNodes(NZynNode* root, std::ostream& out) {
    std::vector<std::pair<NZynNode*, int>> stack{{root, 1}};
    while (!stack.empty()) {
        // Copied out, because pop_back destroys the entry and the pushes below can move the
        // stack's storage.
        auto [node, depth] = stack.back();
        stack.pop_back();
        out << std::string(size_t(depth) * 2, ' ') << outlineQuoted(node->GetName());
        if (NZynNodeAttribute* attribute = node->GetNodeAttribute()) {
            out << ' ' << attribute->GetTypeName().Buffer();
            if (attribute->GetAttributeType() == AttributeTypeMesh) {
                auto* mesh = static_cast<NZynMesh*>(attribute);
                out << " points " << mesh->GetControlPointsCount() << " polygons " << mesh->GetPolygonCount()
                    << " materials " << mesh->GetMaterialCount() << " textures " << mesh->GetTextureCount(0)
                    << " shapes " << mesh->GetShapeCount() << " clusters " << mesh->GetClusterCount();
            }
        }
        out << '\n';
        // Pushed last to first, so the first child is popped next and its whole subtree is printed
        // before its sibling. For children A and B the stack gets B, then A.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.emplace_back(node->GetChild(i), depth + 1);
        }
    }
}

// The curves with keys below a curve node, as "Channel.Component keys N".
void outlineCurves(const NFCurveNode* top, const std::string& node, std::ostream& out) {
    // Each entry pairs a node with the path of its parents. The top node is neither tested for a
    // curve nor named, so its children start with an empty prefix: "Move" with a child "X" gives
    // "Move" and then "Move.X".
    std::vector<std::pair<const NFCurveNode*, std::string>> stack;
    for (int i = top->GetChildCount() - 1; i >= 0; --i) {
        stack.emplace_back(top->GetChild(i), std::string());
    }
    while (!stack.empty()) {
        auto [curveNode, prefix] = stack.back();
        stack.pop_back();
        std::string path = prefix.empty() ? curveNode->GetName() : prefix + "." + curveNode->GetName();
        // A node without keys prints nothing, but its children are still visited, since the keys
        // may sit only on them.
        if (NFCurve* curve = curveNode->FCurveGet(); curve != nullptr && curve->KeyGetCount() > 0) {
            out << "    " << node << ' ' << outlineQuoted(path.c_str()) << " keys " << curve->KeyGetCount()
                << '\n';
        }
        for (int i = curveNode->GetChildCount() - 1; i >= 0; --i) {
            stack.emplace_back(curveNode->GetChild(i), path);
        }
    }
}

// Walks the whole node tree once for the given take, whose line is printed even when no curve
// follows. Take nodes are matched by exact name, and every match on a node is printed.
void outlineAnimation(NZynNode* root, const char* take, std::ostream& out) {
    out << "  take " << outlineQuoted(take) << '\n';
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            NZynTakeNode* takeNode = node->GetTakeNode(i);
            if (takeNode != nullptr && std::strcmp(takeNode->GetName(), take) == 0 &&
                takeNode->GetRootCurveNode() != nullptr) {
                outlineCurves(takeNode->GetRootCurveNode(), outlineQuoted(node->GetName()), out);
            }
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.push_back(node->GetChild(i));
        }
    }
}

bool outlineScene(const std::string& path, std::ostream& out, std::ostream& err) {
    StartIoLayer();
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    // A null from any step carries down to importer, so the one test below covers them all. The
    // scene and importer are plain pointers obtained from the manager and used only while it
    // lives.
    NZynScene* scene = manager != nullptr ? manager->CreateScene() : nullptr;
    NZynImporter* importer = scene != nullptr ? manager->CreateImporter() : nullptr;
    if (importer == nullptr || !importer->Initialize(path.c_str())) {
        err << "zynoutline: " << path << " does not open as a scene file\n";
        return false;
    }
    const int takes = importer->GetTakeCount();
    // The names are copied before the import, so the output below does not depend on the
    // importer's take records. A take without info is left out, and the count printed is that of
    // the names kept.
    std::vector<std::string> takeNames;
    for (int i = 0; i < takes; ++i) {
        if (NZynTakeInfo* info = importer->GetTakeInfo(i)) {
            takeNames.emplace_back(info->name.Buffer());
        }
    }
    if (!importer->Import(scene, nullptr)) {
        err << "zynoutline: " << path << ": " << importer->GetLastErrorString() << '\n';
        return false;
    }
    // Printing starts only after the import has succeeded, so a scene that fails leaves nothing in
    // out beyond its "file" line.
    out << "takes " << takeNames.size() << '\n';
    for (const std::string& name : takeNames) {
        out << "  " << outlineQuoted(name.c_str()) << '\n';
    }
    out << "nodes\n";
    outlineNodes(scene->GetRootNode(), out);
    out << "animated channels\n";
    for (const std::string& name : takeNames) {
        outlineAnimation(scene->GetRootNode(), name.c_str(), out);
    }
    return true;
}

bool outlineObject(const std::string& path, std::ostream& out, std::ostream& err) {
    Lwo2Reader reader;
    Lwo2Object object;
    if (!reader.Read(NString(path.c_str()), object)) {
        err << "zynoutline: " << path << ": " << reader.GetError() << '\n';
        return false;
    }
    out << "chunks\n";
    for (const auto& [tag, offset] : object.chunks) {
        out << "  " << outlineTag(tag) << " at " << offset << '\n';
    }
    for (const Lwo2Layer& layer : object.layers) {
        // The points are a flat list of coordinates, three a point, so 24 numbers are printed as 8
        // points.
        out << "layer " << layer.number << ' ' << outlineQuoted(layer.name.c_str()) << " points "
            << layer.points.size() / 3 << " polygons " << layer.GetPolygonCount() << '\n';
        for (const Lwo2Map& map : layer.maps) {
            out << "  map " << outlineTag(map.type) << ' ' << outlineQuoted(map.name.c_str())
                << (map.perPolygon ? " per polygon vertex " : " per point ") << map.points.size() << '\n';
        }
    }
    for (const Lwo2Surface& surface : object.surfaces) {
        out << "surface " << outlineQuoted(surface.name.c_str()) << " blocks " << surface.blocks.size()
            << '\n';
    }
    for (const Lwo2Clip& clip : object.clips) {
        out << "clip " << clip.index << ' ' << outlineQuoted(clip.still.c_str()) << '\n';
    }
    return true;
}

// Takes the suffix in all lower or all upper case only; "a.Lwo" goes to the scene importer. The
// length is tested first because size() - 4 would wrap on a shorter path and compare would throw.
bool outlineIsObjectFile(const std::string& path) {
    return path.size() > 4 &&
           (path.compare(path.size() - 4, 4, ".lwo") == 0 || path.compare(path.size() - 4, 4, ".LWO") == 0);
}

} // namespace

bool OutlineFile(const std::string& path, std::ostream& out, std::ostream& err) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        err << "zynoutline: " << path << " is no file\n";
        return false;
    }
    out << "file " << outlineQuoted(path.c_str()) << " bytes " << status.st_size << '\n';
    return outlineIsObjectFile(path) ? outlineObject(path, out, err) : outlineScene(path, out, err);
}

int RunZynOutline(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        err << "usage: zynoutline FILE...\n";
        return 2;
    }
    bool allRead = true;
    for (int i = 1; i < argc; ++i) {
        // The call stands left of && so that it runs for every file, even after a failure. With
        // the second of three files unreadable, the third is still outlined and the status is 1.
        allRead = OutlineFile(argv[i], out, err) && allRead;
    }
    return allRead ? 0 : 1;
}

} // namespace zyn
