// The host scene of the export-import-merge tests, as a host-scene script, and the dialog answers of the
// three commands. The fresh scene's "Camera" and "Light" are removed first, so the scene's items start at
// the id ab000030: the two layers of "Body" (30, 40), the bone "Spine" (50), the nulls "Rig" (60) and
// "Arm" (70) below it, the camera "Shot" targeting "Rig" (80), the camera "Wide" (90) and the spot light
// "Sun" (a0).
#pragma once

#include <string>

namespace zyn::zyntest {

// The scene; changed gives other values to the last keys of every animated channel.
inline std::string LoopSceneScript(bool changed) {
    const std::string k = changed ? "2" : "1";
    std::string text = R"(# The loop's host scene.
SelectByName camera Camera
ClearSelected
SelectByName light Light
ClearSelected
Image skin.tif 4 4
Object Body
Layer Torso
Point -0.5 0 -0.25
Point 0.5 0 -0.25
Point 0.5 1.5 -0.25
Point -0.5 1.5 -0.25
Point -0.5 0 0.25
Point 0.5 0 0.25
Point 0.5 1.5 0.25
Point -0.5 1.5 0.25
Polygon Skin 0 1 2 3
Polygon Skin 7 6 5 4
Polygon Skin 0 4 5 1
Polygon Skin 1 5 6 2
Polygon Skin 2 6 7 3
Polygon Skin 3 7 4 0
Map TXUV UV point 0 0 0
Map TXUV UV point 1 1 0
Map TXUV UV point 2 1 1
Map TXUV UV point 3 0 1
Map TXUV UV point 4 0 0.5
Map TXUV UV point 5 1 0.5
Map TXUV UV point 6 1 0.75
Map TXUV UV point 7 0 0.75
Map MORF Face.Smile point 2 0 0.125 0
Map MORF Face.Smile point 3 0 0.125 0
Layer Head
Point -0.25 1.5 -0.25
Point 0.25 1.5 -0.25
Point 0.25 2 -0.25
Point -0.25 2 -0.25
Polygon Face 0 1 2 3
EndObject
Surface Skin Diffuse 0.75
SurfaceImage Skin skin.tif 5 UV
Surface Face Diffuse 0.5
SelectByName object Body:Torso
Channel Face Smile 4
Key Smile 0 0
Key Smile 1 0.)" + k +
                       R"(
AddBone Spine
BoneRestLength 1.5
BoneStrength 100
SelectByName object Body:Torso
BoneSource Body:Torso
PivotPosition 0 0.75 0
AddNull Rig
PivotPosition 0.25 0 0
Key Position.X 0 0
Key Position.X 1 )" + k +
                       R"(
Key Position.Y 0 0.5
Key Position.Y 2 0.25
Key Rotation.H 0 0
Key Rotation.H 2 0.)" + k +
                       R"(
AddNull Arm
ParentItem ab000060
Position 0 1 0
LimitH
HLimits -45 30
LimitP
PLimits -10 60
Key Rotation.P 0 0
Key Rotation.P 1 0.)" + k +
                       R"(
Key Scale.X 0 1
Key Scale.X 2 1.)" + k +
                       R"(
AddCamera Shot
TargetItem ab000060
Key Position.Z 0 -5
Key Position.Z 2 -)" + k +
                       R"(
AddCamera Wide
Key Position.Y 0 1
Key Position.Y 1 )" + k +
                       R"(
Key Rotation.P 0 0.1
Key Rotation.P 1 0.)" + k +
                       R"(
Zoom 2.5
AddSpotlight Sun
ConeAngle 30 5
LightColor 1 0.5 0.25
Key Intensity 0 0.5
Key Intensity 2 0.)" + k +
                       R"(
Key Position.X 0 -2
Key Position.X 2 )" + k +
                       R"(
Key ConeAngle 0 0.25
Key ConeAngle 1 0.)" + k +
                       R"(
)";
    return text;
}

// The answers of the export dialog: the file and the take.
inline std::string LoopExportAnswers(const std::string& file, const std::string& take) {
    return "panel \"ZYN Exporter V6.0.1\"\n  set \"ZYN file name: \" \"" + file +
           "\"\n  set \"Take name:\" \"" + take + "\"\n  ok\n";
}
// The answers of the import dialog and its take panel.
inline std::string LoopImportAnswers(const std::string& file, const std::string& folder) {
    return "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + file +
           "\"\n  set \"Object files (lwo) creation directory: \" \"" + folder +
           "\"\n  ok\npanel \"Select ZYN take to import\"\n  ok\n";
}
// The answers of the merge dialog and its take panel.
inline std::string LoopMergeAnswers(const std::string& file) {
    return "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + file +
           "\"\n  ok\npanel \"Select ZYN take to merge\"\n  ok\n";
}

} // namespace zyn::zyntest
