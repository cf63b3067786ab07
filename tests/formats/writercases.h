// Every writer format in one table, each with a file name of its kind and the scene it takes, and the
// animation the tests give the skeleton's and the markers' nodes.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "animation/fcurve.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/skeleton.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/scenebase.h"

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

// The writers of the tests of how a file is put in place, by their index in WriterCases: a scene file, BVH,
// DXF, 3DS, and OBJ with its material library.
inline const int PlacingWriters[] = {0, 5, 16, 17, 18};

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

// A new scene holding a chain of animated limb nodes of the names, each 10 units above its parent; the
// chain's first node is marked as the skeleton's root.
inline zyn::NZynScene* BuildWriterSkeleton(zyn::NZynObjectManager& manager,
                                           std::initializer_list<const char*> names, int frames) {
    zyn::NZynScene* scene = manager.CreateScene();
    zyn::NZynNode* parent = scene->GetRootNode();
    int seed = 0;
    for (const char* name : names) {
        zyn::NZynNode* node = manager.CreateNode(name);
        zyn::NZynSkeleton* skeleton = manager.CreateSkeleton();
        skeleton->SetSkeletonType(zyn::NZynSkeleton::SkeletonLimbNode);
        node->SetNodeAttribute(skeleton);
        node->SetDefaultT(zyn::NZynVector4(0, 10, 0, 0));
        parent->AddChild(node);
        AnimateWriterNode(node, seed++, frames);
        parent = node;
    }
    scene->GetRootNode()->GetChild(0)->SetMark(true, false);
    return scene;
}

// A new scene holding animated, marked optical markers of the names under one node "Holder".
inline zyn::NZynScene* BuildWriterMarkers(zyn::NZynObjectManager& manager,
                                          std::initializer_list<const char*> names, int frames) {
    zyn::NZynScene* scene = manager.CreateScene();
    zyn::NZynNode* holder = manager.CreateNode("Holder");
    scene->GetRootNode()->AddChild(holder);
    int seed = 0;
    for (const char* name : names) {
        zyn::NZynNode* node = manager.CreateNode(name);
        zyn::NZynMarker* marker = manager.CreateMarker();
        marker->SetMarkerType(zyn::NZynMarker::MarkerOptical);
        node->SetNodeAttribute(marker);
        holder->AddChild(node);
        AnimateWriterNode(node, 10 * seed++, frames);
        node->SetMark(true, false);
    }
    return scene;
}

// A scene the case's writer takes whole: one triangle with a material, a skeleton or markers.
inline zyn::NZynScene* BuildWriterScene(zyn::NZynObjectManager& manager, WriterSource source, int frames) {
    if (source == WriterSource::Skeleton) {
        return BuildWriterSkeleton(manager, {"Hips", "Spine"}, frames);
    }
    if (source == WriterSource::Markers) {
        return BuildWriterMarkers(manager, {"M0", "M1"}, frames);
    }
    zyn::NZynScene* scene = manager.CreateScene();
    zyn::NZynNode* node = manager.CreateNode("Triangle");
    zyn::NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) {
        mesh->GetControlPoints()[i] = zyn::NZynVector4(i, i % 2, 0, 1);
    }
    mesh->BeginPolygon(-1, -1, -1);
    for (int corner = 0; corner < 3; ++corner) {
        mesh->AddPolygon(corner, -1);
    }
    mesh->EndPolygon();
    mesh->AddMaterial(manager.CreateMaterial("Paint"));
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// What an export through the front end answered: the ASF skeleton written first for an AMC file, the
// export itself, its code and its error and status texts ("error | status").
struct WriterExport {
    bool skeletonWritten = true;
    bool written = false;
    int code = -1;
    std::string text;
};

// Exports the scene to the path through the front end in the case's format, motion formats over the given
// frames at 30 a second; an AMC export first writes the ASF skeleton beside it with the same options
// (unless withSkeleton is false).
inline WriterExport ExportWriterCase(zyn::NZynObjectManager& manager, const WriterCase& c,
                                     zyn::NZynScene* scene, const std::filesystem::path& path, int frames,
                                     bool withSkeleton = true) {
    WriterExport result;
    zyn::NZynExporter* exporter = manager.CreateExporter();
    exporter->SetFileFormat(c.format == 9 && withSkeleton ? 8 : c.format);
    std::unique_ptr<zyn::NStreamOptions, void (*)(zyn::NStreamOptions*)> options(
        nullptr, zyn::NIOBase::DestroyStreamOptions);
    if (!zyn::IsSceneWriterFormat(c.format)) {
        exporter->Initialize(path.c_str());
        options.reset(exporter->GetStreamOptions());
        if (auto* motion = dynamic_cast<zyn::NStreamOptionsMotion*>(options.get())) {
            motion->SetFrameCount(frames);
            motion->SetFrameRate(0, 30.0);
        }
    }
    if (c.format == 9 && withSkeleton) {
        exporter->Initialize((path.parent_path() / "skeleton.asf").c_str());
        result.skeletonWritten = exporter->Export(scene, options.get());
        exporter->SetFileFormat(9);
    }
    exporter->Initialize(path.c_str());
    result.written = exporter->Export(scene, options.get());
    result.code = exporter->GetLastErrorID();
    zyn::NString status;
    exporter->GetStatusText(status);
    result.text = std::string(exporter->GetLastErrorString()) + " | " + status.Buffer();
    manager.DestroyExporter(exporter);
    return result;
}

} // namespace zyntest
