// Materials: the holder's seven values and registration, the bound "Default" channels, the surface-value
// operations with their clamps, equivalence and copy.
#include "attributes/material.h"
#include "attributes/axischannels.h"
#include "attributes/texture.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/curvedefault.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"

namespace zyn {

// Keeps a material's four colours and three scalars in two places, the holder's properties and the
// curves of the "Default" take, joined by bindings. CreateTakeNodeCurves starts each curve from
// its property and binds it only in the default take. The getters and setters then go to the
// default curve first and fall back to the property when there is none. Bindings point at both
// sides, so they are removed before the takes are reset or the holder goes. Connecting the holder
// to a node is what enters the material in that node's scene registry.
ZYN_DEFINE_CLASS_ID(NZynMaterialProperties, NZynPropertyHandler)

namespace {

// Indexed by ColorChannel, as ScalarNames is by ScalarChannel, so both lists must follow the order
// of their enums. CreateTakeNodeCurves names the curve nodes from them.
constexpr const char* ColorNames[4] = {"Emissive", "Ambient", "Diffuse", "Specular"};
constexpr const char* ScalarNames[3] = {"Opacity", "Reflectivity", "Shininess"};
constexpr float ScalarColor[3] = {0.75f, 0.0f, 0.0f};

// The test is a negated >= because comparisons with NaN are false, which sends NaN down the same
// branch as negative numbers. So -0.5 gives 0, 0.4 stays 0.4 and 1.7 gives 1.
double Clamp01(double value) {
    // NaN becomes 0 rather than travelling on into the curves.
    if (!(value >= 0.0)) {
        return 0.0;
    }
    return value > 1.0 ? 1.0 : value;
}

} // namespace

// ---- Holder ----

NZynMaterialProperties::NZynMaterialProperties(NZynMaterial* material) : owner(material) {
    StartSceneLayer();
    emissive.Declare(this, "Emissive", &NZynMaterialProperties::GetEmissive,
                     &NZynMaterialProperties::SetEmissive);
    ambient.Declare(this, "Ambient", &NZynMaterialProperties::GetAmbient,
                    &NZynMaterialProperties::SetAmbient);
    diffuse.Declare(this, "Diffuse", &NZynMaterialProperties::GetDiffuse,
                    &NZynMaterialProperties::SetDiffuse);
    specular.Declare(this, "Specular", &NZynMaterialProperties::GetSpecular,
                     &NZynMaterialProperties::SetSpecular);
    opacity.Declare(this, "Opacity", &NZynMaterialProperties::GetOpacity,
                    &NZynMaterialProperties::SetOpacity);
    reflectivity.Declare(this, "Reflectivity", &NZynMaterialProperties::GetReflectivity,
                         &NZynMaterialProperties::SetReflectivity);
    shininess.Declare(this, "Shininess", &NZynMaterialProperties::GetShininess,
                      &NZynMaterialProperties::SetShininess);
    // The curves of the default take start from these values, so they have to be in place before
    // the material creates that take. The shininess is in stored units, not in the 0 to 1 range
    // that SetShininess accepts.
    emissive.Set(NColorRGB(0.0, 0.0, 0.0));
    ambient.Set(NColorRGB(0.2, 0.2, 0.2));
    diffuse.Set(NColorRGB(0.8, 0.8, 0.8));
    specular.Set(NColorRGB(0.2, 0.2, 0.2));
    opacity.Set(1.0);
    reflectivity.Set(0.3);
    shininess.Set(6.4);
}

// Called from the material's destructor before the holder is destroyed. With a null owner,
// ConnectionEvent skips the registration and MaterialOf answers null, so neither leads back to the
// dying material.
void NZynMaterialProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

NZynMaterial* NZynMaterialProperties::MaterialOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynMaterialProperties*>(plug)->owner;
}

bool NZynMaterialProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                             NPlug* peer, int type, NPlug* newPlug) {
    // Only a destination added to the holder itself counts, and only when the peer leads to a node
    // with a registry. The material is added when no material of its name is listed there;
    // otherwise the listed one stays and this one is left out. The base class gets the event in
    // either case.
    if (plug == this && event == PlugEventDestinationAdded && owner != nullptr) {
        NZynNode* node = NZynNodeProperties::NodeOf(peer);
        NZynSceneRegistry* registry = node != nullptr ? node->GetSceneRegistry() : nullptr;
        if (registry != nullptr && registry->FindObject(RegistryListMaterial, owner->GetName()) == nullptr) {
            registry->AddObject(RegistryListMaterial, owner);
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

// ---- Material ----

const char* const NZynMaterial::ErrorTexts[ErrorCount] = {"Take node error"};

NZynMaterial::NZynMaterial(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, &error) {
    // CreateTakeNodeCurves reads the holder's properties, so the holder and its link to this
    // container must come before the default take.
    properties = new NZynMaterialProperties(this);
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
    SetDefaults();
}

NZynMaterial::~NZynMaterial() {
    // The bindings point at the holder's properties: they go first.
    UnbindAllCurves();
    NZynMaterialProperties* holder = properties;
    // The member is cleared first, so code that checks it, such as PreDestroy, no longer reaches
    // the holder while it is being destroyed. The local pointer serves the last two calls.
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
}

void NZynMaterial::PreDestroy() {
    if (properties != nullptr) {
        properties->DisconnectAllObject();
    }
}

int NZynMaterial::GetClassId() {
    StartSceneLayer();
    return NZynMaterialProperties::ClassIndex();
}

void NZynMaterial::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

void NZynMaterial::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynMaterial::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynMaterial::CreateTakeNodeCurves(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // Only the default take is tied to the properties. Other takes get the same channels, starting
    // from the current property values, but their curves stay unbound. The name comparison ignores
    // case.
    const bool bind = NString(take->GetName()).CompareNoCase(DefaultTakeName) == 0;
    NDataType* colorType = FindDataType("Color");
    for (int channel = ChannelEmissive; channel <= ChannelSpecular; ++channel) {
        NTypedProperty<NColorRGB>& property = ColorProperty(static_cast<ColorChannel>(channel));
        property.SetDescriptionFlag(PropertyAnimatable, true);
        property.SetFlag(PropertyFlagAnimated, true);
        const NColorRGB value = property.Get();
        NFCurveNode* node =
            NFCurveNode::Create(ColorNames[channel], colorType, NFCurveNode::LayerAdditiveTranslation, 0);
        if (node == nullptr) {
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            NFCurveNode* leaf = NewCurveLeaf(AxisChannelNames[axis], nullptr, NFCurveNode::LayerAdditive,
                                             value[axis], AxisChannelColors[axis]);
            // AddOrDestroy must run first and for all takes, so bind is tested second. A leaf that
            // could not be added is gone afterwards, so it may be used only when the answer is
            // true.
            if (AddOrDestroy(node, leaf) && bind) {
                BindCurveToProperty(&property, axis, leaf->FCurveGet());
            }
        }
        AddOrDestroy(root, node);
    }
    NDataType* numberType = FindDataType("Number");
    for (int channel = ChannelOpacity; channel <= ChannelShininess; ++channel) {
        NTypedProperty<double>& property = ScalarProperty(static_cast<ScalarChannel>(channel));
        property.SetDescriptionFlag(PropertyAnimatable, true);
        property.SetFlag(PropertyFlagAnimated, true);
        NFCurveNode* leaf = NewCurveLeaf(ScalarNames[channel], numberType,
                                         NFCurveNode::LayerAdditiveTranslation, property.Get(), ScalarColor);
        if (AddOrDestroy(root, leaf) && bind) {
            BindCurveToProperty(&property, 0, leaf->FCurveGet());
        }
    }
    take->InvalidateChannelCache();
}

void NZynMaterial::SetDefaults() {
    // Covers the shading model and the layer flag only; the seven surface values are not touched
    // here.
    shadingModel = DefaultShadingModel;
    multiLayer = false;
}

void NZynMaterial::Reset() {
    // The old "Default" curves go with their takes; their bindings must not outlive them.
    UnbindAllCurves();
    ResetTakeNodes();
    SetDefaults();
}

// ---- Surface values ----

NFCurve* NZynMaterial::DefaultCurve(NZynTakeChannel channel) const {
    NZynTakeNode* take = GetDefaultTakeNode();
    return take != nullptr ? take->GetNamedCurve(channel) : nullptr;
}

NTypedProperty<NColorRGB>& NZynMaterial::ColorProperty(ColorChannel channel) const {
    switch (channel) {
    case ChannelEmissive:
        return properties->emissive;
    case ChannelAmbient:
        return properties->ambient;
    case ChannelDiffuse:
        return properties->diffuse;
    default:
        return properties->specular;
    }
}

NTypedProperty<double>& NZynMaterial::ScalarProperty(ScalarChannel channel) const {
    switch (channel) {
    case ChannelOpacity:
        return properties->opacity;
    case ChannelReflectivity:
        return properties->reflectivity;
    default:
        return properties->shininess;
    }
}

void NZynMaterial::SetColor(ColorChannel channel, const NZynColor& color) {
    NTypedProperty<NColorRGB>& property = ColorProperty(channel);
    for (int axis = 0; axis < 3; ++axis) {
        // Each colour takes three consecutive take channels, so green (axis 1) of diffuse (channel
        // 2) lies 3 * 2 + 1 = 7 places after TakeChannelEmissiveX. ColorChannel and
        // NZynTakeChannel must keep the same order for this to hold.
        const auto curveChannel = static_cast<NZynTakeChannel>(TakeChannelEmissiveX + 3 * channel + axis);
        if (NFCurve* curve = DefaultCurve(curveChannel)) {
            // The binding writes the property.
            curve->SetValue(ToCurveValue(color[axis]));
        } else {
            // The property holds the colour as a whole, so it is read, changed in one component
            // and written back, which keeps the other two.
            NColorRGB value = property.Get();
            value[axis] = color[axis];
            property.Set(value);
        }
    }
}

// Each axis is decided separately, so a colour can come partly from curves and partly from the
// property. The property is read at most once, and only when a curve is missing. The alpha in out
// stays as the caller passed it, which is how GetColor returns 1.
void NZynMaterial::FillColor(ColorChannel channel, NZynColor& out) const {
    double rgb[3] = {0.0, 0.0, 0.0};
    bool read = false;
    NColorRGB stored;
    for (int axis = 0; axis < 3; ++axis) {
        const auto curveChannel = static_cast<NZynTakeChannel>(TakeChannelEmissiveX + 3 * channel + axis);
        if (NFCurve* curve = DefaultCurve(curveChannel)) {
            rgb[axis] = curve->GetValue();
            continue;
        }
        if (!read) {
            stored = ColorProperty(channel).Get();
            read = true;
        }
        rgb[axis] = stored[axis];
    }
    out.Set(rgb[0], rgb[1], rgb[2], out[3]);
}

NZynColor NZynMaterial::GetColor(ColorChannel channel) const {
    NZynColor color(0.0, 0.0, 0.0, 1.0);
    FillColor(channel, color);
    return color;
}

void NZynMaterial::SetScalar(ScalarChannel channel, double value) {
    // Each scalar takes one take channel in ScalarChannel order, so reflectivity (1) lies one
    // place after TakeChannelOpacity.
    if (NFCurve* curve = DefaultCurve(
            static_cast<NZynTakeChannel>(static_cast<int>(TakeChannelOpacity) + static_cast<int>(channel)))) {
        curve->SetValue(ToCurveValue(value));
    } else {
        ScalarProperty(channel).Set(value);
    }
}

double NZynMaterial::GetScalar(ScalarChannel channel) const {
    if (NFCurve* curve = DefaultCurve(
            static_cast<NZynTakeChannel>(static_cast<int>(TakeChannelOpacity) + static_cast<int>(channel)))) {
        return curve->GetValue();
    }
    return ScalarProperty(channel).Get();
}

void NZynMaterial::SetOpacity(double value) {
    SetScalar(ChannelOpacity, Clamp01(value));
}
double NZynMaterial::GetOpacity() const {
    return GetScalar(ChannelOpacity);
}
void NZynMaterial::SetReflectivity(double value) {
    SetScalar(ChannelReflectivity, Clamp01(value));
}
double NZynMaterial::GetReflectivity() const {
    return GetScalar(ChannelReflectivity);
}
void NZynMaterial::SetShininess(double value) {
    // The 0 to 1 input is stored multiplied by ShininessScale: 0.5 becomes half the scale, and
    // inputs above 1 become the full scale.
    SetScalar(ChannelShininess, Clamp01(value) * ShininessScale);
}
double NZynMaterial::GetShininess() const {
    // Clamped on reading as well, because the property or its curve can be written without going
    // through SetShininess. A stored value of twice the scale reads as 1.
    return Clamp01(GetScalar(ChannelShininess) / ShininessScale);
}

// ---- Comparison, copy, handles ----

bool NZynMaterial::IsDuplicateOf(const NZynMaterial& other) const {
    // Trailing digits and spaces are left out of the comparison, so numbered copies such as "Steel
    // 1" and "Steel 2" can still match.
    if (StripTrailingDigitsAndSpace(GetName()) != StripTrailingDigitsAndSpace(other.GetName())) {
        return false;
    }
    for (int channel = ChannelEmissive; channel <= ChannelSpecular; ++channel) {
        const NZynColor a = GetColor(static_cast<ColorChannel>(channel));
        const NZynColor b = other.GetColor(static_cast<ColorChannel>(channel));
        // The comparison is exact, with no tolerance, and leaves out alpha.
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
            return false;
        }
    }
    if (GetOpacity() != other.GetOpacity() || GetShininess() != other.GetShininess() ||
        GetReflectivity() != other.GetReflectivity()) {
        return false;
    }
    return shadingModel.CompareNoCase(other.shadingModel) == 0;
}

NZynMaterial& NZynMaterial::CopyFrom(const NZynMaterial& other) {
    if (&other == this) {
        return *this;
    }
    // The container binds the new "Default" curves where the old ones sat and the properties take their
    // values; any channel it could not bind again is bound here.
    NZynTakeNodeContainer::operator=(other);
    NZynTakeNode* take = GetDefaultTakeNode();
    if (take != nullptr) {
        // The takes have just been assigned, so the channel cache is dropped before DefaultCurve
        // looks up curves by channel below.
        take->InvalidateChannelCache();
    }
    for (int channel = ChannelEmissive; channel <= ChannelSpecular; ++channel) {
        NTypedProperty<NColorRGB>& property = ColorProperty(static_cast<ColorChannel>(channel));
        for (int axis = 0; axis < 3; ++axis) {
            NFCurve* curve =
                DefaultCurve(static_cast<NZynTakeChannel>(TakeChannelEmissiveX + 3 * channel + axis));
            if (curve == nullptr) {
                continue;
            }
            // A curve already in the binding list is skipped, which keeps it from being bound
            // twice.
            bool bound = false;
            for (int i = 0; i < GetBindingCount() && !bound; ++i) {
                bound = GetBinding(i)->curve == curve;
            }
            if (!bound) {
                BindCurveToProperty(&property, axis, curve);
                NColorRGB value = property.Get();
                // The curve carries the copied value, so it goes into the property and not the
                // other way round; the other two components are kept.
                value[axis] = curve->GetValue();
                property.Set(value);
            }
        }
    }
    for (int channel = ChannelOpacity; channel <= ChannelShininess; ++channel) {
        NFCurve* curve = DefaultCurve(
            static_cast<NZynTakeChannel>(static_cast<int>(TakeChannelOpacity) + static_cast<int>(channel)));
        if (curve == nullptr) {
            continue;
        }
        bool bound = false;
        for (int i = 0; i < GetBindingCount() && !bound; ++i) {
            bound = GetBinding(i)->curve == curve;
        }
        if (!bound) {
            NTypedProperty<double>& property = ScalarProperty(static_cast<ScalarChannel>(channel));
            BindCurveToProperty(&property, 0, curve);
            // As with the colours, the copied curve decides the value and the property follows it.
            property.Set(curve->GetValue());
        }
    }
    shadingModel = other.shadingModel;
    return *this;
}

void NZynMaterial::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

} // namespace zyn
