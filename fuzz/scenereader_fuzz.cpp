// Fuzz target of the scene reader: any bytes as a scene file image, its read options taken and the scene
// read with every option flag on; a scene read whole is written again and read back.
#include <cstddef>
#include <cstdint>

#include "objectmodel/classid.h"
#include "sceneio/iostart.h"
#include "sceneio/scenefilecheck.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        StartIoLayer();
        EnsureClassRegistry();
        return true;
    }();
    (void)started;
    CheckSceneFileImage(data, size, NZynSceneFileCheckLimits(), nullptr);
    return 0;
}
