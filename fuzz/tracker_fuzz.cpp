// Fuzz target of the tracker readers: the first byte chooses BRD, MOV or VPM (its value modulo 3), the rest
// is the file, read through the memory path: the header scan, then the read into a fresh scene.
#include <cstddef>
#include <cstdint>

#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerio.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

template <class Reader> void ReadTracker(const uint8_t* data, size_t size, const char* name) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    Reader reader(&manager);
    if (!reader.OpenMemory(data, size, name)) {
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
    if (size == 0) {
        return 0;
    }
    static bool started = false;
    if (!started) {
        StartIoLayer();
        started = true;
    }
    switch (data[0] % 3) {
    case 0:
        ReadTracker<NReaderBrd>(data + 1, size - 1, "fuzz.brd");
        break;
    case 1:
        ReadTracker<NReaderMov>(data + 1, size - 1, "fuzz.mov");
        break;
    default:
        ReadTracker<NReaderVpm>(data + 1, size - 1, "fuzz.vpm");
        break;
    }
    return 0;
}
