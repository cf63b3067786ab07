// Tests of the SDK's counted start and end: the class registry and the memory pools start with the first
// count and end with the last, and a new start gives every class its former index.
#include "foundation/memorypool.h"
#include "objectmodel/classid.h"
#include "objectmodel/object.h"
#include "objectmodel/pluglist.h"
#include "objectmodel/sdk.h"
#include "recording.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

TEST(SdkTest, FirstCountStartsAndLastCountEndsTheGlobalState) {
    ASSERT_EQ(GetSdkInitCount(), 0);
    AddClassRegistrar(RegisterTestPlugClasses);
    EXPECT_TRUE(InitializeSdk());
    EXPECT_EQ(GetSdkInitCount(), 1);
    EXPECT_NE(GetDefaultMemoryPool(), nullptr);
    EXPECT_NE(NPlug::classIdRecord.typeFilter, nullptr);
    EXPECT_NE(TestCircle::classIdRecord.typeFilter, nullptr);

    EXPECT_TRUE(InitializeSdk());
    EXPECT_EQ(GetSdkInitCount(), 2);
    ShutdownSdk();
    EXPECT_EQ(GetSdkInitCount(), 1);
    EXPECT_NE(GetDefaultMemoryPool(), nullptr);
    EXPECT_NE(NPlug::classIdRecord.typeFilter, nullptr);

    ShutdownSdk();
    EXPECT_EQ(GetSdkInitCount(), 0);
    EXPECT_EQ(GetDefaultMemoryPool(), nullptr);
    // The class filters are gone with the registry; the records keep their indices.
    EXPECT_EQ(NPlug::classIdRecord.typeFilter, nullptr);
    EXPECT_EQ(TestCircle::classIdRecord.typeFilter, nullptr);
    EXPECT_EQ(NObject::classIdRecord.typeFilter, nullptr);

    // Without a count nothing happens.
    ShutdownSdk();
    EXPECT_EQ(GetSdkInitCount(), 0);
}

TEST(SdkTest, RestartGivesEveryClassItsFormerIndex) {
    AddClassRegistrar(RegisterTestPlugClasses);
    ASSERT_TRUE(InitializeSdk());
    const int circle = TestCircle::ClassIndex();
    const int red = TestRedPlug::ClassIndex();
    const int filter = NClassIdFilter::ClassIndex();
    RegisterClassName("TakesAnIndex");
    ShutdownSdk();

    ASSERT_TRUE(InitializeSdk());
    EXPECT_EQ(TestCircle::ClassIndex(), circle);
    EXPECT_EQ(TestRedPlug::ClassIndex(), red);
    EXPECT_EQ(NClassIdFilter::ClassIndex(), filter);
    EXPECT_EQ(FindClassIndexByName("TestCircle"), circle);
    EXPECT_EQ(FindClassIndexByName("TakesAnIndex"), 0);
    EXPECT_EQ(GetClassIdFilter(circle)->GetFilterClassIndex(), circle);

    // Plugs made after the restart work with the new filters.
    auto* destination = new NObject;
    auto* source = new NObject;
    EXPECT_TRUE(destination->ConnectSrc(source, 0));
    destination->Destroy();
    source->Destroy();
    ShutdownSdk();
}

TEST(SdkTest, FirstUseFillsTheRegistryWithoutAStart) {
    ASSERT_EQ(GetSdkInitCount(), 0);
    InitializeSdk();
    ShutdownSdk();
    ASSERT_EQ(NPlug::classIdRecord.typeFilter, nullptr);
    // A plug asks for the any-class filter, which fills the registry again.
    auto* plug = new NPlug;
    EXPECT_NE(plug->GetTypeFilter(), nullptr);
    EXPECT_EQ(plug->GetTypeFilter(), GetClassIdFilter(NoClassIndex));
    EXPECT_EQ(FindClassIndexByName("NObject"), 1);
    plug->Destroy();
}

} // namespace

namespace {

TEST(SdkTest, NameRegisteredBeforeTheRegistryIsFilledMovesNoClass) {
    AddClassRegistrar(RegisterTestPlugClasses);
    ASSERT_TRUE(InitializeSdk());
    const int circle = TestCircle::ClassIndex();
    const int list = NPlugList::ClassIndex();
    ShutdownSdk();
    ASSERT_EQ(NPlug::classIdRecord.typeFilter, nullptr);
    // The first use after the end is a name: the classes of the start-up list still come first.
    const int named = RegisterClassName("EarlyName");
    EXPECT_EQ(TestCircle::ClassIndex(), circle);
    EXPECT_EQ(NPlugList::ClassIndex(), list);
    EXPECT_GT(named, circle);
    EXPECT_EQ(FindClassIndexByName("EarlyName"), named);
}

} // namespace
