// NZynMarker: the node attribute of a locator, an optical (motion-capture) marker, an IK effector or an FK
// effector. The marker type decides the channels of its node's takes: "Occlusion" for optical markers, the
// two reach channels for IK effectors, none otherwise. NZynMarkerProperties holds the display settings and
// the IK pivot.
#pragma once

#include "foundation/vector.h"
#include "objectmodel/object.h"
#include "objectmodel/propertyvalue.h"
#include "objectmodel/typedproperty.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NFCurve;

class NZynMarkerProperties : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // Every value zero, the colour and pivot (0, 0, 0, 1), until the marker's reset.
    NZynMarkerProperties();

    // Text of a look; null for other values.
    static const char* LookText(int value);

    // Bound accessors: stored and returned without checks; colour and pivot keep their fourth component.
    int GetLookValue() { return lookValue; }
    void SetLookValue(int value) { lookValue = value; }
    double GetSizeValue() { return sizeValue; }
    void SetSizeValue(double value) { sizeValue = value; }
    NColorRGB GetColorValue() { return colorValue; }
    void SetColorValue(NColorRGB value) {
        for (int i = 0; i < 3; ++i) {
            colorValue[i] = value[i];
        }
    }
    bool GetShowLabelValue() { return showLabelValue; }
    void SetShowLabelValue(bool value) { showLabelValue = value; }
    NZynVector4 GetIKPivotValue() {
        return NZynVector4(ikPivotValue[0], ikPivotValue[1], ikPivotValue[2], 1.0);
    }
    void SetIKPivotValue(NZynVector4 value) {
        for (int i = 0; i < 3; ++i) {
            ikPivotValue[i] = value[i];
        }
    }

    NTypedProperty<int> look;
    NTypedProperty<double> size;
    NTypedProperty<NColorRGB> color;
    NTypedProperty<bool> showLabel;
    NTypedProperty<NZynVector4> ikPivot;
    int lookValue = 0;
    double sizeValue = 0.0;
    NColorRGB colorValue{0.0, 0.0, 0.0, 1.0};
    bool showLabelValue = false;
    NZynVector4 ikPivotValue{0.0, 0.0, 0.0, 1.0};

private:
    // The holder goes through Destroy only.
    ~NZynMarkerProperties() override = default;
};

class NZynMarker : public NZynNodeAttribute {
public:
    enum MarkerType : int {
        MarkerStandard = 0,
        MarkerOptical = 1,
        MarkerIKEffector = 2,
        MarkerFKEffector = 3
    };
    enum Look : int { LookCube = 0, LookHardCross = 1, LookLightCross = 2, LookSphere = 3 };
    static constexpr const char* ChannelOcclusion = "Occlusion";
    static constexpr const char* ChannelIKReachTranslation = "IK Reach Translation";
    static constexpr const char* ChannelIKReachRotation = "IK Reach Rotation";

    // A new holder, then the reset: standard, cube, size 100, red, no label, pivot at the origin.
    explicit NZynMarker(NZynObjectManager* manager);
    ~NZynMarker() override;

    int GetAttributeType() const override { return AttributeTypeMarker; }
    // The channels of the current type, each made new (no look-up) with default 0.
    void AddChannels(NZynTakeNode* take) override;
    // For each channel of the current type, the first child of the take's root of its data type.
    void RemoveChannels(NZynTakeNode* take) override;
    void CollectProperties(NBlockArray<NProperty*>& properties) override;
    NString GetTypeName() const override;
    NStringList GetTypeFlags() const override;

    // The same type does nothing; an attached marker is detached and attached again around the change, so
    // every take swaps its channels.
    void SetMarkerType(int type);
    int GetMarkerType() const { return type; }
    void SetLook(int look) { properties->lookValue = look; }
    int GetLook() const { return properties->lookValue; }
    void SetSize(double size) { properties->sizeValue = size; }
    double GetSize() const { return properties->sizeValue; }
    // Red, green and blue (alpha ignored).
    void SetColor(const NZynColor& color);
    void SetColor(const double (&rgba)[4]);
    // Clamped, alpha 1.
    NZynColor GetColor() const;
    void GetColor(NZynColor& color) const { color = GetColor(); }
    void SetShowLabel(bool value) { properties->showLabelValue = value; }
    bool GetShowLabel() const { return properties->showLabelValue; }
    void SetIKPivot(const NZynVector4& pivot) { properties->SetIKPivotValue(pivot); }
    NZynVector4 GetIKPivot() const { return properties->GetIKPivotValue(); }
    NZynMarkerProperties* GetProperties() const { return properties; }

    // ---- Default take: the curve default of the node's "Default" take for the marker type that has the
    // channel; 0 and nothing for other types, while detached, or when the take lacks the channel ----
    double GetDefaultOcclusion() const;
    void SetDefaultOcclusion(double value);
    double GetDefaultIKReachTranslation() const;
    void SetDefaultIKReachTranslation(double value);
    double GetDefaultIKReachRotation() const;
    void SetDefaultIKReachRotation(double value);

    // The type as a plain value (channels untouched), look, size, colour and label; not the pivot.
    NZynMarker& operator=(const NZynMarker& other);

private:
    NFCurve* DefaultCurve(int forType, int channel) const;

    int type = MarkerStandard;
    NZynMarkerProperties* properties;
};

}  // namespace zyn
