// libFuzzer target: the LWO2 reader over arbitrary bytes.
#include "plugin/lwo2reader.h"

#include <cstddef>
#include <cstdint>

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lwo2Reader reader;
    Lwo2Object object;
    if (reader.ReadMemory(data, size, object)) {
        (void)DumpLwo2(object);
    } else if (reader.GetError().empty()) {
        __builtin_trap();
    }
    return 0;
}
