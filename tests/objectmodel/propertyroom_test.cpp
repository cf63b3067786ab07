// Tests of the room a holder keeps for the properties its class makes while it is built: the first holder of
// a class tells the plan, later ones build those properties in one block; every answer stays what a property
// on the heap gives; a property destroyed alone, or one that outlives its holder, is destroyed correctly; the
// shared texts of names and labels never change or free another property's text.
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyroom.h"
#include "objectmodel/typedproperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace zyn;

namespace {

// Makes its properties in its constructor, as the scene's holders do: by name and value type, through the
// object's factory (each class below is used by one test only, so that its first holder is the one that
// tells the plan).
template <int Tag> class BuiltHolder : public NObject {
public:
    BuiltHolder() {
        level.Declare(this, "Level");
        made.push_back(CreateProperty("Offset", ValueTypeVector3D, nullptr, true, false, nullptr));
        made.push_back(CreateProperty("Title", ValueTypeString, nullptr, false, false, nullptr));
        made.push_back(CreateProperty("Weight", ValueTypeDouble, nullptr, true, false, nullptr));
        made.push_back(CreateProperty("Mode", ValueTypeEnum, nullptr, false, true, nullptr));
    }
    NTypedProperty<double> level;
    std::vector<NProperty*> made;
};

// What a property answers, as text, for comparing two holders.
std::string Answers(NProperty* property) {
    std::string text = property->GetName();
    const char* label = property->GetLabel();
    text += "|" + std::string(label != nullptr ? label : "(none)");
    text += "|" + std::to_string(property->GetDescription().GetFlags());
    text += "|" + std::to_string(property->GetDescriptionFlags());
    text += "|" + std::to_string(property->GetFlags());
    text += "|" + std::to_string(property->GetValueType());
    text += "|" + std::to_string(property->GetMin()) + "|" + std::to_string(property->GetMax());
    text += "|" + std::to_string(property->IsDynamic()) + std::to_string(property->IsAnimatable()) +
            std::to_string(property->IsUserProperty());
    text += "|" + std::string(property->GetValueTypeName());
    return text;
}

TEST(PropertyRoomTest, LaterHoldersBuildTheirPropertiesInOneBlockAndAnswerAsTheFirst) {
    using Holder = BuiltHolder<1>;
    auto* first = new Holder;
    auto* second = new Holder;
    auto* third = new Holder;
    ASSERT_EQ(first->GetPropertyCount(), 5);
    for (Holder* holder : {second, third}) {
        ASSERT_EQ(holder->GetPropertyCount(), first->GetPropertyCount());
        for (int i = 0; i < first->GetPropertyCount(); ++i) {
            EXPECT_EQ(Answers(holder->GetProperty(i)), Answers(first->GetProperty(i))) << i;
            EXPECT_EQ(holder->FindProperty(first->GetProperty(i)->GetName()), holder->GetProperty(i));
        }
    }
    // The later holders' made properties follow each other in their block, each (with its description's
    // block) right after the one before.
    const auto roomOf = [](std::size_t size) {
        const std::size_t aligned = (size + NPropertyRoom::Alignment - 1) & ~(NPropertyRoom::Alignment - 1);
        return static_cast<std::ptrdiff_t>(
            NPropertyRoom::RoomFor(aligned + NPropertyDescription::GetRoomBlockSize()));
    };
    const std::ptrdiff_t rooms[] = {roomOf(sizeof(NTypedProperty<NZynVector4>)),
                                    roomOf(sizeof(NTypedProperty<NString>)), roomOf(sizeof(NTypedProperty<double>))};
    for (Holder* holder : {second, third}) {
        for (std::size_t i = 1; i < holder->made.size(); ++i) {
            const auto* before = reinterpret_cast<const unsigned char*>(holder->made[i - 1]);
            const auto* after = reinterpret_cast<const unsigned char*>(holder->made[i]);
            EXPECT_EQ(after - before, rooms[i - 1]) << i;
        }
    }
    // Values are each holder's own.
    second->made[0]->SetFromDouble(0.0);
    const double offset[3] = {1.0, 2.0, 3.0};
    second->made[0]->SetValue(offset, nullptr, NTime(0));
    second->made[2]->SetFromDouble(7.5);
    EXPECT_EQ(second->made[2]->GetAsDouble(), 7.5);
    EXPECT_EQ(third->made[2]->GetAsDouble(), 0.0);
    double read[3] = {};
    third->made[0]->GetValue(read, nullptr, NTime(0));
    EXPECT_EQ(read[0], 0.0);
    for (Holder* holder : {first, second, third}) {
        holder->Destroy();
    }
}

TEST(PropertyRoomTest, APropertyDestroyedAloneOrOutlivingItsHolderIsDestroyedCorrectly) {
    using Holder = BuiltHolder<2>;
    auto* learner = new Holder;
    auto* holder = new Holder;
    // A text value long enough to live on the heap: it is freed only when the destructor runs.
    auto* title = static_cast<NTypedProperty<NString>*>(holder->made[1]);
    title->Set(NString("a title long enough to need a heap block of its own, surely"));
    EXPECT_EQ(holder->DestroyPropertyByPointer(title), 0);
    EXPECT_EQ(holder->GetPropertyCount(), 4);
    EXPECT_EQ(holder->FindProperty("Title"), nullptr);

    // Taken out of the list and handed off by its holder, not destroyed: it outlives its holder and still
    // works.
    NProperty* weight = holder->made[2];
    EXPECT_EQ(holder->RemovePropertyByPointer(weight), 0);
    EXPECT_TRUE(holder->RemoveChild(weight));
    holder->Destroy();
    weight->SetFromDouble(4.25);
    EXPECT_EQ(weight->GetAsDouble(), 4.25);
    EXPECT_STREQ(weight->GetName(), "Weight");
    EXPECT_STREQ(weight->GetLabel(), "Weight");
    weight->Destroy();

    // Every property taken out before the holder goes: the block goes with the last of them.
    auto* plain = new Holder;
    std::vector<NProperty*> left = plain->made;
    for (NProperty* property : left) {
        EXPECT_EQ(plain->RemovePropertyByPointer(property), 0);
        EXPECT_TRUE(plain->RemoveChild(property));
    }
    plain->Destroy();
    for (NProperty* property : left) {
        property->Destroy();
    }
    learner->Destroy();
}

TEST(PropertyRoomTest, SharedNamesAndLabelsChangeOnlyThePropertyThatIsChanged) {
    using Holder = BuiltHolder<3>;
    auto* learner = new Holder;
    auto* a = new Holder;
    auto* b = new Holder;
    NProperty* offsetA = a->made[0];
    NProperty* offsetB = b->made[0];
    offsetA->SetName("Moved", false);
    offsetA->SetLabel("Moved label");
    EXPECT_STREQ(offsetA->GetName(), "Moved");
    EXPECT_STREQ(offsetA->GetLabel(), "Moved label");
    EXPECT_STREQ(offsetB->GetName(), "Offset");
    EXPECT_STREQ(offsetB->GetLabel(), "Offset");
    EXPECT_EQ(a->FindProperty("Moved"), offsetA);
    EXPECT_EQ(a->FindProperty("Offset"), nullptr);
    EXPECT_EQ(b->FindProperty("Offset"), offsetB);
    EXPECT_NE(offsetA->GetDescription().GetFlags() & PropertyOwnedName, 0u);

    // Label removed and set again; the other holders keep theirs.
    a->made[2]->SetLabel(nullptr);
    EXPECT_EQ(a->made[2]->GetLabel(), nullptr);
    a->made[2]->SetLabel("Weight");
    EXPECT_STREQ(a->made[2]->GetLabel(), "Weight");
    EXPECT_STREQ(b->made[2]->GetLabel(), "Weight");
    EXPECT_STREQ(learner->made[2]->GetLabel(), "Weight");

    // A raw rename through the description and a borrowed name both drop the shared text correctly.
    b->made[1]->GetDescription().SetName("Re\"named\"");
    EXPECT_STREQ(b->made[1]->GetName(), "Renamed");
    b->made[3]->GetDescription().SetBorrowedName("Borrowed");
    EXPECT_STREQ(b->made[3]->GetName(), "Borrowed");
    EXPECT_EQ(b->made[3]->GetDescription().GetFlags() & PropertyOwnedName, 0u);
    EXPECT_STREQ(a->made[3]->GetName(), "Mode");
    for (Holder* holder : {learner, a, b}) {
        holder->Destroy();
    }
}

TEST(PropertyRoomTest, PropertiesBeyondThePlanAndInternalFlagsStayOutOfTheAnswers) {
    using Holder = BuiltHolder<4>;
    auto* learner = new Holder;
    auto* holder = new Holder;
    // More properties than the class makes: they go to the heap once the block is full, and answer alike.
    std::vector<NProperty*> extra;
    for (int i = 0; i < 20; ++i) {
        extra.push_back(holder->CreateProperty("Extra", ValueTypeDouble, nullptr, false, true, nullptr));
        ASSERT_NE(extra.back(), nullptr);
    }
    EXPECT_STREQ(extra[0]->GetName(), "Extra");
    EXPECT_STREQ(extra[1]->GetName(), "Extra 0");
    EXPECT_STREQ(extra[19]->GetName(), "Extra 18");
    EXPECT_EQ(holder->GetUserPropertyCount(), 21);
    // Every description flag a caller sets is answered, and none that it did not set.
    NProperty* mode = holder->made[3];
    const std::uint32_t before = mode->GetDescription().GetFlags();
    mode->SetDescriptionFlag(0xFFFF, false);
    EXPECT_EQ(mode->GetDescription().GetFlags(), 0u);
    mode->SetDescriptionFlag(PropertyUser | PropertyDynamic, true);
    EXPECT_EQ(mode->GetDescription().GetFlags(), PropertyUser | PropertyDynamic);
    EXPECT_NE(before, 0u);
    EXPECT_EQ(holder->DestroyUserProperty(5), 0);
    learner->Destroy();
    holder->Destroy();
}

TEST(PropertyRoomTest, APropertyBuiltInRoomWithoutLabelOrBoundsAnswersAsOneOnTheHeap) {
    using Holder = BuiltHolder<6>;
    // The first holder makes one more property after its constructor, before any other holder starts: the
    // plan counts it, so the second holder has room for its own.
    auto* learner = new Holder;
    auto* onHeap = NTypedProperty<int>::Make(learner, "Plain", nullptr, false, nullptr, 0);
    auto* holder = new Holder;
    auto* inRoom = NTypedProperty<int>::Make(holder, "Plain", nullptr, false, nullptr, 0);
    ASSERT_NE(onHeap, nullptr);
    ASSERT_NE(inRoom, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(inRoom) - reinterpret_cast<unsigned char*>(holder->made.back()),
              reinterpret_cast<unsigned char*>(holder->made[1]) -
                  reinterpret_cast<unsigned char*>(holder->made[0]) -
                  static_cast<std::ptrdiff_t>(sizeof(NTypedProperty<NZynVector4>)) +
                  static_cast<std::ptrdiff_t>(sizeof(NTypedProperty<double>)));
    const std::string expected = Answers(onHeap);
    for (NTypedProperty<int>* property : {onHeap, inRoom}) {
        EXPECT_EQ(Answers(property), expected);
        EXPECT_EQ(property->GetLabel(), nullptr);
        EXPECT_EQ(property->GetDescription().GetSharedRow(), nullptr);
        EXPECT_EQ(property->GetDescription().GetStoredDataType(), nullptr);
        EXPECT_EQ(property->GetDescription().GetRegistrySlot(), -1);
        EXPECT_EQ(property->GetMin(), -HUGE_VAL);
        EXPECT_EQ(property->GetMax(), HUGE_VAL);
        property->SetMinMax(1.0, 2.0);
        EXPECT_EQ(property->GetMax(), 2.0);
        property->Set(5);
        EXPECT_EQ(property->Get(), 5);
    }
    EXPECT_EQ(holder->DestroyPropertyByPointer(inRoom), 0);
    learner->Destroy();
    holder->Destroy();
}

// A holder that makes many properties of one kind after it is built.
class ManyHolder : public NObject {
public:
    std::vector<NProperty*> Add(int count) {
        std::vector<NProperty*> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(NTypedProperty<double>::Make(this, "Many", nullptr, false, nullptr, 0));
        }
        return made;
    }
};

TEST(PropertyRoomTest, AFirstHolderGivenFarMoreThanItsClassMakesDoesNotSizeEveryLaterOne) {
    auto* learner = new ManyHolder;
    learner->Add(400);
    auto* holder = new ManyHolder;
    const std::vector<NProperty*> made = holder->Add(400);
    // The class's plan stops at its limit of bytes, so the block of every later holder is no larger; the
    // later holder's leading properties lie one after another in that block, the rest are on the heap. (A
    // heap block may by chance follow the room directly, so the run of neighbours is not the block's size.)
    const NPropertyRoomPlan plan = FindHolderPlan(typeid(ManyHolder));
    EXPECT_GT(plan.bytes, 0u);
    EXPECT_LE(plan.bytes, 16384u);
    const std::ptrdiff_t stride =
        reinterpret_cast<unsigned char*>(made[1]) - reinterpret_cast<unsigned char*>(made[0]);
    ASSERT_GT(stride, 0);
    int run = 1;
    while (run < static_cast<int>(made.size()) &&
           reinterpret_cast<unsigned char*>(made[run]) - reinterpret_cast<unsigned char*>(made[0]) ==
               run * stride) {
        ++run;
    }
    EXPECT_GT(run, 10);
    EXPECT_GE(static_cast<std::size_t>(run), plan.bytes / static_cast<std::size_t>(stride));
    EXPECT_EQ(holder->GetPropertyCount(), 400);
    learner->Destroy();
    holder->Destroy();
}

TEST(PropertyRoomTest, RoomBlocksAndSharedTexts) {
    NPropertyRoom* room = NPropertyRoom::Make(3 * NPropertyRoom::RoomFor(24));
    ASSERT_NE(room, nullptr);
    std::vector<void*> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(room->Take(24));
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.back()) % NPropertyRoom::Alignment, 0u);
    }
    EXPECT_EQ(room->Take(1), nullptr);
    EXPECT_EQ(static_cast<char*>(taken[1]) - static_cast<char*>(taken[0]),
              static_cast<std::ptrdiff_t>(NPropertyRoom::RoomFor(24)));
    EXPECT_EQ(room->GetHolds(), 4);
    room->Release();
    EXPECT_EQ(room->GetHolds(), 3);
    NPropertyRoom::ReleaseObject(taken[2]);
    NPropertyRoom::ReleaseObject(taken[0]);
    EXPECT_EQ(room->GetHolds(), 1);
    NPropertyRoom::ReleaseObject(taken[1]);

    const char* one = ShareText("Lcl Scaling", 11);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one, "Lcl Scaling");
    EXPECT_EQ(ShareText("Lcl Scaling", 11), one);
    EXPECT_EQ(ShareText("Lcl Scaling and more", 11), one);
    const char* other = ShareText("Lcl Scalin", 10);
    EXPECT_NE(other, one);
    EXPECT_STREQ(other, "Lcl Scalin");
    for (const char* text : {one, other}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % 4, 0u);
    }
}

TEST(PropertyRoomTest, HoldersOfOneClassBuiltOnTwoThreads) {
    using Holder = BuiltHolder<5>;
    auto build = [] {
        for (int i = 0; i < 50; ++i) {
            auto* holder = new Holder;
            EXPECT_EQ(holder->GetPropertyCount(), 5);
            EXPECT_STREQ(holder->made[1]->GetLabel(), "Title");
            holder->made[2]->SetFromDouble(i);
            EXPECT_EQ(holder->made[2]->GetAsDouble(), i);
            holder->Destroy();
        }
    };
    std::thread other(build);
    build();
    other.join();
}

} // namespace
