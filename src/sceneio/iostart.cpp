// The io layer's start function and class registrar.
#include "sceneio/iostart.h"

#include <new>

#include "formats/geometry/dxfreader.h"
#include "formats/geometry/dxfwriter.h"
#include "formats/geometry/objreader.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsreader.h"
#include "formats/geometry/threedswriter.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/motionformats.h"
#include "formats/motion/streamoptionsmotion.h"
#include "objectmodel/classid.h"
#include "scene/iofactory.h"
#include "scene/scenestart.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/mediahandler.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenebase.h"
#include "sceneio/stream.h"
#include "sceneio/streamoptions.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

namespace {

// The front ends and media handlers that the object manager makes through its factory table.
NZynExporter* CreateExporter(NZynObjectManager* manager) {
    // A refused allocation gives null instead of an exception, so whoever asks the factory for an
    // exporter must test the result. The other two create functions answer the same way.
    return new (std::nothrow) NZynExporter(manager);
}
void DeleteExporter(NZynExporter* exporter) {
    // Pairs with the new in CreateExporter; null is harmless here.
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

// The table is filled by position, a create function followed by its delete function for exporter,
// importer and media handler, so it must keep to the member order of NZynIoFactory. It has static
// storage because StartIoLayer hands out its address, not a copy.
const NZynIoFactory ioFactory = {&CreateExporter, &DeleteExporter,     &CreateImporter,
                                 &DeleteImporter, &CreateMediaHandler, &DeleteMediaHandler};

} // namespace

void RegisterIoClasses() {
    // The sequence of these calls is the fixed order of the classes; one inserted in the middle
    // would move every class after it.
    RegisterClassId(&NStream::classIdRecord, -1);
    RegisterClassId(&NStreamOptions::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsZyn::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsBase::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsObj::classIdRecord, -1);
    RegisterClassId(&NStreamOptions3ds::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsDxf::classIdRecord, -1);
    RegisterClassId(&NStreamOptionsMotion::classIdRecord, -1);
    RegisterClassId(&NZynAsfScene::classIdRecord, -1);
}

void StartIoLayer() {
    static bool started = false;
    if (!started) {
        // Set before the work starts, so a call that came back here during the start would return
        // at once instead of registering everything twice.
        started = true;
        StartSceneLayer();
        // Only the function's address is handed over here; the classes are registered when the
        // registrar is run.
        AddClassRegistrar(&RegisterIoClasses);
        RegisterZynIoFactory(&ioFactory);
        // The version-6 scene writer serves the binary, ASCII and encrypted formats, the version-5 writer
        // the binary and ASCII formats of the legacy layout.
        for (int index = 0; index < 3; ++index) {
            // Indices 0 to 2 share one construct function; 3 and 4 below go to the version-5
            // writer.
            SetWriterConstructor(index, &NWriterZyn6::Construct);
        }
        SetWriterConstructor(3, &NWriterZyn5::Construct);
        SetWriterConstructor(4, &NWriterZyn5::Construct);
        // One function serves every scene format on the reading side, old and new layouts alike.
        // SceneReaderFormatCount must not pass 14, or this loop would also set indices given to
        // the geometry readers below.
        for (int index = 0; index < SceneReaderFormatCount; ++index) {
            SetReaderConstructor(index, &CreateReaderZyn);
        }
        // Writers and readers are numbered separately, so one format has two indices: DXF is
        // writer 16 and reader 14, 3ds is 17 and 15, OBJ is 18 and 16. Index 16 therefore means
        // DXF when writing but OBJ when reading.
        SetWriterConstructor(16, &NWriterDxf::Construct);
        SetWriterConstructor(18, &NWriterObj::Construct);
        SetReaderConstructor(14, &NReaderDxf::Construct);
        SetReaderConstructor(15, &NReader3ds::Construct);
        SetReaderConstructor(16, &NReaderObj::Construct);
        SetWriterConstructor(17, &NWriter3ds::Create);
        RegisterMotionFormats();
    }
}

} // namespace zyn
