// The object model's part of the class start-up list: every class of this layer, in index order.
#include "objectmodel/classid.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/entity.h"
#include "objectmodel/object.h"
#include "objectmodel/objectlist.h"
#include "objectmodel/pluglist.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"

namespace zyn {

namespace {
struct ClassEntry {
    NClassIdRecord* record;
    int presetIndex;
};

// NPlug and NObject keep their preset indices; the others take 3, 4, ... in this order. Append new classes
// of this layer at the end so that the indices of the classes above stay as they are.
const ClassEntry objectModelClasses[] = {
    {&NPlug::classIdRecord, PlugClassIndex},
    {&NObject::classIdRecord, ObjectClassIndex},
    {&NPlugList::classIdRecord, NoClassIndex},
    {&NDataPlug::classIdRecord, NoClassIndex},
    {&NPlugFilter::classIdRecord, NoClassIndex},
    {&NProperty::classIdRecord, NoClassIndex},
    {&NClassIdFilter::classIdRecord, NoClassIndex},
    {&NPropertyObjectList::classIdRecord, NoClassIndex},
    {&NGenericObjectList::classIdRecord, NoClassIndex},
    {&NObjectList::classIdRecord, NoClassIndex},
    {&NPTObject::classIdRecord, NoClassIndex},
    {&NObjectSet::classIdRecord, NoClassIndex},
    {&NEntity::classIdRecord, NoClassIndex},
    {&entityListClassIdRecord, NoClassIndex},
    {&NZynPropertyHandler::classIdRecord, NoClassIndex},
};
} // namespace

void RegisterObjectModelClasses() {
    for (const ClassEntry& entry : objectModelClasses) {
        RegisterClassId(entry.record, entry.presetIndex);
    }
}

}  // namespace zyn
