// TIFF images of embedded media: writing an image's pixels as a TIFF, reading an 8-bit RGB or YCbCr TIFF
// into an image, the test whether a TIFF is compressed and the ".tif" name of a restored medium. libtiff's
// errors and warnings are kept as the last message of the calling thread, never printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/nstring.h"
#include "sceneio/image.h"

// libtiff's handle, declared as libtiff does, so that this header does not need libtiff's.
typedef struct tiff TIFF;

namespace zyn {

// Writes the image at path (UTF-8) with TIFFOpen: one row a strip, 8 bits a sample, contiguous samples,
// Deflate when compress is set. True when every row and the directory were written; false for an image
// without pixels (unless its height is 0) and when the file cannot be opened; a failure where memory was
// refused notes the refusal.
bool WriteTiffImage(const NString& path, bool compress, const NZynImage& image);
// As above into a file the caller created (for instance exclusively, so that no other file is replaced):
// the descriptor is open for writing and is closed here on every path; name is used in messages.
bool WriteTiffImage(int fileDescriptor, const NString& name, bool compress, const NZynImage& image);

// Reads the TIFF at path (UTF-8) into the image. Only 8 bits a sample, contiguous samples in strips, RGB or
// YCbCr (3 samples, subsampling 1 or 2 across and 1 down) are read; anything else, and a strip that
// cannot be decoded whole, gives false and leaves the image without pixels. The file is deleted when the
// read succeeded and deleteAfterwards is set; a refused file is kept. Images above maxPixelBytes are
// refused: a caller that takes files from elsewhere may lower the cap (a small compressed file can decode
// to the whole default cap).
bool ReadTiffImage(const NString& path, NZynImage& image, bool deleteAfterwards,
                   int64_t maxPixelBytes = NZynImage::MaxPixelBytes);
// The decoding core over an open handle, which stays open. Images above maxPixelBytes are refused.
bool ReadTiffImage(TIFF* tiff, NZynImage& image, int64_t maxPixelBytes = NZynImage::MaxPixelBytes);
// The decoding core over TIFF bytes in memory.
bool ReadTiffImageFromMemory(const void* data, size_t size, NZynImage& image,
                             int64_t maxPixelBytes = NZynImage::MaxPixelBytes);

// True for a TIFF file whose Compression tag is not 1 (none), and when that tag cannot be read. False
// without opening the file when the path's extension is neither "tif" nor "tiff" (any case), and when the
// file cannot be opened.
bool IsCompressedTiff(const NString& path);

// For a name whose extension is neither "tif" nor "tiff" (any case): deletes the file of that name and,
// when its file name holds a '.', replaces the text from that '.' on by ".tif".
void MakeTiffName(NString& name);
// The name MakeTiffName makes, with no file touched.
NString TiffNameFor(const NString& name);

// The last error and the last warning that libtiff reported on this thread; empty when none.
NString GetLastTiffError();
NString GetLastTiffWarning();

}  // namespace zyn
