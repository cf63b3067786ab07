// NZynEncryptedStream: a stream wrapper that enciphers its data with Twofish (128-bit key, electronic
// codebook) in 16-byte blocks after a start position, caching one block.
#pragma once

#include <cstdint>

#include "fileformat/zynfilestream.h"

namespace zyn {

class NZynEncryptedStream : public NZynFileStream {
public:
    static constexpr int BlockSize = 16;
    static constexpr int KeySize = 16;

    // The data begins at dataStart of the inner stream; positions are those of the inner stream, so that
    // record offsets stay valid through the cipher. With mode reading or writing and an open inner stream,
    // the position is taken from the inner stream.
    NZynEncryptedStream(const unsigned char key[KeySize], int64_t dataStart, NZynFileStream* inner, int mode,
                        bool ownsInner);
    // Flushes the cached block and closes the chain when the stream owns it.
    ~NZynEncryptedStream() override;

    bool Open(const NString& name, const NString& modeText) override;
    bool Open(const NString& name, NFile::ModeKind modeKind, bool textMode) override;
    // Flushes the cached block, then closes the inner stream; false when either fails.
    bool Close() override;
    // Stops at the end of the data.
    int Read(void* buffer, int size) override;
    // A line of deciphered bytes; null when the data ends before the line does.
    char* ReadLine(char* buffer, int size) override;
    // Returns the number of bytes taken; fewer than size when a block could not be written to the inner
    // stream (GetError then reports the failure).
    int Write(const void* buffer, int size) override;
    void Seek(NFile::SeekOrigin origin, int64_t offset) override;
    using NZynFileStream::Seek;
    int64_t Tell() override;
    int SeekTo(int64_t position) override;
    bool IsOpen() override;
    int GetError() override;
    void ClearError() override;
    bool IsEof() override;
    // Writes the text followed by its terminating zero byte.
    int Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // False when the cipher could not be set up (the stream then reads and writes nothing).
    bool HasCipher() const { return cipher != nullptr; }

private:
    enum Direction { DirectionNone = 0, DirectionRead = 1, DirectionWrite = 2 };

    void FindLastBlock();
    // Makes block the cached one, flushing the previous one when it was written into; load reads the
    // block's present content (else the block starts as zero bytes). False when a flush or read fails.
    bool CacheBlock(int64_t block, bool load);
    bool LoadBlock(int64_t block);
    bool FlushBlock();
    // The block of the position, -1 before the data start.
    int64_t BlockOf(int64_t position) const;

    int64_t position;
    int64_t cachedBlock;
    bool cachedDirty;
    unsigned char plain[BlockSize];
    unsigned char enciphered[BlockSize];
    int64_t lastPhysicalBlock;
    int lastDirection;
    int64_t lastBlockPresent;
    bool failed;
    void* cipher;
};

}  // namespace zyn
