// NZynLight: the node attribute that makes a node a light (point, infinite or spot). Its colour, intensity,
// cone angle and fog are animatable: every take of its node carries a channel for each, and the "Default"
// take holds the static values. The light type and the cast-light flag are plain settings. A light may
// project a gobo, which it registers with the scene registry of its node. NZynLightProperties is its
// property holder.
#pragma once

#include "foundation/vector.h"
#include "objectmodel/object.h"
#include "objectmodel/typedproperty.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NFCurve;
class NZynGobo;

class NZynLightProperties : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // The stored values zero until the light's constructor sets the defaults.
    NZynLightProperties();

    // Text of a light type; null for values other than 0, 1 and 2.
    static const char* LightTypeText(int value);

    // Bound accessors of the stored properties.
    int GetLightTypeValue() { return lightTypeValue; }
    void SetLightTypeValue(int value) { lightTypeValue = value; }
    bool GetCastLightValue() { return castLightValue; }
    void SetCastLightValue(bool value) { castLightValue = value; }

    // ---- Stored ----
    NTypedProperty<int> lightType;
    NTypedProperty<bool> castLight;
    int lightTypeValue = 0;
    bool castLightValue = false;
    // ---- Animatable (null only when memory was refused) ----
    NProperty* color = nullptr;
    NProperty* intensity = nullptr;
    NProperty* coneAngle = nullptr;
    NProperty* fog = nullptr;

private:
    // The holder goes through Destroy only.
    ~NZynLightProperties() override = default;
    NProperty* AddAnimatable(const char* name);
};

class NZynLight : public NZynNodeAttribute {
public:
    static constexpr const char* ChannelColor = "Color";
    static constexpr const char* ChannelIntensity = "Intensity";
    static constexpr const char* ChannelConeAngle = "Cone angle";
    static constexpr const char* ChannelFog = "Fog";

    enum LightType : int { LightPoint = 0, LightInfinite = 1, LightSpot = 2 };

    // No gobo, a new holder, cast light on, a point light, white, intensity 100, cone 45, fog 50.
    explicit NZynLight(NZynObjectManager* manager);
    // The holder through its destroy request; the gobo is never destroyed here.
    ~NZynLight() override;

    int GetAttributeType() const override { return AttributeTypeLight; }
    // The base's attach, then the gobo registered with the node's registry.
    void AttachToNode(NZynNode* node) override;
    // The gobo released in the node's registry, then the base's detach.
    void DetachFromNode() override;
    // "Color" with "X", "Y", "Z", then "Intensity", "Cone angle", "Fog": found or made; their defaults and
    // colours set from the channel table (not from the properties).
    void AddChannels(NZynTakeNode* take) override;
    // The four channels out of the take, each when present.
    void RemoveChannels(NZynTakeNode* take) override;
    void CollectProperties(NBlockArray<NProperty*>& properties) override;
    NString GetTypeName() const override { return NString("Light"); }
    NStringList GetTypeFlags() const override;

    // Stored unchecked, without property events.
    void SetLightType(int type) { properties->lightTypeValue = type; }
    int GetLightType() const { return properties->lightTypeValue; }
    void SetCastLight(bool value) { properties->castLightValue = value; }
    bool GetCastLight() const { return properties->castLightValue; }

    // The old gobo released and the new one registered in the registry of the attached node; false (and no
    // gobo) when that registry holds another gobo of the same name.
    bool SetGobo(NZynGobo* gobo);
    NZynGobo* GetGobo() const { return gobo; }
    // The gobo is being destroyed: the link goes without touching any registry.
    void ForgetGobo() { gobo = nullptr; }

    // ---- Default take: the curve defaults of the node's "Default" take when attached and the channel is
    // there; the property otherwise. Setters write the curve (when there) and then the property ----
    void SetDefaultColor(const NZynColor& color);
    NZynColor GetDefaultColor() const;
    void SetDefaultIntensity(double value) {
        SetDefaultChannel(ChannelIntensity, properties->intensity, value);
    }
    double GetDefaultIntensity() const { return GetDefaultChannel(ChannelIntensity, properties->intensity); }
    void SetDefaultConeAngle(double value) {
        SetDefaultChannel(ChannelConeAngle, properties->coneAngle, value);
    }
    double GetDefaultConeAngle() const { return GetDefaultChannel(ChannelConeAngle, properties->coneAngle); }
    void SetDefaultFog(double value) { SetDefaultChannel(ChannelFog, properties->fog, value); }
    double GetDefaultFog() const { return GetDefaultChannel(ChannelFog, properties->fog); }

    NZynLightProperties* GetProperties() const { return properties; }

    // Type, gobo (through SetGobo) and cast-light flag; the animatable values travel with the node's takes.
    NZynLight& operator=(const NZynLight& other);

private:
    NFCurve* DefaultCurve(const char* channel, const char* component = nullptr) const;
    double GetDefaultChannel(const char* channel, NProperty* property) const;
    void SetDefaultChannel(const char* channel, NProperty* property, double value);

    NZynLightProperties* properties;
    NZynGobo* gobo = nullptr;
};

}  // namespace zyn
