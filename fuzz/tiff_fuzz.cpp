// Fuzz target of the TIFF reader of embedded media: any bytes as a TIFF file, opened from memory through
// libtiff's client procedures and decoded by the reader's core. Images above 16 MiB are refused here, so
// that no input spends its time in one huge buffer.
#include <cstddef>
#include <cstdint>

#include "sceneio/image.h"
#include "sceneio/tiffimage.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t MaxPixelBytes = int64_t(16) << 20;
    NZynImage image;
    if (ReadTiffImageFromMemory(data, size, image, MaxPixelBytes)) {
        // An accepted image holds a whole buffer of its size.
        if (!image.IsValid() || !image.GetPixels() ||
            image.GetPixelByteCount() != image.GetRowByteCount() * image.GetHeight()) {
            __builtin_trap();
        }
    }
    return 0;
}
