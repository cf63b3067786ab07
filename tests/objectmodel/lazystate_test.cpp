// Tests of the state that plugs, properties and objects make on first use (connection lists, child lists,
// listeners, property details, the object's extra state): a property or object that gains such state and
// loses it again behaves exactly as one that had it from its creation.
#include "objectmodel/typedproperty.h"

#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// A double property that logs the connection events it receives.
class RecordingProperty : public NTypedProperty<double> {
public:
    // A dynamic property of the owner named "P", connected to a source when one is given.
    RecordingProperty(EventLog& log, NObject* owner, NPlug* source)
        : NTypedProperty<double>(owner, "P", nullptr, false, source, 0), log(log) {
        log.Name(this, "P");
    }
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override {
        log.Connection(this, event, plug, index, peer, newPlug);
        return NTypedProperty<double>::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
    }

    EventLog& log;
};

// How the property under test begins its life.
enum class Start {
    // Created without a connection and never connected.
    Fresh,
    // Created without a connection, then connected to S0 and disconnected again.
    GainedAndLost,
    // Created connected to S0, then disconnected.
    CreatedConnected,
};

// One world: a holder H with the property P, source plugs S0, S1, S2, a destination plug D and a destination
// object O, all logging into the world's own log under these names.
struct World {
    explicit World(Start start) {
        holder = Make<RecordingObject>("H");
        s0 = Make<RecordingPlug>("S0");
        s1 = Make<RecordingPlug>("S1");
        s2 = Make<RecordingPlug>("S2");
        d = Make<RecordingPlug>("D");
        o = Make<RecordingObject>("O");
        property = new RecordingProperty(log, holder, start == Start::CreatedConnected ? s0 : nullptr);
        if (start == Start::GainedAndLost) {
            property->ConnectSrc(s0, 0);
        }
        afterConnect = Snapshot();
        if (start != Start::Fresh) {
            log.Clear();
            property->DisconnectSrc(s0);
            disconnectEvents = log.entries;
        }
        log.Clear();
    }
    ~World() {
        // The holder destroys its dynamic property.
        for (NPlug* plug : std::vector<NPlug*>{holder, s0, s1, s2, d, o}) {
            plug->Destroy();
        }
    }

    template <class T> T* Make(const std::string& name) {
        T* plug = new T(log, name);
        plug->Construct(nullptr);
        return plug;
    }

    // Everything the queries of the property, its peers and its holder answer, as text.
    std::string Snapshot() {
        std::string text = "src";
        for (int i = 0; i < property->GetSourceCount(); ++i) {
            text += " " + log.NameOf(property->GetSource(i)) + "/" +
                    std::to_string(property->GetSourceItem(i).type);
        }
        text += " | dst";
        for (int i = 0; i < property->GetDestinationCount(); ++i) {
            text += " " + log.NameOf(property->GetDestination(i)) + "/" +
                    std::to_string(property->GetDestinationItem(i).type);
        }
        text += " | out of range " + log.NameOf(property->GetSource(property->GetSourceCount())) +
                log.NameOf(property->GetDestination(-1));
        for (NPlug* peer : std::vector<NPlug*>{s0, s1, s2, d, o}) {
            text += " | " + log.NameOf(peer) + " " + std::to_string(property->IndexOfSource(peer)) + " " +
                    std::to_string(property->IndexOfDestination(peer)) + " " +
                    std::to_string(property->IsConnectedSrc(peer)) +
                    std::to_string(property->IsConnectedDst(peer)) + " dst of peer " +
                    std::to_string(peer->IndexOfDestination(property)) + " src of peer " +
                    std::to_string(peer->IndexOfSource(property));
        }
        text += " | children " + std::to_string(property->GetChildCount()) + " listeners " +
                std::to_string(property->GetListenerCount()) + " lock " +
                std::to_string(property->GetLockCount());
        text += " | holder " + std::to_string(holder->HasConnections(1)) +
                std::to_string(holder->HasConnections(2)) + std::to_string(holder->HasOwner(true)) + " " +
                std::to_string(holder->GetSourceCount()) + " " +
                std::to_string(holder->GetDestinationCount());
        text += " | referrers " + std::to_string(property->GetReferrerCount());
        return text;
    }

    // The same sequence of connection changes for every world; answers the log and a snapshot after each
    // step.
    Texts RunScript() {
        Texts trace;
        const auto step = [&](const std::string& label, bool result) {
            trace.push_back("-- " + label + " " + std::to_string(result));
            trace.insert(trace.end(), log.entries.begin(), log.entries.end());
            log.Clear();
            trace.push_back(Snapshot());
        };
        step("connect S1", property->ConnectSrc(s1, 0));
        step("connect S2 before S1", property->ConnectSrcAt(0, s2, 0));
        step("connect S0 one-way", property->ConnectSrc(s0, ConnectionOneWay));
        step("connect D", property->ConnectDst(d, 0));
        step("connect O", property->ConnectDst(o, 0));
        step("connect S1 again", property->ConnectSrc(s1, 0));
        step("move", property->MoveSrc(0, 3));
        step("replace S2 by D", property->ReplaceSrc(s2, d, -1));
        step("replace D at 0", property->ReplaceDstAt(0, s2));
        step("disconnect O", property->DisconnectDst(o));
        step("disconnect missing", property->DisconnectDst(o));
        step("disconnect at 0", property->DisconnectSrcAt(0));
        property->AddListener(s1);
        property->RemoveListener(s1);
        step("listener", true);
        property->DisconnectAllSrc();
        step("all sources", true);
        property->DisconnectAllDst();
        step("all destinations", true);
        return trace;
    }

    EventLog log;
    RecordingObject* holder = nullptr;
    RecordingProperty* property = nullptr;
    RecordingPlug* s0 = nullptr;
    RecordingPlug* s1 = nullptr;
    RecordingPlug* s2 = nullptr;
    RecordingPlug* d = nullptr;
    RecordingObject* o = nullptr;
    std::string afterConnect;
    Texts disconnectEvents;
};

class LazyStateTest : public PlugTest {};

} // namespace

TEST_F(LazyStateTest, PropertyThatGainsAndLosesItsFirstConnectionBehavesAsOneCreatedConnected) {
    World gained(Start::GainedAndLost);
    World created(Start::CreatedConnected);
    World fresh(Start::Fresh);

    // Connected, both answer every query alike; the disconnection sends the same events in the same order.
    EXPECT_EQ(gained.afterConnect, created.afterConnect);
    EXPECT_NE(gained.afterConnect.find("src S0/0 |"), std::string::npos) << gained.afterConnect;
    EXPECT_EQ(gained.disconnectEvents, created.disconnectEvents);
    const auto event = [](const std::string& receiver, NPlugEvent code, const std::string& rest) {
        return receiver + ":" + std::to_string(code) + rest;
    };
    EXPECT_EQ(gained.disconnectEvents, (Texts{event("P", PlugEventSourceRemoving, "(S0)"),
                                              event("S0", PlugEventDestinationRemoving, "(P)"),
                                              event("P", PlugEventSourceRemoved, "(S0)@0"),
                                              event("S0", PlugEventDestinationRemoved, "(P)@0")}));

    // Disconnected again, all three answer the queries of a property without connections.
    EXPECT_EQ(gained.Snapshot(), fresh.Snapshot());
    EXPECT_EQ(created.Snapshot(), fresh.Snapshot());

    // The same script of connection changes gives the same events, results and answers step by step.
    const Texts freshTrace = fresh.RunScript();
    EXPECT_EQ(gained.RunScript(), freshTrace);
    EXPECT_EQ(created.RunScript(), freshTrace);
    // The script did connect, replace and move (not only refuse).
    EXPECT_NE(std::find(freshTrace.begin(), freshTrace.end(), "-- replace S2 by D 1"), freshTrace.end());
    EXPECT_NE(std::find(freshTrace.begin(), freshTrace.end(), "-- move 1"), freshTrace.end());
}

TEST_F(LazyStateTest, ObjectStateMadeOnFirstUseReadsAsDefaultBefore) {
    EventLog log;
    auto* object = new RecordingObject(log, "A");
    object->Construct(nullptr);
    // Nothing made yet: the defaults.
    EXPECT_EQ(object->GetStatusValue(), 0);
    EXPECT_STREQ(object->GetStatusText(), "");
    EXPECT_EQ(object->GetDataSize(), 0);
    EXPECT_EQ(object->GetDataBlockCount(), 0);
    EXPECT_EQ(object->RemoveCallback(nullptr, nullptr), 1);
    EXPECT_FALSE(object->IsPairAllowed(object, nullptr));
    EXPECT_EQ(object->GetChildCount(), 0);
    EXPECT_EQ(object->GetListenerCount(), 0);

    object->SetStatus(3, "busy");
    EXPECT_EQ(object->GetStatusValue(), 3);
    EXPECT_STREQ(object->GetStatusText(), "busy");
    object->SetStatus(0, nullptr);
    EXPECT_EQ(object->GetStatusValue(), 0);
    EXPECT_STREQ(object->GetStatusText(), "");
    object->Destroy();
}

TEST_F(LazyStateTest, PropertyDetailsReadAsDefaultsUntilSet) {
    EventLog log;
    auto* holder = new RecordingObject(log, "H");
    holder->Construct(nullptr);
    NTypedProperty<double> property;
    property.Declare(holder, "Width");
    EXPECT_EQ(property.GetLabel(), nullptr);
    EXPECT_EQ(property.GetDescription().GetStoredDataType(), nullptr);
    EXPECT_EQ(property.GetMin(), -HUGE_VAL);
    EXPECT_EQ(property.GetMax(), HUGE_VAL);
    EXPECT_EQ(property.GetEnumList(false), nullptr);
    EXPECT_EQ(property.GetDescription().GetRegistrySlot(), -1);
    EXPECT_FALSE(property.GetDescription().GetGetter().IsBound());
    EXPECT_EQ(property.GetDescription().GetEnumCallback(), nullptr);

    // Setting the infinite bounds again changes nothing and sends no event.
    log.Clear();
    EXPECT_TRUE(property.SetMinMax(-HUGE_VAL, HUGE_VAL));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(property.SetMin(1.0));
    EXPECT_EQ(property.GetMin(), 1.0);
    EXPECT_EQ(property.GetMax(), HUGE_VAL);
    property.SetLabel("");
    ASSERT_NE(property.GetLabel(), nullptr);
    EXPECT_STREQ(property.GetLabel(), "");
    property.SetLabel(nullptr);
    EXPECT_EQ(property.GetLabel(), nullptr);
    holder->Destroy();
}

TEST_F(LazyStateTest, DeclaredPropertiesOfOneBindingShareItAndKeepTheirOwnEnumFunction) {
    struct Holder : NObject {
        double GetA() { return a; }
        void SetA(double value) { a = value; }
        double a = 2.5;
    };
    static const auto names = [](NPlug*, int index) -> const char* { return index == 0 ? "Zero" : nullptr; };
    auto* first = new Holder;
    auto* second = new Holder;
    NTypedProperty<double> p1;
    NTypedProperty<double> p2;
    NTypedProperty<double> p3;
    p1.Declare(first, "A", &Holder::GetA, &Holder::SetA);
    p2.Declare(second, "A", &Holder::GetA, &Holder::SetA);
    p3.Declare(second, "B", &Holder::GetA, nullptr);
    EXPECT_EQ(&p1.GetDescription().GetGetter(), &p2.GetDescription().GetGetter());
    EXPECT_NE(&p1.GetDescription().GetGetter(), &p3.GetDescription().GetGetter());
    EXPECT_TRUE(p3.GetDescription().GetGetter().IsBound());
    EXPECT_FALSE(p3.GetDescription().GetSetter().IsBound());

    // An enumeration-name function on one property leaves the other's binding as it was.
    p2.GetDescription().SetEnumCallback(+names);
    EXPECT_EQ(p2.GetDescription().GetEnumCallback(), +names);
    EXPECT_EQ(p1.GetDescription().GetEnumCallback(), nullptr);
    EXPECT_TRUE(p2.GetDescription().GetSetter().IsBound());
    second->a = 4.0;
    EXPECT_EQ(p2.Get(), 4.0);
    p1.Set(7.0);
    EXPECT_EQ(first->a, 7.0);
    EXPECT_EQ(second->a, 4.0);
    first->Destroy();
    second->Destroy();
}

TEST_F(LazyStateTest, ObjectEventsReachDestinationsWhetherTheObjectsSubPlugCameEarlyOrLate) {
    // Each source object tells its destination objects of its renames. The early one has its object sub-plug
    // before any connection; the late one makes it only when a destination is there to tell.
    const auto run = [](bool early) {
        EventLog log;
        auto* source = new RecordingObject(log, "A");
        auto* first = new RecordingObject(log, "B");
        auto* second = new RecordingObject(log, "C");
        for (RecordingObject* object : {source, first, second}) {
            object->Construct(nullptr);
            object->logPlugEvents = false;
        }
        if (early) {
            EXPECT_EQ(source->GetDstOfClass(0, ObjectClassIndex), nullptr);
        }
        source->SetName("Alone");
        source->ConnectDst(second, 0);
        source->ConnectDstAt(0, first, 0);
        source->SetName("Told");
        source->DisconnectDst(second);
        source->SetName("Again");
        Texts trace = log.entries;
        trace.push_back("destinations " + std::to_string(source->GetDestinationCount()) + " first " +
                        log.NameOf(source->GetDstOfClass(0, ObjectClassIndex)));
        for (RecordingObject* object : {source, first, second}) {
            object->Destroy();
        }
        return trace;
    };
    const Texts early = run(true);
    const Texts late = run(false);
    EXPECT_EQ(late, early);
    // The renames after the connections reached both destinations, and no more.
    const auto renamed = [&late](const std::string& receiver, const std::string& name) {
        const std::string entry =
            receiver + " obj " + std::to_string(ObjectEventNameChanging) + " from A '" + name + "'";
        return std::find(late.begin(), late.end(), entry) != late.end();
    };
    EXPECT_TRUE(renamed("B", "Told"));
    EXPECT_TRUE(renamed("C", "Told"));
    EXPECT_TRUE(renamed("B", "Again"));
    EXPECT_FALSE(renamed("B", "Alone"));
    EXPECT_FALSE(renamed("C", "Again"));
    EXPECT_EQ(late.back(), "destinations 1 first B");
}
