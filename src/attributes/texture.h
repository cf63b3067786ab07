// NZynTexture: one image mapping that a node's geometry uses (file or video clip, projection, blending, and
// an animatable UV transform and alpha), and its property holder NZynTextureProperties. A texture linked to
// a video clip keeps its file names in step with the clip; connected to a node it registers itself in the
// node's scene registry.
#pragma once

#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"
#include "objectmodel/typedproperty.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynTexture;
class NZynVideo;

// What a texture is used for, as the texture's own operations take it.
enum NZynTextureUse : int {
    TextureUseStandard = 0,
    TextureUseShadowMap = 1,
    TextureUseLightMap = 2,
    TextureUseSphericalReflectionMap = 3,
    TextureUseSphereReflectionMap = 4,
    TextureUseBumpNormalMap = 5,
};

// Values of "TextureTypeUse".
enum NZynTextureTypeUse : int {
    TextureTypeUseColor = 0,
    TextureTypeUseSphericalReflectionMap = 1,
    TextureTypeUseSphereMap = 2,
    TextureTypeUseShadowMap = 3,
    TextureTypeUseLightMap = 4,
    TextureTypeUseBumpNormalMap = 5,
};

// Values of "CurrentTextureBlendMode".
enum NZynTextureBlendMode : int {
    TextureBlendTranslucent = 0,
    TextureBlendAdditive = 1,
    TextureBlendModulate = 2,
    TextureBlendModulate2 = 3,
};

// The projection as the texture's own operations take it.
enum NZynTextureMapping : int {
    TextureMappingNone = 0,
    TextureMappingPlanar = 1,
    TextureMappingSpherical = 2,
    TextureMappingCylindrical = 3,
    TextureMappingBox = 4,
    TextureMappingFace = 5,
    TextureMappingUV = 6,
    TextureMappingEnvironment = 7,
};

// Values of "CurrentMappingType".
enum NZynTextureMappingType : int {
    TextureMappingTypeUV = 0,
    TextureMappingTypeZ = 1,
    TextureMappingTypeX = 2,
    TextureMappingTypeY = 3,
    TextureMappingTypeSpherical = 4,
    TextureMappingTypeCylindrical = 5,
    TextureMappingTypeEnvironment = 6,
    TextureMappingTypeProjection = 7,
    TextureMappingTypeBox = 8,
    TextureMappingTypeFace = 9,
    TextureMappingTypeNone = 10,
};

// The axis of planar mapping.
enum NZynTexturePlanarNormal : int {
    TexturePlanarNormalX = 0,
    TexturePlanarNormalY = 1,
    TexturePlanarNormalZ = 2,
};

// Values of "WrapModeU" and "WrapModeV".
enum NZynTextureWrapMode : int {
    TextureWrapRepeat = 0,
    TextureWrapClamp = 1,
};

enum NZynTextureAlphaSource : int {
    TextureAlphaSourceNone = 0,
    TextureAlphaSourceRGBIntensity = 1,
    TextureAlphaSourceBlack = 2,
};

// The names of the enumeration values; null for any other value.
const char* GetTextureUseName(int value);
const char* GetTextureBlendModeName(int value);
const char* GetTextureMappingName(int value);
const char* GetTextureWrapModeName(int value);

class NZynTextureProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    static constexpr int DeclaredPropertyCount = 15;

    // The four animatable properties first, then the stored ones and "VideoProperty".
    explicit NZynTextureProperties(NZynTexture* owner);

    // Registers the texture in the scene registry of a node it has just been connected to.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;

    NZynTexture* GetOwner() const { return owner; }
    // The texture lets go before destroying the holder.
    void ClearOwner();
    // The texture of a plug that is a texture's holder; null for any other plug.
    static NZynTexture* TextureOf(NPlug* plug);

    NProperty* GetTranslationProperty() const { return translation; }
    NProperty* GetRotationProperty() const { return rotation; }
    NProperty* GetScalingProperty() const { return scaling; }
    NProperty* GetAlphaProperty() const { return alpha; }

    // Stored values: the setters store without checks.
    NZynTextureTypeUse GetTextureTypeUse() { return textureTypeUseValue; }
    void SetTextureTypeUse(NZynTextureTypeUse value) { textureTypeUseValue = value; }
    NZynTextureBlendMode GetBlendMode() { return blendModeValue; }
    void SetBlendMode(NZynTextureBlendMode value) { blendModeValue = value; }
    bool GetUseMaterial() { return useMaterialValue; }
    void SetUseMaterial(bool value) { useMaterialValue = value; }
    bool GetUseMipMap() { return useMipMapValue; }
    void SetUseMipMap(bool value) { useMipMapValue = value; }
    NZynTextureMappingType GetMappingType() { return mappingTypeValue; }
    void SetMappingType(NZynTextureMappingType value) { mappingTypeValue = value; }
    bool GetUVSwap() { return uvSwapValue; }
    void SetUVSwap(bool value) { uvSwapValue = value; }
    NZynTextureWrapMode GetWrapModeU() { return wrapModeUValue; }
    void SetWrapModeU(NZynTextureWrapMode value) { wrapModeUValue = value; }
    NZynTextureWrapMode GetWrapModeV() { return wrapModeVValue; }
    void SetWrapModeV(NZynTextureWrapMode value) { wrapModeVValue = value; }
    // The pivots answer w = 1; their setters store x, y, z.
    NZynVector4 GetRotationPivot();
    void SetRotationPivot(NZynVector4 value);
    NZynVector4 GetScalingPivot();
    void SetScalingPivot(NZynVector4 value);

    NTypedProperty<NZynTextureTypeUse> textureTypeUse;
    NTypedProperty<NZynTextureBlendMode> currentTextureBlendMode;
    NTypedProperty<bool> useMaterial;
    NTypedProperty<bool> useMipMap;
    NTypedProperty<NZynTextureMappingType> currentMappingType;
    NTypedProperty<bool> uvSwap;
    NTypedProperty<NZynTextureWrapMode> wrapModeU;
    NTypedProperty<NZynTextureWrapMode> wrapModeV;
    NTypedProperty<NZynVector4> textureRotationPivot;
    NTypedProperty<NZynVector4> textureScalingPivot;
    NPropertyObjectList videoProperty;

private:
    // The holder goes through Destroy only.
    ~NZynTextureProperties() override = default;

    NZynTexture* owner;
    NProperty* translation = nullptr;
    NProperty* rotation = nullptr;
    NProperty* scaling = nullptr;
    NProperty* alpha = nullptr;
    NZynTextureTypeUse textureTypeUseValue = TextureTypeUseColor;
    NZynTextureBlendMode blendModeValue = TextureBlendAdditive;
    bool useMaterialValue = false;
    bool useMipMapValue = false;
    NZynTextureMappingType mappingTypeValue = TextureMappingTypeUV;
    bool uvSwapValue = false;
    NZynTextureWrapMode wrapModeUValue = TextureWrapRepeat;
    NZynTextureWrapMode wrapModeVValue = TextureWrapRepeat;
    NZynVector4 rotationPivotValue{0.0, 0.0, 0.0, 1.0};
    NZynVector4 scalingPivotValue{0.0, 0.0, 0.0, 1.0};
};

class NZynTexture : public NZynTakeNodeContainer {
public:
    static constexpr const char* DefaultType = "TextureVideoClip";

    // Called by the object manager's factory and by derived classes: the holder, the "Default" take with
    // the four channels, then the defaults.
    NZynTexture(NZynObjectManager* manager, const char* name);
    NZynTexture(const NZynTexture&) = delete;
    NZynTexture& operator=(const NZynTexture&) = delete;
    ~NZynTexture() override;

    // ---- Named-object and container hooks ----
    int GetObjectKind() const override { return ObjectKindTexture; }
    NObject* GetProperties() override { return properties; }
    NZynTextureProperties* GetTextureProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    NString GetTypeName() const override { return type; }
    NStringList GetTypeFlags() const override { return NStringList(); }
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    // "Translation", "Rotation", "Scaling" with "X", "Y", "Z", and "Alpha"; not bound to the properties.
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // ---- Identity ----
    // Cropping, alpha source, transform (through the setters), mapping, flags, type, UV values and the
    // stored enumerations back to their defaults; "Texture alpha" 1.
    void SetDefaults();
    // The takes rebuilt ("Default" only), then SetDefaults.
    void Reset();
    // The class index of NZynTextureProperties.
    static int GetClassId();
    NError& GetError();
    int GetLastErrorID() const;
    const char* GetLastErrorString() const;

    // ---- File names and media ----
    // False for a null or empty text; else stored, and a linked video takes the name when it differs.
    virtual bool SetFileName(const char* text);
    const char* GetFileName() const { return fileName; }
    virtual bool SetRelativeFileName(const char* text);
    const char* GetRelativeFileName() const { return relativeFileName; }
    void SetMediaName(const char* text) { mediaName = text; }
    NString& GetMediaName() { return mediaName; }
    NString& GetType() { return type; }
    // The video linked through the holder's first source; null when there is none or it is no video.
    NZynVideo* GetVideo() const;

    // ---- Mapping and blending (stored without property events) ----
    void SetMappingType(int mapping);
    int GetMappingType() const { return mappingType; }
    void SetPlanarMappingNormal(int axis);
    int GetPlanarMappingNormal() const { return planarMappingNormal; }
    // Mode 0 stores "UseMaterial" true, any other false.
    void SetMaterialMode(int mode);
    int GetMaterialMode() const;
    void SetTextureUse(int use);
    int GetTextureUse() const;
    void SetWrapMode(int u, int v);
    int GetWrapModeU() const;
    int GetWrapModeV() const;
    void SetBlendMode(int mode);
    // Read through the property.
    int GetBlendMode() const;
    void SetSwapUV(bool value);
    bool GetSwapUV() const;
    void SetAlphaSource(int source) { alphaSource = source; }
    int GetAlphaSource() const { return alphaSource; }
    // c0 = a, c1 = c, c2 = b, c3 = d.
    void SetCropping(int a, int b, int c, int d);
    int GetCropping0() const { return cropping[0]; }
    int GetCropping1() const { return cropping[1]; }
    int GetCropping2() const { return cropping[2]; }
    int GetCropping3() const { return cropping[3]; }
    void SetUVTranslation(const NZynVector2& value) { uvTranslation = value; }
    NZynVector2& GetUVTranslation() { return uvTranslation; }
    void SetUVScaling(const NZynVector2& value) { uvScaling = value; }
    NZynVector2& GetUVScaling() { return uvScaling; }

    // ---- Transform and alpha of the "Default" take ----
    // The channel's curve defaults (single precision), then the property of the same name (double). Without
    // a curve the property alone is written.
    void SetTranslation(const NZynVector4& value);
    void SetRotation(const NZynVector4& value);
    void SetScaling(const NZynVector4& value);
    // x, y, z from the curve defaults (the property's value where a curve is missing).
    NZynVector4& GetTranslation(NZynVector4& out) const;
    NZynVector4& GetRotation(NZynVector4& out) const;
    NZynVector4& GetScaling(NZynVector4& out) const;
    void SetTranslationUV(double u, double v);
    void SetRotationUVW(double u, double v, double w);
    void SetScaleUV(double u, double v);
    double GetTranslationU() const;
    double GetTranslationV() const;
    double GetRotationU() const;
    double GetRotationV() const;
    double GetRotationW() const;
    double GetScaleU() const;
    double GetScaleV() const;
    // The "Alpha" curve default (single precision), then "Texture alpha" (double).
    void SetDefaultAlpha(double value);
    // "Texture alpha", not the curve.
    double GetDefaultAlpha() const;

    // ---- Comparison, copy, handles ----
    // Whether the two may be merged: names without their trailing digits and white space, the listed
    // settings and values compared exactly.
    bool IsEquivalent(const NZynTexture& other) const;
    // Takes, names and settings of the other texture; the animatable properties take the copied "Default"
    // values.
    NZynTexture& CopyFrom(const NZynTexture& other);
    // A handle from the manager for every holder property that has none.
    void CreatePropertyHandles();

private:
    enum Channel : int { ChannelTranslation = 0, ChannelRotation = 1, ChannelScaling = 2 };

    NFCurve* DefaultCurve(NZynTakeChannel channel) const;
    NProperty* ChannelProperty(Channel channel) const;
    void SetChannel(Channel channel, const NZynVector4& value);
    NZynVector4& GetChannel(Channel channel, NZynVector4& out) const;
    // The animatable properties from the "Default" take's curves.
    void PropertiesFromDefaultTake();
    // Stores the text in the field and keeps the linked video in step.
    bool StoreFileName(NString& field, const char* text, bool relative);

    // The texture's own error object, where its take container reports: one shared by every texture would
    // be written by reads and writes running on other threads.
    NError error;
    NZynTextureProperties* properties = nullptr;
    int alphaSource = TextureAlphaSourceNone;
    int cropping[4] = {0, 0, 0, 0};
    int mappingType = TextureMappingUV;
    int planarMappingNormal = TexturePlanarNormalX;
    NString fileName;
    NString relativeFileName;
    NString mediaName;
    NString type;
    NZynVector2 uvScaling{1.0, 1.0};
    NZynVector2 uvTranslation{0.0, 0.0};
};

// Whether a name byte belongs to the run that equivalence strips from the end of a name: '0' to '9' and the
// C-locale white space; never a byte from 0x80.
bool IsStrippedNameByte(unsigned char byte);
// The name without its trailing run of such bytes.
NString StripTrailingDigitsAndSpace(const char* name);

}  // namespace zyn
