// NZynMaterial: the surface colours of a node's geometry (emissive, ambient, diffuse, specular, opacity,
// reflectivity, shininess), a shading model name and a multi-layer flag, with its property holder
// NZynMaterialProperties. The seven surface values are animatable; the "Default" take's curves are bound to
// the holder's properties both ways. Connected to a node the material registers in the node's registry.
#pragma once

#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyvalue.h"
#include "objectmodel/typedproperty.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NZynMaterial;

class NZynMaterialProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    static constexpr int DeclaredPropertyCount = 7;

    // The seven values, each set through its property.
    explicit NZynMaterialProperties(NZynMaterial* owner);

    // Registers the material in the scene registry of a node it has just been connected to.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;

    NZynMaterial* GetOwner() const { return owner; }
    void ClearOwner();
    // The material of a plug that is a material's holder; null for any other plug.
    static NZynMaterial* MaterialOf(NPlug* plug);

    NColorRGB GetEmissive() { return emissiveValue; }
    void SetEmissive(NColorRGB value) { emissiveValue = value; }
    NColorRGB GetAmbient() { return ambientValue; }
    void SetAmbient(NColorRGB value) { ambientValue = value; }
    NColorRGB GetDiffuse() { return diffuseValue; }
    void SetDiffuse(NColorRGB value) { diffuseValue = value; }
    NColorRGB GetSpecular() { return specularValue; }
    void SetSpecular(NColorRGB value) { specularValue = value; }
    double GetOpacity() { return opacityValue; }
    void SetOpacity(double value) { opacityValue = value; }
    double GetReflectivity() { return reflectivityValue; }
    void SetReflectivity(double value) { reflectivityValue = value; }
    // On the curve scale 0 to 128.
    double GetShininess() { return shininessValue; }
    void SetShininess(double value) { shininessValue = value; }

    NTypedProperty<NColorRGB> emissive;
    NTypedProperty<NColorRGB> ambient;
    NTypedProperty<NColorRGB> diffuse;
    NTypedProperty<NColorRGB> specular;
    NTypedProperty<double> opacity;
    NTypedProperty<double> reflectivity;
    NTypedProperty<double> shininess;

private:
    ~NZynMaterialProperties() override = default;

    NZynMaterial* owner;
    NColorRGB emissiveValue;
    NColorRGB ambientValue;
    NColorRGB diffuseValue;
    NColorRGB specularValue;
    double opacityValue = 0.0;
    double reflectivityValue = 0.0;
    double shininessValue = 0.0;
};

class NZynMaterial : public NZynTakeNodeContainer {
public:
    enum ErrorCode : int { ErrorTakeNode = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];
    static constexpr const char* DefaultShadingModel = "phong";
    // Shininess on the 0-to-1 scale of the material's operations times this is the curve value.
    static constexpr double ShininessScale = 128.0;

    NZynMaterial(NZynObjectManager* manager, const char* name);
    NZynMaterial(const NZynMaterial&) = delete;
    NZynMaterial& operator=(const NZynMaterial&) = delete;
    ~NZynMaterial() override;

    // Drops every connection of the holder.
    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindMaterial; }
    NObject* GetProperties() override { return properties; }
    NZynMaterialProperties* GetMaterialProperties() const { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    void AddPropertyChannels(NZynProperty* handle) override;
    void RemovePropertyChannels(NZynProperty* handle) override;
    // The seven channels from the holder's values; bound to the properties in the take named "Default" (any
    // case).
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // Shading model "phong", multi-layer false; the surface values stay.
    void SetDefaults();
    // The "Default" take rebuilt from the holder's values, then SetDefaults.
    void Reset();
    static int GetClassId();
    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

    // ---- Surface values, on the "Default" take's curves (the property where a curve is missing) ----
    void SetEmissive(NZynColor color) { SetColor(ChannelEmissive, color); }
    void SetAmbient(NZynColor color) { SetColor(ChannelAmbient, color); }
    void SetDiffuse(NZynColor color) { SetColor(ChannelDiffuse, color); }
    void SetSpecular(NZynColor color) { SetColor(ChannelSpecular, color); }
    void SetDefaultEmissive(const NZynColor& color) { SetColor(ChannelEmissive, color); }
    void SetDefaultAmbient(const NZynColor& color) { SetColor(ChannelAmbient, color); }
    void SetDefaultDiffuse(const NZynColor& color) { SetColor(ChannelDiffuse, color); }
    void SetDefaultSpecular(const NZynColor& color) { SetColor(ChannelSpecular, color); }
    // Alpha 1.
    NZynColor GetEmissive() const { return GetColor(ChannelEmissive); }
    NZynColor GetAmbient() const { return GetColor(ChannelAmbient); }
    NZynColor GetDiffuse() const { return GetColor(ChannelDiffuse); }
    NZynColor GetSpecular() const { return GetColor(ChannelSpecular); }
    // Red, green and blue of out; its alpha stays.
    void GetDefaultEmissive(NZynColor& out) const { FillColor(ChannelEmissive, out); }
    void GetDefaultAmbient(NZynColor& out) const { FillColor(ChannelAmbient, out); }
    void GetDefaultDiffuse(NZynColor& out) const { FillColor(ChannelDiffuse, out); }
    void GetDefaultSpecular(NZynColor& out) const { FillColor(ChannelSpecular, out); }
    // Clamped to [0, 1].
    void SetOpacity(double value);
    void SetDefaultOpacity(double value) { SetOpacity(value); }
    double GetOpacity() const;
    double GetDefaultOpacity() const { return GetOpacity(); }
    void SetReflectivity(double value);
    void SetDefaultReflectivity(double value) { SetReflectivity(value); }
    double GetReflectivity() const;
    double GetDefaultReflectivity() const { return GetReflectivity(); }
    // Clamped to [0, 1], stored times 128; read back divided by 128 and clamped.
    void SetShininess(double value);
    void SetDefaultShininess(double value) { SetShininess(value); }
    double GetShininess() const;
    double GetDefaultShininess() const { return GetShininess(); }

    void SetShadingModel(const char* text) { shadingModel = text; }
    const char* GetShadingModel() const { return shadingModel; }
    void SetMultiLayer(bool value) { multiLayer = value; }
    bool GetMultiLayer() const { return multiLayer; }

    // Whether the two may be merged: names equal without their trailing digits and white space, the seven
    // values equal exactly, shading models equal ignoring case.
    bool IsDuplicateOf(const NZynMaterial& other) const;
    // Names, takes and the shading model; the "Default" curves are bound again and the properties take
    // their values. The multi-layer flag is not copied.
    NZynMaterial& CopyFrom(const NZynMaterial& other);
    void CreatePropertyHandles();

private:
    enum ColorChannel : int { ChannelEmissive = 0, ChannelAmbient, ChannelDiffuse, ChannelSpecular };
    enum ScalarChannel : int { ChannelOpacity = 0, ChannelReflectivity, ChannelShininess };

    NFCurve* DefaultCurve(NZynTakeChannel channel) const;
    NTypedProperty<NColorRGB>& ColorProperty(ColorChannel channel) const;
    NTypedProperty<double>& ScalarProperty(ScalarChannel channel) const;
    void SetColor(ColorChannel channel, const NZynColor& color);
    NZynColor GetColor(ColorChannel channel) const;
    void FillColor(ColorChannel channel, NZynColor& out) const;
    void SetScalar(ScalarChannel channel, double value);
    double GetScalar(ScalarChannel channel) const;

    NError error{ErrorTexts, ErrorCount};
    NZynMaterialProperties* properties = nullptr;
    NString shadingModel{DefaultShadingModel};
    bool multiLayer = false;
};

}  // namespace zyn
