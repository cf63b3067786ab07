// NZynCameraProperties: the property holder of a camera. Twelve animatable properties, driven by the
// camera's take channels, are made through the object's property factory; the other fifty-three keep their
// value in the holder and are bound to a getter and a setter of it. All sixty-five sit in one owned list in
// their fixed order, so that generic code reaches every camera setting by name.
#pragma once

#include "objectmodel/object.h"
#include "objectmodel/propertyvalue.h"
#include "objectmodel/typedproperty.h"

namespace zyn {

// One stored camera value and the typed property bound to it. The camera writes the value directly (no
// property events); generic code goes through the property, whose bound getter and setter reach the value.
template <class T> struct NZynCameraStored {
    using ValueType = T;
    NTypedProperty<T> property;
    T value = NPropertyValueTraits<T>::Initial();
};

// The value type of a holder member that is a stored value.
template <class Member> struct NZynCameraStoredType;
template <class T, class Holder> struct NZynCameraStoredType<NZynCameraStored<T> Holder::*> {
    using Type = T;
};

class NZynCameraProperties : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // Number of owned properties, animatable and stored.
    static constexpr int PropertyCount = 65;

    // Every property in its fixed order; stored values zero (the frame colour (0, 0, 0, 1)) until the
    // camera's reset.
    NZynCameraProperties();

    // The texts of the enumerations; null for a value that has none.
    static const char* ResolutionModeText(int value);
    static const char* ApertureModeText(int value);
    static const char* CameraFormatText(int value);
    static const char* FilmFormatText(int value);
    static const char* BackPlaneModeText(int value);
    static const char* BackPlaneDistanceModeText(int value);
    static const char* BackgroundModeText(int value);
    static const char* SafeAreaStyleText(int value);
    static const char* ProjectionTypeText(int value);
    static const char* FocusSourceText(int value);

    // ---- Animatable (null only when memory was refused) ----
    NProperty* roll = nullptr;
    NProperty* fieldOfView = nullptr;
    NProperty* fieldOfViewX = nullptr;
    NProperty* fieldOfViewY = nullptr;
    NProperty* opticalCenterX = nullptr;
    NProperty* opticalCenterY = nullptr;
    NProperty* backgroundColor = nullptr;
    NProperty* turnTable = nullptr;
    NProperty* motionBlurIntensity = nullptr;
    NProperty* magnifierZoom = nullptr;
    NProperty* magnifierX = nullptr;
    NProperty* magnifierY = nullptr;

    // ---- Stored, in their order (enumerations are ints of value type enum) ----
    NZynCameraStored<bool> displayTurnTableIcon;
    NZynCameraStored<bool> useMotionBlur;
    NZynCameraStored<bool> useRealTimeMotionBlur;
    NZynCameraStored<double> focalLength;
    NZynCameraStored<int> resolutionMode;
    NZynCameraStored<int> apertureMode;
    NZynCameraStored<int> cameraFormat;
    NZynCameraStored<double> aspectW;
    NZynCameraStored<double> aspectH;
    NZynCameraStored<double> pixelAspectRatio;
    NZynCameraStored<bool> useFrameColor;
    // Four doubles; the property presents red, green and blue, and its setter keeps the alpha.
    NZynCameraStored<NColorRGB> frameColor;
    NZynCameraStored<bool> showName;
    NZynCameraStored<bool> showGrid;
    NZynCameraStored<bool> showOpticalCenter;
    NZynCameraStored<bool> showAzimut;
    NZynCameraStored<bool> showTimeCode;
    NZynCameraStored<double> nearPlane;
    NZynCameraStored<double> farPlane;
    NZynCameraStored<double> filmWidth;
    NZynCameraStored<double> filmHeight;
    NZynCameraStored<double> filmAspectRatio;
    NZynCameraStored<double> filmSqueezeRatio;
    NZynCameraStored<int> filmFormatIndex;
    NZynCameraStored<bool> viewFrustum;
    NZynCameraStored<bool> viewFrustumNearFarPlane;
    NZynCameraStored<int> viewFrustumBackPlaneMode;
    NZynCameraStored<double> backPlaneDistance;
    NZynCameraStored<int> backPlaneDistanceMode;
    NZynCameraStored<bool> viewCameraToLookAt;
    NZynCameraStored<bool> lockMode;
    NZynCameraStored<bool> lockInterestNavigation;
    NZynCameraStored<bool> fitImage;
    NZynCameraStored<bool> crop;
    NZynCameraStored<bool> center;
    NZynCameraStored<bool> keepRatio;
    NZynCameraStored<int> backgroundMode;
    NZynCameraStored<double> backgroundAlphaTreshold;
    NZynCameraStored<bool> foregroundTransparent;
    NZynCameraStored<bool> displaySafeArea;
    NZynCameraStored<int> safeAreaDisplayStyle;
    NZynCameraStored<double> safeAreaAspectRatio;
    NZynCameraStored<bool> use2DMagnifierZoom;
    NZynCameraStored<int> cameraProjectionType;
    NZynCameraStored<bool> useRealTimeDOFAndAA;
    NZynCameraStored<bool> useDepthOfField;
    NZynCameraStored<int> focusSource;
    NZynCameraStored<double> focusAngle;
    NZynCameraStored<double> focusDistance;
    NZynCameraStored<bool> useAntialiasing;
    NZynCameraStored<double> antialiasingIntensity;
    NZynCameraStored<bool> useAccumulationBuffer;
    NZynCameraStored<int> frameSamplingCount;

    // The holder's getter and setter of one stored value: the bound pair of its property. The setter stores
    // without checks; the frame colour's keeps the stored alpha.
    template <auto Field> typename NZynCameraStoredType<decltype(Field)>::Type GetStored() {
        return (this->*Field).value;
    }
    template <auto Field> void SetStored(typename NZynCameraStoredType<decltype(Field)>::Type value) {
        auto& stored = (this->*Field).value;
        if constexpr (std::is_same_v<typename NZynCameraStoredType<decltype(Field)>::Type, NColorRGB>) {
            for (int i = 0; i < 3; ++i) {
                stored[i] = value[i];
            }
        } else {
            stored = value;
        }
    }

private:
    // The holder goes through Destroy only.
    ~NZynCameraProperties() override = default;

    // One animatable property through the factory: the data type by name, value type from it, unbounded,
    // animatable and flagged animated.
    NProperty* AddAnimatable(const char* name, const char* dataTypeName);
    // One stored property: listed, its value type, bound to its getter and setter, and its texts.
    template <auto Field> void AddStored(const char* name, NEnumNameFunction texts = nullptr);
};

}  // namespace zyn
