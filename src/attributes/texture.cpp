// Textures: the holder's properties and registration, the texture's settings, its "Default" channels, the
// file names kept in step with a linked video, equivalence and copy.
#include "attributes/texture.h"
#include "attributes/axischannels.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/video.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/curvedefault.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"

#include <cstring>

namespace zyn {

// Keeps a texture's settings partly in its own fields and partly in a property holder that it
// creates and destroys. Translation, rotation, scaling and alpha exist twice, as curves of the
// default take and as properties of the holder, and the setters write both. A linked video is the
// holder's first source and is told of file names set on the texture. Connecting the holder to a
// node registers the texture with that node's scene. The holder and the default take must exist
// before the defaults are applied.
ZYN_DEFINE_CLASS_ID(NZynTextureProperties, NZynPropertyHandler)

namespace {

// NameOf indexes these tables with the raw enum value, so the order of the entries is part of
// their meaning.
constexpr const char* TextureUseNames[] = {
    "Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map", "Bump Map (NormalMap)"};
constexpr const char* BlendModeNames[] = {"Translucent", "Additive", "Modulate", "Modulate2"};
constexpr const char* MappingNames[] = {
    "UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box", "Face", "None"};
constexpr const char* WrapModeNames[] = {"Repeat", "Clamp"};

// The bound comes from the array's own length, so a longer table needs no change here. The sign is
// tested before the cast to an unsigned type. For the blend modes, 3 gives "Modulate2" while 4 and
// -1 give null.
template <std::size_t N> const char* NameOf(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : nullptr;
}

const char* TextureUseEnumName(NPlug*, int value) {
    return GetTextureUseName(value);
}
const char* BlendModeEnumName(NPlug*, int value) {
    return GetTextureBlendModeName(value);
}
const char* MappingEnumName(NPlug*, int value) {
    return GetTextureMappingName(value);
}
const char* WrapModeEnumName(NPlug*, int value) {
    return GetTextureWrapModeName(value);
}

// The message table of a texture's error object.
const char* const TextureErrorTexts[] = {"Take node error"};

// API texture use -> "TextureTypeUse".
constexpr NZynTextureTypeUse UseToTypeUse[] = {TextureTypeUseColor,     TextureTypeUseShadowMap,
                                               TextureTypeUseLightMap,  TextureTypeUseSphericalReflectionMap,
                                               TextureTypeUseSphereMap, TextureTypeUseBumpNormalMap};

// An animatable property of the holder, made through the object's property factory.
NProperty* CreateAnimatable(NZynPropertyHandler* holder, const char* name, const char* dataTypeName) {
    // An unknown type name yields null rather than a property, which is why the users of these
    // properties test them before writing.
    NDataType* dataType = FindDataType(dataTypeName);
    if (dataType == nullptr) {
        return nullptr;
    }
    NProperty* property =
        holder->CreateProperty(name, DataTypeToValueType(dataType), dataType, true, false, nullptr);
    if (property != nullptr) {
        property->SetDescriptionFlag(PropertyAnimatable, true);
        property->SetFlag(PropertyFlagAnimated, true);
    }
    return property;
}

} // namespace

const char* GetTextureUseName(int value) {
    return NameOf(TextureUseNames, value);
}
const char* GetTextureBlendModeName(int value) {
    return NameOf(BlendModeNames, value);
}
const char* GetTextureMappingName(int value) {
    return NameOf(MappingNames, value);
}
const char* GetTextureWrapModeName(int value) {
    return NameOf(WrapModeNames, value);
}

// Lists the bytes outright, so the result does not depend on the locale as isdigit and isspace
// may. Taking an unsigned char keeps bytes from 0x80 up from turning negative; none of them match.
bool IsStrippedNameByte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' ||
           byte == '\f' || byte == '\r';
}

// Scans back from the end and stops at the first other byte: "Brick 012" becomes "Brick", "tile2b"
// stays whole, and "12 34" becomes empty. Null is treated as an empty name.
NString StripTrailingDigitsAndSpace(const char* name) {
    NString text(name != nullptr ? name : "");
    int length = text.GetLen();
    int end = length;
    while (end > 0 && IsStrippedNameByte(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return end == length ? text : text.Left(end);
}

// ---- Holder ----

NZynTextureProperties::NZynTextureProperties(NZynTexture* texture) : owner(texture) {
    // Comes before the data types are looked up and the class index is read; GetClassId keeps the
    // same order.
    StartSceneLayer();
    translation = CreateAnimatable(this, "Translation", "Vector");
    rotation = CreateAnimatable(this, "Rotation", "Vector");
    scaling = CreateAnimatable(this, "Scaling", "Vector");
    alpha = CreateAnimatable(this, "Texture alpha", "Number");
    // Binds the property name to a getter and setter pair of the holder. The enum callback set
    // next supplies the names for its values.
    textureTypeUse.Declare(this, "TextureTypeUse", &NZynTextureProperties::GetTextureTypeUse,
                           &NZynTextureProperties::SetTextureTypeUse);
    textureTypeUse.GetDescription().SetEnumCallback(&TextureUseEnumName);
    currentTextureBlendMode.Declare(this, "CurrentTextureBlendMode", &NZynTextureProperties::GetBlendMode,
                                    &NZynTextureProperties::SetBlendMode);
    currentTextureBlendMode.GetDescription().SetEnumCallback(&BlendModeEnumName);
    useMaterial.Declare(this, "UseMaterial", &NZynTextureProperties::GetUseMaterial,
                        &NZynTextureProperties::SetUseMaterial);
    useMipMap.Declare(this, "UseMipMap", &NZynTextureProperties::GetUseMipMap,
                      &NZynTextureProperties::SetUseMipMap);
    currentMappingType.Declare(this, "CurrentMappingType", &NZynTextureProperties::GetMappingType,
                               &NZynTextureProperties::SetMappingType);
    currentMappingType.GetDescription().SetEnumCallback(&MappingEnumName);
    uvSwap.Declare(this, "UVSwap", &NZynTextureProperties::GetUVSwap, &NZynTextureProperties::SetUVSwap);
    wrapModeU.Declare(this, "WrapModeU", &NZynTextureProperties::GetWrapModeU,
                      &NZynTextureProperties::SetWrapModeU);
    wrapModeU.GetDescription().SetEnumCallback(&WrapModeEnumName);
    wrapModeV.Declare(this, "WrapModeV", &NZynTextureProperties::GetWrapModeV,
                      &NZynTextureProperties::SetWrapModeV);
    wrapModeV.GetDescription().SetEnumCallback(&WrapModeEnumName);
    textureRotationPivot.Declare(this, "TextureRotationPivot", &NZynTextureProperties::GetRotationPivot,
                                 &NZynTextureProperties::SetRotationPivot);
    textureScalingPivot.Declare(this, "TextureScalingPivot", &NZynTextureProperties::GetScalingPivot,
                                &NZynTextureProperties::SetScalingPivot);
    // Sources only, and only texture holders.
    DeclareObjectLink(videoProperty, "VideoProperty", ClassIndex());
    videoProperty.SetDirectionBits(PlugAcceptsSources);
    if (translation != nullptr) {
        const double zero[3] = {0.0, 0.0, 0.0};
        translation->SetValue(zero, nullptr, NTime(0));
        rotation->SetValue(zero, nullptr, NTime(0));
    }
    if (scaling != nullptr) {
        const double one[3] = {1.0, 1.0, 1.0};
        // Scaling starts at one, its neutral value, where translation and rotation start at zero.
        scaling->SetValue(one, nullptr, NTime(0));
    }
    if (alpha != nullptr) {
        alpha->SetFromDouble(1.0);
    }
}

// Cuts the way back to the texture. From here on TextureOf gives null for this holder and
// ConnectionEvent registers nothing.
void NZynTextureProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

NZynTexture* NZynTextureProperties::TextureOf(NPlug* plug) {
    // The class test must precede the static_cast, as any kind of plug may be passed in. The
    // result can still be null for a holder whose texture is gone.
    if (plug == nullptr || !plug->Is(ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynTextureProperties*>(plug)->owner;
}

NZynVector4 NZynTextureProperties::GetRotationPivot() {
    // W is fixed at 1 on reading and on writing, so a pivot set as (2, 3, 4, 9) reads back as (2,
    // 3, 4, 1). The scaling pivot follows the same rule.
    return NZynVector4(rotationPivotValue[0], rotationPivotValue[1], rotationPivotValue[2], 1.0);
}

void NZynTextureProperties::SetRotationPivot(NZynVector4 value) {
    rotationPivotValue = NZynVector4(value[0], value[1], value[2], 1.0);
}

NZynVector4 NZynTextureProperties::GetScalingPivot() {
    return NZynVector4(scalingPivotValue[0], scalingPivotValue[1], scalingPivotValue[2], 1.0);
}

void NZynTextureProperties::SetScalingPivot(NZynVector4 value) {
    scalingPivotValue = NZynVector4(value[0], value[1], value[2], 1.0);
}

// Reacts to this holder gaining a destination and then passes the event to the base handler, whose
// answer is returned in every case.
bool NZynTextureProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                            NPlug* peer, int type, NPlug* newPlug) {
    if (plug == this && event == PlugEventDestinationAdded && owner != nullptr) {
        // Only a node's holder registers the texture; any other destination is left alone.
        NZynNode* node = NZynNodeProperties::NodeOf(peer);
        NZynSceneRegistry* registry = node != nullptr ? node->GetSceneRegistry() : nullptr;
        // The lookup is by name, so a texture whose name the scene already lists is not added,
        // even if the listed object is a different one.
        if (registry != nullptr && registry->FindObject(RegistryListTexture, owner->GetName()) == nullptr) {
            registry->AddObject(RegistryListTexture, owner);
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

// ---- Texture ----

NZynTexture::NZynTexture(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, &error), error(TextureErrorTexts, 1), type(DefaultType) {
    // The order is fixed: SetDefaults writes through the holder and through the default take's
    // curves, so both have to be there first.
    properties = new NZynTextureProperties(this);
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
    SetDefaults();
}

NZynTexture::~NZynTexture() {
    // Curves bound to the holder's properties let go of them first.
    UnbindAllCurves();
    NZynTextureProperties* holder = properties;
    properties = nullptr;
    // Cleared before Destroy, so a holder that is still reached through a plug cannot hand out a
    // texture that is being destroyed.
    holder->ClearOwner();
    holder->Destroy();
}

int NZynTexture::GetClassId() {
    StartSceneLayer();
    return NZynTextureProperties::ClassIndex();
}

NError& NZynTexture::GetError() {
    return error;
}
int NZynTexture::GetLastErrorID() const {
    return error.GetLastErrorID();
}
const char* NZynTexture::GetLastErrorString() const {
    return error.GetLastErrorString();
}

// The property list, the channel calls below and CreatePropertyHandles all work on the holder, as
// the animatable properties belong to it and not to the texture.
void NZynTexture::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

void NZynTexture::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynTexture::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

// Builds a take's curve tree: three groups with one leaf per axis, then a single alpha curve. A
// take without a root is left alone.
void NZynTexture::CreateTakeNodeCurves(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // The start values match SetDefaults: 0 for the two groups that offset and 1 for scaling,
    // which multiplies.
    const struct {
        const char* name;
        const char* dataType;
        NFCurveNode::LayerType kind;
        double value;
    } groups[3] = {
        {"Translation", "Translation", NFCurveNode::LayerAdditiveTranslation, 0.0},
        {"Rotation", "Rotation", NFCurveNode::LayerRotation, 0.0},
        {"Scaling", "Scaling", NFCurveNode::LayerMultiplicative, 1.0},
    };
    for (const auto& group : groups) {
        NFCurveNode* node = NFCurveNode::Create(group.name, FindDataType(group.dataType), group.kind, 0);
        if (node == nullptr) {
            // A group that cannot be made is skipped and the others still go in. DefaultCurve may
            // then find nothing for its axes, and SetChannel and GetChannel rely on the property
            // alone.
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            AddOrDestroy(node, NewCurveLeaf(AxisChannelNames[axis], nullptr, NFCurveNode::LayerAdditive,
                                            group.value, AxisChannelColors[axis]));
        }
        AddOrDestroy(root, node);
    }
    const float alphaColor[3] = {0.75f, 0.0f, 0.0f};
    AddOrDestroy(root, NewCurveLeaf("Alpha", FindDataType("Number"), NFCurveNode::LayerAdditiveTranslation,
                                    1.0, alphaColor));
    // Done after the last curve is in, so that later channel lookups do not work from a cache made
    // before these curves existed.
    take->InvalidateChannelCache();
}

// Shared by the constructor and Reset. Transform and alpha go through the setters, which keeps
// curves and properties equal. The file names and the media name are not touched.
void NZynTexture::SetDefaults() {
    for (int& value : cropping) {
        value = 0;
    }
    alphaSource = TextureAlphaSourceNone;
    SetTranslation(NZynVector4(0.0, 0.0, 0.0, 1.0));
    SetRotation(NZynVector4(0.0, 0.0, 0.0, 1.0));
    SetScaling(NZynVector4(1.0, 1.0, 1.0, 1.0));
    SetDefaultAlpha(1.0);
    mappingType = TextureMappingUV;
    planarMappingNormal = TexturePlanarNormalX;
    properties->SetUseMaterial(false);
    properties->SetUVSwap(false);
    type = DefaultType;
    uvScaling = NZynVector2(1.0, 1.0);
    uvTranslation = NZynVector2(0.0, 0.0);
    properties->SetTextureTypeUse(TextureTypeUseColor);
    properties->SetBlendMode(TextureBlendAdditive);
    properties->SetWrapModeU(TextureWrapRepeat);
    properties->SetWrapModeV(TextureWrapRepeat);
}

void NZynTexture::Reset() {
    // The takes are reset first because SetDefaults then writes into the default take's curves;
    // the other way round, the reset would come after the values.
    ResetTakeNodes();
    SetDefaults();
}

// ---- File names ----

NZynVideo* NZynTexture::GetVideo() const {
    // Only the first source is looked at, so a video connected behind another source is not found.
    if (properties->GetSourceCount() == 0) {
        return nullptr;
    }
    return NZynVideoProperties::VideoOf(properties->GetSource(0));
}

bool NZynTexture::StoreFileName(NString& field, const char* text, bool relative) {
    // Null or empty text is refused and the stored name stays, so a name cannot be cleared this
    // way.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    // A copy first: the text may be the linked video's own name, which the video replaces below.
    const NString name(text);
    field = name;
    NZynVideo* video = GetVideo();
    // Having no video is a success: the texture keeps the name on its own.
    if (video == nullptr) {
        return true;
    }
    const char* current = relative ? video->GetRelativeFileName() : video->GetFileName();
    // A video that already has this name is not written to again. A null name on the video counts
    // as different.
    if (current != nullptr && std::strcmp(current, name) == 0) {
        return true;
    }
    if (relative) {
        video->SetRelativeFileName(name);
    } else {
        video->SetFileName(name);
    }
    return true;
}

bool NZynTexture::SetFileName(const char* text) {
    return StoreFileName(fileName, text, false);
}

bool NZynTexture::SetRelativeFileName(const char* text) {
    return StoreFileName(relativeFileName, text, true);
}

// ---- Mapping and blending ----

void NZynTexture::SetMappingType(int mapping) {
    // Stored before the switch because SetPlanarMappingNormal acts only when the stored type is
    // planar.
    mappingType = mapping;
    switch (mapping) {
    case TextureMappingPlanar:
        // The holder has no single planar type but one for each axis, so the stored normal picks
        // X, Y or Z. A normal outside that range leaves the holder's type as it was.
        if (planarMappingNormal >= TexturePlanarNormalX && planarMappingNormal <= TexturePlanarNormalZ) {
            SetPlanarMappingNormal(planarMappingNormal);
        }
        return;
    case TextureMappingSpherical:
        properties->SetMappingType(TextureMappingTypeSpherical);
        return;
    case TextureMappingCylindrical:
        properties->SetMappingType(TextureMappingTypeCylindrical);
        return;
    case TextureMappingBox:
        properties->SetMappingType(TextureMappingTypeBox);
        return;
    case TextureMappingFace:
        properties->SetMappingType(TextureMappingTypeFace);
        return;
    case TextureMappingUV:
        properties->SetMappingType(TextureMappingTypeUV);
        return;
    case TextureMappingEnvironment:
        properties->SetMappingType(TextureMappingTypeEnvironment);
        return;
    default:
        // Any value without a case of its own is shown by the holder as none, while mappingType
        // keeps the number that was passed.
        properties->SetMappingType(TextureMappingTypeNone);
        return;
    }
}

// The axis is remembered in every mode but reaches the holder only in planar mode. Setting Y while
// the mapping is UV changes nothing visible; a later switch to planar then selects the Y type.
void NZynTexture::SetPlanarMappingNormal(int axis) {
    planarMappingNormal = axis;
    if (mappingType != TextureMappingPlanar) {
        return;
    }
    switch (axis) {
    case TexturePlanarNormalX:
        properties->SetMappingType(TextureMappingTypeX);
        break;
    case TexturePlanarNormalY:
        properties->SetMappingType(TextureMappingTypeY);
        break;
    case TexturePlanarNormalZ:
        properties->SetMappingType(TextureMappingTypeZ);
        break;
    // An unknown axis stays stored, and the holder keeps its previous type.
    default:
        break;
    }
}

void NZynTexture::SetMaterialMode(int mode) {
    // Mode 0 is the one that uses the material. All other modes are stored as false and read back
    // as 1, so setting 5 returns 1.
    properties->SetUseMaterial(mode == 0);
}

int NZynTexture::GetMaterialMode() const {
    return properties->GetUseMaterial() ? 0 : 1;
}

void NZynTexture::SetTextureUse(int use) {
    // The texture's use numbers and the holder's are ordered differently, hence the table: use 1
    // becomes the shadow map and use 3 the spherical reflection map. A number outside the table,
    // such as 9, becomes color.
    const bool known = use >= 0 && use < static_cast<int>(std::size(UseToTypeUse));
    properties->SetTextureTypeUse(known ? UseToTypeUse[use] : TextureTypeUseColor);
}

int NZynTexture::GetTextureUse() const {
    const NZynTextureTypeUse stored = properties->GetTextureTypeUse();
    // Searches the table backwards from value to index. Its six entries all differ, so each use
    // accepted by SetTextureUse comes back as the same number. A stored value that is not in the
    // table gives the standard use.
    for (int use = 0; use < static_cast<int>(std::size(UseToTypeUse)); ++use) {
        if (UseToTypeUse[use] == stored) {
            return use;
        }
    }
    return TextureUseStandard;
}

void NZynTexture::SetWrapMode(int u, int v) {
    properties->SetWrapModeU(static_cast<NZynTextureWrapMode>(u));
    properties->SetWrapModeV(static_cast<NZynTextureWrapMode>(v));
}

int NZynTexture::GetWrapModeU() const {
    return properties->GetWrapModeU();
}
int NZynTexture::GetWrapModeV() const {
    return properties->GetWrapModeV();
}

void NZynTexture::SetBlendMode(int mode) {
    properties->SetBlendMode(static_cast<NZynTextureBlendMode>(mode));
}

int NZynTexture::GetBlendMode() const {
    return properties->currentTextureBlendMode.Get();
}

void NZynTexture::SetSwapUV(bool value) {
    properties->SetUVSwap(value);
}
bool NZynTexture::GetSwapUV() const {
    return properties->GetUVSwap();
}

// The second and third arguments trade places in storage: (1, 2, 3, 4) is kept as 1, 3, 2, 4.
// IsEquivalent and CopyFrom therefore work on the array itself; passing stored values back through
// this method would swap them again.
void NZynTexture::SetCropping(int a, int b, int c, int d) {
    cropping[0] = a;
    cropping[1] = c;
    cropping[2] = b;
    cropping[3] = d;
}

// ---- Transform and alpha ----

NFCurve* NZynTexture::DefaultCurve(NZynTakeChannel channel) const {
    NZynTakeNode* take = GetDefaultTakeNode();
    // Null when there is no default take or it lacks the curve. Callers treat that as normal and
    // use the property.
    return take != nullptr ? take->GetNamedCurve(channel) : nullptr;
}

NProperty* NZynTexture::ChannelProperty(Channel channel) const {
    switch (channel) {
    case ChannelTranslation:
        return properties->GetTranslationProperty();
    case ChannelRotation:
        return properties->GetRotationProperty();
    default:
        return properties->GetScalingProperty();
    }
}

namespace {
// Indexed by Channel, so the entries must stay in the order translation, rotation, scaling.
// SetChannel and GetChannel add 0, 1 or 2 to reach X, Y and Z, which requires the three channels
// of a group to be numbered consecutively.
constexpr NZynTakeChannel FirstCurveOf[3] = {TakeChannelTextureTranslationX, TakeChannelTextureRotationX,
                                             TakeChannelTextureScalingX};
}

// Writes each axis to its curve, where there is one, and all three to the property. W is not
// stored in either place.
void NZynTexture::SetChannel(Channel channel, const NZynVector4& value) {
    for (int axis = 0; axis < 3; ++axis) {
        if (NFCurve* curve = DefaultCurve(static_cast<NZynTakeChannel>(FirstCurveOf[channel] + axis))) {
            curve->SetValue(ToCurveValue(value[axis]));
        }
    }
    if (NProperty* property = ChannelProperty(channel)) {
        const double components[3] = {value[0], value[1], value[2]};
        property->SetValue(components, nullptr, NTime(0));
    }
}

// Decides axis by axis, with the curve ahead of the property. If only the Y curve is missing, X
// and Z come from curves and Y from the property. An axis with neither gives 0. W of out is not
// written and keeps what the caller had there.
NZynVector4& NZynTexture::GetChannel(Channel channel, NZynVector4& out) const {
    double stored[3] = {0.0, 0.0, 0.0};
    bool read = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (NFCurve* curve = DefaultCurve(static_cast<NZynTakeChannel>(FirstCurveOf[channel] + axis))) {
            out[axis] = curve->GetValue();
            continue;
        }
        NProperty* property = ChannelProperty(channel);
        // The property delivers all three components at once, so the flag limits the read to one
        // however many curves are missing.
        if (!read && property != nullptr) {
            property->GetValue(stored, nullptr, NTime(0));
            read = true;
        }
        out[axis] = stored[axis];
    }
    return out;
}

void NZynTexture::SetTranslation(const NZynVector4& value) {
    SetChannel(ChannelTranslation, value);
}
void NZynTexture::SetRotation(const NZynVector4& value) {
    SetChannel(ChannelRotation, value);
}
void NZynTexture::SetScaling(const NZynVector4& value) {
    SetChannel(ChannelScaling, value);
}

NZynVector4& NZynTexture::GetTranslation(NZynVector4& out) const {
    return GetChannel(ChannelTranslation, out);
}
NZynVector4& NZynTexture::GetRotation(NZynVector4& out) const {
    return GetChannel(ChannelRotation, out);
}
NZynVector4& NZynTexture::GetScaling(NZynVector4& out) const {
    return GetChannel(ChannelScaling, out);
}

void NZynTexture::SetTranslationUV(double u, double v) {
    // Z is written too: a Z translation set earlier goes back to 0 here, and SetScaleUV likewise
    // puts the Z scale back to 1.
    SetTranslation(NZynVector4(u, v, 0.0, 1.0));
}
void NZynTexture::SetRotationUVW(double u, double v, double w) {
    SetRotation(NZynVector4(u, v, w, 1.0));
}
void NZynTexture::SetScaleUV(double u, double v) {
    SetScaling(NZynVector4(u, v, 1.0, 1.0));
}

double NZynTexture::GetTranslationU() const {
    NZynVector4 v;
    // The returned reference is to the local vector, so the component is taken from it before the
    // function ends. The getters below do the same.
    return GetTranslation(v)[0];
}
double NZynTexture::GetTranslationV() const {
    NZynVector4 v;
    return GetTranslation(v)[1];
}
double NZynTexture::GetRotationU() const {
    NZynVector4 v;
    return GetRotation(v)[0];
}
double NZynTexture::GetRotationV() const {
    NZynVector4 v;
    return GetRotation(v)[1];
}
double NZynTexture::GetRotationW() const {
    NZynVector4 v;
    return GetRotation(v)[2];
}
double NZynTexture::GetScaleU() const {
    NZynVector4 v;
    return GetScaling(v)[0];
}
double NZynTexture::GetScaleV() const {
    NZynVector4 v;
    return GetScaling(v)[1];
}

// Keeps curve and property in step, as SetChannel does for the transform.
void NZynTexture::SetDefaultAlpha(double value) {
    if (NFCurve* curve = DefaultCurve(TakeChannelTextureAlpha)) {
        curve->SetValue(ToCurveValue(value));
    }
    if (NProperty* property = properties->GetAlphaProperty()) {
        property->SetFromDouble(value);
    }
}

double NZynTexture::GetDefaultAlpha() const {
    // Reads the property, not the curve, unlike GetChannel. A curve changed on its own shows up
    // here only after PropertiesFromDefaultTake. Without a property the answer is 1, fully opaque.
    NProperty* property = properties->GetAlphaProperty();
    return property != nullptr ? property->GetAsDouble() : 1.0;
}

// ---- Comparison, copy, handles ----

bool NZynTexture::IsEquivalent(const NZynTexture& other) const {
    // Names that differ only in trailing digits and white space count as the same, so "Brick 1"
    // and "Brick 2" can be equivalent.
    if (StripTrailingDigitsAndSpace(GetName()) != StripTrailingDigitsAndSpace(other.GetName())) {
        return false;
    }
    NZynVector4 a;
    NZynVector4 b;
    GetTranslation(a);
    other.GetTranslation(b);
    // Translation and, further down, scaling are compared in their first two components only,
    // while rotation needs all three. The comparisons are exact, without a tolerance.
    if (a[0] != b[0] || a[1] != b[1]) {
        return false;
    }
    GetRotation(a);
    other.GetRotation(b);
    if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        return false;
    }
    GetScaling(a);
    other.GetScaling(b);
    if (a[0] != b[0] || a[1] != b[1] || GetDefaultAlpha() != other.GetDefaultAlpha()) {
        return false;
    }
    if (alphaSource != other.alphaSource || mappingType != other.mappingType ||
        planarMappingNormal != other.planarMappingNormal) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (cropping[i] != other.cropping[i]) {
            return false;
        }
    }
    if (properties->GetUseMaterial() != other.properties->GetUseMaterial() ||
        properties->GetTextureTypeUse() != other.properties->GetTextureTypeUse() ||
        properties->GetUVSwap() != other.properties->GetUVSwap()) {
        return false;
    }
    if (fileName != other.fileName || mediaName != other.mediaName || type != other.type) {
        return false;
    }
    // Blend mode, wrap modes and the relative file name take no part in the comparison, so
    // textures differing only in those are still equivalent.
    return uvScaling == other.uvScaling && uvTranslation == other.uvTranslation;
}

void NZynTexture::PropertiesFromDefaultTake() {
    NZynVector4 value;
    for (Channel channel : {ChannelTranslation, ChannelRotation, ChannelScaling}) {
        // GetChannel prefers the curves, so this copies curve values into the property. An axis
        // without a curve comes from the property itself and is written back unchanged.
        GetChannel(channel, value);
        if (NProperty* property = ChannelProperty(channel)) {
            const double components[3] = {value[0], value[1], value[2]};
            property->SetValue(components, nullptr, NTime(0));
        }
    }
    NFCurve* alphaCurve = DefaultCurve(TakeChannelTextureAlpha);
    NProperty* alphaProperty = properties->GetAlphaProperty();
    // Without an alpha curve the property keeps its own value, since there is nothing to take
    // over.
    if (alphaCurve != nullptr && alphaProperty != nullptr) {
        alphaProperty->SetFromDouble(alphaCurve->GetValue());
    }
}

NZynTexture& NZynTexture::CopyFrom(const NZynTexture& other) {
    // Copying a texture onto itself ends here, before the base assignment starts replacing takes.
    if (&other == this) {
        return *this;
    }
    NZynTakeNodeContainer::operator=(other);
    // The copied curves carry the transform and alpha; the properties follow them, so that the file's
    // property block and the reader's update from it agree with the curves.
    PropertiesFromDefaultTake();
    // Goes through the setter rather than assigning the field, so that a video linked to this
    // texture is told the new name.
    SetFileName(other.fileName);
    mediaName = other.mediaName;
    properties->SetUVSwap(other.properties->GetUVSwap());
    alphaSource = other.alphaSource;
    for (int i = 0; i < 4; ++i) {
        cropping[i] = other.cropping[i];
    }
    mappingType = other.mappingType;
    SetMappingType(other.mappingType);
    // Has to follow SetMappingType, which still works with this texture's previous normal. Copying
    // a planar Z texture onto one with normal X first puts the holder at X, and this call moves it
    // to Z.
    SetPlanarMappingNormal(other.planarMappingNormal);
    SetMaterialMode(other.GetMaterialMode());
    // Read as a use number and set as one, so the value passes through the table in both
    // directions.
    SetTextureUse(other.GetTextureUse());
    SetBlendMode(other.properties->GetBlendMode());
    SetWrapMode(other.GetWrapModeU(), other.GetWrapModeV());
    type = other.type;
    uvScaling = other.uvScaling;
    uvTranslation = other.uvTranslation;
    return *this;
}

void NZynTexture::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

} // namespace zyn
