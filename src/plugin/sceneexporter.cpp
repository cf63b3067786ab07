// SceneExporter: setup, the walk over the host's items and the conversion of each item with its light
// values, pivots, limits and local transform.
#include "plugin/sceneexporter.h"

#include <cmath>

#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/skeleton.h"
#include "foundation/vector3.h"
#include "plugin/commanddialogs.h"
#include "plugin/envelopekeys.h"
#include "plugin/imageconversion.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/pluginmodule.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/scene.h"
#include "scene/scenelightsettings.h"
#include "sceneio/exporter.h"

namespace zyn {

namespace {

// Converts the host's items into a scene of nodes and writes it to a file. The constructor makes
// the manager, scene and extra root; Initialize must then fetch the host's tables before Run will
// work. Run sets the options, walks the item trees parent first, links skins, adds animation and
// writes last. The type-specific converters leave their node in currentNode for the shared steps
// that follow, and meshInfo holds the host mesh being read until it is released. A failed step
// ends the run.
constexpr double MetresToCentimetres = 100;
constexpr double RadiansToDegrees = 57.29577951308232;
// Twice the degrees of a radian: the field of view is 2 atan(1 / zoom).
constexpr double HalfAngleToFieldOfView = 114.59155902616465;
// Pivots and pivot rotations this close to zero are none.
constexpr double NearZero = 1e-6;
// Bone strengths are percentages in the host.
constexpr double BoneStrengthScale = 100;

constexpr int InheritRotationScaling = 1;
// Passed as the pivot set's index; exportNodeAnimation reads pivots back from the same set 0.
constexpr int PivotSetActive = 0;
constexpr int SkeletonLimb = 1;

// Light types of the file.
constexpr int FileLightPoint = 0;
constexpr int FileLightInfinite = 1;
constexpr int FileLightSpot = 2;

// Exporter options by index, and the binary layout of the current version.
constexpr int ExporterOptionMaterials = 1;
constexpr int ExporterOptionTextures = 2;
constexpr int ExporterOptionEmbedMedia = 3;
constexpr int ExporterOptionLinks = 4;
constexpr int ExporterOptionShapes = 5;
constexpr int ExporterOptionGobos = 6;
constexpr int ExporterOptionAnimation = 7;
constexpr int ExporterOptionGlobalSettings = 9;
constexpr int ExporterOptionPivots = 10;
constexpr int ExporterFormatBinary6 = 0;
// With the texture flag, this bit asks to convert every texture picture through the host.
constexpr int ConvertAllImagesFlag = 0x80;

constexpr const char* StatusTitle = "ZYN Export Status: ";
constexpr const char* SubdivisionQuestion =
    "Object contains subdivions which are not supported in ZYN.\nWould you like to freeze the mesh?";
constexpr const char* SubdivisionChoice = "Click Yes to freeze or No to export subpatch cage.";
constexpr const char* LightTypeWarning =
    "Light %s type is not supported in ZYN.  It will be replaced by a point light instead.";

// A host position in metres as a file position in centimetres.
NZynVector4 filePosition(const double v[3]) {
    // The axes change as well as the unit: file X, Y, Z are host Z, -X, Y, so (1, 2, 3) m becomes
    // (300, -100, 200) cm.
    return NZynVector4(v[2] * MetresToCentimetres, -v[0] * MetresToCentimetres, v[1] * MetresToCentimetres,
                       1);
}
// Heading, pitch, bank in radians as the file's XYZ rotation of an object or bone: (-B, P, -H) degrees.
NZynVector4 fileRotation(const double hpb[3]) {
    // A heading of pi / 2 with no pitch or bank becomes (0, 0, -90).
    return NZynVector4(-hpb[2] * RadiansToDegrees, hpb[1] * RadiansToDegrees, -hpb[0] * RadiansToDegrees, 1);
}
bool nearZero(double v) {
    return IsNearlyEqual(v, 0, NearZero);
}

// A callback for scanPolygons. The non-zero answer ends the scan at the first patch and comes back
// as the scan's result, which convertObject tests.
int stopAtPatch(void* data, LwPolygonId polygon) {
    auto* mesh = static_cast<LwMeshInfo*>(data);
    return mesh->polygonType(mesh, polygon) == LwPolyPatch ? 1 : 0;
}

} // namespace

SceneExporter::SceneExporter() {
    manager = LwSdkManager::Create();
    // A constructor can't answer false, so missing objects are left for Initialize to find and
    // refuse.
    if (manager == nullptr) {
        return;
    }
    scene = manager->CreateScene();
    root = manager->CreateLwNode(RootName, LwItemNone);
    if (scene != nullptr && root != nullptr) {
        root->SetDefaultR(NZynVector4(RootRotation[0], RootRotation[1], RootRotation[2], 1));
        scene->GetRootNode()->AddChild(root);
    }
}

SceneExporter::~SceneExporter() {
    releaseMeshInfo();
    materials.clear();
    textures.clear();
    // These lists point at nodes the manager made, so they are emptied before the manager is
    // deleted.
    boneNodes.clear();
    meshNodes.clear();
    delete manager;
}

bool SceneExporter::Initialize(LwGlobalFunc globalFunction, void* localData) {
    global = globalFunction;
    local = localData;
    if (global == nullptr || local == nullptr || manager == nullptr || scene == nullptr || root == nullptr) {
        return false;
    }
    // Fetches one host table by name, casts it to the type of the pointer it is given and tells
    // whether the host supplied it.
    auto fetch = [this](auto*& table, const char* name) {
        table = static_cast<std::remove_reference_t<decltype(table)>>(global(name, 0));
        return table != nullptr;
    };
    // Stops at the first table the host can't supply. Some pointers may be filled by then, but
    // initialised stays false, and Run and WalkItems refuse to work.
    if (!fetch(services.items, LwItemInfoName) || !fetch(services.objects, LwObjectInfoName) ||
        !fetch(services.sceneObjects, LwSceneObjectsName) || !fetch(services.cameras, LwCameraInfoName) ||
        !fetch(services.bones, LwBoneInfoName) || !fetch(services.lights, LwLightInfoName) ||
        !fetch(services.surfaces, LwSurfaceFunctionsName) ||
        !fetch(services.textures, LwTextureFunctionsName) || !fetch(services.channels, LwChannelInfoName) ||
        !fetch(services.envelopes, LwEnvelopeFunctionsName) || !fetch(services.images, LwImageListName) ||
        !fetch(services.messages, LwMessageFunctionsName)) {
        return false;
    }
    initialised = true;
    ImageConversionCallbacks::Register(manager, global);
    return true;
}

// Answers 1 when the file was written, 0 when a step failed or no models, lights or cameras were
// asked for, and -1 when the exporter isn't initialised or the file name is null or empty.
int SceneExporter::Run(int exportFlags, const char* fileName, const char* take) {
    if (!initialised || fileName == nullptr || fileName[0] == '\0') {
        return -1;
    }
    flags = exportFlags;
    // Cleared so that text from an earlier run doesn't remain. In this method only a failed Export
    // fills it again.
    failureText.Empty();
    NZynExporter* exporter = manager->CreateExporter();
    if (exporter == nullptr || !exporter->Initialize(fileName)) {
        return 0;
    }
    SetTakeName(take);
    exporter->ResetOptions();
    for (int option :
         {ExporterOptionMaterials, ExporterOptionTextures, ExporterOptionLinks, ExporterOptionShapes,
          ExporterOptionGobos, ExporterOptionAnimation, ExporterOptionGlobalSettings, ExporterOptionPivots}) {
        // Materials, textures, links and animation are switched on again below as the flags ask.
        // Shapes, gobos, global settings and pivots stay off in this method.
        exporter->SetOption(option, false);
    }
    if ((flags & ExportEmbedTextures) != 0) {
        exporter->SetOption(ExporterOptionEmbedMedia, true);
        exporter->SetOption(ExporterOptionTextures, true);
        // The dialog never sets the second bit: converting every picture stays off from there.
        ImageConversionCallbacks::SetConvertAll((flags & (ExportEmbedTextures | ConvertAllImagesFlag)) ==
                                                (ExportEmbedTextures | ConvertAllImagesFlag));
    }
    if ((flags & ExportMaterials) != 0) {
        exporter->SetOption(ExporterOptionMaterials, true);
    }
    // Materials or animation alone aren't enough: without one of these three kinds no item would
    // pass the filter in convertItem.
    if ((flags & (ExportModels | ExportLights | ExportCameras)) == 0) {
        return 0;
    }
    exporter->SetOption(ExporterOptionLinks, true);
    // The skins come after the complete walk, when meshNodes and boneNodes are no longer growing.
    if (!WalkItems() || !LinkSkins()) {
        return 0;
    }
    // The host's point ids served the shapes and the skins; nothing after needs them.
    for (LwNode* node : meshNodes) {
        node->GetPointIds().clear();
    }
    if ((flags & ExportAnimations) != 0) {
        // ExportAnimation starts at the root's children, so the extra root gets its take of the
        // same name here.
        if (root->AddTakeNode(takeName.Buffer()) == nullptr) {
            return 0;
        }
        root->SetCurrentTakeNode(takeName.Buffer());
        exporter->SetOption(ExporterOptionAnimation, true);
        if (!ExportAnimation()) {
            return 0;
        }
    }
    // Done without animation too, so the scene's current take has the given name in both cases.
    scene->SetCurrentTake(takeName.Buffer());
    // Must follow ExportAnimation, which still reaches the nodes through the extra root's
    // children.
    FoldExportRoot(*scene, *root);
    exporter->SetFileFormat(ExporterFormatBinary6);
    if (!exporter->Export(scene, nullptr)) {
        failureText = FrontEndFailureText(*exporter);
        return 0;
    }
    return 1;
}

bool SceneExporter::ReadEnvelope(EnvelopeKeyList& list, LwChannelId channel, LwChannelGroupId group) {
    return list.ReadEnvelope(*services.channels, *services.envelopes, channel, group);
}

bool SceneExporter::WalkItems() {
    if (!initialised) {
        return false;
    }
    const LwItemInfo* items = services.items;
    // Bones aren't listed as a pass of their own; they are reached as children in convertTree.
    for (int type : {LwItemObject, LwItemLight, LwItemCamera}) {
        for (LwItemId item = items->first(type, LwItemNone); item != LwItemNone; item = items->next(item)) {
            // An item with a parent is left to its parent's tree. A light parented to an object is
            // converted during the object pass, and taking it again in the light pass would
            // duplicate it.
            if (items->parent(item) == LwItemNone && !convertTree(item, root)) {
                return false;
            }
        }
    }
    return true;
}

// Converts a whole tree depth first without recursion. A frame holds an item, the node its
// children go under and the next child to take, so a parent's node exists before its children need
// it.
bool SceneExporter::convertTree(LwItemId top, NZynNode* parent) {
    const LwItemInfo* items = services.items;
    NZynNode* made = nullptr;
    if (!convertItem(top, parent, made)) {
        return false;
    }
    walkStack.clear();
    // When the item made no node, its children go under the nearest converted ancestor, here the
    // given parent. With models left out, a light below an object is still exported.
    walkStack.push_back({top, made != nullptr ? made : parent, items->firstChild(top)});
    while (!walkStack.empty()) {
        WalkFrame& frame = walkStack.back();
        if (frame.next == LwItemNone) {
            walkStack.pop_back();
            continue;
        }
        const LwItemId child = frame.next;
        NZynNode* under = frame.under;
        // The next sibling is stored before the child is pushed, so the loop resumes there once
        // the child's own subtree is done. The frame reference isn't used after the push.
        frame.next = items->nextChild(frame.item, child);
        if (!convertItem(child, under, made)) {
            return false;
        }
        // convertItem resets made to null on entry, so this tests the child just converted and not
        // the one before it.
        walkStack.push_back({child, made != nullptr ? made : under, items->firstChild(child)});
    }
    return true;
}

// True with a null node means the item was skipped, by the flags or because its type isn't
// handled; false ends the export.
bool SceneExporter::convertItem(LwItemId item, NZynNode* parent, NZynNode*& node) {
    node = nullptr;
    const LwItemInfo* items = services.items;
    const char* hostName = items->name(item);
    const int index = names.Add(hostName != nullptr ? hostName : "", item, true);
    if (names.WasRenamed()) {
        // A second item of the same name: the earlier item's node takes its numbered name.
        NZynNode* earlier = root->FindChild(names.LastBaseName(), true, false);
        if (earlier != nullptr) {
            earlier->SetName(names.RenamedName());
        }
    }
    const NString name(names.NameAt(index));
    // Reset so that a type the switch doesn't handle is seen as skipped below, instead of picking
    // up the node of the item before.
    currentNode = nullptr;
    const int type = items->type(item);
    // Bones fall under the models flag together with objects.
    const int kindFlag = type == LwItemLight    ? ExportLights
                         : type == LwItemCamera ? ExportCameras
                                                : ExportModels;
    const bool known =
        type == LwItemObject || type == LwItemLight || type == LwItemCamera || type == LwItemBone;
    if (known && (flags & kindFlag) == 0) {
        // No node will carry this name, so it is given up again.
        names.RemoveAt(index);
        return true;
    }
    bool converted = true;
    switch (type) {
    case LwItemObject:
        converted = convertObject(item, name);
        break;
    case LwItemLight:
        converted = convertLight(item, name);
        break;
    case LwItemCamera:
        converted = convertCamera(item, name);
        break;
    case LwItemBone:
        converted = convertBone(item, name);
        break;
    default:
        break;
    }
    if (!converted) {
        return false;
    }
    if (currentNode == nullptr) {
        return true;
    }
    currentNode->SetInheritType(InheritRotationScaling);
    // Needs the attribute and light type that convertLight has set; on other nodes it returns at
    // once.
    convertLightValues(item);
    convertPivots(item);
    convertLimits(item);
    parent->AddChild(currentNode);
    convertLocalTransform(item);
    node = currentNode;
    return true;
}

// Makes the node first, so an object without polygons still gives a node that children can hang
// under. Only the geometry is skipped then.
bool SceneExporter::convertObject(LwItemId item, const char* name) {
    currentNode = manager->CreateLwNode(name, item);
    if (currentNode == nullptr) {
        return false;
    }
    currentNode->SetItemType(LwItemObject);
    meshInfo = services.objects->meshInfo(item, 0);
    if (meshInfo != nullptr && meshInfo->numPolygons(meshInfo) > 0 &&
        meshInfo->scanPolygons(meshInfo, stopAtPatch, meshInfo) != 0) {
        // Without a user to ask, the mesh is frozen. Answering No keeps the cage already fetched.
        const bool freeze = !interactive || services.messages->yesNo(StatusTitle, SubdivisionQuestion,
                                                                     SubdivisionChoice) != 0;
        if (freeze) {
            // The member holds one mesh at a time, so the cage is released before the pointer is
            // overwritten.
            releaseMeshInfo();
            meshInfo = services.objects->meshInfo(item, 1);
        }
    }
    // Also covers a frozen mesh the host didn't supply; releaseMeshInfo accepts null.
    if (meshInfo == nullptr || meshInfo->numPolygons(meshInfo) <= 0) {
        releaseMeshInfo();
        return true;
    }
    return convertMesh();
}

bool SceneExporter::convertLight(LwItemId item, const char* name) {
    currentNode = manager->CreateLwNode(name, item);
    NZynLight* light = manager->CreateLight();
    if (currentNode == nullptr || light == nullptr) {
        return false;
    }
    currentNode->SetItemType(LwItemLight);
    const LwLightInfo* lights = services.lights;
    switch (lights->type(item)) {
    case LwLightDistant:
        light->SetLightType(FileLightInfinite);
        break;
    case LwLightPoint:
        light->SetLightType(FileLightPoint);
        break;
    case LwLightSpot:
        light->SetLightType(FileLightSpot);
        break;
    default: {
        NString text;
        const NString nodeName(name);
        text = LightTypeWarning;
        // The placeholder is filled by text replacement, not by a printf call, and takes the
        // light's name rather than its type.
        text.FindAndReplace("%s", nodeName.Buffer());
        services.messages->warning(StatusTitle, text.Buffer());
        light->SetLightType(FileLightPoint);
        break;
    }
    }
    // Every light brings the scene's ambient colour; the last one converted is what stays.
    double ambient[3] = {0, 0, 0};
    lights->ambient(0, ambient);
    scene->GetLightSettings()->SetAmbientColor(NZynColor(ambient[0], ambient[1], ambient[2], 1));
    currentNode->SetNodeAttribute(light);
    return true;
}

bool SceneExporter::convertCamera(LwItemId item, const char* name) {
    const double aspect = services.cameras->pixelAspect(item, 0);
    const double zoom = services.cameras->zoomFactor(item, 0);
    currentNode = manager->CreateLwNode(name, item);
    NZynCamera* camera = manager->CreateCamera();
    if (currentNode == nullptr || camera == nullptr) {
        return false;
    }
    currentNode->SetItemType(LwItemCamera);
    currentNode->SetNodeAttribute(camera);
    // Taken at time 0. A zoom of 1 gives 90 degrees, by the same formula the animated zoom uses.
    camera->SetDefaultFieldOfView(std::atan(1 / zoom) * HalfAngleToFieldOfView);
    // Derived from the field of view just set, so the two lines can't be swapped.
    camera->SetFocalLengthFromFieldOfView(camera->GetDefaultFieldOfView());
    camera->SetPixelRatio(aspect);
    return true;
}

// Gives the bone a limb for the file and fills its record with rest pose, strength and limits,
// converted to file axes and units.
bool SceneExporter::convertBone(LwItemId item, const char* name) {
    LwNode* node = manager->CreateLwNode(name, item);
    NZynSkeleton* skeleton = manager->CreateSkeleton();
    if (node == nullptr || skeleton == nullptr) {
        return false;
    }
    currentNode = node;
    node->SetItemType(LwItemBone);
    const LwBoneInfo* bones = services.bones;
    skeleton->Reset();
    skeleton->SetSkeletonType(SkeletonLimb);
    skeleton->SetLimbLength(bones->restLength(item) * MetresToCentimetres);
    node->SetNodeAttribute(skeleton);
    LwBoneRecord* record = node->GetBoneRecord();
    if (record == nullptr) {
        return false;
    }
    double position[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    bones->restParam(item, LwBoneRestPosition, position);
    bones->restParam(item, LwBoneRestRotation, rotation);
    const NZynVector4 t = filePosition(position);
    const NZynVector4 r = fileRotation(rotation);
    for (int i = 0; i < 3; ++i) {
        record->restPosition[i] = t[i];
        record->restRotation[i] = r[i];
    }
    // A host strength of 150 percent is kept as 1.5.
    record->strength = bones->strength(item) / BoneStrengthScale;
    record->falloffType = bones->falloffType(item);
    // Read back from the skeleton, so it is already in centimetres.
    record->limbLength = skeleton->GetLimbLength();
    record->boneFlags = int(bones->flags(item));
    // The limits are asked for only when the bone has a limited range; otherwise the record's
    // limit fields aren't touched here.
    if ((record->boneFlags & LwBoneLimitedRange) != 0) {
        double inner = 0;
        double outer = 0;
        bones->limits(item, &inner, &outer);
        record->innerLimit = inner * MetresToCentimetres;
        record->outerLimit = outer * MetresToCentimetres;
    }
    // Added last, so boneNodes holds only bones whose record is filled.
    boneNodes.push_back(node);
    return true;
}

void SceneExporter::convertLightValues(LwItemId item) {
    NZynNodeAttribute* attribute = currentNode->GetNodeAttribute();
    if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeLight) {
        return;
    }
    auto* light = static_cast<NZynLight*>(attribute);
    const LwLightInfo* lights = services.lights;
    double colour[3] = {0, 0, 0};
    // Colour and intensity are stored apart, as the animation has a curve for each. An intensity
    // of 1 becomes 100.
    lights->rawColor(item, 0, colour);
    light->SetDefaultColor(NZynColor(colour[0], colour[1], colour[2], 1));
    light->SetDefaultIntensity(lights->intensity(item, 0) * 100);
    if (light->GetLightType() == FileLightSpot) {
        double radius = 0;
        double edge = 0;
        lights->coneAngles(item, 0, &radius, &edge);
        // The host gives the half angle in radians: 0.5236, or 30 degrees, becomes a full cone of
        // 60.
        light->SetDefaultConeAngle(2 * radius * RadiansToDegrees);
    }
}

void SceneExporter::convertPivots(LwItemId item) {
    double pivot[3] = {0, 0, 0};
    services.items->param(item, LwParamPivot, 0, pivot);
    // One component away from zero is enough. With none, the pivot stays unset and adds nothing to
    // the animated position.
    if (!nearZero(pivot[0]) || !nearZero(pivot[1]) || !nearZero(pivot[2])) {
        const NZynVector4 at = filePosition(pivot);
        currentNode->SetPivotState(PivotSetActive, 0);
        currentNode->SetRotationPivot(PivotSetActive, at);
        // Rotation and scaling share the point, already converted to file axes and centimetres.
        currentNode->SetScalingPivot(PivotSetActive, at);
    }
    double rotation[3] = {0, 0, 0};
    services.items->param(item, LwParamPivotRotation, 0, rotation);
    if (nearZero(rotation[0]) && nearZero(rotation[1]) && nearZero(rotation[2])) {
        return;
    }
    // Switched on together with the pre-rotation, just as exportNodeAnimation does for a camera's
    // post-rotation.
    currentNode->GetLimits()->SetRotationActive(true);
    currentNode->SetPivotState(PivotSetActive, 0);
    currentNode->SetPreRotation(PivotSetActive, fileRotation(rotation));
}

void SceneExporter::convertLimits(LwItemId item) {
    double minimum[3] = {0, 0, 0};
    double maximum[3] = {0, 0, 0};
    const unsigned limited = services.items->limits(item, LwLimitRotation, minimum, maximum);
    // Bank turns about X, pitch about Y, heading about Z.
    const bool x = (limited & LwLimitB) != 0;
    const bool y = (limited & LwLimitP) != 0;
    const bool z = (limited & LwLimitH) != 0;
    // A new node's rotation limits are all inactive already.
    if (!x && !y && !z) {
        return;
    }
    NZynNodeLimits* limits = currentNode->GetLimits();
    // The whole value is read, changed and written back, so settings not named here are kept.
    NZynNodeLimitsValue value = limits->GetValue();
    // The host has one flag per angle, so a limited axis gets both its minimum and its maximum.
    value.rotation.SetMinActive(x, y, z);
    value.rotation.SetMaxActive(x, y, z);
    value.rotationActive = true;
    // Bank and heading change sign, which swaps their ends: a host heading of -30 to 60 degrees
    // becomes -60 to 30 about Z. Pitch keeps its sign and its ends.
    value.rotation.SetMin(NZynVector4(-maximum[2] * RadiansToDegrees, minimum[1] * RadiansToDegrees,
                                      -maximum[0] * RadiansToDegrees, 1));
    value.rotation.SetMax(NZynVector4(-minimum[2] * RadiansToDegrees, maximum[1] * RadiansToDegrees,
                                      -minimum[0] * RadiansToDegrees, 1));
    limits->SetValue(value);
}

void SceneExporter::convertLocalTransform(LwItemId item) {
    auto* node = static_cast<LwNode*>(currentNode);
    const int type = node->GetItemType();
    double position[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    double scaling[3] = {1, 1, 1};
    // Bones take position and rotation from the rest pose, other items from time 0. The scale
    // comes from time 0 for both.
    if (type == LwItemBone) {
        services.bones->restParam(item, LwBoneRestPosition, position);
        services.bones->restParam(item, LwBoneRestRotation, rotation);
    } else {
        services.items->param(item, LwParamPosition, 0, position);
        services.items->param(item, LwParamRotation, 0, rotation);
    }
    services.items->param(item, LwParamScale, 0, scaling);
    node->SetDefaultT(filePosition(position));
    const double h = rotation[0] * RadiansToDegrees;
    const double p = rotation[1] * RadiansToDegrees;
    const double b = rotation[2] * RadiansToDegrees;
    NZynVector4 r;
    switch (type) {
    case LwItemLight:
        // The same axes as LightChannels, with pitch on X and bank on Y. A heading of 30 degrees
        // gives 60 on Z.
        r = NZynVector4(p, b, 90 - h, 1);
        break;
    case LwItemCamera:
        // Holds a quarter turn on X, which exportNodeAnimation takes off again when it gives an
        // untargeted camera its post-rotation.
        r = NZynVector4(90 - b, p, -h, 1);
        break;
    default:
        r = NZynVector4(-b, p, -h, 1);
        break;
    }
    node->SetDefaultR(r);
    // Reordered like a position but without the sign change: (1, 2, 3) becomes (3, 1, 2).
    node->SetDefaultS(NZynVector4(scaling[2], scaling[0], scaling[1], 1));
}

void SceneExporter::releaseMeshInfo() {
    if (meshInfo != nullptr) {
        meshInfo->destroy(meshInfo);
        // Nulled so that a second call, such as the one from the destructor, does nothing.
        meshInfo = nullptr;
    }
}

} // namespace zyn
