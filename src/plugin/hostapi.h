// The Layout host interface as the plug-in module sees it: the module descriptor and server records, the
// activation signature, the global-service function, the local data of a generic server, and one table of
// function pointers per host service. Only C types cross it (numbers, `const char*`, opaque handles), since
// the module carries its own copy of the SDK and shares no C++ object with the host. Item ids are 32-bit and
// never 0; map types, polygon types and tags are four-character codes. A string the host hands out stays
// valid until its item, map, surface or panel changes.
#pragma once

#include <cstdint>

namespace zyn {

// ---- Basic types ----

using LwItemId = uint32_t;
inline constexpr LwItemId LwItemNone = 0;
using LwFourCC = uint32_t;

constexpr LwFourCC LwMakeFourCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Polygon types, polygon tag types and vertex-map types.
inline constexpr LwFourCC LwPolyFace = LwMakeFourCC('F', 'A', 'C', 'E');
inline constexpr LwFourCC LwPolyPatch = LwMakeFourCC('P', 'T', 'C', 'H');
inline constexpr LwFourCC LwPolyTagSurface = LwMakeFourCC('S', 'U', 'R', 'F');
inline constexpr LwFourCC LwMapUV = LwMakeFourCC('T', 'X', 'U', 'V');
inline constexpr LwFourCC LwMapMorph = LwMakeFourCC('M', 'O', 'R', 'F');
inline constexpr LwFourCC LwMapWeight = LwMakeFourCC('W', 'G', 'H', 'T');

enum LwItemType : int { LwItemObject = 0, LwItemLight = 1, LwItemCamera = 2, LwItemBone = 3 };

// Opaque handles. A point or polygon id is only meaningful to the mesh information that gave it.
struct LwPointOpaque;
struct LwPolygonOpaque;
struct LwVMapOpaque;
struct LwChannelGroupOpaque;
struct LwChannelOpaque;
struct LwEnvelopeOpaque;
struct LwKeyOpaque;
struct LwSurfaceOpaque;
struct LwTextureOpaque;
struct LwTextureLayerOpaque;
struct LwPixmapOpaque;
struct LwPanelOpaque;
struct LwControlOpaque;
using LwPointId = LwPointOpaque*;
using LwPolygonId = LwPolygonOpaque*;
using LwVMapId = LwVMapOpaque*;
using LwChannelGroupId = LwChannelGroupOpaque*;
using LwChannelId = LwChannelOpaque*;
using LwEnvelopeId = LwEnvelopeOpaque*;
using LwKeyId = LwKeyOpaque*;
using LwSurfaceId = LwSurfaceOpaque*;
using LwTextureId = LwTextureOpaque*;
using LwTextureLayerId = LwTextureLayerOpaque*;
using LwPixmapId = LwPixmapOpaque*;
using LwPanelId = LwPanelOpaque*;
using LwControlId = LwControlOpaque*;
using LwImageId = uint32_t;
inline constexpr LwImageId LwImageNone = 0;

// ---- Module, servers and activation ----

// Answers the service table of that name, or null; useMode is 0.
using LwGlobalFunc = const void* (*)(const char* serviceName, int useMode);
// An activation: interface version, global-service function, local data, server data; LwActivateOk,
// LwActivateBadGlobal or LwActivateFailed.
using LwActivateFunc = int (*)(long version, LwGlobalFunc global, void* local, void* serverData);
inline constexpr int LwActivateOk = 0;
inline constexpr int LwActivateBadGlobal = 2;
// The command ran and failed (with or without a dialog), so that a script driving the host can see it.
inline constexpr int LwActivateFailed = 4;

// Tags of a server's texts: user name, button name and menu path, each for US English.
enum LwServerTag : uint32_t {
    LwServerTagUserName = 0x00000409,
    LwServerTagButtonName = 0x00010409,
    LwServerTagMenuPath = 0x00030409
};
struct LwServerTagInfo {
    const char* text;
    uint32_t tag;
};
struct LwServerRecord {
    const char* className;
    const char* name;
    LwActivateFunc activate;
    const LwServerTagInfo* tags; // ends with a null pair
};
struct LwModuleDescriptor {
    uint32_t syncWord;
    uint32_t version;
    uint32_t machine;
    void* (*startup)();
    void (*shutdown)(void* startupResult);
    const LwServerRecord* servers; // ends with a null record
};
inline constexpr uint32_t LwModuleSyncWord = 0x04121994;
inline constexpr uint32_t LwModuleVersion = 3;
inline constexpr uint32_t LwModuleMachine = 0x300;
inline constexpr const char* LwLayoutGenericClass = "LayoutGeneric";

// The local data of a generic server: evaluate runs one Layout command and answers non-zero on success.
struct LwLayoutGeneric {
    void* hostData;
    int (*evaluate)(void* hostData, const char* command);
};

// ---- "LW Item Info 3" ----

// Vector parameters of an item.
enum LwItemParam : int {
    LwParamPosition = 1,
    LwParamRotation = 2, // heading, pitch, bank in radians
    LwParamScale = 3,
    LwParamPivot = 4,
    LwParamPivotRotation = 5
};
// Kinds of limits an item can have.
enum LwLimitKind : int { LwLimitRotation = 0 };
// Limit flags: which of heading, pitch and bank is limited.
enum LwLimitFlag : unsigned { LwLimitH = 1, LwLimitP = 2, LwLimitB = 4 };
// Controllers of the heading, pitch and bank channels.
enum LwControllerAxis : int { LwControllerH = 0, LwControllerP = 1, LwControllerB = 2 };

struct LwItemInfo {
    // Items of a type in creation order: every object, light or camera with parent 0; the bones of an
    // object with that object as parent (a bone type with parent 0 gives none).
    LwItemId (*first)(int type, LwItemId parent);
    LwItemId (*next)(LwItemId item);
    // Direct children of any type, in the order they became children.
    LwItemId (*firstChild)(LwItemId parent);
    LwItemId (*nextChild)(LwItemId parent, LwItemId child);
    LwItemId (*parent)(LwItemId item);
    LwItemId (*target)(LwItemId item);
    int (*type)(LwItemId item); // an LwItemType, -1 for an unknown id
    const char* (*name)(LwItemId item);
    // The parameter (an LwItemParam) at a time in seconds.
    void (*param)(LwItemId item, int param, double time, double vector[3]);
    // The limits of a kind (LwLimitKind): answers the LwLimitFlag bits; minimum and maximum in radians.
    unsigned (*limits)(LwItemId item, int kind, double minimum[3], double maximum[3]);
    LwChannelGroupId (*channelGroup)(LwItemId item);
    // The name of the index-th server of a class applied to the item, or null.
    const char* (*server)(LwItemId item, const char* className, int index);
    // The controller of an axis (LwControllerAxis).
    int (*controller)(LwItemId item, int axis);
};

// ---- "LW Object Info 5" and the mesh information ----

struct LwMeshInfo;
// A scan callback answers non-zero to stop the scan; the scan answers that value (0 when it ran through).
using LwPointScanFunc = int (*)(void* data, LwPointId point);
using LwPolygonScanFunc = int (*)(void* data, LwPolygonId polygon);

struct LwMeshInfo {
    void* priv;
    void (*destroy)(LwMeshInfo* mesh);
    int (*numPoints)(LwMeshInfo* mesh);
    int (*numPolygons)(LwMeshInfo* mesh);
    int (*scanPoints)(LwMeshInfo* mesh, LwPointScanFunc callback, void* data);
    int (*scanPolygons)(LwMeshInfo* mesh, LwPolygonScanFunc callback, void* data);
    void (*pointBasePosition)(LwMeshInfo* mesh, LwPointId point, float position[3]);
    // The map of that type and name when this mesh has it, else null.
    LwVMapId (*pointVLookup)(LwMeshInfo* mesh, LwFourCC type, const char* name);
    // Selects a map for pointVGet and pointVPGet (null selects none); answers its dimension.
    int (*pointVSelect)(LwMeshInfo* mesh, LwVMapId map);
    // The selected map's value of a point, or of a point in one polygon: 1 when present, 0 when absent.
    int (*pointVGet)(LwMeshInfo* mesh, LwPointId point, float* value);
    int (*pointVPGet)(LwMeshInfo* mesh, LwPointId point, LwPolygonId polygon, float* value);
    LwFourCC (*polygonType)(LwMeshInfo* mesh, LwPolygonId polygon);
    int (*polygonSize)(LwMeshInfo* mesh, LwPolygonId polygon);
    LwPointId (*polygonVertex)(LwMeshInfo* mesh, LwPolygonId polygon, int index);
    // The polygon's tag of a tag type (LwPolyTagSurface: its surface name), or null.
    const char* (*polygonTag)(LwMeshInfo* mesh, LwPolygonId polygon, LwFourCC tagType);
};

struct LwObjectInfo {
    const char* (*filename)(LwItemId object);
    int (*numPoints)(LwItemId object);
    int (*numPolygons)(LwItemId object);
    // The object's mesh; frozen relabels subdivision patches as faces. The caller destroys it; null when
    // the item is no object.
    LwMeshInfo* (*meshInfo)(LwItemId object, int frozen);
    // The object whose bones deform this one.
    LwItemId (*boneSource)(LwItemId object);
    int (*layerNumber)(LwItemId object);
    const char* (*layerName)(LwItemId object);
};

// ---- "Scene Objects 4" ----

struct LwSceneObjects {
    // The distinct names of the maps of a type over every object, in order of first appearance.
    int (*numVMaps)(LwFourCC type);
    const char* (*vmapName)(LwFourCC type, int index);
};

// ---- "LW Camera Info 3", "LW Light Info 4", "LW Bone Info 3" ----

struct LwCameraInfo {
    double (*zoomFactor)(LwItemId camera, double time);
    double (*pixelAspect)(LwItemId camera, double time);
};

enum LwLightType : int {
    LwLightDistant = 0,
    LwLightPoint = 1,
    LwLightSpot = 2,
    LwLightLinear = 3,
    LwLightArea = 4
};

struct LwLightInfo {
    int (*type)(LwItemId light);
    void (*rawColor)(LwItemId light, double time, double color[3]);
    double (*intensity)(LwItemId light, double time);
    // Spot cone radius and soft edge angle in radians.
    void (*coneAngles)(LwItemId light, double time, double* radius, double* edge);
    void (*ambient)(double time, double color[3]);
};

// Bone flags.
enum LwBoneFlag : unsigned {
    LwBoneActive = 1,
    LwBoneLimitedRange = 2,
    LwBoneScaleStrength = 4,
    LwBoneWeightMapOnly = 8
};
// Rest parameters of a bone.
enum LwBoneRestParam : int { LwBoneRestPosition = 1, LwBoneRestRotation = 2 };

struct LwBoneInfo {
    unsigned (*flags)(LwItemId bone);
    void (*restParam)(LwItemId bone, int param, double vector[3]);
    double (*restLength)(LwItemId bone);
    void (*limits)(LwItemId bone, double* inner, double* outer);
    const char* (*weightMap)(LwItemId bone); // null when the bone names none
    double (*strength)(LwItemId bone);
    int (*falloffType)(LwItemId bone);
};

// ---- "Surface Functions 3", "Texture Functions 3" ----

struct LwSurfaceFunctions {
    LwSurfaceId (*first)();
    LwSurfaceId (*next)(LwSurfaceId surface);
    // The surfaces of an object file, a null-ended list valid until the surfaces change.
    const LwSurfaceId* (*byObject)(const char* objectFileName);
    const char* (*name)(LwSurfaceId surface);
    const char* (*sceneObject)(LwSurfaceId surface);
    // A channel's values ("BaseColor" has three, the others one); null for an unknown channel.
    const double* (*getValues)(LwSurfaceId surface, const char* channel);
    // The channel's texture, or null.
    LwTextureId (*getTexture)(LwSurfaceId surface, const char* channel);
};

enum LwTextureLayerType : int { LwLayerImage = 0, LwLayerProcedural = 1 };
enum LwProjection : int {
    LwProjectionPlanar = 0,
    LwProjectionCylindrical = 1,
    LwProjectionSpherical = 2,
    LwProjectionCubic = 3,
    LwProjectionFront = 4,
    LwProjectionUV = 5
};

struct LwTextureFunctions {
    LwTextureLayerId (*firstLayer)(LwTextureId texture);
    LwTextureLayerId (*nextLayer)(LwTextureId texture, LwTextureLayerId layer);
    int (*layerType)(LwTextureLayerId layer);
    int (*projection)(LwTextureLayerId layer);
    LwImageId (*image)(LwTextureLayerId layer);
    // The UV map of a UV-projected layer, usable with pointVSelect; null when it has none.
    LwVMapId (*vmap)(LwTextureLayerId layer);
};

// ---- "Channel Info 2", "Animation Envelopes" ----

enum LwChannelType : int {
    LwChannelNumber = 0,
    LwChannelDistance = 1,
    LwChannelAngle = 2,
    LwChannelPercent = 4
};
// Envelope tags.
enum LwEnvelopeTag : int { LwEnvPreBehavior = 1, LwEnvPostBehavior = 2 };
// Key fields.
enum LwKeyField : int {
    LwKeyTime = 0,
    LwKeyValue = 1,
    LwKeyShape = 2,
    LwKeyTension = 3,
    LwKeyContinuity = 4,
    LwKeyBias = 5,
    LwKeyParam0 = 6,
    LwKeyParam1 = 7,
    LwKeyParam2 = 8,
    LwKeyParam3 = 9
};
// Key shapes: the curve from the key before to this key.
enum LwKeyShape : int {
    LwShapeTCB = 0,
    LwShapeHermite = 1,
    LwShapeBezier = 2,
    LwShapeLinear = 3,
    LwShapeStepped = 4,
    LwShapeBezier2D = 5
};

struct LwChannelInfo {
    // Sub-groups of a group (null: the top groups); null after the last.
    LwChannelGroupId (*nextGroup)(LwChannelGroupId parent, LwChannelGroupId group);
    // Channels of a group; null after the last.
    LwChannelId (*nextChannel)(LwChannelGroupId group, LwChannelId channel);
    const char* (*groupName)(LwChannelGroupId group);
    const char* (*channelName)(LwChannelId channel);
    LwChannelGroupId (*channelParent)(LwChannelId channel);
    int (*channelType)(LwChannelId channel);
    double (*channelEvaluate)(LwChannelId channel, double time);
    LwEnvelopeId (*channelEnvelope)(LwChannelId channel);
};

struct LwEnvelopeFunctions {
    // A new envelope with its channel in a group (null: no group); null when the name is taken there.
    LwEnvelopeId (*create)(LwChannelGroupId group, const char* name, int type);
    void (*destroy)(LwEnvelopeId envelope);
    LwChannelGroupId (*createGroup)(LwChannelGroupId parent, const char* name);
    double (*evaluate)(LwEnvelopeId envelope, double time);
    // Keys in time order; null key gives the first, null after the last.
    LwKeyId (*nextKey)(LwEnvelopeId envelope, LwKeyId key);
    // A key at a time; a key already at that time takes the value and is answered.
    LwKeyId (*createKey)(LwEnvelopeId envelope, double time, double value);
    int (*destroyKey)(LwEnvelopeId envelope, LwKeyId key);
    // A key field (LwKeyField); each answers 1 on success.
    int (*keyGet)(LwEnvelopeId envelope, LwKeyId key, int field, double* value);
    int (*keySet)(LwEnvelopeId envelope, LwKeyId key, int field, const double* value);
    // Envelope tags (LwEnvelopeTag) as integers; the group is the channel's; each answers 1 on success.
    int (*getInt)(LwEnvelopeId envelope, LwChannelGroupId group, int tag, int* value);
    int (*setInt)(LwEnvelopeId envelope, LwChannelGroupId group, int tag, int value);
};

// ---- "LW Image List 4", "Image Utility" ----

struct LwImageList {
    LwImageId (*first)();
    LwImageId (*next)(LwImageId image);
    // Loads a picture file, or answers the image already loaded from that exact name; 0 when it cannot.
    LwImageId (*load)(const char* fileName);
    const char* (*name)(LwImageId image);
    const char* (*fileName)(LwImageId image, int frame);
    int (*isColor)(LwImageId image);
    int (*hasAlpha)(LwImageId image);
    void (*size)(LwImageId image, int* width, int* height);
    // Channel values from 0 to 1 of one pixel (row 0 at the top).
    double (*luma)(LwImageId image, int x, int y);
    void (*rgb)(LwImageId image, int x, int y, double rgb[3]);
    double (*alpha)(LwImageId image, int x, int y);
    void (*clear)(LwImageId image);
    // The picture at a time; valid while the image is loaded.
    LwPixmapId (*evaluate)(LwImageId image, double time);
};

struct LwImageUtility {
    int (*saverCount)();
    const char* (*saverName)(int index);
    // Saves a picture with the saver of that index; answers 1 on success. An existing file is never replaced.
    int (*save)(LwPixmapId pixmap, int saverIndex, const char* fileName);
};

// ---- "Info Messages 2" ----

struct LwMessageFunctions {
    void (*info)(const char* title, const char* text);
    void (*error)(const char* title, const char* text);
    void (*warning)(const char* title, const char* text);
    // Answer 1 for OK or Yes, 0 otherwise.
    int (*okCancel)(const char* title, const char* text1, const char* text2);
    int (*yesNo)(const char* title, const char* text1, const char* text2);
};

// ---- "LWPanelServices" ----

// Value records: an integer, a string (buffer and its length), a pointer or an event function.
enum LwValueType : int { LwValueString = 1, LwValueInt = 2, LwValuePointer = 3, LwValueEvent = 4 };
using LwControlEvent = void (*)(LwControlId control, void* userData);
struct LwValue {
    int type;
    int intValue;
    char* text;
    int length; // of the text buffer
    void* pointer;
    LwControlEvent event;
};
// Control tags for get and set.
enum LwControlTag : int {
    LwTagX = 0,
    LwTagValue = 4,
    LwTagLabelWidth = 9,
    LwTagEvent = 14,
    LwTagUserData = 16
};
enum LwDrawMode : int { LwDrawNormal = 1, LwDrawGhost = 2 };
// Panel open flags: blocking, with a cancel button.
enum LwPanelOpenFlag : int { LwPanelBlocking = 1, LwPanelCancel = 2 };

// Descriptors of a control: a string field of a width, a text, a popup with the plug-in's functions.
enum LwDescriptorType : int { LwDescNone = 0, LwDescString = 1, LwDescText = 2, LwDescPopup = 3 };
struct LwControlDescriptor {
    int type;
    int width;
    int (*popupCount)(void* data);
    const char* (*popupName)(void* data, int index);
    void* popupData;
};

struct LwPanelFunctions {
    LwPanelId (*create)(const char* title);
    void (*destroy)(LwPanelId panel);
    // Kinds: "SaveControl", "LoadControl", "DirControl", "EditControl", "TextControl", "BoolControl",
    // "CustomPopupControl"; null for an unknown kind.
    LwControlId (*addControl)(LwPanelId panel, const char* kind, const LwControlDescriptor* descriptor,
                              const char* label);
    // Blocks until the user closes the panel; answers 0 when cancelled.
    int (*open)(LwPanelId panel, int flags);
    // A get of a string copies at most length - 1 bytes and answers the full length of the text; other gets
    // and every set answer 1, or 0 for a tag the control lacks.
    int (*get)(LwControlId control, int tag, LwValue* value);
    int (*set)(LwControlId control, int tag, const LwValue* value);
    void (*draw)(LwControlId control, int mode);
};

// ---- "LW Scene Info 4" ----

struct LwSceneInfo {
    const char* name;
    const char* fileName;
    int numPoints;
    int numPolygons;
    double frameStart;
    double frameEnd;
    double framesPerSecond;
};

// Service names.
inline constexpr const char* LwItemInfoName = "LW Item Info 3";
inline constexpr const char* LwObjectInfoName = "LW Object Info 5";
inline constexpr const char* LwSceneObjectsName = "Scene Objects 4";
inline constexpr const char* LwCameraInfoName = "LW Camera Info 3";
inline constexpr const char* LwLightInfoName = "LW Light Info 4";
inline constexpr const char* LwBoneInfoName = "LW Bone Info 3";
inline constexpr const char* LwSurfaceFunctionsName = "Surface Functions 3";
inline constexpr const char* LwTextureFunctionsName = "Texture Functions 3";
inline constexpr const char* LwChannelInfoName = "Channel Info 2";
inline constexpr const char* LwEnvelopeFunctionsName = "Animation Envelopes";
inline constexpr const char* LwImageListName = "LW Image List 4";
inline constexpr const char* LwImageUtilityName = "Image Utility";
inline constexpr const char* LwMessageFunctionsName = "Info Messages 2";
inline constexpr const char* LwPanelFunctionsName = "LWPanelServices";
inline constexpr const char* LwSceneInfoName = "LW Scene Info 4";

} // namespace zyn
