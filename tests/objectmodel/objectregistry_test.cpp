// Tests of the guarded object registry: dense object and property slots with reuse, membership through
// Construct and Destruct, and the reference-counted context tree.
#include "objectmodel/objectregistry.h"

#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zyn;

namespace {

// An object with two declared properties, the first of them registrable.
class RegisteredHolder : public NObject {
public:
    RegisteredHolder() {
        AddProperty(&counted);
        counted.Attach("Counted", this);
        // The flag is set while the object is still outside a registry: Make() runs this
        // constructor first and Construct() after it, so the property gets its slot when its
        // object is registered, not here.
        counted.SetDescriptionFlag(PropertyRegistrable, true);
        AddProperty(&plain);
        plain.Attach("Plain", this);
    }

    NProperty counted;
    NProperty plain;
};

class ObjectRegistryTest : public PlugTest {
protected:
    // Each test starts with a new registry, which is why slot numbers can be compared with fixed
    // values counted from 0.
    void SetUp() override {
        PlugTest::SetUp();
        registry.reset(CreateObjectRegistry());
        ASSERT_NE(registry, nullptr);
    }
    void TearDown() override {
        registry.reset();
        PlugTest::TearDown();
    }

    // Construction has two phases: the constructor builds the object, then Construct() enters it
    // into the registry. The calling test holds the pointer and has to end the object with
    // Destroy().
    template <class T> T* Make() {
        T* object = new T;
        object->Construct(registry.get());
        return object;
    }

    std::unique_ptr<NObjectRegistry> registry;
};

TEST_F(ObjectRegistryTest, ObjectSlotsAreDenseAndReused) {
    NObject* a = Make<NObject>();
    NObject* b = Make<NObject>();
    NObject* c = Make<NObject>();
    EXPECT_EQ(a->GetRegistrySlot(), 0);
    EXPECT_EQ(b->GetRegistrySlot(), 1);
    EXPECT_EQ(c->GetRegistrySlot(), 2);
    EXPECT_EQ(a->GetRegistry(), registry.get());
    EXPECT_EQ(registry->GetObject(1), b);

    // Destroying b leaves a hole at slot 1 between a and c. The count gives live objects, here 2,
    // not the highest slot in use. The next object fills the hole, and the one after it goes to
    // slot 3 because 0 to 2 are taken.
    b->Destroy();
    EXPECT_EQ(registry->GetObject(1), nullptr);
    EXPECT_EQ(registry->GetObjectCount(), 2);
    NObject* d = Make<NObject>();
    EXPECT_EQ(d->GetRegistrySlot(), 1);
    NObject* e = Make<NObject>();
    EXPECT_EQ(e->GetRegistrySlot(), 3);

    // Unregistering does not end the object: a stays usable with slot -1 and still needs its
    // Destroy() in the loop below, where it must not be taken off the count a second time.
    registry->UnregisterObject(a);
    EXPECT_EQ(a->GetRegistry(), nullptr);
    EXPECT_EQ(a->GetRegistrySlot(), -1);
    EXPECT_EQ(registry->GetObject(0), nullptr);
    for (NObject* object : {a, c, d, e}) {
        object->Destroy();
    }
    EXPECT_EQ(registry->GetObjectCount(), 0);
}

TEST_F(ObjectRegistryTest, SlotsPastAWholeWordOfBitsAreFound) {
    std::vector<NObject*> objects;
    // 70 objects reach slot 69, so the search for a free slot has to go past a word of 32 or of 64
    // bits.
    for (int i = 0; i < 70; ++i) {
        objects.push_back(Make<NObject>());
        ASSERT_EQ(objects.back()->GetRegistrySlot(), i);
    }
    // Slot 33 is now the only hole among 0 to 69, so the replacement must land there and not at
    // 70.
    objects[33]->Destroy();
    objects[33] = Make<NObject>();
    EXPECT_EQ(objects[33]->GetRegistrySlot(), 33);
    for (NObject* object : objects) {
        object->Destroy();
    }
}

TEST_F(ObjectRegistryTest, AnObjectWithoutRegistryStaysOutside) {
    auto* object = new NObject;
    object->Construct(nullptr);
    EXPECT_EQ(object->GetRegistry(), nullptr);
    // A null registry gives -2, which differs from the -1 of an object that was registered and
    // then taken out.
    EXPECT_EQ(object->GetRegistrySlot(), -2);
    object->Destroy();
    EXPECT_EQ(registry->GetObjectCount(), 0);
}

TEST_F(ObjectRegistryTest, RegistrablePropertiesGetSlotsWhileTheirObjectIsRegistered) {
    RegisteredHolder* first = Make<RegisteredHolder>();
    RegisteredHolder* second = Make<RegisteredHolder>();
    // Properties are numbered separately from objects: each holder has one registrable property,
    // so the two take property slots 0 and 1. The unflagged one stays at -1.
    EXPECT_EQ(first->counted.GetDescription().GetRegistrySlot(), 0);
    EXPECT_EQ(second->counted.GetDescription().GetRegistrySlot(), 1);
    EXPECT_EQ(first->plain.GetDescription().GetRegistrySlot(), -1);
    EXPECT_EQ(registry->GetProperty(1), &second->counted);
    EXPECT_EQ(registry->GetPropertyCount(), 2);

    // Destroying the object gives its property slot back as well.
    first->Destroy();
    EXPECT_EQ(registry->GetPropertyCount(), 1);
    EXPECT_EQ(registry->GetProperty(0), nullptr);
    RegisteredHolder* third = Make<RegisteredHolder>();
    // The first holder gave back an object slot and a property slot, both number 0, and the third
    // holder takes up both.
    EXPECT_EQ(third->GetRegistrySlot(), 0);
    EXPECT_EQ(third->counted.GetDescription().GetRegistrySlot(), 0);

    // A property that leaves the list of a registered object leaves the table too.
    EXPECT_EQ(second->RemovePropertyByPointer(&second->counted), 0);
    // The property is a member of its holder, so it outlives its removal from the list and can
    // still be asked for its slot. The one property left in the table is that of the third holder.
    EXPECT_EQ(registry->GetProperty(1), nullptr);
    EXPECT_EQ(second->counted.GetDescription().GetRegistrySlot(), -1);
    EXPECT_EQ(registry->GetPropertyCount(), 1);

    registry->UnregisterObject(third);
    EXPECT_EQ(third->counted.GetDescription().GetRegistrySlot(), -1);
    EXPECT_EQ(registry->GetPropertyCount(), 0);
    second->Destroy();
    third->Destroy();
}

TEST_F(ObjectRegistryTest, ContextsTakeSlotsSerialsAndParentReferences) {
    // A new registry already holds its two root contexts, so the first context created here gets
    // slot 2.
    EXPECT_EQ(registry->GetContextCount(), 2);
    NRegistryContext* root = registry->GetRootContextA();
    NRegistryContext* first = registry->CreateContext(0, root);
    NRegistryContext* second = registry->CreateContext(0, first);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->slot, 2);
    EXPECT_EQ(second->slot, 3);
    EXPECT_GT(second->serial, first->serial);
    EXPECT_GT(first->serial, root->serial);
    // One reference belongs to the creator and one to the child context made from it. Deriving
    // another context below adds a third.
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(first->children.GetCount(), 1);
    EXPECT_EQ(second->parent, first);
    EXPECT_FALSE(HasSubContext(first));

    NRegistryContext* derived = DeriveContext(first);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(first->derivedCount, 2);
    EXPECT_EQ(first->referenceCount, 3);
    EXPECT_EQ(derived->kind, 0);
    EXPECT_EQ(derived->slot, 4);

    // Releasing a child releases its parent once; the parent lives on until its own count is 0.
    ReleaseContext(derived);
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(registry->GetContextCount(), 4);
    // This drops the creator's reference, from 2 to 1. The context keeps its slot because its
    // child still refers to it, which is also why it may still be read here.
    ReleaseContext(first);
    EXPECT_EQ(first->referenceCount, 1);
    EXPECT_EQ(first->slot, 2);
    // The child was the last holder of its parent, so both go: the count falls from 4 to the two
    // roots, and the root loses its child entry and the reference that came with it.
    ReleaseContext(second);
    EXPECT_EQ(registry->GetContextCount(), 2);
    EXPECT_EQ(root->children.GetCount(), 0);
    EXPECT_EQ(root->referenceCount, 1);

    // Freed context slots are reused.
    NRegistryContext* again = registry->CreateContext(0, nullptr);
    EXPECT_EQ(again->slot, 2);
    ReleaseContext(again);
}

TEST_F(ObjectRegistryTest, AKindOneContextOwnsAKindZeroSubContext) {
    NRegistryContext* context = registry->CreateContext(1, registry->GetRootContextB());
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(HasSubContext(context));
    NRegistryContext* sub = context->subContext;
    EXPECT_EQ(sub->kind, 0);
    EXPECT_FALSE(HasSubContext(sub));
    EXPECT_EQ(sub->parent, context);
    // The sub-context refers back to its owner, so the count is 2 with a single outside holder.
    // That inner reference must not keep the context alive by itself, or the pair would never be
    // freed.
    EXPECT_EQ(context->referenceCount, 2);
    EXPECT_EQ(registry->GetContextCount(), 4);

    // With another holder of the context, the outside release leaves the sub-context in place.
    NRegistryContext* derived = DeriveContext(context);
    ReleaseContext(context);
    EXPECT_TRUE(HasSubContext(context));
    // The last outside reference goes: the sub-context goes with the context.
    ReleaseContext(derived);
    EXPECT_EQ(registry->GetContextCount(), 2);
    EXPECT_EQ(registry->GetRootContextB()->referenceCount, 1);
}

TEST(ObjectRegistryServicesTest, OptionalInterfaceAndRegistryValue) {
    int fallback = 0;
    EXPECT_EQ(QueryOptionalInterface(&fallback, ObjectInterfaceId, nullptr), &fallback);
    auto* plug = new NPlug;
    EXPECT_EQ(QueryOptionalInterface(&fallback, PlugInterfaceId, plug), plug);
    // The fallback stands in only for a null object. An object that does not offer the interface
    // gives null instead.
    EXPECT_EQ(QueryOptionalInterface(&fallback, ObjectInterfaceId, plug), nullptr);
    plug->Destroy();

    // The value is shared beyond this test, so it is put back at the end.
    const int saved = GetRegistryValue();
    SetRegistryValue(17);
    EXPECT_EQ(GetRegistryValue(), 17);
    SetRegistryValue(saved);
}

} // namespace
