// Fuzz target of the object store: any bytes as a file image, every property block met at any depth read
// into an object with an owner, in both layouts, and the names of its records registered and looked up.
#include <cstddef>
#include <cstdint>

#include "objectmodel/classid.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstorecheck.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        StartIoLayer();
        EnsureClassRegistry();
        return true;
    }();
    (void)started;
    CheckObjectStoreImage(data, size, nullptr);
    return 0;
}
