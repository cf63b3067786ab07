// Tests of reading and writing properties through handles when the holder's class is known: the handle then
// skips value events that nobody would hear and calls the element directly, and must still behave exactly
// as the general path does when a listener, an owner, an owner entity, a connection or the element appears
// or goes between two writes or inside a setter, and when the wrapped property dies.
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

// A named namespace: the holder classes define class ids, whose functions an anonymous one would leave unused.
namespace handle_access {

using Texts = std::vector<std::string>;

std::string Number(double value) {
    return std::to_string(value).substr(0, std::to_string(value).find('.') + 2);
}

// The text of a value event's value for the property classes used here.
std::string ValueText(NPlug* plug, const void* value) {
    switch (static_cast<NProperty*>(plug)->GetValueType()) {
    case ValueTypeDouble:
        return Number(*static_cast<const double*>(value));
    case ValueTypeInt:
        return std::to_string(*static_cast<const int*>(value));
    case ValueTypeBool:
        return *static_cast<const bool*>(value) ? "true" : "false";
    default:
        return "?";
    }
}

std::string ValueEventText(const std::string& receiver, int event, NPlug* plug, const void* a) {
    return receiver + (event == PlugEventValueChanging ? " changing " : " changed ") +
           static_cast<NProperty*>(plug)->GetName() + " " + ValueText(plug, a);
}

// A plug that logs the value events it receives: as a listener, or as an owner that they are forwarded to.
class ValueListener : public NPlug {
public:
    ValueListener(EventLog& log, std::string name) : log(log), name(std::move(name)) {}
    bool SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                        const void* c) override {
        log.Add(ValueEventText(name, event, plug, a));
        return NPlug::SendValueEvent(chain, event, plug, a, b, c);
    }

    EventLog& log;
    std::string name;
};

// An owner entity that logs the value events of its members.
class EntityDouble : public NObject {
public:
    explicit EntityDouble(EventLog& log) : log(log) {}
    bool OnMemberValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                            const void* c) override {
        log.Add(ValueEventText("entity", event, plug, a));
        return NObject::OnMemberValueEvent(chain, event, plug, a, b, c);
    }

    EventLog& log;
};

class ElementDouble : public NTakeNodeContainerInterface {
public:
    explicit ElementDouble(EventLog& log) : log(log) {}
    void PropertyValueChanged(NZynProperty* handle) override {
        log.Add(std::string("element ") + handle->GetName());
    }

    EventLog& log;
};

// A holder class with a class id of its own: its handles know what it keeps. Its setters log, and can run
// an action once, from inside the setter.
class Gauge : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    explicit Gauge(EventLog& log) : log(log) {
        level.Declare(this, "Level", &Gauge::GetLevel, &Gauge::SetLevel);
        spare.Declare(this, "Spare");
        steps.Declare(this, "Steps", &Gauge::GetSteps, &Gauge::SetSteps);
        on.Declare(this, "On");
    }

    double GetLevel() {
        ++levelReads;
        return levelValue;
    }
    void SetLevel(double value) {
        log.Add("set Level " + Number(value));
        levelValue = value;
        RunAction();
    }
    double GetSpareValue() { return spareValue; }
    void SetSpareValue(double value) {
        log.Add("set Spare " + Number(value));
        spareValue = value;
    }
    int GetSteps() { return stepsValue; }
    void SetSteps(int value) {
        log.Add("set Steps " + std::to_string(value));
        stepsValue = value;
        RunAction();
    }

    EventLog& log;
    NTypedProperty<double> level;
    NTypedProperty<double> spare;
    NTypedProperty<int> steps;
    NTypedProperty<bool> on;
    double levelValue = 0.5;
    double spareValue = 0.0;
    int levelReads = 0;
    int stepsValue = 3;
    // Runs once, inside the next setter call.
    std::function<void()> duringSet;

private:
    void RunAction() {
        if (duringSet) {
            std::function<void()> action = std::move(duringSet);
            duringSet = nullptr;
            action();
        }
    }
};

ZYN_DEFINE_CLASS_ID(Gauge, NZynPropertyHandler)

// The same holder without a class id of its own: its handles cannot tell what it keeps and take the
// general path. Every scenario must log the same on both.
class UnknownGauge : public Gauge {
public:
    using Gauge::Gauge;
};

// A holder class that has a class id and overrides the value events and the notification.
class ListeningGauge : public Gauge {
    ZYN_DECLARE_CLASS_ID()

public:
    using Gauge::Gauge;
    bool SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                        const void* c) override {
        log.Add(ValueEventText("holder", event, plug, a));
        return Gauge::SendValueEvent(chain, event, plug, a, b, c);
    }
    void PropertyValueChanged(NZynProperty* handle) override {
        log.Add(std::string("holder told ") + handle->GetName());
        Gauge::PropertyValueChanged(handle);
    }
};

ZYN_DEFINE_CLASS_ID(ListeningGauge, Gauge)

// A class that hides SendValueEvent behind an overload of its own counts as not keeping it. The hiding is the
// point of the class, so the compiler's warning about it is off here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
class HidingGauge : public Gauge {
public:
    using Gauge::Gauge;
    void SendValueEvent(int) {}
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Holders whose accessors a handle must call as the member calls would: virtual accessors (overridden in a
// subclass), and accessors of a class in which the plug is not the first base (the member call adjusts the
// object pointer).
class VirtualDial : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    VirtualDial() { level.Declare(this, "Level", &VirtualDial::GetLevel, &VirtualDial::SetLevel); }
    virtual double GetLevel() { return stored; }
    virtual void SetLevel(double value) { stored = value; }

    NTypedProperty<double> level;
    double stored = 0.0;
};

ZYN_DEFINE_CLASS_ID(VirtualDial, NZynPropertyHandler)

class ShiftedDial : public VirtualDial {
    ZYN_DECLARE_CLASS_ID()

public:
    double GetLevel() override { return stored * 2.0; }
    void SetLevel(double value) override { stored = value + 100.0; }
};

ZYN_DEFINE_CLASS_ID(ShiftedDial, VirtualDial)

} // namespace handle_access

namespace {

using namespace handle_access;

TEST(HandleAccessTraitsTest, ClassesKeepWhatTheyDoNotOverride) {
    EXPECT_EQ(KeptFunctionsOf<NPlug>(), ClassKeepsPlugValueEvents);
    EXPECT_EQ(KeptFunctionsOf<NObject>(), ClassKeepsObjectValueEvents);
    EXPECT_EQ(KeptFunctionsOf<NTypedProperty<double>>(), ClassKeepsPlugValueEvents);
    EXPECT_EQ(KeptFunctionsOf<Gauge>(), ClassKeepsObjectValueEvents | ClassKeepsHandlerNotification);
    EXPECT_EQ(KeptFunctionsOf<ListeningGauge>(), 0u);
    EXPECT_EQ(KeptFunctionsOf<ValueListener>(), 0u);
    EXPECT_EQ(KeptFunctionsOf<EntityDouble>(), ClassKeepsObjectValueEvents);
    EXPECT_EQ(KeptFunctionsOf<HidingGauge>() & (ClassKeepsPlugValueEvents | ClassKeepsObjectValueEvents), 0u);
}

enum class HolderKind { Known, Unknown };

class HandleAccessTest : public PlugTest, public ::testing::WithParamInterface<HolderKind> {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        gauge = GetParam() == HolderKind::Known ? new Gauge(log) : new UnknownGauge(log);
        gauge->Construct(nullptr);
        gauge->SetTakeNodeContainer(&element);
        listener = new ValueListener(log, "listener");
        listener->Construct(nullptr);
        level = std::make_unique<NZynProperty>(nullptr, &gauge->level);
        level->SetOwner(gauge);
        steps = std::make_unique<NZynProperty>(nullptr, &gauge->steps);
        steps->SetOwner(gauge);
    }
    void TearDown() override {
        level.reset();
        steps.reset();
        if (gauge != nullptr) {
            gauge->Destroy();
        }
        listener->Destroy();
        PlugTest::TearDown();
    }

    Gauge* gauge = nullptr;
    ValueListener* listener = nullptr;
    ElementDouble element{log};
    std::unique_ptr<NZynProperty> level;
    std::unique_ptr<NZynProperty> steps;
};

INSTANTIATE_TEST_SUITE_P(Holders, HandleAccessTest, ::testing::Values(HolderKind::Known, HolderKind::Unknown),
                         [](const ::testing::TestParamInfo<HolderKind>& info) {
                             return info.param == HolderKind::Known ? std::string("KnownClass")
                                                                    : std::string("UnknownClass");
                         });

TEST_P(HandleAccessTest, AListenerAddedBetweenTwoWritesHearsTheSecondAndNoneAfterItLeaves) {
    level->Set(1.0);
    gauge->AddListener(listener);
    level->Set(2.0);
    gauge->RemoveListener(listener);
    level->Set(3.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "element Level", "listener changing Level 2.0", "set Level 2.0",
                             "listener changed Level 2.0", "element Level", "set Level 3.0", "element Level"}));
    EXPECT_EQ(gauge->levelValue, 3.0);
}

TEST_P(HandleAccessTest, AnOwnerEntityHearsBeforeTheListenersAndNothingOnceCleared) {
    auto* entity = new EntityDouble(log);
    entity->Construct(nullptr);
    steps->Set(4);
    gauge->AddListener(listener);
    gauge->SetOwnerObject(NPlugReference(entity));
    steps->Set(5);
    gauge->SetOwnerObject(NPlugReference());
    gauge->RemoveListener(listener);
    steps->Set(6);
    EXPECT_EQ(Take(), (Texts{"set Steps 4", "element Steps", "entity changing Steps 5", "listener changing Steps 5",
                             "set Steps 5", "entity changed Steps 5", "listener changed Steps 5",
                             "element Steps", "set Steps 6", "element Steps"}));
    entity->Destroy();
}

TEST_P(HandleAccessTest, AnOwnerGivenToTheHolderReceivesTheForwardedEvents) {
    level->Set(1.0);
    gauge->SetOwner(listener);
    level->Set(2.0);
    gauge->SetOwner(nullptr);
    level->Set(3.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "element Level", "listener changing Level 2.0", "set Level 2.0",
                             "listener changed Level 2.0", "element Level", "set Level 3.0", "element Level"}));
}

TEST_P(HandleAccessTest, AListenerAddedBySetterHearsTheChangedEventOfThatWrite) {
    // A first write and read, so that the handle has found its property quiet.
    level->Set(0.5);
    double value = 0.0;
    level->Get(value);
    Take();
    gauge->duringSet = [this] { gauge->AddListener(listener); };
    level->Set(1.0);
    gauge->duringSet = [this] { gauge->RemoveListener(listener); };
    level->Set(2.0);
    level->Set(3.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "listener changed Level 1.0", "element Level",
                             "listener changing Level 2.0", "set Level 2.0", "element Level", "set Level 3.0",
                             "element Level"}));
}

TEST_P(HandleAccessTest, ASetterThatClearsTheElementLeavesTheWriteUntold) {
    level->Set(0.5);
    Take();
    gauge->duringSet = [this] { gauge->SetTakeNodeContainer(nullptr); };
    level->Set(1.0);
    level->Set(1.5);
    gauge->SetTakeNodeContainer(&element);
    level->Set(2.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "set Level 1.5", "set Level 2.0", "element Level"}));
}

TEST_P(HandleAccessTest, AccessorsBoundAnewBetweenWritesAreTheOnesCalled) {
    level->Set(1.0);
    double value = 0.0;
    level->Get(value);
    gauge->level.Attach("Level", gauge, &Gauge::GetSpareValue, &Gauge::SetSpareValue);
    level->Set(2.0);
    level->Get(value);
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(gauge->levelValue, 1.0);
    EXPECT_EQ(gauge->spareValue, 2.0);
    // Unbound again: the property keeps the value itself.
    gauge->level.Attach("Level", gauge);
    level->Set(3.0);
    level->Get(value);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(gauge->level.GetCache(), 3.0);
    EXPECT_EQ(gauge->spareValue, 2.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "element Level", "set Spare 2.0", "element Level", "element Level"}));
}

TEST_P(HandleAccessTest, ConnectionsMadeBetweenWritesChangeNoValueOrEvent) {
    level->Set(1.0);
    auto* peer = new ValueListener(log, "peer");
    peer->Construct(nullptr);
    ASSERT_TRUE(gauge->level.ConnectDst(peer, 0));
    level->Set(2.0);
    ASSERT_TRUE(gauge->level.DisconnectDst(peer));
    level->Set(3.0);
    EXPECT_EQ(Take(),
              (Texts{"set Level 1.0", "element Level", "set Level 2.0", "element Level", "set Level 3.0",
                     "element Level"}));
    peer->Destroy();
}

TEST_P(HandleAccessTest, ReadsRefreshTheCacheAndEveryKindReachesItsProperty) {
    gauge->levelValue = 7.25;
    double real = 0.0;
    level->Get(real);
    EXPECT_EQ(real, 7.25);
    EXPECT_EQ(gauge->level.GetCache(), 7.25);
    EXPECT_EQ(gauge->levelReads, 1);
    // The numeric kinds cross into each other as the property's accessors do.
    steps->Set(2.9);
    int count = 0;
    steps->Get(count);
    EXPECT_EQ(count, 2);
    // An int is refused by a double property, which still tells the element.
    level->Set(9);
    EXPECT_EQ(gauge->levelValue, 7.25);

    NZynProperty on(nullptr, &gauge->on);
    NZynProperty spare(nullptr, &gauge->spare);
    on.Set(true);
    spare.Set(4.5);
    bool flag = false;
    double value = 0.0;
    on.Get(flag);
    spare.Get(value);
    EXPECT_TRUE(flag);
    EXPECT_EQ(value, 4.5);
    EXPECT_EQ(gauge->spare.GetCache(), 4.5);
    EXPECT_TRUE(gauge->on.GetCache());
    // Handles without an owner tell nobody.
    EXPECT_EQ(Take(), (Texts{"set Steps 2", "element Steps", "element Level"}));
}

TEST_P(HandleAccessTest, AHandleWhosePropertyDiedNoLongerReachesIt) {
    NZynProperty made(nullptr, "Gain", PropertyKindReal, "", 0);
    ASSERT_TRUE(gauge->PropertyCreate(&made));
    made.Set(2.0);
    NProperty* property = made.GetProperty();
    ASSERT_NE(property, nullptr);
    Take();
    // Destroyed by its holder, not through the handle.
    ASSERT_EQ(gauge->DestroyPropertyByPointer(property), 0);
    EXPECT_EQ(made.GetProperty(), nullptr);
    EXPECT_FALSE(made.IsProperty(property));
    double value = -1.0;
    made.Get(value);
    made.Set(5.0);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(Take(), Texts{});
    // The handle falls back on its own description, and can be made into a property again.
    EXPECT_STREQ(made.GetName(), "Gain");
    EXPECT_FALSE(gauge->PropertyDestroy(&made));
    ASSERT_TRUE(gauge->PropertyCreate(&made));
    made.Set(6.0);
    made.Get(value);
    EXPECT_EQ(value, 6.0);
    EXPECT_EQ(Take(), Texts{"element Gain"});
    EXPECT_TRUE(gauge->PropertyDestroy(&made));
}

TEST_P(HandleAccessTest, AHandleOutlivingItsHolderNoLongerReachesItsProperty) {
    level->Set(1.0);
    gauge->Destroy();
    gauge = nullptr;
    EXPECT_EQ(level->GetProperty(), nullptr);
    double value = -1.0;
    level->Get(value);
    EXPECT_EQ(value, -1.0);
    EXPECT_STREQ(level->GetName(), "");
}

TEST_P(HandleAccessTest, AnElementGivenBySetterIsToldOfThatWrite) {
    gauge->SetTakeNodeContainer(nullptr);
    level->Set(0.5);
    Take();
    gauge->duringSet = [this] { gauge->SetTakeNodeContainer(&element); };
    level->Set(1.0);
    level->Set(2.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "element Level", "set Level 2.0", "element Level"}));
}

TEST_P(HandleAccessTest, AnotherElementGivenBetweenWritesIsTheOneTold) {
    EventLog otherLog;
    ElementDouble other(otherLog);
    level->Set(1.0);
    gauge->SetTakeNodeContainer(&other);
    level->Set(2.0);
    level->Set(3.0);
    gauge->SetTakeNodeContainer(&element);
    level->Set(4.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "element Level", "set Level 2.0", "set Level 3.0",
                             "set Level 4.0", "element Level"}));
    EXPECT_EQ(otherLog.entries, (Texts{"element Level", "element Level"}));
}

// Each way a real property can be bound, reached through a handle that its holder owns: a first write and
// read, a second pair while a listener listens and a third after it left.
TEST_P(HandleAccessTest, EveryBindingOfARealPropertyIsReachedThroughAnOwnedHandle) {
    struct Case {
        bool getter;
        bool setter;
        // What the reads answer, and the holder's value and the property's cache at the end.
        double firstRead;
        double lastRead;
        double holderValue;
        double cache;
        Texts events;
    };
    const Case cases[] = {
        {false, false, 1.0, 3.0, 0.0, 3.0,
         Texts{"element Spare", "listener changing Spare 2.0", "listener changed Spare 2.0", "element Spare",
               "element Spare"}},
        {true, false, 0.0, 0.0, 0.0, 0.0,
         Texts{"element Spare", "listener changing Spare 2.0", "listener changed Spare 2.0", "element Spare",
               "element Spare"}},
        {false, true, 0.0, 0.0, 3.0, 0.0,
         Texts{"set Spare 1.0", "element Spare", "listener changing Spare 2.0", "set Spare 2.0",
               "listener changed Spare 2.0", "element Spare", "set Spare 3.0", "element Spare"}},
        {true, true, 1.0, 3.0, 3.0, 3.0,
         Texts{"set Spare 1.0", "element Spare", "listener changing Spare 2.0", "set Spare 2.0",
               "listener changed Spare 2.0", "element Spare", "set Spare 3.0", "element Spare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("getter ") + (c.getter ? "bound" : "unbound") + ", setter " +
                     (c.setter ? "bound" : "unbound"));
        // The cache emptied while unbound, then the case's binding.
        gauge->spare.Attach("Spare", gauge);
        gauge->spare.Set(0.0);
        gauge->spare.Attach("Spare", gauge, c.getter ? &Gauge::GetSpareValue : nullptr,
                            c.setter ? &Gauge::SetSpareValue : nullptr);
        gauge->spareValue = 0.0;
        Take();
        NZynProperty spare(nullptr, &gauge->spare);
        spare.SetOwner(gauge);
        double first = -1.0;
        double middle = -1.0;
        double last = -1.0;
        spare.Set(1.0);
        spare.Get(first);
        gauge->AddListener(listener);
        spare.Set(2.0);
        spare.Get(middle);
        gauge->RemoveListener(listener);
        spare.Set(3.0);
        spare.Get(last);
        EXPECT_EQ(first, c.firstRead);
        EXPECT_EQ(middle, c.getter == c.setter ? 2.0 : 0.0);
        EXPECT_EQ(last, c.lastRead);
        EXPECT_EQ(gauge->spareValue, c.holderValue);
        EXPECT_EQ(gauge->spare.GetCache(), c.cache);
        EXPECT_EQ(Take(), c.events);
    }
}

// Two writes and reads through a handle that the holder owns (the second pair on the quiet path): what the
// holder stored and what the reads answered.
template <class Holder> std::vector<double> WriteAndReadTwice(Holder* holder) {
    holder->Construct(nullptr);
    NZynProperty level(nullptr, &holder->level);
    level.SetOwner(holder);
    std::vector<double> seen;
    for (double value : {1.0, 2.0}) {
        level.Set(value);
        double read = -1.0;
        level.Get(read);
        seen.push_back(holder->stored);
        seen.push_back(read);
    }
    return seen;
}

TEST_F(PlugTest, VirtualAccessorsAreCalledAsVirtualMemberCallsWould) {
    auto* dial = new VirtualDial;
    auto* shifted = new ShiftedDial;
    EXPECT_EQ(WriteAndReadTwice(dial), (std::vector<double>{1.0, 1.0, 2.0, 2.0}));
    EXPECT_EQ(WriteAndReadTwice(shifted), (std::vector<double>{101.0, 202.0, 102.0, 204.0}));
    DestroyAll(dial, shifted);
}

TEST_F(PlugTest, AKnownClassThatOverridesTheEventsAndTheNotificationIsCalled) {
    ElementDouble element(log);
    auto* gauge = new ListeningGauge(log);
    gauge->Construct(nullptr);
    gauge->SetTakeNodeContainer(&element);
    NZynProperty level(nullptr, &gauge->level);
    level.SetOwner(gauge);
    level.Set(1.0);
    level.Set(2.0);
    EXPECT_EQ(Take(), (Texts{"holder changing Level 1.0", "set Level 1.0", "holder changed Level 1.0",
                             "holder told Level", "element Level", "holder changing Level 2.0", "set Level 2.0",
                             "holder changed Level 2.0", "holder told Level", "element Level"}));
    gauge->Destroy();
}

TEST_F(PlugTest, AHandleOwnedByAnotherHandlerTellsThatHandler) {
    ElementDouble element(log);
    auto* gauge = new Gauge(log);
    gauge->Construct(nullptr);
    auto* other = new ListeningGauge(log);
    other->Construct(nullptr);
    other->SetTakeNodeContainer(&element);
    NZynProperty level(nullptr, &gauge->level);
    level.SetOwner(other);
    level.Set(1.0);
    level.Set(2.0);
    EXPECT_EQ(Take(), (Texts{"set Level 1.0", "holder told Level", "element Level", "set Level 2.0",
                             "holder told Level", "element Level"}));
    DestroyAll(gauge, other);
}

} // namespace
