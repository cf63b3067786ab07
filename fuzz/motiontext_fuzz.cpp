// Fuzz target of the text motion-capture readers: the first byte chooses BVH (even) or HTR (odd), the rest is
// the file, read through the memory path: the header scan, then the read into a fresh scene with the
// reference node kept or dissolved.
#include <cstddef>
#include <cstdint>

#include "formats/motion/bvhio.h"
#include "formats/motion/htrio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

template <class Reader>
void ReadText(const uint8_t* data, size_t size, bool keepReference, const char* name) {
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
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    motion->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, keepReference ? 1 : 0);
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
    const uint8_t choice = data[0];
    if ((choice & 1) == 0) {
        ReadText<NReaderBvh>(data + 1, size - 1, (choice & 2) != 0, "fuzz.bvh");
    } else {
        ReadText<NReaderHtr>(data + 1, size - 1, (choice & 2) != 0, "fuzz.htr");
    }
    return 0;
}
