// Fuzz target of the Zyn file reader: any bytes as a file image, opened from memory and read whole (every
// section, with a password tried on each), once with record lists read into memory and once record by
// record from the stream. Password ids above 1,000 iterations are not derived, so no input takes seconds.
#include <cstddef>
#include <cstdint>

#include "fileformat/zynfilecheck.h"
#include "fileformat/zynformat.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t MaxIterations = 1000;
    CheckZynFileImage(data, size, ZynFormat::ReadBufferLimit, nullptr, MaxIterations);
    CheckZynFileImage(data, size, 0, nullptr, MaxIterations);
    return 0;
}
