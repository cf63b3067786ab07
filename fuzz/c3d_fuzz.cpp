// Fuzz target of the C3D reading: the bytes through the block reader over memory, first as the library
// walks them (header, every record of the parameter section, points of the data block in the form the
// header gives), then through the C3D reader into a fresh scene.
#include <cstddef>
#include <cstdint>

#include "formats/motion/c3dfile.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

void WalkC3d(const uint8_t* data, size_t size) {
    NC3dFile file;
    file.OpenMemory(data, size);
    int type = file.GetProcessorType();
    file.SetFileProcessorType(type >= 1 && type <= 3 ? type : 1);
    if (!file.ReadHeader() || !file.SeekBlock(file.parameterBlock - 1)) {
        return;
    }
    file.SkipBytes(4);
    while (std::unique_ptr<NC3dRecord> record = file.ReadNextRecord()) {
        if (const NC3dValue* value = record->GetValue()) {
            value->GetElement(0).GetDouble();
        }
    }
    if (!file.SeekBlock(file.dataBlock - 1)) {
        return;
    }
    NC3dPoint point;
    for (int i = 0; i < 4096 && point.Read(file, file.scale, 0.1); ++i) {
    }
}

void ImportC3d(const uint8_t* data, size_t size) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NReaderC3d reader(&manager);
    if (!reader.OpenMemory(data, size, "fuzz.c3d")) {
        return;
    }
    NStreamOptions* options = reader.GetReadOptions(true);
    if (options == nullptr) {
        return;
    }
    reader.Read(scene, options);
    options->Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartIoLayer();
        started = true;
    }
    WalkC3d(data, size);
    ImportC3d(data, size);
    return 0;
}
