// Scenes of animated optical markers shared by the marker-file tests: markers under an optical reference
// holder with translation and occlusion keys in a take, and the look-up of an imported marker's keys.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/marker.h"
#include "attributes/opticalreference.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"

namespace zyn::zyntest {

// A marker's position at a frame, and whether it is occluded there.
using MarkerPath = std::function<NZynVector4(int marker, int frame)>;
using MarkerOcclusion = std::function<bool(int marker, int frame)>;

// Marked optical markers under a marked holder that carries an optical reference (so the holder itself is
// no marker), hanging from the scene's root; each marker keyed in take "Take" at every frame.
class MarkerScene {
public:
    MarkerScene() {
        StartIoLayer();
        scene = manager.CreateScene();
    }

    void Build(const std::vector<std::string>& names, int frames, NTime start, NTime period,
               const MarkerPath& path, const MarkerOcclusion& occluded,
               const NZynVector4& holderPosition = NZynVector4()) {
        holder = manager.CreateNode("Holder");
        holder->SetNodeAttribute(manager.CreateOpticalReference());
        holder->SetDefaultT(holderPosition);
        holder->SetMark(true, false);
        scene->GetRootNode()->AddChild(holder);
        for (std::size_t i = 0; i < names.size(); ++i) {
            NZynNode* node = AddMarker(holder, names[i].c_str());
            NZynTakeNode* take = node->GetCurrentTakeNode();
            NFCurve* curves[4] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetOcclusion()};
            for (int f = 0; f < frames; ++f) {
                NZynVector4 p = path(static_cast<int>(i), f);
                NTime t = start + period * f;
                for (int c = 0; c < 3; ++c) {
                    curves[c]->KeyAppend(t, static_cast<float>(p[c]));
                }
                curves[3]->KeyAppend(t, occluded(static_cast<int>(i), f) ? 1.0f : 0.0f);
            }
        }
    }

    // A marked optical marker with an empty take "Take" below the parent.
    NZynNode* AddMarker(NZynNode* parent, const char* name) {
        NZynNode* node = manager.CreateNode(name);
        NZynMarker* marker = manager.CreateMarker();
        marker->SetMarkerType(NZynMarker::MarkerOptical);
        node->SetNodeAttribute(marker);
        node->SetMark(true, false);
        parent->AddChild(node);
        node->AddTakeNode("Take");
        node->SetCurrentTakeNode("Take");
        markers.push_back(node);
        return node;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynNode* holder = nullptr;
    std::vector<NZynNode*> markers;
};

// The child of a node with the full name, or null.
inline NZynNode* FindChildNamed(NZynNode* parent, const std::string& fullName) {
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        if (fullName == parent->GetChild(i)->GetName()) {
            return parent->GetChild(i);
        }
    }
    return nullptr;
}

// An imported marker's translation X, Y, Z and occlusion curves in its current take.
inline std::vector<NFCurve*> MarkerCurves(NZynNode* node) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    return {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(), take->GetOcclusion()};
}

} // namespace zyn::zyntest
