// The light attribute and its holder: channels, default-take accessors, the gobo and its registrations.
#include "attributes/light.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/defaulttake.h"
#include "attributes/gobo.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"
#include "scene/takenode.h"
#include "scene/takenodecontainer.h"

#include <cmath>
#include <iterator>

namespace zyn {

// Implements a light whose colour, intensity, cone angle and fog live in two places: curves of the
// default take and properties of a holder object the light owns. Setters write both where they
// exist, and getters prefer the curves and fall back to the properties. Separate routines build
// and remove the channel nodes of a given take. The gobo is counted in the scene registry reached
// through the light's node, so attaching, detaching and swapping the gobo each adjust that count.
ZYN_DEFINE_CLASS_ID(NZynLightProperties, NObject)

namespace {

// Indexed by the light type value, so the order matters: 2 gives "Spot Light".
constexpr const char* LightTypeTexts[] = {"Point Light", "Infinite Light", "Spot Light"};

const char* LightTypeCallback(NPlug*, int value) {
    return NZynLightProperties::LightTypeText(value);
}

// The scalar channels of a take with their curve defaults and colours.
struct ScalarChannel {
    const char* name;
    float defaultValue;
    float color[3];
};

// The defaults repeat those the NZynLight constructor sets (100, 45, 50); change both together.
constexpr ScalarChannel ScalarChannels[] = {
    {NZynLight::ChannelIntensity, 100.0f, {0.97f, 0.91f, 0.11f}},
    {NZynLight::ChannelConeAngle, 45.0f, {0.82f, 0.1f, 0.71f}},
    {NZynLight::ChannelFog, 50.0f, {0.82f, 0.38f, 0.1f}},
};

// These are the names of the colour's child nodes, used both to create them in AddChannels and to
// find their curves in the default colour accessors.
constexpr const char* ColorComponents[3] = {"X", "Y", "Z"};
constexpr float ColorComponentColors[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
constexpr float ColorDefault = 1.0f;

// Null while the light has no node; callers then skip the gobo counting.
NZynSceneRegistry* RegistryOf(const NZynNodeAttribute* attribute) {
    NZynNode* node = attribute->GetNode();
    return node != nullptr ? node->GetSceneRegistry() : nullptr;
}

} // namespace

const char* NZynLightProperties::LightTypeText(int value) {
    return value >= 0 && value < static_cast<int>(std::size(LightTypeTexts)) ? LightTypeTexts[value]
                                                                             : nullptr;
}

// The name serves twice, as the property's name and as the key for its data type. The result can
// be null, which is why the accessors test each property before using it.
NProperty* NZynLightProperties::AddAnimatable(const char* name) {
    NDataType* dataType = FindDataType(name);
    NProperty* property = CreateProperty(name, DataTypeToValueType(dataType), dataType, true, false, nullptr);
    if (property != nullptr) {
        property->SetMinMax(-HUGE_VAL, HUGE_VAL);
        property->SetFlag(PropertyFlagAnimated, true);
    }
    return property;
}

NZynLightProperties::NZynLightProperties() {
    StartSceneLayer();
    lightType.Declare(this, "LightType", &NZynLightProperties::GetLightTypeValue,
                      &NZynLightProperties::SetLightTypeValue);
    lightType.SetValueType(ValueTypeEnum);
    lightType.GetDescription().SetEnumCallback(&LightTypeCallback);
    castLight.Declare(this, "CastLightOnObject", &NZynLightProperties::GetCastLightValue,
                      &NZynLightProperties::SetCastLightValue);
    color = AddAnimatable("Color");
    intensity = AddAnimatable("Intensity");
    coneAngle = AddAnimatable("Cone angle");
    fog = AddAnimatable("Fog");
}

// The holder is made in the initializer list because the setters in the body already write through
// it.
NZynLight::NZynLight(NZynObjectManager* manager)
    : NZynNodeAttribute(manager), properties(new NZynLightProperties()) {
    SetCastLight(true);
    SetLightType(LightPoint);
    SetDefaultColor(NZynColor(1.0, 1.0, 1.0, 1.0));
    SetDefaultIntensity(100.0);
    SetDefaultConeAngle(45.0);
    SetDefaultFog(50.0);
}

NZynLight::~NZynLight() {
    properties->Destroy();
}

NStringList NZynLight::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Light");
    return flags;
}

void NZynLight::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

// ---- Node and gobo ----

void NZynLight::AttachToNode(NZynNode* owner) {
    // The base call comes first because RegistryOf finds the registry through the node being
    // attached.
    NZynNodeAttribute::AttachToNode(owner);
    NZynSceneRegistry* registry = RegistryOf(this);
    if (registry != nullptr && gobo != nullptr) {
        registry->AddGobo(gobo);
    }
}

void NZynLight::DetachFromNode() {
    // The reverse order of attaching: the registry is looked up and the gobo released while the
    // node can still be reached.
    NZynSceneRegistry* registry = RegistryOf(this);
    if (registry != nullptr && gobo != nullptr) {
        registry->ReleaseGobo(gobo);
    }
    NZynNodeAttribute::DetachFromNode();
}

// Swaps the gobo, moving the registry count from the old to the new one. Without a registry the
// pointer is just stored, and AttachToNode counts it later. Null removes the current gobo.
bool NZynLight::SetGobo(NZynGobo* newGobo) {
    NZynSceneRegistry* registry = RegistryOf(this);
    if (registry != nullptr && gobo != nullptr) {
        registry->ReleaseGobo(gobo);
    }
    if (registry != nullptr && newGobo != nullptr && !registry->AddGobo(newGobo)) {
        // The old gobo has already been released here, so a refusal leaves the light with none
        // rather than with the old one.
        gobo = nullptr;
        return false;
    }
    gobo = newGobo;
    return true;
}

// Copies the light type, the gobo and the cast flag; the four channel values stay this light's
// own. Going through SetGobo keeps the registry count in step.
NZynLight& NZynLight::operator=(const NZynLight& other) {
    if (this != &other) {
        SetLightType(other.GetLightType());
        SetGobo(other.GetGobo());
        SetCastLight(other.GetCastLight());
    }
    return *this;
}

// ---- Channels ----

void NZynLight::AddChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // Colour is a group whose X, Y and Z children carry the curves, while the scalar channels
    // below sit directly under the root.
    if (NFCurveNode* group = root->FindOrCreate(ChannelColor, false)) {
        for (int i = 0; i < 3; ++i) {
            NFCurveNode* component = group->FindOrCreate(ColorComponents[i], true);
            if (NFCurve* curve = component != nullptr ? component->FCurveGet() : nullptr) {
                curve->SetValue(ColorDefault);
                curve->SetColor(ColorComponentColors[i][0], ColorComponentColors[i][1],
                                ColorComponentColors[i][2]);
            }
        }
    }
    for (const ScalarChannel& channel : ScalarChannels) {
        NFCurveNode* node = root->FindOrCreate(channel.name, true);
        if (NFCurve* curve = node != nullptr ? node->FCurveGet() : nullptr) {
            curve->SetValue(channel.defaultValue);
            curve->SetColor(channel.color[0], channel.color[1], channel.color[2]);
        }
    }
    // The nodes under the root may have changed, so the take's channel cache must not outlive this
    // call.
    take->InvalidateChannelCache();
}

void NZynLight::RemoveChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    for (const char* name : {ChannelColor, ChannelIntensity, ChannelConeAngle, ChannelFog}) {
        // Looked up afresh for each name, since removing a child can shift the positions of the
        // others. A channel that is absent is skipped.
        const int index = root->IndexOfName(name);
        if (index >= 0) {
            root->RemoveAndDestroyChildAt(index);
        }
    }
    take->InvalidateChannelCache();
}

// ---- Default take ----

NFCurve* NZynLight::DefaultCurve(const char* channel, const char* component) const {
    return DefaultTakeCurve(this, channel, component);
}

// The curve wins over the property; with neither, the answer is 0.
double NZynLight::GetDefaultChannel(const char* channel, NProperty* property) const {
    if (NFCurve* curve = DefaultCurve(channel)) {
        return curve->GetValue();
    }
    return property != nullptr ? property->GetAsDouble() : 0.0;
}

void NZynLight::SetDefaultChannel(const char* channel, NProperty* property, double value) {
    if (NFCurve* curve = DefaultCurve(channel)) {
        // The curve is given a float, so a value such as 0.1 loses precision there, while the
        // property receives the full double.
        curve->SetValue(static_cast<float>(value));
    }
    if (property != nullptr) {
        property->SetFromDouble(value);
    }
}

// All or nothing: if even one of the three component curves is missing, the whole colour comes
// from the property, so curve and property values are never mixed. Alpha is 1 either way.
NZynColor NZynLight::GetDefaultColor() const {
    NFCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        curves[i] = DefaultCurve(ChannelColor, ColorComponents[i]);
        if (curves[i] == nullptr) {
            // Opaque black is the answer when the property is missing too.
            double rgb[4] = {0.0, 0.0, 0.0, 1.0};
            if (properties->color != nullptr) {
                properties->color->GetValue(rgb, nullptr, NTime(0));
            }
            return NZynColor(rgb[0], rgb[1], rgb[2], 1.0);
        }
    }
    return NZynColor(curves[0]->GetValue(), curves[1]->GetValue(), curves[2]->GetValue(), 1.0);
}

// Writes whichever component curves exist, then the property, so the getter finds the new colour
// even when a curve is missing. The alpha passed in is dropped and 1 is stored.
void NZynLight::SetDefaultColor(const NZynColor& color) {
    for (int i = 0; i < 3; ++i) {
        if (NFCurve* curve = DefaultCurve(ChannelColor, ColorComponents[i])) {
            curve->SetValue(static_cast<float>(color[i]));
        }
    }
    if (properties->color != nullptr) {
        const double rgb[4] = {color[0], color[1], color[2], 1.0};
        properties->color->SetValue(rgb, nullptr, NTime(0));
    }
}

}  // namespace zyn
