// NZynEncryptedStream: block addressing, the one-block cache and Twofish through libgcrypt.
#include "fileformat/encryptedstream.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <gcrypt.h>
#include <string>

#include "fileformat/cryptolibrary.h"
#include "fileformat/streamtext.h"

namespace zyn {

namespace {

// Gives byte-wise access to data that an inner stream holds as separately enciphered Twofish
// blocks. Read and Write split a request at block borders and work on the single deciphered block
// in plain, which CacheBlock swaps. A changed block reaches the inner stream only when another
// block is needed or at Close, so a write failure can show up later than the Write that caused it.
// Positions are those of the inner stream, with block 0 at startPosition.
gcry_cipher_hd_t handleOf(void* cipher) {
    return static_cast<gcry_cipher_hd_t>(cipher);
}

} // namespace

NZynEncryptedStream::NZynEncryptedStream(const unsigned char key[KeySize], int64_t start,
                                         NZynFileStream* innerStream, int initialMode, bool owns)
    : NZynFileStream(start, innerStream, initialMode, owns), position(start), cachedBlock(-1),
      cachedDirty(false), plain{}, enciphered{}, lastPhysicalBlock(-1), lastDirection(DirectionNone),
      lastBlockPresent(-1), failed(false), cipher(nullptr) {
    gcry_cipher_hd_t handle = nullptr;
    // Without a working cipher the object still exists, but failed stays set and Read and Write
    // return 0.
    if (InitializeCryptoLibrary() &&
        gcry_cipher_open(&handle, GCRY_CIPHER_TWOFISH128, GCRY_CIPHER_MODE_ECB, 0) == 0) {
        if (gcry_cipher_setkey(handle, key, KeySize) == 0) {
            cipher = handle;
        } else {
            gcry_cipher_close(handle);
        }
    }
    if (cipher == nullptr) {
        failed = true;
    }
    if (mode != ModeClosed && inner != nullptr && inner->IsOpen()) {
        // An inner stream that is already open is taken over at its present position.
        position = inner->Tell();
        FindLastBlock();
    }
}

NZynEncryptedStream::~NZynEncryptedStream() {
    // Closing comes before the cipher handle is released, because flushing the cached block still
    // has to encipher it.
    if (ownsInner && mode != ModeClosed && IsOpen()) {
        Close();
    }
    if (cipher != nullptr) {
        gcry_cipher_close(handleOf(cipher));
    }
}

int64_t NZynEncryptedStream::BlockOf(int64_t at) const {
    // With a start of 100 and 16-byte blocks, position 135 lies in block 35 / 16 = 2. Positions
    // before the start give -1, since division would round them towards block 0.
    return at < startPosition ? -1 : (at - startPosition) / BlockSize;
}

void NZynEncryptedStream::FindLastBlock() {
    int64_t remembered = inner->Tell();
    inner->Seek(NFile::SeekEnd, 0);
    int64_t size = inner->Tell();
    // Taking 1 off keeps an exactly filled block from counting as two: with a start of 100 and
    // 16-byte blocks, size 132 gives block 1 and size 133 gives block 2. An empty stream gives -1.
    lastBlockPresent = size <= startPosition ? -1 : (size - 1 - startPosition) / BlockSize;
    inner->SeekTo(remembered);
}

bool NZynEncryptedStream::LoadBlock(int64_t block) {
    // A block past the stored data starts as zeros, so a partly filled new block is padded with
    // zeros when it is written.
    if (block > lastBlockPresent) {
        std::memset(plain, 0, BlockSize);
        return true;
    }
    // The seek is skipped only when the previous inner access read the block just before. The
    // direction matters as well: lastPhysicalBlock is -1 after a reset, which alone would pass for
    // the predecessor of block 0.
    if (!(lastDirection == DirectionRead && lastPhysicalBlock == block - 1)) {
        if (inner->SeekTo(startPosition + block * BlockSize) != NFile::CallDone) {
            failed = true;
            return false;
        }
    }
    if (inner->Read(enciphered, BlockSize) != BlockSize ||
        gcry_cipher_decrypt(handleOf(cipher), plain, BlockSize, enciphered, BlockSize) != 0) {
        lastDirection = DirectionNone;
        failed = true;
        return false;
    }
    lastPhysicalBlock = block;
    lastDirection = DirectionRead;
    return true;
}

bool NZynEncryptedStream::FlushBlock() {
    if (cachedBlock < 0 || !cachedDirty) {
        return true;
    }
    if (gcry_cipher_encrypt(handleOf(cipher), enciphered, BlockSize, plain, BlockSize) != 0) {
        failed = true;
        return false;
    }
    // Consecutive writes need no seek, while a switch from reading to writing goes through one.
    if (!(lastDirection == DirectionWrite && lastPhysicalBlock == cachedBlock - 1)) {
        if (inner->SeekTo(startPosition + cachedBlock * BlockSize) != NFile::CallDone) {
            lastDirection = DirectionNone;
            failed = true;
            return false;
        }
    }
    if (inner->Write(enciphered, BlockSize) != BlockSize) {
        // The block stays cached and unwritten; the failure is kept for GetError and the close.
        lastDirection = DirectionNone;
        failed = true;
        return false;
    }
    lastPhysicalBlock = cachedBlock;
    lastDirection = DirectionWrite;
    // A newly written block moves the end that Read, LoadBlock and IsEof test against.
    lastBlockPresent = std::max(lastBlockPresent, cachedBlock);
    cachedDirty = false;
    return true;
}

bool NZynEncryptedStream::CacheBlock(int64_t block, bool load) {
    if (block == cachedBlock) {
        return true;
    }
    // The old block must go out first, because plain holds the only copy of its changes. When that
    // fails it stays cached and dirty.
    if (!FlushBlock()) {
        return false;
    }
    // No block counts as cached while plain is being refilled, so a failed load cannot leave wrong
    // content under a valid number.
    cachedBlock = -1;
    if (load) {
        if (!LoadBlock(block)) {
            return false;
        }
    } else {
        std::memset(plain, 0, BlockSize);
    }
    cachedBlock = block;
    return true;
}

bool NZynEncryptedStream::Open(const NString& name, NFile::ModeKind modeKind, bool textMode) {
    // The state of an earlier file is dropped without being written, so Close has to come before a
    // second Open.
    position = startPosition;
    cachedBlock = -1;
    cachedDirty = false;
    lastPhysicalBlock = -1;
    lastDirection = DirectionNone;
    lastBlockPresent = -1;
    // The enciphered data always lives in an inner stream.
    bool reading = modeKind == NFile::ModeRead;
    if (inner == nullptr ||
        !NZynFileStream::Open(name, reading ? NFile::ModeRead : NFile::ModeReadWrite, textMode)) {
        mode = ModeClosed;
        return false;
    }
    mode = reading ? ModeReading : ModeWriting;
    FindLastBlock();
    inner->SeekTo(startPosition);
    return true;
}

bool NZynEncryptedStream::Open(const NString& name, const NString& modeText) {
    const char* text = modeText.Buffer();
    // An r anywhere in the text selects reading and a t text mode: "rb" reads, "wt" opens for
    // reading and writing as text.
    return Open(name, std::strchr(text, 'r') != nullptr ? NFile::ModeRead : NFile::ModeReadWrite,
                std::strchr(text, 't') != nullptr);
}

bool NZynEncryptedStream::Close() {
    // The flush needs the inner stream still open. A failed flush does not stop the close but
    // makes the result false.
    bool flushed = !IsOpen() || FlushBlock();
    bool closed = NZynFileStream::Close();
    cachedBlock = -1;
    lastPhysicalBlock = -1;
    lastDirection = DirectionNone;
    return flushed && closed;
}

int NZynEncryptedStream::Read(void* buffer, int size) {
    if (cipher == nullptr || inner == nullptr || size <= 0) {
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < size) {
        // Each round handles the part of the request within one block, so a short count means the
        // data ended or a block could not be loaded.
        int64_t block = BlockOf(position);
        // The cached block counts as present even before it has been written out.
        if (block < 0 || (block > lastBlockPresent && block != cachedBlock)) {
            break;
        }
        if (!CacheBlock(block, true)) {
            break;
        }
        int offset = static_cast<int>(position - (startPosition + block * BlockSize));
        int piece = std::min(BlockSize - offset, size - done);
        std::memcpy(out + done, plain + offset, static_cast<size_t>(piece));
        done += piece;
        position += piece;
    }
    return done;
}

char* NZynEncryptedStream::ReadLine(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return nullptr;
    }
    int n = 0;
    // One byte is kept for the closing zero, so a longer line is continued by the next call, and a
    // size of 1 gives an empty string without reading.
    while (n < size - 1) {
        char c = 0;
        if (Read(&c, 1) != 1) {
            return nullptr;
        }
        buffer[n++] = c;
        if (c == '\n') {
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

int NZynEncryptedStream::Write(const void* buffer, int size) {
    if (cipher == nullptr || inner == nullptr || size <= 0) {
        return 0;
    }
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    int done = 0;
    while (done < size) {
        int64_t block = BlockOf(position);
        if (block < 0) {
            failed = true;
            break;
        }
        int offset = static_cast<int>(position - (startPosition + block * BlockSize));
        int piece = std::min(BlockSize - offset, size - done);
        // Only a block that is overwritten completely can skip loading. With 16-byte blocks, 40
        // bytes from a block border make pieces of 16, 16 and 8, and only the last one loads.
        if (!CacheBlock(block, offset != 0 || piece < BlockSize)) {
            break;
        }
        std::memcpy(plain + offset, in + done, static_cast<size_t>(piece));
        cachedDirty = true;
        done += piece;
        position += piece;
    }
    return done;
}

void NZynEncryptedStream::Seek(NFile::SeekOrigin origin, int64_t offset) {
    if (origin == NFile::SeekStart) {
        SeekTo(offset);
    } else if (origin == NFile::SeekCurrent) {
        SeekTo(position + offset);
    } else if (origin == NFile::SeekEnd && inner != nullptr) {
        inner->Seek(NFile::SeekEnd, 0);
        SeekTo(inner->Tell() + offset);
    }
}

int64_t NZynEncryptedStream::Tell() {
    if (!IsOpen()) {
        return 0;
    }
    // The inner stream's own position is no substitute, as it moves by whole blocks and may lag
    // behind or run ahead.
    return position;
}

int NZynEncryptedStream::SeekTo(int64_t target) {
    if (!IsOpen()) {
        return NFile::CallFailed;
    }
    inner->ClearError();
    int result = inner->SeekTo(target);
    // The inner stream has moved, so the next block access must seek again. The cached block stays
    // valid, changes included.
    lastPhysicalBlock = -1;
    lastDirection = DirectionNone;
    if (result == NFile::CallDone) {
        position = target;
    }
    return result;
}

bool NZynEncryptedStream::IsOpen() {
    return inner != nullptr && inner->IsOpen();
}

int NZynEncryptedStream::GetError() {
    if (failed) {
        return 1;
    }
    return inner != nullptr ? inner->GetError() : 0;
}

void NZynEncryptedStream::ClearError() {
    // A missing cipher cannot be cleared away, so that error remains for the life of the object.
    failed = cipher == nullptr;
    if (inner != nullptr) {
        inner->ClearError();
    }
}

bool NZynEncryptedStream::IsEof() {
    int64_t block = BlockOf(position);
    // This is the test Read stops on, so it turns true on reaching the end, before any read has
    // failed.
    return block < 0 || (block > lastBlockPresent && block != cachedBlock);
}

int NZynEncryptedStream::Printf(const char* format, ...) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    bool formatted = FormatStreamText(text, format, arguments);
    va_end(arguments);
    // The limit leaves room in an int for the zero byte that is written along with the text.
    if (!formatted || text.size() >= static_cast<size_t>(INT32_MAX)) {
        return 0;
    }
    return Write(text.c_str(), static_cast<int>(text.size()) + 1);
}

}  // namespace zyn
