// Test helper for properties: a property holder that declares typed properties of several value types,
// binds most of them to its own getters and setters, and logs the accessor calls and the value events it
// receives from its properties.
#pragma once

#include "objectmodel/typedproperty.h"
#include "recording.h"

#include <string>
#include <vector>

using namespace zyn;

// Gives tests a holder whose properties cover double, vector, colour, string, enumeration, int and
// bool values. The constructor binds all but Visible to virtual accessors over plain fields, with
// a getter alone for Count. Value events from the properties arrive in SendValueEvent, which keeps
// a record, writes a log line and then passes the event to the base class. Size is the one
// property whose accessors log their calls, and refuseSize makes its setter ignore values.
enum class SampleLook : int { None, Cross, Sphere };

// One value event as the holder received it.
struct ValueEventRecord {
    int event;
    NPlug* plug;
    // This and the next two are kept as bare addresses; what they point at is not copied and may
    // be gone once the event is over.
    const void* a;
    const void* b;
    const void* c;
};

class SampleHolder : public RecordingObject {
public:
    SampleHolder(EventLog& log, const std::string& name) : RecordingObject(log, name) {
        // Leaves the log to the accessor calls, value events and object events, without the plug
        // events the base class would add.
        logPlugEvents = false;
        size.Declare(this, "Size", &SampleHolder::GetSize, &SampleHolder::SetSize);
        pivot.Declare(this, "Pivot", &SampleHolder::GetPivot, &SampleHolder::SetPivot);
        color.Declare(this, "Color", &SampleHolder::GetColor, &SampleHolder::SetColor);
        tint.Declare(this, "Tint", &SampleHolder::GetTint, &SampleHolder::SetTint);
        title.Declare(this, "Title", &SampleHolder::GetTitle, &SampleHolder::SetTitle);
        look.Declare(this, "Look", &SampleHolder::GetLook, &SampleHolder::SetLook);
        look.GetDescription().SetEnumCallback(&SampleHolder::LookName);
        count.Declare(this, "Count", &SampleHolder::GetCount, nullptr);
        count.SetReadOnly(true);
        visible.Declare(this, "Visible");
    }

    virtual double GetSize() {
        log.Add("get Size");
        return sizeValue;
    }
    // Refuses every value while refuseSize is set.
    virtual void SetSize(double value) {
        // Logged before the refusal test, so a refused write still leaves an entry: 2.0 gives "set
        // Size 2.000000" while sizeValue stays at 1.5.
        log.Add("set Size " + std::to_string(value));
        if (!refuseSize) {
            sizeValue = value;
        }
    }
    virtual NZynVector4 GetPivot() { return pivotValue; }
    virtual void SetPivot(NZynVector4 value) { pivotValue = value; }
    virtual NColorRGB GetColor() { return colorValue; }
    virtual void SetColor(NColorRGB value) { colorValue = value; }
    virtual NColorRGBA GetTint() { return tintValue; }
    virtual void SetTint(NColorRGBA value) { tintValue = value; }
    virtual NString GetTitle() { return titleValue; }
    // Changes its own copy after storing it.
    virtual void SetTitle(NString value) {
        // The order matters: appending first would store "A!" for an incoming "A".
        titleValue = value;
        value.Append("!");
    }
    virtual SampleLook GetLook() { return lookValue; }
    virtual void SetLook(SampleLook value) { lookValue = value; }
    virtual int GetCount() { return 7; }

    static const char* LookName(NPlug* owner, int index) {
        // Indexed by the value of SampleLook, so 1 gives "Cross"; a new look needs a name here and
        // a higher limit in the check below.
        static const char* const names[] = {"None", "Cross", "Sphere"};
        if (owner == nullptr || index < 0 || index > 2) {
            return nullptr;
        }
        return names[index];
    }

    bool SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                        const void* c) override {
        valueEvents.push_back({event, plug, a, b, c});
        // The cast is unchecked and relies on the sender of a value event being a property.
        log.Add(name + " value " + std::to_string(event) + " " + static_cast<NProperty*>(plug)->GetName());
        return RecordingObject::SendValueEvent(chain, event, plug, a, b, c);
    }

    NTypedProperty<double> size;
    NTypedProperty<NZynVector4> pivot;
    NTypedProperty<NColorRGB> color;
    NTypedProperty<NColorRGBA> tint;
    NTypedProperty<NString> title;
    NTypedProperty<SampleLook> look;
    NTypedProperty<int> count;
    NTypedProperty<bool> visible;

    double sizeValue = 1.5;
    bool refuseSize = false;
    NZynVector4 pivotValue{0, 0, 0, 0};
    NColorRGB colorValue;
    NColorRGBA tintValue;
    NString titleValue;
    SampleLook lookValue = SampleLook::None;
    std::vector<ValueEventRecord> valueEvents;
};
