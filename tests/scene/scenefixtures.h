// Test helpers of the scene tests: a property holder with one property of each bound value type, a node-like
// take-node container that owns such a holder, builds its takes from the holder's properties and counts
// what it is asked, and handles over the holder's properties.
#pragma once

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "objectmodel/datatype.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"
#include "scene/takenodecontainer.h"

#include <memory>
#include <string>
#include <vector>

using namespace zyn;

// Appends a child curve node (with a curve unless inner) and answers it.
inline NFCurveNode* AddTestCurveNode(NFCurveNode* parent, const char* name, bool withCurve = true,
                                     const char* dataType = nullptr) {
    NFCurveNode* node =
        NFCurveNode::Create(name, dataType ? FindDataType(dataType) : nullptr, NFCurveNode::LayerAdditive, 0);
    if (withCurve) {
        node->FCurveSet(NFCurve::Create(), true);
    }
    parent->AddChild(node);
    return node;
}

enum class TestMode : int { Off, Low, High };

// One property per value type the bindings write: int, bool, enum, double, Vector3D, ColorRGB, and the
// animatable channel "Lcl Translation". The setters count their calls.
class TestHolder : public NZynPropertyHandler {
public:
    TestHolder() {
        count.Declare(this, "Count", &TestHolder::GetCount, &TestHolder::SetCount);
        visible.Declare(this, "Visible", &TestHolder::GetVisible, &TestHolder::SetVisible);
        mode.Declare(this, "Mode", &TestHolder::GetMode, &TestHolder::SetMode);
        intensity.Declare(this, "Intensity", &TestHolder::GetIntensity, &TestHolder::SetIntensity);
        offset.Declare(this, "Offset", &TestHolder::GetOffset, &TestHolder::SetOffset);
        color.Declare(this, "Color", &TestHolder::GetColor, &TestHolder::SetColor);
        for (NProperty* property : Declared()) {
            property->SetDescriptionFlag(PropertyAnimatable, true);
        }
        translation = CreateChannel("Lcl Translation");
    }

    std::vector<NProperty*> Declared() { return {&count, &visible, &mode, &intensity, &offset, &color}; }
    std::vector<NProperty*> All() {
        std::vector<NProperty*> all = Declared();
        all.push_back(translation);
        return all;
    }

    int GetCount() { return countValue; }
    void SetCount(int value) {
        ++setterCalls;
        countValue = value;
    }
    bool GetVisible() { return visibleValue; }
    void SetVisible(bool value) {
        ++setterCalls;
        visibleValue = value;
    }
    TestMode GetMode() { return modeValue; }
    void SetMode(TestMode value) {
        ++setterCalls;
        modeValue = value;
    }
    double GetIntensity() { return intensityValue; }
    void SetIntensity(double value) {
        ++setterCalls;
        intensityValue = value;
    }
    NZynVector4 GetOffset() { return offsetValue; }
    void SetOffset(NZynVector4 value) {
        ++setterCalls;
        offsetValue = value;
    }
    NColorRGB GetColor() { return colorValue; }
    void SetColor(NColorRGB value) {
        ++setterCalls;
        colorValue = value;
    }

    NTypedProperty<int> count;
    NTypedProperty<bool> visible;
    NTypedProperty<TestMode> mode;
    NTypedProperty<double> intensity;
    NTypedProperty<NZynVector4> offset;
    NTypedProperty<NColorRGB> color;
    NProperty* translation = nullptr;

    int countValue = 0;
    bool visibleValue = false;
    TestMode modeValue = TestMode::Off;
    double intensityValue = 0.0;
    NZynVector4 offsetValue{0.0, 0.0, 0.0, 1.0};
    NColorRGB colorValue;
    int setterCalls = 0;
};

// How a test container builds the tree of a take made without a "Default" to copy.
enum class TreeSource {
    // One curve node per holder property (AddPropertyCurveNode), bound in "Default".
    Properties,
    // Nothing: handles added later give the channels.
    Empty,
};

// A node-like container (kind node) owning a TestHolder; makes its "Default" take at construction.
class TestContainer : public NZynTakeNodeContainer {
public:
    explicit TestContainer(const char* name = "Model::Box", TreeSource source = TreeSource::Properties)
        : NZynTakeNodeContainer(nullptr, name, &error), source(source), holder(new TestHolder) {
        holder->SetTakeNodeContainer(this);
        CreateDefaultTakeNode();
    }
    ~TestContainer() override {
        handles.clear();
        holder->SetTakeNodeContainer(nullptr);
        holder->Destroy();
    }

    int GetObjectKind() const override { return ObjectKindNode; }
    NObject* GetProperties() override { return holder; }
    void CollectProperties(NBlockArray<NProperty*>& properties) override {
        for (NProperty* property : holder->All()) {
            properties.Add(property);
        }
    }
    void CreateTakeNodeCurves(NZynTakeNode* take) override {
        ++treeBuilds;
        if (source == TreeSource::Properties) {
            for (NProperty* property : holder->All()) {
                AddPropertyCurveNode(property, take);
            }
        }
    }

    // A handle over a holder property, owned by the container, telling the holder of its changes.
    NZynProperty* MakeHandle(NProperty* property) {
        handles.push_back(std::make_unique<NZynProperty>(nullptr, property));
        handles.back()->SetOwner(holder);
        return handles.back().get();
    }

    // The curve of a channel path below a take's root, or null.
    NFCurve* CurveAt(int take, const char* path) {
        NZynTakeNode* node = GetTakeNode(take);
        NFCurveNode* found = node != nullptr ? node->GetRootCurveNode()->Find(path) : nullptr;
        return found != nullptr ? found->FCurveGet() : nullptr;
    }

    NError error{nullptr, 0};
    TreeSource source;
    TestHolder* holder;
    int treeBuilds = 0;
    std::vector<std::unique_ptr<NZynProperty>> handles;
};

// Adds a key (time in ticks) to a curve.
inline void AddKey(NFCurve* curve, long long ticks, float value) {
    NFCurveKey key;
    key.Set(NTime(ticks), value);
    curve->KeyAdd(NTime(ticks), key);
}
