// Every writer format in one table, each with a file name of its kind and the scene it takes, and the
// animation the tests give the skeleton's and the markers' nodes.
#pragma once

#include "animation/fcurve.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/takenode.h"

namespace zyntest {

// The scenes the writers take: geometry (scene and side formats), an animated skeleton (BVH, HTR, ASF, AMC)
// and animated markers (marker and tracker formats).
enum class WriterSource { Geometry, Skeleton, Markers };

struct WriterCase {
    int format;
    const char* file;
    WriterSource source;
};

// Scene formats (0 to 4), motion formats (5 to 15) and the side formats (16 DXF, 17 3DS, 18 OBJ).
inline const WriterCase WriterCases[] = {
    {0, "scene.zyn", WriterSource::Geometry}, {1, "scene.zyn", WriterSource::Geometry},
    {2, "scene.zyn", WriterSource::Geometry}, {3, "scene.zyn", WriterSource::Geometry},
    {4, "scene.zyn", WriterSource::Geometry}, {5, "walk.bvh", WriterSource::Skeleton},
    {6, "walk.htr", WriterSource::Skeleton},  {7, "marks.trc", WriterSource::Markers},
    {8, "walk.asf", WriterSource::Skeleton},  {9, "walk.amc", WriterSource::Skeleton},
    {10, "marks.c3d", WriterSource::Markers}, {11, "marks.aoa", WriterSource::Markers},
    {12, "marks.mcd", WriterSource::Markers}, {13, "marks.vpm", WriterSource::Markers},
    {14, "marks.mov", WriterSource::Markers}, {15, "marks.brd", WriterSource::Markers},
    {16, "mesh.dxf", WriterSource::Geometry}, {17, "mesh.3ds", WriterSource::Geometry},
    {18, "mesh.obj", WriterSource::Geometry},
};

// The frame period at 30 frames a second.
inline zyn::NTime WriterFramePeriod() {
    zyn::NStreamOptionsMotion options;
    options.SetFrameRate(0, 30.0);
    return options.GetFramePeriod();
}

// Keys of the translation and rotation channels at each of the frames, in take "Take" made current.
inline void AnimateWriterNode(zyn::NZynNode* node, int seed, int frames) {
    zyn::NZynTakeNode* take = node->AddTakeNode("Take");
    node->SetCurrentTakeNode("Take");
    zyn::NFCurve* curves[6] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                               take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ()};
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 6; ++c) {
            curves[c]->KeyAppend(WriterFramePeriod() * f, static_cast<float>(seed + 0.5 * f + 3.0 * c));
        }
    }
}

} // namespace zyntest
