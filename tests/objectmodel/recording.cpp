// Test helpers for the object model: identities and registration of the test classes.
#include "recording.h"

using namespace zyn;

// Defines the identities of the test classes, registers them, and turns a class filter back into a
// short class name for the event log.
ZYN_DEFINE_CLASS_ID(TestRedPlug, NPlug)
ZYN_DEFINE_CLASS_ID(TestBluePlug, NPlug)
ZYN_DEFINE_CLASS_ID(TestShape, NObject)
ZYN_DEFINE_CLASS_ID(TestCircle, TestShape)
ZYN_DEFINE_CLASS_ID(TestSquare, TestShape)

void RegisterTestPlugClasses() {
    RegisterClassId(&TestRedPlug::classIdRecord, NoClassIndex);
    RegisterClassId(&TestBluePlug::classIdRecord, NoClassIndex);
    RegisterClassId(&TestShape::classIdRecord, NoClassIndex);
    RegisterClassId(&TestCircle::classIdRecord, NoClassIndex);
    RegisterClassId(&TestSquare::classIdRecord, NoClassIndex);
}

std::string FilterClassName(NPlugFilter* filter) {
    // The class check has to come before the static_cast below, which checks nothing itself.
    if (filter == nullptr || !filter->Is(NClassIdFilter::ClassIndex())) {
        return "?";
    }
    NClassIdRecord* record = GetClassIdRecord(static_cast<NClassIdFilter*>(filter)->GetFilterClassIndex());
    if (record == nullptr) {
        return "?";
    }
    std::string className = record->className;
    // Searching from position 0 backwards matches only at the start: "TestRedPlug" gives
    // "RedPlug".
    return className.rfind("Test", 0) == 0 ? className.substr(4) : className;
}
