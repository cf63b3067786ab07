// TIFF images over libtiff: every handle is opened with this file's message handlers, which keep libtiff's
// last error and warning per thread instead of printing them.
#include "sceneio/tiffimage.h"

#include <tiffio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// The thread's last messages, cut at the buffer's size; plain buffers, so that a thread's first message
// registers nothing for the thread's end.
constexpr std::size_t MessageSize = 1024;
thread_local char lastError[MessageSize];
static_assert(std::is_trivially_destructible_v<decltype(lastError)>);
thread_local char lastWarning[MessageSize];
static_assert(std::is_trivially_destructible_v<decltype(lastWarning)>);

// "module: text" as libtiff's own handlers print it.
void keepMessage(char (&slot)[MessageSize], const char* module, const char* format, va_list args) {
    int used = module ? std::snprintf(slot, MessageSize, "%s: ", module) : 0;
    if (used < 0) {
        used = 0;
    }
    if (static_cast<std::size_t>(used) < MessageSize - 1) {
        if (std::vsnprintf(slot + used, MessageSize - static_cast<std::size_t>(used), format, args) < 0) {
            slot[used] = '\0';
        }
    }
}

int keepError(TIFF*, void*, const char* module, const char* format, va_list args) {
    keepMessage(lastError, module, format, args);
    return 1;
}

int keepWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
    keepMessage(lastWarning, module, format, args);
    return 1;
}

// Options carrying the handlers above and a cap on each of libtiff's own allocations.
struct OpenOptions {
    explicit OpenOptions(int64_t maxPixelBytes) : options(TIFFOpenOptionsAlloc()) {
        if (options) {
            TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, nullptr);
            TIFFOpenOptionsSetWarningHandlerExtR(options, keepWarning, nullptr);
            // A strip or libtiff table larger than the largest image we accept is never needed.
            TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::max<int64_t>(maxPixelBytes, 1 << 20)));
        }
    }
    ~OpenOptions() {
        if (options) {
            TIFFOpenOptionsFree(options);
        }
    }
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
    TIFFOpenOptions* options;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openFile(const NString& path, const char* mode, int64_t maxPixelBytes = NZynImage::MaxPixelBytes) {
    OpenOptions options(maxPixelBytes);
    if (!options.options) {
        return TiffHandle();
    }
    return TiffHandle(TIFFOpenExt(path.Buffer(), mode, options.options));
}

bool isTiffExtension(const NString& path) {
    const NString extension = ExtractFileExtension(path).Upper();
    return extension == "TIF" || extension == "TIFF";
}

// The tags of a written image, then its rows; the handle stays open.
bool writeImage(TIFF* tiff, bool compress, const NZynImage& image) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int channels = image.GetChannelCount();
    const uint8_t* pixels = image.GetPixels();
    if (height > 0 && (!pixels || width <= 0 || channels <= 0)) {
        return false;
    }
    const bool ycbcr = image.GetPixelType() == NZynImage::PixelYCbCr;
    bool tagsSet =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(std::max(width, 0))) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(std::max(height, 0))) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(std::max(channels, 0))) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                     uint16_t(compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE)) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB)) &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1)) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0) && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0) &&
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(0)) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    if (tagsSet && channels == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        tagsSet = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // The rows hold one Cb and Cr for every luma value; without the tag libtiff would take them as
    // subsampled (2, 2) and write only part of each row.
    if (tagsSet && ycbcr) {
        tagsSet = TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(1), uint16_t(1));
    }
    if (!tagsSet) {
        return false;
    }
    const size_t rowBytes = size_t(image.GetRowByteCount());
    for (int row = 0; row < height; ++row) {
        // libtiff takes a mutable row; neither the Deflate codec nor the plain one changes it.
        void* rowStart = const_cast<uint8_t*>(pixels + size_t(row) * rowBytes);
        if (TIFFWriteScanline(tiff, rowStart, uint32_t(row), 0) < 0) {
            TIFFErrorExtR(tiff, "WriteFile", "failure in WriteScanline\n");
            return false;
        }
    }
    // The directory is written here, so that a full disk is reported rather than lost in TIFFClose.
    return TIFFFlush(tiff) == 1;
}

// Bytes of TIFF data in memory, read through libtiff's client procedures.
struct MemorySource {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t count) {
    auto* source = static_cast<MemorySource*>(handle);
    if (count <= 0 || source->position >= source->size) {
        return 0;
    }
    const uint64_t available = source->size - source->position;
    const uint64_t taken = std::min<uint64_t>(available, uint64_t(count));
    std::memcpy(buffer, source->data + source->position, size_t(taken));
    source->position += taken;
    return tmsize_t(taken);
}

tmsize_t memoryWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->position;
    } else if (whence == SEEK_END) {
        base = source->size;
    } else if (whence != SEEK_SET) {
        return toff_t(-1);
    }
    // toff_t is unsigned: a backward move arrives wrapped; one before the start is refused.
    if (whence != SEEK_SET && int64_t(offset) < 0 && uint64_t(0) - offset > base) {
        return toff_t(-1);
    }
    const uint64_t target = base + offset;
    source->position = target;
    return target;
}

int memoryClose(thandle_t) {
    return 0;
}

toff_t memorySize(thandle_t handle) {
    return static_cast<MemorySource*>(handle)->size;
}

int memoryMap(thandle_t, void**, toff_t*) {
    return 0;
}

void memoryUnmap(thandle_t, void*, toff_t) {}

} // namespace

namespace {

// A write that failed where the C library refused memory (libtiff and zlib allocate with malloc, which sets
// errno to ENOMEM) notes the refusal, so that the work depending on the image fails for memory.
bool noteShortage(bool written) {
    if (!written && errno == ENOMEM) {
        NoteMemoryRefusal();
    }
    return written;
}

// The image written through the open handle. A write that failed (a tag or a row libtiff could not take,
// some for want of memory) leaves a directory libtiff may not be able to write: the handle is closed
// without the flush a close makes, and the file, which the caller discards, keeps what was written.
bool writeOrAbandon(TIFF* tiff, bool compress, const NZynImage& image) {
    if (writeImage(tiff, compress, image)) {
        return true;
    }
    TIFFSetMode(tiff, O_RDONLY);
    return false;
}

bool writeFile(const NString& path, bool compress, const NZynImage& image) {
    TiffHandle tiff = openFile(path, "w");
    if (!tiff) {
        return false;
    }
    return writeOrAbandon(tiff.get(), compress, image);
}

bool writeDescriptor(int fileDescriptor, const NString& name, bool compress, const NZynImage& image) {
    OpenOptions options(NZynImage::MaxPixelBytes);
    TiffHandle tiff;
    if (options.options) {
        tiff.reset(TIFFFdOpenExt(fileDescriptor, name.Buffer(), "w", options.options));
    }
    if (!tiff) {
        // libtiff leaves the descriptor open when it cannot take it.
        ::close(fileDescriptor);
        return false;
    }
    return writeOrAbandon(tiff.get(), compress, image);
}

} // namespace

bool WriteTiffImage(const NString& path, bool compress, const NZynImage& image) {
    errno = 0;
    return noteShortage(writeFile(path, compress, image));
}

bool WriteTiffImage(int fileDescriptor, const NString& name, bool compress, const NZynImage& image) {
    errno = 0;
    return noteShortage(writeDescriptor(fileDescriptor, name, compress, image));
}

namespace {

bool readImage(TIFF* tiff, NZynImage& image, int64_t maxPixelBytes) {
    if (!tiff) {
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 0;
    uint16_t photometric = 0;
    uint16_t samples = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t bits = 0;
    uint16_t subsampleAcross = 1;
    uint16_t subsampleDown = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (!TIFFGetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, &subsampleAcross, &subsampleDown)) {
        subsampleAcross = 1;
        subsampleDown = 1;
    }
    if (subsampleAcross > 2 || subsampleAcross == 0 || subsampleDown != 1) {
        return false;
    }
    if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_YCBCR) {
        return false;
    }
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR;
    // Only what the rows below are unpacked from: 8-bit samples side by side, in strips, with as many
    // samples as the image's channel byte holds (a YCbCr pixel is always Y, Cb, Cr).
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff) || samples == 0 ||
        samples > INT8_MAX || (ycbcr && samples != 3)) {
        return false;
    }
    if (width == 0 || height == 0 || width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX)) {
        return false;
    }
    const uint64_t across = ycbcr ? subsampleAcross : 1;
    const uint64_t groups = (uint64_t(width) + across - 1) / across;
    const uint64_t neededRowBytes = ycbcr ? groups * (across + 2) : uint64_t(width) * samples;
    const int64_t scanline = int64_t(TIFFScanlineSize64(tiff));
    if (scanline <= 0 || uint64_t(scanline) < neededRowBytes) {
        return false;
    }
    const uint64_t cap = uint64_t(std::max<int64_t>(maxPixelBytes, 0));
    if (uint64_t(width) * height > cap / samples || uint64_t(scanline) > cap) {
        return false;
    }
    if (!image.Init(int(width), int(height), true, ycbcr ? NZynImage::PixelYCbCr : NZynImage::PixelRGB,
                    int8_t(samples))) {
        return false;
    }
    if (rowsPerStrip == 0 || rowsPerStrip > height) {
        rowsPerStrip = height;
    }
    // A strip of the most rows must fit the cap too: the scanline may be longer than the row we keep.
    const uint64_t stripBytes = uint64_t(rowsPerStrip) * uint64_t(scanline);
    const uint64_t rowBytes = uint64_t(width) * samples;
    const bool direct = !ycbcr && uint64_t(scanline) == rowBytes;
    std::unique_ptr<uint8_t[]> stripBuffer;
    if (!direct) {
        if (stripBytes > cap) {
            return false;
        }
        stripBuffer.reset(new (std::nothrow) uint8_t[size_t(stripBytes)]);
        if (!stripBuffer) {
            return false;
        }
    }
    uint8_t* pixels = image.GetPixels();
    const uint32_t stripCount = TIFFNumberOfStrips(tiff);
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - row);
        const uint32_t strip = TIFFComputeStrip(tiff, row, 0);
        const tmsize_t wanted = tmsize_t(uint64_t(rows) * uint64_t(scanline));
        uint8_t* target = direct ? pixels + uint64_t(row) * rowBytes : stripBuffer.get();
        // A strip that decodes short or not at all fails the read: its rows would hold no pixels.
        if (strip >= stripCount || TIFFReadEncodedStrip(tiff, strip, target, wanted) != wanted) {
            return false;
        }
        if (direct) {
            continue;
        }
        for (uint32_t i = 0; i < rows; ++i) {
            const uint8_t* source = stripBuffer.get() + uint64_t(i) * uint64_t(scanline);
            uint8_t* destination = pixels + (uint64_t(row) + i) * rowBytes;
            if (!ycbcr) {
                std::memcpy(destination, source, size_t(rowBytes));
                continue;
            }
            // Groups of n luma values and one Cb and Cr; the last group stops at the width.
            uint32_t x = 0;
            for (uint64_t group = 0; group < groups; ++group) {
                const uint8_t* unit = source + group * (across + 2);
                for (uint64_t k = 0; k < across && x < width; ++k, ++x) {
                    destination[0] = unit[k];
                    destination[1] = unit[across];
                    destination[2] = unit[across + 1];
                    destination += 3;
                }
            }
        }
    }
    return true;
}

} // namespace

bool ReadTiffImage(TIFF* tiff, NZynImage& image, int64_t maxPixelBytes) {
    if (readImage(tiff, image, maxPixelBytes)) {
        return true;
    }
    image.FreePixels();
    return false;
}

bool ReadTiffImage(const NString& path, NZynImage& image, bool deleteAfterwards, int64_t maxPixelBytes) {
    bool read = false;
    {
        TiffHandle tiff = openFile(path, "r", maxPixelBytes);
        read = ReadTiffImage(tiff.get(), image, maxPixelBytes);
    }
    if (read && deleteAfterwards) {
        RemoveFile(path);
    }
    return read;
}

bool ReadTiffImageFromMemory(const void* data, size_t size, NZynImage& image, int64_t maxPixelBytes) {
    if (!data && size > 0) {
        image.FreePixels();
        return false;
    }
    MemorySource source{static_cast<const uint8_t*>(data), size, 0};
    OpenOptions options(maxPixelBytes);
    TiffHandle tiff;
    if (options.options) {
        tiff.reset(TIFFClientOpenExt("memory", "rm", &source, memoryRead, memoryWrite, memorySeek,
                                     memoryClose, memorySize, memoryMap, memoryUnmap, options.options));
    }
    return ReadTiffImage(tiff.get(), image, maxPixelBytes);
}

bool IsCompressedTiff(const NString& path) {
    if (!isTiffExtension(path)) {
        return false;
    }
    TiffHandle tiff = openFile(path, "r");
    if (!tiff) {
        return false;
    }
    uint16_t compression = 0;
    TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    return compression != COMPRESSION_NONE;
}

NString TiffNameFor(const NString& name) {
    if (isTiffExtension(name)) {
        return name;
    }
    const int dot = name.ReverseFind('.');
    const int separator = std::max(name.ReverseFind('/'), name.ReverseFind('\\'));
    // Only a dot of the file name itself: one in a folder name would move the name into another folder.
    return dot > separator ? name.Left(dot) + ".tif" : name;
}

void MakeTiffName(NString& name) {
    if (isTiffExtension(name)) {
        return;
    }
    RemoveFile(name);
    name = TiffNameFor(name);
}

NString GetLastTiffError() {
    return NString(lastError);
}

NString GetLastTiffWarning() {
    return NString(lastWarning);
}

}  // namespace zyn
