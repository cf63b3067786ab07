// The tokens of the scene layouts inside a Zyn file, shared by the scene writers and the scene reader:
// section and field names, object kinds and type names, fixed texts and the version numbers written into
// blocks. The layer-element keywords live with the layer elements (attributes/layerelement.h).
#pragma once

#include <cstdint>

namespace zyn {

namespace ZynScene {

// ---- Sections of the object/connection layout (section version 6000) ----
constexpr char Definitions[] = "Definitions";
constexpr char Objects[] = "Objects";
constexpr char Relations[] = "Relations";
constexpr char Connections[] = "Connections";
constexpr char Takes[] = "Takes";
constexpr char Version5[] = "Version5";
constexpr char Summary[] = "Summary";

// ---- Common fields ----
constexpr char Version[] = "Version";
constexpr char Count[] = "Count";
constexpr char Type[] = "Type";
constexpr char TypeFlags[] = "TypeFlags";
constexpr char ObjectType[] = "ObjectType";
constexpr char MultiLayer[] = "MultiLayer";
constexpr char MultiTake[] = "MultiTake";
constexpr char Hidden[] = "Hidden";
constexpr char HiddenTrue[] = "True";
constexpr char Shading[] = "Shading";
constexpr char Culling[] = "Culling";
constexpr char Connect[] = "Connect";
constexpr char ConnectObjectObject[] = "OO";
constexpr char ConnectObjectProperty[] = "OP";
constexpr char Current[] = "Current";
constexpr char Take[] = "Take";
constexpr char FileName[] = "FileName";
constexpr char LocalTime[] = "LocalTime";
constexpr char ReferenceTime[] = "ReferenceTime";
constexpr char Comments[] = "Comments";
constexpr char Channel[] = "Channel";
constexpr char GeometryVersion[] = "GeometryVersion";

// ---- Object kinds: the field names of objects, relations and take blocks ----
constexpr char KindModel[] = "Model";
constexpr char KindGenericNode[] = "GenericNode";
constexpr char KindMaterial[] = "Material";
constexpr char KindTexture[] = "Texture";
constexpr char KindVideo[] = "Video";
constexpr char KindDeformer[] = "Deformer";
constexpr char KindPose[] = "Pose";
constexpr char KindControlSetPlug[] = "ControlSetPlug";
constexpr char KindConstraint[] = "Constraint";

// ---- Type names and fixed names ----
constexpr char TypeNull[] = "Null";
constexpr char TypeLight[] = "Light";
constexpr char TypeCharacter[] = "Character";
constexpr char TypeCharacterPose[] = "CharacterPose";
constexpr char TypeBindPose[] = "BindPose";
constexpr char TypeRestPose[] = "RestPose";
constexpr char TypeClip[] = "Clip";
constexpr char TypeUserData[] = "UserData";
// The root node's name in a file; no other object may carry it.
constexpr char RootModelName[] = "Model::Scene";
// What an ASCII file cannot hold in a name besides control characters: its strings end at the next double
// quote, unescaped.
constexpr char AsciiNameForbidden[] = "\"";
// The node name that marks a scene written as a template.
constexpr char TemplateNodeName[] = "~zynexport~";
// The take that holds the properties' values; never written as a take.
constexpr char DefaultTake[] = "Default";
// A take's file name: its name with blanks and tabs replaced, then this extension.
constexpr char TakeFileExtension[] = ".tak";
constexpr char TakeFileNameFiller = '_';

// ---- Block versions ----
constexpr int32_t DefinitionsVersion = 100;
constexpr int32_t ModelVersion = 231;
constexpr int32_t ModelVersion5 = 194;
constexpr int32_t GenericNodeVersion = 100;
constexpr int32_t PoseVersion = 100;
constexpr int32_t ThumbnailVersion = 100;
constexpr int32_t SummaryVersion = 101;
constexpr int32_t SummaryTakesVersion = 101;
constexpr int32_t AmbientRenderSettingsVersion = 101;
constexpr int32_t ShadowPlanesVersion = 108;
constexpr int32_t SceneInfoVersion = 100;
constexpr int32_t MetaDataVersion = 100;
constexpr int32_t AttributeGeometryVersion = 124;
constexpr double TakeBlockVersion = 1.1;
constexpr int32_t TimeWarpsVersion = 100;
// "ContentCount" carries its version as a string.
constexpr char ContentCountVersion[] = "100";

// ---- "Model" fields: shading letters by shading mode 1 to 5, culling texts by culling mode ----
constexpr char ShadingLetters[] = {'W', 'F', 'Y', 'T', 'U'};
constexpr int ShadingModeFirst = 1;
constexpr int ShadingModeLast = 5;
constexpr char CullingOff[] = "CullingOff";
constexpr char CullingOnCCW[] = "CullingOnCCW";
constexpr char CullingOnCW[] = "CullingOnCW";

// Skeleton types written with their type fields: root, limb, limb node and effector.
constexpr int SkeletonTypeLast = 3;

// ---- Camera fields ----
constexpr char CameraPosition[] = "Position";
constexpr char CameraUp[] = "Up";
constexpr char CameraLookAt[] = "LookAt";
constexpr char CameraShowInfoOnMoving[] = "ShowInfoOnMoving";
constexpr char CameraShowAudio[] = "ShowAudio";
constexpr char CameraAudioColor[] = "AudioColor";

// ---- Materials, deformers, videos and textures ----
constexpr int32_t MaterialVersion = 101;
constexpr char MaterialShadingModel[] = "ShadingModel";
constexpr int32_t DeformerVersion = 100;
// Spelled so in every file.
constexpr char DeformerAccuracy[] = "Link_DeformAcuracy";
constexpr char DeformerMode[] = "Mode";
constexpr int ClusterModeAdditive = 1;
constexpr int ClusterModeTotal1 = 2;
constexpr char ClusterAdditive[] = "Additive";
constexpr char ClusterTotal1[] = "Total1";
constexpr char DeformerUserData[] = "UserData";
constexpr char DeformerIndexes[] = "Indexes";
constexpr char DeformerWeights[] = "Weights";
constexpr char DeformerTransform[] = "Transform";
constexpr char DeformerTransformLink[] = "TransformLink";
constexpr char DeformerAssociateModel[] = "AssociateModel";
constexpr char DeformerTransformParent[] = "TransformParent";
// The cluster property whose node source is the associate model.
constexpr char DeformerAssociateModelProperty[] = "SrcModelReference";
constexpr int32_t VideoVersion = 101;
constexpr char VideoUseMipMap[] = "UseMipMap";
constexpr char VideoOriginalFormat[] = "OriginalFormat";
constexpr char VideoOriginalFilename[] = "OriginalFilename";
constexpr char VideoFilename[] = "Filename";
constexpr char VideoRelativeFilename[] = "RelativeFilename";
constexpr char VideoContent[] = "Content";
constexpr int32_t TextureVersion = 202;
constexpr char TextureName[] = "TextureName";
constexpr char TextureMedia[] = "Media";
constexpr char TextureFileName[] = "FileName";
constexpr char TextureRelativeFilename[] = "RelativeFilename";
constexpr char TextureUVTranslation[] = "ModelUVTranslation";
constexpr char TextureUVScaling[] = "ModelUVScaling";
constexpr char TextureAlphaSource[] = "Texture_Alpha_Source";
constexpr int AlphaSourceRGBIntensity = 1;
constexpr int AlphaSourceBlack = 2;
constexpr char AlphaRGBIntensity[] = "RGB_Intensity";
constexpr char AlphaBlack[] = "Alpha_Black";
constexpr char AlphaNone[] = "None";
constexpr char TextureCropping[] = "Cropping";

// ---- Geometry ----
constexpr char Vertices[] = "Vertices";
constexpr char PolygonVertexIndex[] = "PolygonVertexIndex";
constexpr int32_t LayerElementVersion = 100;
constexpr char MappingInformationType[] = "MappingInformationType";
constexpr char ReferenceInformationType[] = "ReferenceInformationType";
constexpr char ElementNormals[] = "Normals";
constexpr char ElementPolygonGroup[] = "PolygonGroup";
constexpr char ElementColors[] = "Colors";
constexpr char ElementColorIndex[] = "ColorIndex";
constexpr char ElementUV[] = "UV";
constexpr char ElementUVIndex[] = "UVIndex";
constexpr char ElementMaterials[] = "Materials";
constexpr char ElementBlendMode[] = "BlendMode";
constexpr char ElementTextureAlpha[] = "TextureAlpha";
constexpr char ElementTextureId[] = "TextureId";
constexpr char Layer[] = "Layer";
constexpr int32_t LayerVersion = 100;
constexpr char LayerElement[] = "LayerElement";
constexpr char LayerElementTypedIndex[] = "TypedIndex";
constexpr char Shape[] = "Shape";
constexpr char ShapeIndexes[] = "Indexes";
constexpr char ShapeVertices[] = "Vertices";
constexpr char ShapeNormals[] = "Normals";
constexpr char TypeNurb[] = "Nurb";
constexpr char NurbVersion[] = "NurbVersion";
constexpr int32_t NurbVersionValue = 100;
constexpr char SurfaceDisplay[] = "SurfaceDisplay";
constexpr char NurbOrder[] = "NurbOrder";
constexpr char Dimensions[] = "Dimensions";
constexpr char Step[] = "Step";
constexpr char Form[] = "Form";
constexpr char Points[] = "Points";
constexpr char MultiplicityU[] = "MultiplicityU";
constexpr char MultiplicityV[] = "MultiplicityV";
constexpr char KnotVectorU[] = "KnotVectorU";
constexpr char KnotVectorV[] = "KnotVectorV";
constexpr char TypePatch[] = "Patch";
constexpr char PatchVersion[] = "PatchVersion";
constexpr int32_t PatchVersionValue = 100;
constexpr char PatchType[] = "PatchType";
// The reader takes any other patch-type text for this one.
constexpr int PatchTypeFallback = 4;
constexpr char Closed[] = "Closed";
constexpr char UCapped[] = "UCapped";
constexpr char VCapped[] = "VCapped";

// ---- Characters ----
constexpr char CharacterCharacterize[] = "CHARACTERIZE";
constexpr char CharacterLockTransform[] = "LOCK_XFORM";
constexpr char CharacterLockPick[] = "LOCK_PICK";
constexpr char CharacterLink[] = "LINK";
constexpr char CharacterLinkName[] = "NAME";
constexpr char CharacterOffsetFields[9][9] = {"TOFFSETX", "TOFFSETY", "TOFFSETZ", "ROFFSETX", "ROFFSETY",
                                              "ROFFSETZ", "SOFFSETX", "SOFFSETY", "SOFFSETZ"};
// The link groups in the order a character block lists them (the game-mode parent group is never written).
constexpr int CharacterGroupOrder[] = {0, 1, 2, 9, 3, 4, 5, 6, 10, 11, 7};

// ---- Poses ----
constexpr char PoseNodeCount[] = "NbPoseNodes";
constexpr char PoseNode[] = "PoseNode";
constexpr char PoseNodeName[] = "Node";
constexpr char PoseMatrix[] = "Matrix";
constexpr char PoseLocal[] = "Local";
constexpr char PoseScene[] = "PoseScene";

// ---- Global light and time settings ----
constexpr char AmbientRenderSettings[] = "AmbientRenderSettings";
constexpr char AmbientLightColor[] = "AmbientLightColor";
constexpr char FogOptions[] = "FogOptions";
// Spelled so in every file.
constexpr char FogEnable[] = "FlogEnable";
constexpr char FogMode[] = "FogMode";
constexpr char FogDensity[] = "FogDensity";
constexpr char FogStart[] = "FogStart";
constexpr char FogEnd[] = "FogEnd";
constexpr char FogColor[] = "FogColor";
// The fourth "FogColor" value, whatever the colour's alpha.
constexpr double FogColorAlpha = 1.0;
constexpr char ShadowPlanes[] = "ShadowPlanes";
constexpr char ShadowPlane[] = "Plane";
constexpr char UseShadow[] = "UseShadow";
constexpr char ShadowIntensity[] = "ShadowIntensity";
constexpr char TimeSettings[] = "Settings";
constexpr char FrameRate[] = "FrameRate";
constexpr char TimeFormat[] = "TimeFormat";
constexpr char SnapOnFrames[] = "SnapOnFrames";
constexpr char ReferenceTimeIndex[] = "ReferenceTimeIndex";

// ---- Thumbnails and scene information ----
constexpr char Thumbnail[] = "Thumbnail";
constexpr char ThumbnailFormat[] = "Format";
constexpr char ThumbnailSize[] = "Size";
constexpr char ThumbnailEncoding[] = "ImageEncoding";
constexpr char ThumbnailData[] = "ImageData";
constexpr char SceneInfo[] = "SceneInfo";
constexpr char SceneInfoName[] = "SceneInfo::GlobalInfo";
constexpr char MetaData[] = "MetaData";
constexpr char MetaTitle[] = "Title";
constexpr char MetaSubject[] = "Subject";
constexpr char MetaAuthor[] = "Author";
constexpr char MetaKeywords[] = "Keywords";
constexpr char MetaRevision[] = "Revision";
constexpr char MetaComment[] = "Comment";

// ---- Summary ----
constexpr char Template[] = "Template";
constexpr char PasswordProtection[] = "PasswordProtection";
constexpr char ContentCount[] = "ContentCount";
constexpr char ContentModel[] = "Model";
constexpr char ContentDevice[] = "Device";
constexpr char ContentCharacter[] = "Character";
constexpr char ContentActor[] = "Actor";
constexpr char ContentConstraint[] = "Constraint";
constexpr char ContentMedia[] = "Media";

// ---- Comment banners (ASCII files only) ----
constexpr int LongRuleLength = 66;
constexpr int ShortRuleLength = 52;
constexpr char BannerDefinitions[] = " Object definitions";
constexpr char BannerObjects[] = " Object properties";
constexpr char BannerRelations[] = " Object relations";
constexpr char BannerConnections[] = " Object connections";
constexpr char BannerTakes[] = "Takes and animation section";
constexpr char BannerVersion5[] = "Version 5 settings";
constexpr char BannerShadowPlanes[] = "Shadow Planes Section ";
constexpr char BannerModelsAnimation[] = "Models animation";
constexpr char BannerGenericNodesAnimation[] = "Generic nodes animation";
constexpr char BannerCharactersAnimation[] = "Character nodes animation";
constexpr char BannerTexturesAnimation[] = "Textures animation";
constexpr char BannerMaterialsAnimation[] = "Materials animation";

// ---- Status texts ----
constexpr char StatusStoringModels[] = "Storing models";
constexpr char StatusStoringTake[] = "Storing take ";

// ==== Read only: sections, fields and texts that the reader looks up and no writer of this layout writes
// (older layouts, version-5 models and attributes). ====

// ---- Sections and fixed texts of older layouts ----
constexpr char SceneGenericPersistence[] = "SceneGenericPersistence";
constexpr char SectionMedia[] = "Media";
constexpr char Constraints[] = "Constraints";
constexpr char Group[] = "Group";
constexpr char Device[] = "Device";
constexpr char CharacterSection[] = "CHARACTER";
constexpr char ActorSection[] = "ACTOR";
// The prefix of a model's name in the version-5 layout.
constexpr char ModelPrefix[] = "Model::";
// The content counts of a summary, in the order of their index.
constexpr const char* ContentCountNames[6] = {ContentModel, ContentDevice,     ContentCharacter,
                                              ContentActor, ContentConstraint, ContentMedia};
// The deformer sub-types the reader tells apart.
constexpr char DeformerSkin[] = "Skin";
constexpr char DeformerCluster[] = "Cluster";

// ---- Fields of a version-5 model block ----
constexpr char LookAtModel[] = "LookAtModel";
constexpr char PostTargetRotation[] = "PostTargetRotation";
constexpr char UpTargetRotation[] = "UpTargetRotation";
constexpr char UpVectorModel[] = "UpVectorModel";
constexpr char Children[] = "Children";

// ---- Node attributes by "Type": markers of kinds 0 to 3 and skeletons of kinds 0 to 3 by position ----
constexpr const char* MarkerTypes[4] = {"Marker", "OpticalMarker", "IKEffector", "FKEffector"};
constexpr const char* SkeletonTypes[4] = {"Root", "Limb", "LimbNode", "Effector"};
constexpr char TypeCamera[] = "Camera";
constexpr char TypeOptical[] = "Optical";
// The "Type" of a node whose attribute is a camera switcher.
constexpr char TypeCameraSwitcher[] = "CameraSwitcher";

// ---- Fields of the attributes ----
constexpr char AttributeProperties[] = "Properties";
constexpr char AttributeSize[] = "Size";
constexpr char AttributeColor[] = "Color";
constexpr char LimbLength[] = "LimbLength";
constexpr char Look[] = "Look";
constexpr char IKPivot[] = "IKPivot";
constexpr char ShowLabel[] = "ShowLabel";
// The default value of a channel in a take block.
constexpr char ChannelDefault[] = "Default";
constexpr char IKReachTranslation[] = "IKReachTranslation";
constexpr char IKReachRotation[] = "IKReachRotation";
constexpr char LightTypeVersion[] = "LightTypeVersion";
constexpr char Intensity[] = "Intensity";
constexpr char ConeAngle[] = "ConeAngle";
constexpr char Fog[] = "Fog";
constexpr char LightType[] = "LightType";
constexpr char CastLight[] = "CastLight";

// ---- The limits block of a version-5 model, by type 0 translation, 1 rotation, 2 scaling ----
constexpr char Limits[] = "Limits";
constexpr const char* LimitAuto[3] = {"TAuto", "RAuto", "SAuto"};
constexpr const char* LimitEnable[3] = {"TEnable", "REnable", "SEnable"};
constexpr const char* LimitDefault[3][3] = {{"TXDefault", "TYDefault", "TZDefault"},
                                            {"RXDefault", "RYDefault", "RZDefault"},
                                            {"SXDefault", "SYDefault", "SZDefault"}};
constexpr const char* LimitMin[3][3] = {
    {"TXMin", "TYMin", "TZMin"}, {"RXMin", "RYMin", "RZMin"}, {"SXMin", "SYMin", "SZMin"}};
constexpr const char* LimitMax[3][3] = {
    {"TXMax", "TYMax", "TZMax"}, {"RXMax", "RYMax", "RZMax"}, {"SXMax", "SYMax", "SZMax"}};
constexpr char RType[] = "RType";
constexpr char RClampType[] = "RClampType";
constexpr const char* RotationAxis[3] = {"RXAxis", "RYAxis", "RZAxis"};
constexpr char AxisLen[] = "AxisLen";

// ---- The pivots block of a version-5 model: pivot set 0 "Package", set 1 "File" ----
constexpr char Pivots[] = "Pivots";
constexpr char PivotPackage[] = "Package";
constexpr char PivotFile[] = "File";
constexpr char PivotEnabled[] = "PivotEnabled";
constexpr char TranslationOffset[] = "TranslationOffset";
constexpr char RotationPivot[] = "RotationPivot";
constexpr char PreRotation[] = "PreRotation";
constexpr char PostRotation[] = "PostRotation";
constexpr char ScalingPivot[] = "ScalingPivot";

// ---- Camera fields of a model block (besides those above) ----
constexpr char CameraRoll[] = "Roll";
constexpr char CameraType[] = "Type";
constexpr char CameraAspectH[] = "AspectH";
constexpr char CameraAspectW[] = "AspectW";
constexpr char CameraAspectType[] = "AspectType";
constexpr char CameraPixelRatio[] = "PixelRatio";
constexpr char CameraFormatName[] = "FormatName";
constexpr char CameraLock[] = "CameraLock";
constexpr char CameraApertureMode[] = "ApertureMode";
constexpr char CameraAperture[] = "CameraAperture";
constexpr char CameraSqueezeRatio[] = "SqueezeRatio";
constexpr char CameraApertureFormat[] = "ApertureFormat";
constexpr char CameraNearPlane[] = "NearPlane";
constexpr char CameraFarPlane[] = "FarPlane";
constexpr char CameraApertureAngle[] = "Aperture";
constexpr char CameraFocalLength[] = "FocalLength";
constexpr char CameraFieldOfViewX[] = "FieldOfViewXProperty";
constexpr char CameraFieldOfViewY[] = "FieldOfViewYProperty";
constexpr char CameraOpticalCenterX[] = "OpticalCenterXProperty";
constexpr char CameraOpticalCenterY[] = "OpticalCenterYProperty";
constexpr char CameraTurnTable[] = "TurnTable";
constexpr char CameraBackgroundTexture[] = "BackgroundTexture";
constexpr char CameraVideoClipTexture[] = "VideoClipTexture";
constexpr char CameraMedia[] = "Media";
constexpr char CameraViewFrustumPlane[] = "ViewFrustumPlane";
constexpr char CameraBackgroundMode[] = "BackgroundMode";
constexpr char CameraForegroundTransparent[] = "ForegroundTransparent";
// Spelled so in every file.
constexpr char CameraBackgroundThreshold[] = "BackgroundTreshold";
constexpr char CameraDisplayMode[] = "DisplayMode";
constexpr char CameraViewFrustumPlaneDistance[] = "ViewFrustumPlaneDistance";
constexpr char CameraViewFrustumPlaneDistanceMode[] = "ViewFrustumPlaneDistanceMode";
constexpr char CameraViewLookAt[] = "ViewLookAt";
constexpr char CameraShowGrid[] = "ShowGrid";
constexpr char CameraShowAzimut[] = "ShowAzimut";
constexpr char CameraShowName[] = "ShowName";
constexpr char CameraViewFrustum[] = "ViewFrustum";
constexpr char CameraShowTimeCode[] = "ShowTimeCode";
constexpr char CameraDisplaySafeArea[] = "DisplaySafeArea";
constexpr char CameraSafeAreaStyle[] = "SafeAreaStyle";
constexpr char CameraDisplaySafeAreaOnRender[] = "DisplaySafeAreaOnRender";
constexpr char CameraBackgroundColor[] = "BackGroundColor";
constexpr char CameraUseFrameColor[] = "UseFrameColor";
constexpr char CameraFrameColor[] = "FrameColor";
// Camera formats 1 to 10 by "FormatName" (any other text gives 0); the film formats of "ApertureFormat" are
// the camera's own names (NZynCameraProperties::FilmFormatText).
constexpr const char* CameraFormatNames[10] = {"D1 NTSC", "NTSC",    "PAL",     "D1 PAL",  "HD",
                                               "640x480", "320x200", "320x240", "128x128", "Full Screen"};

// ---- Texture layers of the version-5 layout ----
constexpr char GeometryLayer[] = "GeometryLayer";
constexpr char LayerTextureInfo[] = "LayerTextureInfo";
constexpr char TextureMode[] = "TextureMode";
constexpr char TextureBlendMode[] = "TextureBlendMode";
constexpr char TextureIdCount[] = "TextureIdCount";
constexpr char UVMode[] = "UVMode";
constexpr char UVCount[] = "UVCount";
constexpr char UVIdCount[] = "UVIdCount";
constexpr char UVId[] = "UVId";

// ---- Geometry fields of the version-5 layout ----
constexpr char MaterialAssignation[] = "MaterialAssignation";
constexpr char TextureModeByModel[] = "ByModel";
constexpr char VertexColorInfo[] = "VertexColorInfo";
constexpr char GridUCount[] = "UCount";
constexpr char GridVCount[] = "VCount";
constexpr char GridUExtendedCount[] = "UExtendedCount";
constexpr char GridVExtendedCount[] = "VExtendedCount";
constexpr char GridUStep[] = "UStep";
constexpr char GridVStep[] = "VStep";
constexpr char GridUClosed[] = "UClosed";
constexpr char GridVClosed[] = "VClosed";
constexpr char GridUTopCap[] = "UTopCap";
constexpr char GridVTopCap[] = "VTopCap";
constexpr char GeometryUVInfo[] = "GeometryUVInfo";
constexpr char TextureUV[] = "TextureUV";
constexpr char TexturePUV[] = "TexturePUV";
constexpr char TextureVertexIndex[] = "TextureVertexIndex";
constexpr char TextureUVVerticeIndex[] = "TextureUVVerticeIndex";
constexpr char Link[] = "Link";
// NURBS forms 0 to 2 and patch types 0 to 3 (compared ignoring case; another patch type is linear).
constexpr const char* NurbFormNames[3] = {"Periodic", "Closed", "Open"};
constexpr const char* PatchTypeNames[4] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline"};
// The texts of the surface failures recorded in the file's error.
constexpr char MessageNurbType[] = "Type of nurb unknown (invalid data).";
constexpr char MessagePointCount[] = "Control point definition error (wrong number of data).";
constexpr char MessageWeight[] = "Weight of control point must be greater than 0 (invalid data).";
constexpr char MessageMultiplicityU[] = "Multiplicity U definition error (wrong number of data).";
constexpr char MessageMultiplicityV[] = "Multiplicity V definition error (wrong number of data).";
constexpr char MessageKnotsU[] = "U knot vector definition error (wrong number of data).";
constexpr char MessageKnotsV[] = "V knot vector definition error (wrong number of data).";
// The user properties of a version-5 model block.
constexpr char UserProperty[] = "UserProperty";
constexpr char UserPropertyName[] = "Name";
constexpr char UserPropertyDefaultName[] = "UserProp";
constexpr char UserPropertyLabel[] = "Label";
constexpr char UserPropertyVector[] = "Vector";
constexpr char UserPropertyValue[] = "Value";
constexpr char UserPropertyMin[] = "Min";
constexpr char UserPropertyMax[] = "Max";

// ---- Materials and textures of the version-5 layout ----
constexpr char MaterialDefaultShading[] = "phong";
constexpr char MaterialAmbient[] = "Ambient";
constexpr char MaterialDiffuse[] = "Diffuse";
constexpr char MaterialSpecular[] = "Specular";
constexpr char MaterialEmissive[] = "Emissive";
constexpr char MaterialShininess[] = "Shininess";
constexpr char MaterialReflectivity[] = "Reflectivity";
constexpr char MaterialAlpha[] = "Alpha";
constexpr char TextureTranslation[] = "Translation";
constexpr char TextureRotation[] = "Rotation";
constexpr char TextureScaling[] = "Scaling";
constexpr char TextureMappingType[] = "Texture_Mapping_Type";
constexpr char TexturePlanarMappingNormal[] = "Texture_Planar_Mapping_Normal";
constexpr char TextureSwapUV[] = "SwapUV";
constexpr char TextureMaterialMode[] = "MaterialMode";
constexpr char TextureUse[] = "TextureUse";
constexpr char TextureWrapU[] = "WrapU";
constexpr char TextureWrapV[] = "WrapV";
// Mapping types, planar mapping normals and texture uses by their value (any other text gives 0).
constexpr const char* TextureMappingNames[8] = {"None", "Planar", "Spherical", "Cylindrical",
                                                "Box",  "Face",   "UV",        "Environment"};
constexpr const char* TexturePlanarNormalNames[3] = {"X", "Y", "Z"};
constexpr const char* TextureUseNames[6] = {
    "Standard", "ShadowMap", "LightMap", "SphericalReflexionMap", "SphereReflexionMap", "BumpNormalMap"};

// ---- Takes, time warps and scene-level sections ----
constexpr char TimeWarps[] = "TimeWarps";
constexpr char TimeWarp[] = "TW";
constexpr char CameraSwitcherName[] = "Camera Switcher";
constexpr char StatusRetrievingTake[] = "Retrieving take ";
constexpr char Switcher[] = "Switcher";
constexpr char SwitcherCameraId[] = "CameraId";
constexpr char SwitcherCameraIndexName[] = "CameraIndexName";
constexpr char SwitcherCameraIndexChannel[] = "Camera Index";
constexpr char GoboManager[] = "GoboManager";
constexpr char Gobo[] = "Gobo";
constexpr char GoboName[] = "GoboName";
constexpr char GoboPath[] = "GoboPath";
constexpr char GoboDrawComponent[] = "DrawComponent";
constexpr char LightGobo[] = "LightGobo";
constexpr char MarkerSetSection[] = "MARKERSET";
constexpr char MarkerSetMarker[] = "MARKER";
constexpr char MarkerSetName[] = "Marker Set";
constexpr char UpperVersion[] = "VERSION";
constexpr char UpperName[] = "NAME";
constexpr char UpperModel[] = "MODEL";
constexpr char UpperMode[] = "MODE";
constexpr char UpperType[] = "TYPE";
constexpr char MarkerNodeIndex[] = "NODEINDEX";
constexpr char MarkerOriented[] = "ORIENTED";
constexpr char MarkerDefaults[3][9] = {"DEFAULTX", "DEFAULTY", "DEFAULTZ"};
constexpr char ConstraintName[] = "CONSTRAINT";
constexpr char ActorName[] = "Actor";
constexpr char ActorMarkerSetIndex[] = "MARKERSETINDEX";
constexpr char ActorNodeScale[] = "NODESCALE";
constexpr char CharacterName[] = "Character";
constexpr char CharacterInputType[] = "INPUTOUTPUTTYPE";
constexpr char CharacterActorIndex[] = "ACTORINDEX";
constexpr char CharacterCharacterIndex[] = "CHARACTERINDEX";
constexpr char FilterSet[] = "FILTERSET";
constexpr char FilterParam[] = "PARAM";
constexpr char FilterValue[] = "VALUE";
constexpr char FilterValues[3][7] = {"VALUE0", "VALUE1", "VALUE2"};
constexpr char FilterMin[] = "MIN";
constexpr char FilterMax[] = "MAX";
constexpr const char* FilterSplitParams[2] = {"ChestTOffset", "HipsTOffset"};
constexpr char FilterAxisSuffixes[3][2] = {"X", "Y", "Z"};
constexpr char ControlSet[] = "CONTROLSET";
constexpr char ControlSetOlder[] = "GA_CONTROLSET";
constexpr char ControlSetEffector[] = "EFFECTOR";
constexpr char ControlSetEffectorAux[] = "EFFECTOR_AUX1";
constexpr char EffectorUnknown[] = "Unknown";
constexpr char EffectorFlags[5][18] = {"SHOW", "TACTIVE", "RACTIVE", "CANDIDATE_TACTIVE",
                                       "CANDIDATE_RACTIVE"};
constexpr char TimeMode[] = "TimeMode";
constexpr char TimeMarker[] = "TimeMarker";
constexpr char TimeMarkerTime[] = "Time";
constexpr char TimeMarkerLoop[] = "Loop";
constexpr char NoFrameRate[] = "0.0";
constexpr char RendererSetting[] = "RendererSetting";
constexpr char DefaultCamera[] = "DefaultCamera";
constexpr char DefaultViewingMode[] = "DefaultViewingMode";
constexpr char SettingsCamera[] = "Camera";
// The link groups that only the version-5 layout writes, and the one a control set has no links in.
constexpr int CharacterGameModeParentGroup = 8;
constexpr int CharacterPropsGroup = 7;

// ==== Written by the version-5 writer (and read back by the reader's version-5 paths) ====

// ---- Attribute runs of a version-5 model block ----
constexpr int32_t AttributePropertiesVersion = 100;
// The size of the null form written for a node without null.
constexpr double NullFormSize = 100.0;
constexpr char TypeFlagMarker[] = "Marker";
constexpr char TypeFlagSkeleton[] = "Skeleton";
constexpr int32_t CameraVersion5 = 220;
// The name field of a camera or camera-switcher run.
constexpr char AttributeName[] = "Name";
// The camera and film format written for a value without a name of its own.
constexpr char CameraFormatCustom[] = "Custom";
// Camera formats that "FormatName" names, the others being written "Custom".
constexpr int CameraFormatNamedFirst = 1;
constexpr int CameraFormatNamedLast = 10;
constexpr int CameraFormatUnnamed = 9;
// Film formats that "ApertureFormat" names, the others being written "Custom".
constexpr int FilmFormatNamedFirst = 1;
constexpr int FilmFormatNamedLast = 11;
constexpr int32_t GeometryVersion5 = 123;
constexpr int32_t LightTypeVersionValue = 202;
constexpr char SwitcherAnimationMode[] = "AnimationMode";
constexpr char SwitcherGlobal[] = "Global";
constexpr int32_t SwitcherVersion = 100;
constexpr char SwitcherCameraName[] = "CameraName";
constexpr int32_t SwitcherCameraNameValue = 100;

// ---- Geometry objects of a version-5 model block ----
constexpr char AnimatedProperty[] = "AnimatedProperty";
constexpr char Animated[] = "Animated";
constexpr int32_t MaterialVersion5 = 100;
// "Shininess" of a version-5 material holds the 0-1 shininess times this.
constexpr double ShininessPercent = 100.0;
constexpr char MaterialOpacity[] = "Opacity";
constexpr char TextureAlphaChannel[] = "Alpha";
constexpr char LayerIndex[] = "LayerIndex";
// "TextureMode" of a texture layer by the element's mapping.
constexpr int32_t LayerTextureModeNone = 0;
constexpr int32_t LayerTextureModeAllSame = 2;
constexpr int32_t LayerTextureModeByPolygon = 6;
// "UVMode" of a texture layer: none, by control point (direct, index to direct), by polygon vertex (same).
constexpr int32_t LayerUVModeNone = 0;
constexpr int32_t LayerUVModeByVertice = 3;
constexpr int32_t LayerUVModeByVerticeIndexed = 4;
constexpr int32_t LayerUVModeByPolygonVertex = 7;
constexpr int32_t LayerUVModeByPolygonVertexIndexed = 8;
constexpr int32_t GeometryUVInfoVersion = 240;
constexpr int32_t VertexColorInfoVersion = 100;
// The version-5 name of one UV per polygon vertex.
constexpr char UVMappingByPolygonVertex[] = "ByPolygon";

// ---- Scene-level blocks of the version-5 writer ----
// Marker fields written beside "DEFAULTX" ...: the offsets in the character's offset-field names.
constexpr int32_t MarkerVersionValue = 0;
constexpr char ActorActive[] = "ACTIVE";
constexpr char ActorOutputMarkerSetIndex[] = "OUTPUTMARKERSETINDEX";
constexpr char ActorProperties[] = "Properties";
constexpr int32_t ActorPropertiesVersion = 100;
constexpr char ActorMeshColor[] = "MeshColor";
constexpr char ActorBoneColor[] = "BoneColor";
constexpr char ActorMarkerSize[] = "MarkerSize";
constexpr double ActorMeshColorValue[3] = {0.4, 0.4, 0.5};
constexpr double ActorBoneColorValue[3] = {0.2, 0.2, 0.33};
constexpr double ActorMarkerSizeValue = 100.0;
// Link entries up to this version are written even when unset.
constexpr int RequiredLinkVersion = 4000;
constexpr double ConstraintsVersion = 4.0;
constexpr char ConstraintGroupName[] = "Constraint Group";
constexpr char ConstraintEntry[] = "Constraint";
constexpr char ConstraintFlags[] = "Flags";
constexpr char ConstraintActive[] = "Active";
constexpr char ConstraintDescription[] = "Description";
constexpr char TypeActor[] = "Actor";
constexpr int32_t GoboVersion = 250;
// The producer cameras of "Settings", in the order written.
constexpr const char* ProducerCameraNames[7] = {"Producer Perspective", "Producer Top",  "Producer Front",
                                                "Producer Right",       "Producer Left", "Producer Back",
                                                "Producer Bottom"};
// "Animated" channels of a version-5 model: the legacy name, the current name and the channel.
struct LegacyAnimatedChannel {
    const char* legacyName;
    const char* name;
    const char* channel;
    bool vector;
};
constexpr LegacyAnimatedChannel ModelTransformChannels[3] = {
    {"mTranslationProperty", "Lcl Translation", "T", true},
    {"mRotationProperty", "Lcl Rotation", "R", true},
    {"mScalingProperty", "Lcl Scaling", "S", true}};
constexpr LegacyAnimatedChannel ModelVisibilityChannel = {"mVisibilityProperty", "Visibility", "Visibility",
                                                          false};
constexpr LegacyAnimatedChannel LightAnimatedChannels[4] = {{"mLightColor", "Color", "Color", true},
                                                            {"mIntensity", "Intensity", "Intensity", false},
                                                            {"mConeAngle", "Cone angle", "Cone angle", false},
                                                            {"mFog", "Fog", "Fog", false}};
constexpr LegacyAnimatedChannel CameraAnimatedChannels[8] = {
    {"mRollProperty", "Roll", "Roll", false},
    {"mApertureProperty", "FieldOfView", "FieldOfView", false},
    {"mFieldOfViewXProperty", "FieldOfViewX", "FieldOfViewX", false},
    {"mFieldOfViewYProperty", "FieldOfViewY", "FieldOfViewY", false},
    {"mOpticalCenterXProperty", "OpticalCenterX", "OpticalCenterX", false},
    {"mOpticalCenterYProperty", "OpticalCenterY", "OpticalCenterY", false},
    {"mTurnTableProperty", "TurnTable", "TurnTable", false},
    {"mBackColorProperty", "BackgroundColor", "BackgroundColor (Color)", true}};
constexpr LegacyAnimatedChannel OpticalMarkerAnimatedChannels[1] = {
    {"Occlusion", "Occlusion", "Occlusion", false}};
constexpr LegacyAnimatedChannel EffectorAnimatedChannels[2] = {
    {"IK Reach Translation", "IK Reach Translation", "IK Reach Translation", false},
    {"IK Reach Rotation", "IK Reach Rotation", "IK Reach Rotation", false}};
// Suffixes a user property's name loses in a version-5 model block, tried in this order.
constexpr const char* UserPropertySuffixes[5] = {" (Bool)", " (Real)", " (Color)", " (Integer)", " (Vector)"};

} // namespace ZynScene

} // namespace zyn
