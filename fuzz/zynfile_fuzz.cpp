// Fuzz target of the Zyn file reader: any bytes as a file image, opened from memory and read whole, once
// with record lists read into memory and once record by record from the stream.
#include <cstddef>
#include <cstdint>

#include "fileformat/zynfilecheck.h"
#include "fileformat/zynformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckZynFileImage(data, size, ZynFormat::ReadBufferLimit, nullptr);
    CheckZynFileImage(data, size, 0, nullptr);
    return 0;
}
