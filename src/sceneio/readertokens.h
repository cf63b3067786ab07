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
inline constexpr const char* Connect = "Connect";
inline constexpr const char* Summary = "Summary";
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
inline constexpr const char* CharacterSection = "CHARACTER";
inline constexpr const char* ActorSection = "ACTOR";
inline constexpr const char* TemplateModelName = "~zynexport~";
inline constexpr const char* SceneRootName = "Model::Scene";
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
inline constexpr const char* CharacterPose = "CharacterPose";
inline constexpr const char* BindPose = "BindPose";
inline constexpr const char* RestPose = "RestPose";
inline constexpr const char* Character = "Character";

// Connection kinds.
inline constexpr const char* ObjectToObject = "OO";
inline constexpr const char* ObjectToProperty = "OP";

// Fields of a model block.
inline constexpr const char* Hidden = "Hidden";
inline constexpr const char* HiddenTrue = "True";
inline constexpr const char* Shading = "Shading";
inline constexpr const char* Culling = "Culling";
inline constexpr const char* CullingOff = "CullingOff";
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
inline constexpr const char* DefaultTake = "Default";

// The shading characters of a model block, by shading mode 1 to 5.
inline constexpr char ShadingCharacters[5] = {'W', 'F', 'Y', 'T', 'U'};

} // namespace SceneTokens

} // namespace zyn
