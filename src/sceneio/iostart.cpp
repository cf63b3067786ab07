// The io layer's start function and class registrar.
#include "sceneio/iostart.h"

#include <new>

#include "objectmodel/classid.h"
#include "scene/iofactory.h"
#include "scene/scenestart.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/mediahandler.h"
#include "sceneio/stream.h"
#include "sceneio/streamoptions.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn {

namespace {

// The front ends and media handlers that the object manager makes through its factory table.
NZynExporter* CreateExporter(NZynObjectManager* manager) {
    return new (std::nothrow) NZynExporter(manager);
}
void DeleteExporter(NZynExporter* exporter) {
    delete exporter;
}
NZynImporter* CreateImporter(NZynObjectManager* manager) {
    return new (std::nothrow) NZynImporter(manager);
}
void DeleteImporter(NZynImporter* importer) {
    delete importer;
}
NZynMediaHandler* CreateMediaHandler(NZynObjectManager* manager) {
    return new (std::nothrow) NZynMediaHandler(manager);
}
void DeleteMediaHandler(NZynMediaHandler* handler) {
    delete handler;
}

const NZynIoFactory ioFactory = {&CreateExporter, &DeleteExporter,     &CreateImporter,
                                 &DeleteImporter, &CreateMediaHandler, &DeleteMediaHandler};

} // namespace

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
        RegisterZynIoFactory(&ioFactory);
    }
}

}  // namespace zyn
