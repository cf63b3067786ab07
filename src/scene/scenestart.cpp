// The scene layer's start function and class registrar.
#include "scene/scenestart.h"

#include "objectmodel/classid.h"
#include "attributes/null.h"
#include "scene/nodeproperties.h"

void RegisterSceneClasses() {
    RegisterClassId(&NZynNodeProperties::classIdRecord, -1);
    RegisterClassId(&NZynNullProperties::classIdRecord, -1);
}

void StartSceneLayer() {
    static bool started = false;
    if (!started) {
        started = true;
        AddClassRegistrar(&RegisterSceneClasses);
    }
}
