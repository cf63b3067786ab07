// NZynChecksumStream: a stream wrapper that appends a CRC-32 to the file written through it and can test
// that a file ends with a matching value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileformat/zynfilestream.h"

namespace zyn {

class NZynChecksumStream : public NZynFileStream {
public:
    // The residue of the CRC over a whole checked file, its 4 appended bytes included.
    static constexpr uint32_t Residue = 0xC704DD7Bu;

    NZynChecksumStream(int64_t startPosition, NZynFileStream* inner, int mode, bool ownsInner);
    // Closes the chain when the stream owns it, so that the value is appended.
    ~NZynChecksumStream() override;

    // In writing mode, appends the complement of the CRC over the whole stream (most significant byte first)
    // at its end, then closes; false when the value could not be computed or written, or the close fails.
    bool Close() override;

    // In reading mode: true when the CRC over every byte of the stream, the appended value included, gives
    // the residue. A stream shorter than 4 bytes fails.
    bool Check();

    // CRC-32 with polynomial 0x04C11DB7, most significant bit first, no reflection, continued from crc.
    static uint32_t Update(uint32_t crc, const unsigned char* bytes, size_t count);

private:
    // The CRC (initial value 0xFFFFFFFF, no final complement) over the whole stream and its length; the
    // position is put back afterwards. False on a read error.
    bool ComputeCrc(uint32_t& crc, int64_t& length);
};

}  // namespace zyn
