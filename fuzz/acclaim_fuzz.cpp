// Fuzz target of the Acclaim readers: the first byte chooses the import switches (dummy nodes, limits, the
// reference node), the rest is split at its first NUL byte into an ASF file and an AMC file, read in that
// order through the memory path with the skeleton handed from the first read to the second.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/motion/asfio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static bool started = false;
    if (!started) {
        StartIoLayer();
        started = true;
    }
    const uint8_t switches = data[0];
    const uint8_t* asf = data + 1;
    const size_t rest = size - 1;
    const void* split = std::memchr(asf, 0, rest);
    const size_t asfSize =
        split != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(split) - asf) : rest;
    const uint8_t* amc = asf + asfSize + (split != nullptr ? 1 : 0);
    const size_t amcSize = rest - asfSize - (split != nullptr ? 1 : 0);

    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NReaderAsf asfReader(&manager);
    if (!asfReader.OpenMemory(asf, asfSize, "fuzz.asf")) {
        return 0;
    }
    auto* options = static_cast<NStreamOptionsMotion*>(asfReader.GetReadOptions(true));
    if (options == nullptr) {
        return 0;
    }
    options->SetOption(NStreamOptionsMotion::ImportDummyNodes, switches & 1);
    options->SetOption(NStreamOptionsMotion::ImportLimits, (switches >> 1) & 1);
    options->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, (switches >> 2) & 1);
    if (asfReader.Read(scene, options)) {
        NReaderAmc amcReader(&manager);
        if (amcReader.OpenMemory(amc, amcSize, "fuzz.amc")) {
            if (auto* amcOptions = static_cast<NStreamOptionsMotion*>(amcReader.GetReadOptions(true))) {
                amcOptions->SetAttachedObject(options->GetAttachedObject(), false);
                amcOptions->SetOption(NStreamOptionsMotion::ImportLimits, (switches >> 1) & 1);
                amcReader.Read(scene, amcOptions);
                // A second import merges onto the nodes of the first.
                if ((switches & 8) != 0) {
                    amcReader.Read(scene, amcOptions);
                }
                amcOptions->Destroy();
            }
        }
    }
    options->Destroy();
    return 0;
}
