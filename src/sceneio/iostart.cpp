// The io layer's start function and class registrar.
#include "sceneio/iostart.h"

#include "objectmodel/classid.h"
#include "scene/scenestart.h"
#include "sceneio/stream.h"
#include "sceneio/streamoptions.h"
#include "sceneio/streamoptionszyn.h"

void RegisterIoClasses() {
    RegisterClassId(&NStream::classIdRecord, -1);
    RegisterClassId(&NStreamOptions::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsZyn::classIdRecord, -1);
}

void StartIoLayer() {
    static bool started = false;
    if (!started) {
        started = true;
        StartSceneLayer();
        AddClassRegistrar(&RegisterIoClasses);
    }
}
