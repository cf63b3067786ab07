// Tests of finding an object's properties by name on long property lists: FindProperty answers what a walk
// of the list answers through creations, renames of every kind and removals, and creating many properties
// of new names takes time linear in their number.
#include "common/doubling.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace zyn;

namespace {

class PropertyNameIndexTest : public OwningPlugTest {
protected:
    NObject* MakeHolder() { return MakeOwned<NObject>("Holder"); }

    NProperty* Create(NObject* object, const std::string& name) {
        NProperty* property =
            object->CreateProperty(name.c_str(), ValueTypeInt, nullptr, false, true, nullptr);
        EXPECT_NE(property, nullptr);
        names.insert(property->GetName());
        return property;
    }

    // The first property of the list with the name, found by walking the list.
    static NProperty* Walk(NObject* object, const char* name) {
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            if (std::strcmp(object->GetProperty(i)->GetName(), name) == 0) {
                return object->GetProperty(i);
            }
        }
        return nullptr;
    }

    // Every name used so far (current or former) and a few never used are found as the walk finds them.
    void ExpectFindAgrees(NObject* object, const std::string& step) {
        names.insert({"", "absent", "N", "N1000"});
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            names.insert(object->GetProperty(i)->GetName());
        }
        for (const std::string& name : names) {
            ASSERT_EQ(object->FindProperty(name.c_str()), Walk(object, name.c_str()))
                << "after " << step << ", name \"" << name << "\"";
        }
    }

    std::set<std::string> names;
};

TEST_F(PropertyNameIndexTest, FindAnswersAsTheListThroughEveryChange) {
    NObject* object = MakeHolder();
    std::vector<NProperty*> made;
    for (int i = 0; i < 300; ++i) {
        made.push_back(Create(object, "N" + std::to_string(i)));
    }
    ExpectFindAgrees(object, "creation");

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a rename to a new name", [&] { made[10]->SetName("Renamed", false); }},
        {"a rename to an earlier property's name", [&] { made[200]->SetName("N20", false); }},
        {"a rename to a later property's name", [&] { made[5]->SetName("N250", false); }},
        {"a unique rename", [&] { made[6]->SetName("N7", true); }},
        {"a raw rename through the description", [&] { made[30]->GetDescription().SetName("Raw\"Name"); }},
        {"a raw borrowed name", [&] { made[31]->GetDescription().SetBorrowedName("Borrowed"); }},
        {"a raw rename to an earlier name", [&] { made[299]->GetDescription().SetName("N3"); }},
        {"the removal of the first of two equal names", [&] { object->DestroyPropertyByPointer(made[20]); }},
        {"the removal of the last property", [&] { object->DestroyPropertyByPointer(made[298]); }},
        {"a creation", [&] { made.push_back(Create(object, "Late")); }},
        {"a rename of the property just made", [&] { made.back()->SetName("Later", false); }},
        {"a creation under a removed name", [&] { made.push_back(Create(object, "N20")); }},
        {"many creations, then a rename among the first of them",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 made.push_back(Create(object, "Batch" + std::to_string(i)));
             }
             made[made.size() - 40]->SetName("N40", false);
             made[made.size() - 1]->SetName("LastOfBatch", false);
         }},
        {"a rename of an indexed property to a name made later", [&] { made[50]->SetName("Batch3", false); }},
        {"the removal of every other property",
         [&] {
             for (int i = object->GetPropertyCount() - 1; i >= 0; i -= 2) {
                 object->DestroyProperty(i);
             }
         }},
    };
    for (const Step& step : steps) {
        step.change();
        ExpectFindAgrees(object, step.what);
    }
    // Unique names are still made against every current name.
    NProperty* again = Create(object, "N1");
    EXPECT_EQ(Walk(object, again->GetName()), again);
}

// Below the length at which a list is indexed, the walk answers alike: names that share their first letters,
// that differ only in case, that begin another, the empty name and a name looked for through null.
TEST_F(PropertyNameIndexTest, AShortListFindsAsTheWalkDoes) {
    NObject* object = MakeHolder();
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl", "lcl rotation", "L", "Visibility",
                             "Vis", "", "RotationMin", "RotationMinX", "Rotation", "rotation"}) {
        Create(object, name);
    }
    ASSERT_LT(object->GetPropertyCount(), 40);
    names.insert({"Lcl Scaling", "LCL", "l", "RotationMinY", "Visibility ", " "});
    ExpectFindAgrees(object, "creation");
    EXPECT_EQ(object->FindProperty(nullptr), Walk(object, ""));
    EXPECT_NE(object->FindProperty(nullptr), nullptr);
}

// Creating a property checks its name against the others: with many new names (sharing a long prefix, so
// that each comparison costs) the whole creation stays linear. The index outgrows a cache at the larger
// sizes, so the bound leaves room for that.
TEST_F(PropertyNameIndexTest, ManyNewPropertiesAreCreatedInLinearTime) {
    const std::string prefix(200, 'p');
    auto work = [&](int count) {
        NObject* object = MakeHolder();
        for (int i = 0; i < count; ++i) {
            object->CreateProperty((prefix + std::to_string(i)).c_str(), ValueTypeInt, nullptr, false, true,
                                   nullptr);
        }
        ASSERT_EQ(object->GetPropertyCount(), count);
        EXPECT_STREQ(object->GetProperty(count - 1)->GetName(), (prefix + std::to_string(count - 1)).c_str());
        Forget(object);
        object->Destroy();
    };
    EXPECT_LE(GrowthRatio("new properties created", Timed(work), 4000, 256000, OutOfCacheLinearRatioLimit),
              OutOfCacheLinearRatioLimit);
}

} // namespace
