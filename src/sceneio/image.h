// NZynImage: the 8-bit image buffer through which embedded media travel: pixels, their layout and the name
// of the file that they come from or stand for.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/nstring.h"

namespace zyn {

class NZynImage {
public:
    // The pixel types a buffer can hold; YCbCr values are kept as read, not converted.
    enum PixelType : int { PixelRGB = 0, PixelYCbCr = 1 };
    // The largest pixel buffer an image accepts (1 GiB); a larger request leaves the image invalid.
    static constexpr int64_t MaxPixelBytes = int64_t(1) << 30;

    NZynImage();
    ~NZynImage();
    NZynImage(const NZynImage&) = delete;
    NZynImage& operator=(const NZynImage&) = delete;

    // Stores the size, pixel type and channels and drops any earlier pixels. Valid unless allocate is asked
    // and width or height is not positive, the pixel type is unknown, channels is not positive, the buffer
    // would exceed MaxPixelBytes or cannot be had. When valid and allocate is asked, a buffer of width x
    // height x channels bytes is made (contents undefined). Answers the valid flag.
    bool Init(int width, int height, bool allocate, PixelType pixelType, int8_t channels);

    // Drops the pixel buffer; the image becomes invalid (a failed read leaves no half-filled pixels).
    void FreePixels();

    void SetFileName(const NString& name) { fileName = name; }
    NString GetFileName() const { return fileName; }
    void SetOriginalFormat(bool original) { originalFormat = original; }
    bool GetOriginalFormat() const { return originalFormat; }

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    PixelType GetPixelType() const { return pixelType; }
    int8_t GetChannelCount() const { return channels; }
    // The pixel buffer: rows top to bottom, the samples of a pixel next to each other; null when none.
    uint8_t* GetPixels() { return pixels.get(); }
    const uint8_t* GetPixels() const { return pixels.get(); }
    // Bytes in the pixel buffer; 0 when there is none.
    int64_t GetPixelByteCount() const { return pixels ? pixelBytes : 0; }
    // Bytes of one row of pixels.
    int64_t GetRowByteCount() const { return int64_t(width) * channels; }
    bool IsValid() const { return valid; }
    bool OwnsPixels() const { return ownsPixels; }

private:
    int width;
    int height;
    PixelType pixelType;
    int8_t channels;
    std::unique_ptr<uint8_t[]> pixels;
    int64_t pixelBytes;
    bool originalFormat;
    NString fileName;
    bool valid;
    bool ownsPixels;
};

}  // namespace zyn
