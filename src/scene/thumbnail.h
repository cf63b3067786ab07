// NZynThumbnail: a scene's or take's preview image, a square RGB or RGBA picture of 64 or 128 pixels a side
// held as raw bytes. The pixel buffer always matches the current format and size, so a copy into it never
// runs past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zyn {

class NZynThumbnail {
public:
    enum DataFormat : int { DataFormatRGB = 0, DataFormatRGBA = 1 };
    enum SizeCode : int { Size64 = 64, Size128 = 128 };

    // Format RGB, size 0, no pixels.
    NZynThumbnail();
    ~NZynThumbnail();
    NZynThumbnail(const NZynThumbnail&) = delete;
    NZynThumbnail& operator=(const NZynThumbnail&) = delete;

    int GetDataFormat() const { return image.format; }
    // A format of another pixel width makes a new buffer for the current size (contents undefined).
    void SetDataFormat(int format);
    int GetSize() const { return image.size; }
    // 3 bytes a pixel for RGB, 4 for any other format, times 4096 for size 64 and 16384 for size 128; 0 for
    // any other size.
    std::size_t GetSizeInBytes() const { return ImageBytes(image.format, image.size); }
    // Frees the pixels, stores the size and allocates GetSizeInBytes bytes when that is not 0 (contents
    // undefined); no buffer when memory is refused.
    void SetSize(int size);
    // False for size 0, a null source, a source shorter than the image, or a missing buffer; true otherwise,
    // having copied GetSizeInBytes bytes (none for a size that has no image).
    bool SetThumbnailImage(const std::uint8_t* source, std::size_t length);
    // The pixels; null before a size with an image was set.
    std::uint8_t* GetThumbnailImage() const { return image.pixels.get(); }

    static std::size_t ImageBytes(int format, int size);

private:
    struct Image {
        std::int32_t format = DataFormatRGB;
        std::int32_t size = 0;
        std::unique_ptr<std::uint8_t[]> pixels;
        std::size_t pixelBytes = 0;
    };
    void Allocate();

    // Held in the object itself: making a thumbnail allocates nothing.
    Image image;
};

} // namespace zyn
