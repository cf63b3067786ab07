// Fuzz target of the marker-file readers: the first byte chooses AOA (0), TRC (1) or a ".tc" time-code text
// (2); the rest is the file, read through the memory path: the header scan, then the read into a fresh scene
// with gap filling and renaming on or off (bit 2).
#include <cstddef>
#include <cstdint>

#include "formats/motion/markerio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trcfile.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

template <class Reader>
void ReadMarkers(Reader& reader, NZynObjectManager& manager, const uint8_t* data, size_t size, bool options) {
    NZynScene* scene = manager.CreateScene();
    if (!reader.OpenMemory(data, size, "fuzz.trc")) {
        return;
    }
    NStreamOptions* read = reader.GetReadOptions(true);
    if (read == nullptr) {
        return;
    }
    auto* motion = static_cast<NStreamOptionsMotion*>(read);
    motion->SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, options ? 1 : 0);
    motion->SetOption(NStreamOptionsMotion::RenameDuplicateNames, options ? 1 : 0);
    reader.Read(scene, read);
    read->Destroy();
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
    const bool options = (choice & 4) != 0;
    NZynObjectManager manager;
    switch (choice % 3) {
    case 0: {
        NReaderAoa reader(&manager, false);
        ReadMarkers(reader, manager, data + 1, size - 1, options);
        break;
    }
    case 1: {
        NReaderTrc reader(&manager);
        ReadMarkers(reader, manager, data + 1, size - 1, options);
        break;
    }
    default: {
        NTime time;
        ParseTimeCode(reinterpret_cast<const char*>(data + 1), size - 1, time);
        break;
    }
    }
    return 0;
}
