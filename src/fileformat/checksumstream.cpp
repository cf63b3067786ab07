// NZynChecksumStream: table-driven CRC-32 over a whole stream, appended at close and tested on demand.
#include "fileformat/checksumstream.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace zyn {

namespace {

// Computes a CRC-32 by reading the whole stream back in chunks, rather than as bytes are written,
// so seeks and overwrites are covered and a writing stream must be readable too. Close and Check
// share ComputeCrc, which feeds Update from a table built at compile time. Close appends the
// complemented result, and Check compares the CRC over everything with a fixed residue.
constexpr uint32_t Polynomial = 0x04C11DB7u;
constexpr size_t ChunkSize = 64 * 1024;

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Each entry is the effect of one byte shifted out at the top: for 1, seven shifts reach
        // 0x80000000 and the eighth leaves 0x04C11DB7.
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ Polynomial : crc << 1;
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = makeTable();

} // namespace

NZynChecksumStream::NZynChecksumStream(int64_t start, NZynFileStream* innerStream, int initialMode, bool owns)
    : NZynFileStream(start, innerStream, initialMode, owns) {}

NZynChecksumStream::~NZynChecksumStream() {
    // Without ownership no CRC is appended here, so the caller must call Close itself.
    if (ownsInner && mode != ModeClosed && IsOpen()) {
        Close();
    }
}

uint32_t NZynChecksumStream::Update(uint32_t crc, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc = (crc << 8) ^ CrcTable[((crc >> 24) ^ bytes[i]) & 0xFFu];
    }
    return crc;
}

bool NZynChecksumStream::ComputeCrc(uint32_t& crc, int64_t& length) {
    // A refused allocation returns before the position has moved.
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[ChunkSize]);
    if (chunk == nullptr) {
        return false;
    }
    int64_t remembered = Tell();
    Seek(NFile::SeekEnd, 0);
    length = Tell();
    bool complete = SeekTo(0) == NFile::CallDone;
    crc = 0xFFFFFFFFu;
    int64_t done = 0;
    while (complete && done < length) {
        // A stream of 150000 bytes is read as 65536, 65536 and 18928.
        int piece = static_cast<int>(std::min<int64_t>(length - done, static_cast<int64_t>(ChunkSize)));
        int got = Read(chunk.get(), piece);
        if (got != piece) {
            complete = false;
            break;
        }
        crc = Update(crc, chunk.get(), static_cast<size_t>(got));
        done += got;
    }
    SeekTo(remembered);
    return complete;
}

bool NZynChecksumStream::Close() {
    bool closed = true;
    if (mode == ModeWriting && IsOpen()) {
        uint32_t crc = 0;
        int64_t length = 0;
        // An empty stream gives 0xFFFFFFFF, so four zero bytes are appended.
        closed = ComputeCrc(crc, length);
        if (closed) {
            uint32_t value = ~crc;
            unsigned char bytes[4] = {
                static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
            // The value goes at the end: the bytes it covers are exactly those before it.
            closed = SeekTo(length) == NFile::CallDone && Write(bytes, 4) == 4 && GetError() == 0;
        }
    }
    // The inner stream is closed even when appending failed.
    bool innerClosed = NZynFileStream::Close();
    return closed && innerClosed;
}

bool NZynChecksumStream::Check() {
    if (mode != ModeReading || !IsOpen()) {
        return false;
    }
    uint32_t crc = 0;
    int64_t length = 0;
    if (!ComputeCrc(crc, length) || length < 4) {
        return false;
    }
    // The appended complement cancels the data's influence, so the result is the same constant for
    // any intact content.
    return crc == Residue;
}

}  // namespace zyn
