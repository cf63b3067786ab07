// The object model's process-wide tables made on first use (the data types and their name map, the shared
// property rows and bindings, the holder plans and shared texts, the handle pool), met for the first time
// under a memory shortage: each public call that makes them runs in a fresh copy of the test program with
// each of its allocations refused in turn, alone and with every later one.
#include "common/eachrefusal.h"
#include "common/freshprogram.h"
#include "common/heaprefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

const char* FreshEnumName(NPlug*, int) {
    return "fresh";
}

// Each row answers 1 for what it answers with memory, another number for a failure it reports.
const FirstUseRow FirstUseRows[] = {
    {"FindDataType",
     [] {
         const NDataType* type = FindDataType("lcl rotation");
         return type != nullptr && std::strcmp(type->GetName(), "Lcl Rotation") == 0 &&
                        type->GetComponentCount() == 3
                    ? 1
                    : 0;
     }},
    {"GetStandardDataType",
     [] {
         const NDataType* color = GetStandardDataType(DataTypeColor);
         return color != nullptr && std::strcmp(color->GetName(), "Color") == 0 &&
                        color->GetBaseType() == GetStandardDataType(DataTypeVector)
                    ? 1
                    : 0;
     }},
    {"DataTypeToValueType",
     [] { return DataTypeToValueType(GetStandardDataType(DataTypeLclScaling)) == ValueTypeVector3D ? 1 : 0; }},
    // A type of the caller's own: found by name while it lives (2 when memory kept it out of the map), and
    // gone from the map once destroyed.
    {"NDataType",
     [] {
         int answer = 0;
         {
             NDataType own("Fresh Kind");
             answer = FindDataType("fresh kind") == &own ? 1 : 2;
         }
         return FindDataType("Fresh Kind") == nullptr ? answer : 0;
     }},
    {"NPropertyDescription::SetEnumCallback",
     [] {
         NPropertyDescription description;
         description.SetEnumCallback(&FreshEnumName);
         return description.GetEnumCallback() == &FreshEnumName ? 1 : 2;
     }},
    {"NPropertyDescription::SetBorrowedName",
     [] {
         static const char name[] = "Fresh Name";
         NPropertyDescription description;
         description.SetBorrowedName(name);
         return std::strcmp(description.GetName(), name) == 0 ? 1 : 2;
     }},
    {"NObject::CreateProperty",
     [] {
         NObject* object = new (std::nothrow) NObject;
         if (object == nullptr) {
             // The row's own object: refused before the call.
             NoteMemoryRefusal();
             return 3;
         }
         object->Construct(nullptr);
         const NProperty* made =
             object->CreateProperty("Fresh", ValueTypeDouble, FindDataType("Number"), true, true, nullptr);
         const int answer = made == nullptr                                   ? 2
                            : std::strcmp(made->GetName(), "Fresh") == 0 ? 1
                                                                             : 0;
         object->Destroy();
         return answer;
     }},
    {"NZynProperty::new(nothrow)",
     [] {
         NZynProperty* handle = new (std::nothrow) NZynProperty(nullptr, "Fresh", PropertyKindReal, "Fresh", 0);
         const int answer = handle != nullptr ? 1 : 2;
         delete handle;
         return answer;
     }},
};

const FirstUseRunner runner(FirstUseRows);

} // namespace

// Each row in a fresh program, with each of its allocations refused in turn, alone and with every later
// one: no exception leaves the call (a noexcept one does not end the program), and it answers what it
// answers with memory or a failure with the refusal noted.
TEST(FirstUseShortage, EveryTableMadeOnFirstUseAnswersAShortageWithoutAnException) {
    ExpectEachFirstUseRowAnswers(FirstUseRows);
}
