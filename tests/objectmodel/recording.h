// Test helpers for the object model: an event log shared by recording plugs and objects, two plug classes of
// their own for class filters, and a fixture that checks that every plug made in a test is gone at its end.
#pragma once

#include "objectmodel/classidfilter.h"
#include "objectmodel/object.h"
#include "objectmodel/plug.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using namespace zyn;

// The class name of a class filter without a leading "Test"; "?" for anything else.
std::string FilterClassName(NPlugFilter* filter);

// " 'a' 'b'" for the name events, whose first two arguments are texts ("(null)" for none); "" for the others.
inline std::string NameEventTexts(int event, const void* a, const void* b) {
    if (event != PlugEventNameChanging && event != PlugEventNameChanged &&
        event != PlugEventNameSpaceChanging) {
        return "";
    }
    return std::string(" '") + (a != nullptr ? static_cast<const char*>(a) : "(null)") + "' '" +
           (b != nullptr ? static_cast<const char*>(b) : "(null)") + "'";
}

// Names plugs and collects the events that recording plugs receive, one text per call.
class EventLog {
public:
    void Name(const NPlug* plug, const std::string& name) { names[plug] = name; }
    std::string NameOf(const NPlug* plug) const {
        if (plug == nullptr) {
            return "-";
        }
        auto found = names.find(plug);
        return found != names.end() ? found->second : "?";
    }

    // "R:e(peer)" with "@index" for an index >= 0, "~plug" when the plug argument is not the receiver and
    // ">new" for a new plug.
    void Connection(const NPlug* receiver, int event, const NPlug* plug, int index, const NPlug* peer,
                    const NPlug* newPlug) {
        std::string text = NameOf(receiver) + ":" + std::to_string(event) + "(" + NameOf(peer) + ")";
        if (index >= 0) {
            text += "@" + std::to_string(index);
        }
        if (plug != receiver) {
            text += "~" + NameOf(plug);
        }
        if (newPlug != nullptr) {
            text += ">" + NameOf(newPlug);
        }
        entries.push_back(text);
    }
    void Add(const std::string& text) { entries.push_back(text); }
    void Clear() { entries.clear(); }

    std::vector<std::string> entries;

private:
    std::map<const NPlug*, std::string> names;
};

// A plug that logs its connection events and plug events and can refuse consent. Its sub-plugs are
// recording plugs too, named after the owner and the filter's class ("B/Red").
class RecordingPlug : public NPlug {
public:
    RecordingPlug(EventLog& log, const std::string& name) : log(log), name(name) { log.Name(this, name); }

    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override {
        if (logConnections) {
            log.Connection(this, event, plug, index, peer, newPlug);
        }
        if (event == PlugEventSourceConsent && refuseSources) {
            return false;
        }
        if (event == PlugEventDestinationConsent && refuseDestinations) {
            return false;
        }
        if (onEvent) {
            // One call only: the action may cause the same event again.
            std::function<void(int, NPlug*)> action = std::move(onEvent);
            onEvent = nullptr;
            action(event, peer);
        }
        if (event == destroyOnEvent) {
            destroyOnEvent = -1;
            Destroy();
            log.Add(name + " still alive after Destroy");
        }
        return NPlug::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
    }

    bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                   const void* c) override {
        std::string text = name + " plug " + std::to_string(event);
        if (plug != this) {
            text += " of " + log.NameOf(plug);
        }
        log.Add(text + NameEventTexts(event, a, b));
        return NPlug::SendEvent(chain, event, plug, a, b, c);
    }

    // Sub-plugs are recording plugs named after the owner and the filter's class without "Test"
    // ("B/RedPlug").
    NPlug* CreatePlug(NPlugFilter* filter) override {
        auto* plug = new RecordingPlug(log, name + "/" + FilterClassName(filter));
        plug->Construct(nullptr);
        return plug;
    }

    ~RecordingPlug() override { log.Add(name + " deleted"); }

    EventLog& log;
    std::string name;
    bool logConnections = true;
    bool refuseSources = false;
    bool refuseDestinations = false;
    int destroyOnEvent = -1;
    // Runs once, on the next connection event, before the event goes on.
    std::function<void(int, NPlug*)> onEvent;
};

// An object that logs the object events it receives and its own plug events, and can destroy itself from
// inside a connection handler.
class RecordingObject : public NObject {
public:
    RecordingObject(EventLog& log, const std::string& name) : log(log), name(name) { log.Name(this, name); }
    ~RecordingObject() override { log.Add(name + " deleted"); }

    bool OnObjectEvent(int event, const NPlugReference& sender, const NPlugReference& reference,
                       const char* text) override {
        std::string entry = name + " obj " + std::to_string(event) + " from " + log.NameOf(sender.GetPlug());
        if (reference.IsValid()) {
            entry += " ref " + log.NameOf(reference.GetPlug());
        }
        if (text != nullptr) {
            entry += std::string(" '") + text + "'";
        }
        log.Add(entry);
        return NObject::OnObjectEvent(event, sender, reference, text);
    }

    bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                   const void* c) override {
        if (logPlugEvents) {
            log.Add(name + " plug " + std::to_string(event) + NameEventTexts(event, a, b));
        }
        return NObject::SendEvent(chain, event, plug, a, b, c);
    }

    bool OnSourceObjectChange(int kind, const NPlugReference& reference, int index) override {
        log.Add(name + " source " + std::to_string(kind) + " " + log.NameOf(reference.GetPlug()));
        bool result = NObject::OnSourceObjectChange(kind, reference, index);
        if (kind == destroyOnSourceKind) {
            destroyOnSourceKind = 0;
            Destroy();
            log.Add(name + " still alive after Destroy");
        }
        return result;
    }

    EventLog& log;
    std::string name;
    bool logPlugEvents = true;
    int destroyOnSourceKind = 0;
};

// A small class tree of objects: TestShape with the children TestCircle and TestSquare.
class TestShape : public RecordingObject {
    ZYN_DECLARE_CLASS_ID()

public:
    using RecordingObject::RecordingObject;
};

class TestCircle : public TestShape {
    ZYN_DECLARE_CLASS_ID()

public:
    using TestShape::TestShape;
};

class TestSquare : public TestShape {
    ZYN_DECLARE_CLASS_ID()

public:
    using TestShape::TestShape;
};

// Two plug classes of their own, registered through the start-up list, for class filters and sub-plugs.
class TestRedPlug : public RecordingPlug {
    ZYN_DECLARE_CLASS_ID()

public:
    using RecordingPlug::RecordingPlug;
};

class TestBluePlug : public RecordingPlug {
    ZYN_DECLARE_CLASS_ID()

public:
    using RecordingPlug::RecordingPlug;
};

// Registers the test classes through the start-up list: TestRedPlug, TestBluePlug, TestShape, TestCircle,
// TestSquare, in this order.
void RegisterTestPlugClasses();

// Registers the test classes and checks at the end that the test gave back every handle slot it took.
class PlugTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddClassRegistrar(RegisterTestPlugClasses);
        EnsureClassRegistry();
        usedSlotsBefore = GetPlugHandlePoolInfo().usedSlots;
    }
    void TearDown() override { EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, usedSlotsBefore); }

    // The log's entries since the last Take.
    std::vector<std::string> Take() {
        std::vector<std::string> taken = log.entries;
        log.Clear();
        return taken;
    }
    // The log's entries since the last Take that contain a text.
    std::vector<std::string> TakeWith(const std::string& part) {
        std::vector<std::string> selected;
        for (const std::string& entry : Take()) {
            if (entry.find(part) != std::string::npos) {
                selected.push_back(entry);
            }
        }
        return selected;
    }
    // Destroys the plugs in the order given.
    template <class... Plugs> static void DestroyAll(Plugs*... plugs) { (plugs->Destroy(), ...); }

    EventLog log;
    int usedSlotsBefore = 0;
};

// Keeps the plugs a test makes in owned and destroys them at the end of the test, in that order.
class OwningPlugTest : public PlugTest {
protected:
    void TearDown() override {
        for (NPlug* plug : owned) {
            plug->Destroy();
        }
        PlugTest::TearDown();
    }

    // A constructed object known to the log by the name, destroyed at the end unless the test forgets it.
    // Recording objects are made with the log and do not log their plug events.
    template <class T> T* MakeOwned(const std::string& name) {
        T* object = nullptr;
        if constexpr (std::is_constructible_v<T, EventLog&, const std::string&>) {
            object = new T(log, name);
            object->logPlugEvents = false;
        } else {
            object = new T;
        }
        object->Construct(nullptr);
        log.Name(object, name);
        owned.push_back(object);
        return object;
    }
    // Leaves the plug to the test, which destroys it itself.
    void Forget(NPlug* plug) { std::erase(owned, plug); }

    std::vector<NPlug*> owned;
};
