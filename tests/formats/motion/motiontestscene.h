// Scenes, files and comparisons shared by the motion-format tests: an animated skeleton made from a table of
// joints, a temporary folder, the text of a file, and local matrices compared frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/skeleton.h"
#include "common/programtempfolder.h"
#include "common/textfile.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

namespace motiontest {

using namespace zyn;

// One joint of a test skeleton: its name, its parent's index (-1 for the skeleton root), its rest
// translation, and whether it is animated.
struct JointEntry {
    const char* name;
    int parent;
    double x, y, z;
    bool animated;
};

// A chain Hips - Spine - Neck - Head.
inline const std::vector<JointEntry> Chain = {
    {"Hips", -1, 0, 90, 0, true},
    {"Spine", 0, 0, 10, 0, true},
    {"Neck", 1, 0, 12, 1, true},
    {"Head", 2, 0, 8, 0, true},
};

// A branched skeleton: two legs and a spine from the hips.
inline const std::vector<JointEntry> Branched = {
    {"Hips", -1, 0, 90, 0, true},       {"LeftUpLeg", 0, 9, -2, 0, true}, {"LeftLeg", 1, 0, -40, 1, true},
    {"RightUpLeg", 0, -9, -2, 0, true}, {"RightLeg", 3, 0, -40, 1, true}, {"Spine", 0, 0, 12, -1, true},
    {"Chest", 5, 0, 14, 0, true},
};

// The folder for written files: the test program's own temporary folder.
inline std::filesystem::path TempFolder() {
    return zyntest::ProgramTempFolder();
}

using zyn::zyntest::ReadText;
using zyn::zyntest::WriteText;

// What an import of a file through the front end answered.
struct FrontEndImport {
    bool optionsRead = false;
    bool imported = false;
    int code = -1;
    std::string text;
    std::string status;
    // The nodes under the scene's root after the import, and all nodes below it.
    int children = 0;
    long long descendants = 0;
};

inline long long CountDescendants(NZynNode* node) {
    long long count = 0;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        count += 1 + CountDescendants(node->GetChild(i));
    }
    return count;
}

inline FrontEndImport ImportThroughFrontEnd(const std::filesystem::path& path, int format) {
    FrontEndImport result;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    if (importer == nullptr || !importer->Initialize(path.c_str())) {
        return result;
    }
    importer->SetFileFormat(format);
    NStreamOptions* options = importer->GetImportOptions(false);
    result.optionsRead = options != nullptr;
    if (options != nullptr) {
        result.imported = importer->Import(scene, options);
        NZynImporter::DestroyStreamOptions(options);
    }
    result.code = importer->GetLastErrorID();
    result.text = importer->GetLastErrorString() != nullptr ? importer->GetLastErrorString() : "";
    NString status;
    importer->GetStatusText(status);
    result.status = status.Buffer();
    result.children = scene->GetRootNode()->GetChildCount();
    result.descendants = CountDescendants(scene->GetRootNode());
    manager.DestroyImporter(importer);
    return result;
}

// An animated skeleton in a scene: every joint a limb node with a take "Take" keyed at each frame.
class SkeletonScene {
public:
    SkeletonScene() {
        StartIoLayer();
        scene = manager.CreateScene();
    }

    // The joints, with keys at count frames of the period from the start (rotations within +-60 degrees).
    // With a holder, the skeleton hangs under a node at that position instead of the scene's root.
    void Build(const std::vector<JointEntry>& joints, int count, NTime period, bool translate,
               const NZynVector4* holderPosition = nullptr, NTime start = NTime()) {
        NZynNode* top = scene->GetRootNode();
        if (holderPosition != nullptr) {
            top = manager.CreateNode("Holder");
            top->SetDefaultT(*holderPosition);
            scene->GetRootNode()->AddChild(top);
        }
        for (std::size_t i = 0; i < joints.size(); ++i) {
            const JointEntry& joint = joints[i];
            NZynNode* node = manager.CreateNode(joint.name);
            NZynSkeleton* skeleton = manager.CreateSkeleton();
            skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
            node->SetNodeAttribute(skeleton);
            node->SetDefaultT(NZynVector4(joint.x, joint.y, joint.z, 0));
            NZynNode* parent = joint.parent < 0 ? top : nodes[joint.parent];
            parent->AddChild(node);
            NZynTakeNode* take = node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            if (joint.animated) {
                NFCurve* curves[6] = {take->GetTranslationX(), take->GetTranslationY(),
                                      take->GetTranslationZ(), take->GetRotationX(),
                                      take->GetRotationY(),    take->GetRotationZ()};
                for (int f = 0; f < count; ++f) {
                    double phase = 0.37 * f + static_cast<double>(i);
                    double values[6] = {joint.x + (translate ? 2.0 * std::sin(phase) : 0.0),
                                        joint.y + (translate ? 1.5 * std::cos(phase) : 0.0),
                                        joint.z + (translate ? 0.5 * std::sin(2 * phase) : 0.0),
                                        50.0 * std::sin(phase),
                                        40.0 * std::sin(0.7 * phase + 1),
                                        55.0 * std::cos(1.3 * phase)};
                    for (int c = 0; c < 6; ++c) {
                        curves[c]->KeyAppend(start + period * f, static_cast<float>(values[c]));
                    }
                }
            }
            nodes.push_back(node);
        }
        nodes[0]->SetMark(true, false);
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::vector<NZynNode*> nodes;
};

// The node of a full name below a node, depth first.
inline NZynNode* FindNode(NZynNode* top, const char* fullName) {
    if (std::string(top->GetName()) == fullName) {
        return top;
    }
    for (int i = 0; i < top->GetChildCount(); ++i) {
        if (NZynNode* found = FindNode(top->GetChild(i), fullName)) {
            return found;
        }
    }
    return nullptr;
}

// The rotation parts compared within the rotation tolerance, the translations within the translation
// tolerance.
inline void ExpectSameTransform(const NZynMatrix& actual, const NZynMatrix& expected,
                                double rotationTolerance, double translationTolerance,
                                const std::string& where) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(actual.Get(row, column), expected.Get(row, column), rotationTolerance)
                << where << " rotation " << row << "," << column;
        }
    }
    for (int column = 0; column < 3; ++column) {
        EXPECT_NEAR(actual.Get(3, column), expected.Get(3, column), translationTolerance)
            << where << " translation " << column;
    }
}

} // namespace motiontest
