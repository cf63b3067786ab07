// The field names and keyword texts that the scene reader looks up, in one place: the top-level sections
// and the summary, the object kinds and sub-types, the connection kinds and the fields of a model block.
#pragma once

namespace zyn {

namespace SceneTokens {

// Top level of section 0 and of the summary section.
inline constexpr const char* Definitions = "Definitions";
inline constexpr const char* ObjectType = "ObjectType";
inline constexpr const char* Objects = "Objects";
inline constexpr const char* Connections = "Connections";
// Several names here differ by little more than a plural ending: Take and Takes, Comment and
// Comments, Constraint and Constraints. IsKeyword compares whole texts, so "Take" never matches
// "Takes", and using the wrong one of a pair still compiles but looks for another name.
inline constexpr const char* Connect = "Connect";
inline constexpr const char* Summary = "Summary";
// The property block code has a constant of its own with this same text, for the number that opens
// a legacy "Properties" block. The two are independent: changing the text here leaves the one
// written and checked there as it was.
inline constexpr const char* Version = "Version";
inline constexpr const char* Template = "Template";
inline constexpr const char* PasswordProtection = "PasswordProtection";
inline constexpr const char* ContentCount = "ContentCount";
inline constexpr const char* Takes = "Takes";
inline constexpr const char* Take = "Take";
inline constexpr const char* Current = "Current";
inline constexpr const char* FileName = "FileName";
inline constexpr const char* Comments = "Comments";
inline constexpr const char* LocalTime = "LocalTime";
inline constexpr const char* ReferenceTime = "ReferenceTime";
inline constexpr const char* SceneInfo = "SceneInfo";
// The same text as the token Type further down. The two are separate constants, so a change to the
// field name in one place does not carry over to the other.
inline constexpr const char* SceneInfoType = "Type";
inline constexpr const char* SceneInfoUserData = "UserData";
inline constexpr const char* SceneInfoName = "SceneInfo::GlobalInfo";
inline constexpr const char* MetaData = "MetaData";
inline constexpr const char* Title = "Title";
inline constexpr const char* Subject = "Subject";
inline constexpr const char* Author = "Author";
inline constexpr const char* Keywords = "Keywords";
inline constexpr const char* Revision = "Revision";
inline constexpr const char* Comment = "Comment";
inline constexpr const char* Thumbnail = "Thumbnail";
inline constexpr const char* ThumbnailFormat = "Format";
inline constexpr const char* ThumbnailSize = "Size";
inline constexpr const char* ImageEncoding = "ImageEncoding";
inline constexpr const char* ImageData = "ImageData";
inline constexpr const char* SceneGenericPersistence = "SceneGenericPersistence";
inline constexpr const char* Media = "Media";
inline constexpr const char* Video = "Video";
inline constexpr const char* ClipType = "Clip";
inline constexpr const char* Constraints = "Constraints";
inline constexpr const char* Group = "Group";
inline constexpr const char* Constraint = "Constraint";
inline constexpr const char* Device = "Device";
// Differs from the token Character only in case. IsKeyword tells "CHARACTER" from "Character", but
// a KeywordIndex lookup with ignoreCase set would take one for the other.
inline constexpr const char* CharacterSection = "CHARACTER";
inline constexpr const char* ActorSection = "ACTOR";
inline constexpr const char* TemplateModelName = "~zynexport~";
inline constexpr const char* SceneRootName = "Model::Scene";
// Both colons belong to the prefix. Taking its seven characters off SceneRootName, "Model::Scene",
// leaves "Scene"; a prefix without the colons would leave "::Scene".
inline constexpr const char* ModelPrefix = "Model::";
inline constexpr const char* TakeFileExtension = ".tak";

// The content counts of a summary, in the order of their index.
inline constexpr const char* ContentCountNames[6] = {"Model", "Device",     "Character",
                                                     "Actor", "Constraint", "Media"};

// Object kinds of "Objects" and "Definitions" and the sub-types the reader tells apart.
inline constexpr const char* Model = "Model";
inline constexpr const char* Material = "Material";
inline constexpr const char* Texture = "Texture";
inline constexpr const char* Deformer = "Deformer";
inline constexpr const char* Pose = "Pose";
inline constexpr const char* GenericNode = "GenericNode";
inline constexpr const char* ControlSetPlug = "ControlSetPlug";
inline constexpr const char* Skin = "Skin";
inline constexpr const char* Cluster = "Cluster";
// This text ends in the whole of the token Pose, as do "BindPose" and "RestPose". They stay
// distinct only under a comparison of the full text; a search for "Pose" inside the text would
// accept all four.
inline constexpr const char* CharacterPose = "CharacterPose";
inline constexpr const char* BindPose = "BindPose";
inline constexpr const char* RestPose = "RestPose";
inline constexpr const char* Character = "Character";

// Connection kinds.
inline constexpr const char* ObjectToObject = "OO";
inline constexpr const char* ObjectToProperty = "OP";

// Fields of a model block.
inline constexpr const char* Hidden = "Hidden";
// A text to compare with, not a C++ truth value: as a pointer that is not null, the constant
// itself tests true whatever the file holds. Under IsKeyword "true" and "1" do not match it.
inline constexpr const char* HiddenTrue = "True";
inline constexpr const char* Shading = "Shading";
inline constexpr const char* Culling = "Culling";
inline constexpr const char* CullingOff = "CullingOff";
// The three culling values carry the word Culling themselves, so a bare "OnCCW" matches none of
// them. This one and "CullingOnCW" part only at the eleventh character, which a comparison cut
// short before it would miss.
inline constexpr const char* CullingOnCCW = "CullingOnCCW";
inline constexpr const char* CullingOnCW = "CullingOnCW";
inline constexpr const char* LookAtModel = "LookAtModel";
inline constexpr const char* PostTargetRotation = "PostTargetRotation";
inline constexpr const char* UpTargetRotation = "UpTargetRotation";
inline constexpr const char* UpVectorModel = "UpVectorModel";
inline constexpr const char* Children = "Children";
inline constexpr const char* MultiLayer = "MultiLayer";
inline constexpr const char* MultiTake = "MultiTake";
inline constexpr const char* Type = "Type";
// The same text as DefaultValue below, here as the name of a take and there as a field of an
// attribute. Only the place where the text is read tells them apart.
inline constexpr const char* DefaultTake = "Default";

// Node attributes by "Type": markers of kinds 0 to 3 and skeletons of kinds 0 to 3 by their position.
inline constexpr const char* TypeNull = "Null";
// The order is the meaning: KeywordIndex with first 0 turns "IKEffector" into 2. A new text
// belongs at the end, since one put in the middle would renumber those after it.
inline constexpr const char* MarkerTypes[4] = {"Marker", "OpticalMarker", "IKEffector", "FKEffector"};
// These positions overlap with those of MarkerTypes: "Root" and "Marker" both give 0 when first is
// 0. The number alone does not say which table matched, and a fallback has to lie outside 0 to 3
// to be told from a match.
inline constexpr const char* SkeletonTypes[4] = {"Root", "Limb", "LimbNode", "Effector"};
inline constexpr const char* TypeNurb = "Nurb";
inline constexpr const char* TypePatch = "Patch";
inline constexpr const char* TypeLight = "Light";
inline constexpr const char* TypeCamera = "Camera";
inline constexpr const char* TypeOptical = "Optical";

// Fields of the attributes.
inline constexpr const char* Properties = "Properties";
inline constexpr const char* Size = "Size";
inline constexpr const char* Color = "Color";
inline constexpr const char* LimbLength = "LimbLength";
inline constexpr const char* Look = "Look";
inline constexpr const char* IKPivot = "IKPivot";
inline constexpr const char* ShowLabel = "ShowLabel";
inline constexpr const char* Channel = "Channel";
inline constexpr const char* DefaultValue = "Default";
inline constexpr const char* IKReachTranslation = "IKReachTranslation";
inline constexpr const char* IKReachRotation = "IKReachRotation";
inline constexpr const char* LightTypeVersion = "LightTypeVersion";
inline constexpr const char* Intensity = "Intensity";
inline constexpr const char* ConeAngle = "ConeAngle";
inline constexpr const char* Fog = "Fog";
inline constexpr const char* LightType = "LightType";
inline constexpr const char* CastLight = "CastLight";

// The limits block of a version-5 model, by type 0 translation, 1 rotation, 2 scaling.
inline constexpr const char* Limits = "Limits";
// The type index is shared with LimitEnable and with the first index of LimitDefault, LimitMin and
// LimitMax. Reordering one table alone would pair, for instance, the "RAuto" switch with the
// translation limits.
inline constexpr const char* LimitAuto[3] = {"TAuto", "RAuto", "SAuto"};
inline constexpr const char* LimitEnable[3] = {"TEnable", "REnable", "SEnable"};
// Indexed by type, then by axis with X, Y and Z as 0, 1 and 2: [1][2] is "RZDefault". Swapped
// indices stay in range, because both run from 0 to 2, and [2][1] quietly names "SYDefault"
// instead.
inline constexpr const char* LimitDefault[3][3] = {{"TXDefault", "TYDefault", "TZDefault"},
                                                   {"RXDefault", "RYDefault", "RZDefault"},
                                                   {"SXDefault", "SYDefault", "SZDefault"}};
inline constexpr const char* LimitMin[3][3] = {
    {"TXMin", "TYMin", "TZMin"}, {"RXMin", "RYMin", "RZMin"}, {"SXMin", "SYMin", "SZMin"}};
inline constexpr const char* LimitMax[3][3] = {
    {"TXMax", "TYMax", "TZMax"}, {"RXMax", "RYMax", "RZMax"}, {"SXMax", "SYMax", "SZMax"}};
inline constexpr const char* RType = "RType";
inline constexpr const char* RClampType = "RClampType";
inline constexpr const char* RotationAxis[3] = {"RXAxis", "RYAxis", "RZAxis"};
inline constexpr const char* AxisLen = "AxisLen";

// The pivots block of a version-5 model: pivot set 0 "Package", set 1 "File".
inline constexpr const char* Pivots = "Pivots";
// Unlike the limits, the pivot sets have no table, so the set number does not follow from a
// position. Code that goes by number has to pair 0 and 1 with these two texts itself.
inline constexpr const char* PivotPackage = "Package";
inline constexpr const char* PivotFile = "File";
inline constexpr const char* PivotEnabled = "PivotEnabled";
inline constexpr const char* TranslationOffset = "TranslationOffset";
inline constexpr const char* RotationPivot = "RotationPivot";
inline constexpr const char* PreRotation = "PreRotation";
inline constexpr const char* PostRotation = "PostRotation";
inline constexpr const char* ScalingPivot = "ScalingPivot";

// Camera formats 1 to 10 by "FormatName" (any other text gives 0) and film formats 1 to 11 by
// "ApertureFormat" (the empty text and an absent field give 4, any other text 0).
inline constexpr const char* CameraFormatNames[10] = {
    "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD", "640x480", "320x200", "320x240", "128x128", "Full Screen"};
// With first 1, "35mm Academy" at position 2 gives 3 and "Imax" at position 10 gives 11. The 4
// used for an empty or absent field is therefore "35mm TV Projection" at position 3; moving that
// entry would change what the default means. KeywordIndex alone cannot supply this default, as its
// one fallback serves every text it does not find, the empty one included.
inline constexpr const char* FilmFormatNames[11] = {"16mm Theatrical",
                                                    "Super 16mm",
                                                    "35mm Academy",
                                                    "35mm TV Projection",
                                                    "35mm Full Aperture",
                                                    "35mm 1.85 Projection",
                                                    "35mm Anamorphic",
                                                    "70mm Projection",
                                                    "VistaVision",
                                                    "Dynavision",
                                                    "Imax"};

// The shading characters of a model block, by shading mode 1 to 5.
inline constexpr char ShadingCharacters[5] = {'W', 'F', 'Y', 'T', 'U'};

} // namespace SceneTokens

} // namespace zyn
