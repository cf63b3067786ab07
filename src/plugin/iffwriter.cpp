// The buffered big-endian IFF writer.
#include "plugin/iffwriter.h"

#include "plugin/lwo2format.h"
#include "plugin/lwochunks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zyn {

// Writes big-endian chunks through one buffer and fills in sizes after the content. Open writes
// the form header, WriteChunk and WriteSubChunk put a tag and a zero size ahead of what the chunk
// writes, and Close patches the form size before the last flush. patchSize reaches a size field in
// the buffer or, once flushed, in the file. A failure is only recorded; Close gives the outcome.
// The capacity is at least 8 so that an empty buffer holds a whole element, without which the loop
// in Write could not advance.
IffWriter::IffWriter(size_t bufferCapacity)
    : buffer(new uint8_t[std::max<size_t>(bufferCapacity, 8)]),
      capacity(std::max<size_t>(bufferCapacity, 8)) {}

IffWriter::~IffWriter() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

void IffWriter::Fail(const std::string& message) {
    if (!failed) {
        error = message;
    }
    failed = true;
}

bool IffWriter::Open(const NString& path, int openMode, uint32_t formType) {
    if (open) {
        Close();
    }
    mode = openMode;
    failed = false;
    error.clear();
    fill = 0;
    bufferStart = 0;
    written = 0;
    if (mode != ModeForm) {
        return false;
    }
    // A new file beside the target takes its name at Close, once written whole.
    file = replacement.OpenPathStream(path.Buffer(), "wb+");
    if (file == nullptr) {
        Fail(replacement.GetMessage().IsEmpty()
                 ? std::string("cannot create ") + path.Buffer() + ": " + std::strerror(errno)
                 : std::string(replacement.GetMessage().Buffer()));
        return false;
    }
    // Write answers 0 while open is false, so the flag has to be set before the header goes out.
    open = true;
    WriteID4(lwo2::FORM);
    WriteU4(0);
    WriteID4(formType);
    return !failed;
}

bool IffWriter::flush() {
    if (fill == 0) {
        return true;
    }
    if (file == nullptr || WriteStream(buffer.get(), fill, file) != fill) {
        Fail("cannot write: " + std::string(std::strerror(errno)));
        // Dropped, so that a later flush does not send bytes that may be partly in the file
        // already.
        fill = 0;
        return false;
    }
    bufferStart += int64_t(fill);
    fill = 0;
    return true;
}

bool IffWriter::Seek(int64_t position) {
    if (!flush()) {
        return false;
    }
    if (file == nullptr || fseeko(file, off_t(position), SEEK_SET) != 0) {
        Fail("cannot seek: " + std::string(std::strerror(errno)));
        return false;
    }
    bufferStart = position;
    return true;
}

int64_t IffWriter::Write(const void* data, size_t elementSize, size_t count) {
    if (!open) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t total = elementSize * count;
    if (elementSize == 1 && total <= capacity - fill) {
        // The common case: the bytes fit the buffer as they are.
        std::memcpy(buffer.get() + fill, bytes, total);
        fill += total;
        // A patch overwrites bytes already counted, so it must not move written, which patchSize
        // seeks back to.
        if (!patching) {
            written += int64_t(total);
        }
        return int64_t(total);
    }
    size_t done = 0;
    while (done < total) {
        if (fill == capacity && !flush()) {
            return 0;
        }
        if (fill + (total - done) > capacity && fill > 0 && total - done <= capacity) {
            // The new bytes fit a fresh buffer: send the buffered ones first.
            if (!flush()) {
                return 0;
            }
        }
        size_t room = capacity - fill;
        // Only whole elements are taken, so none is split by a flush. With capacity 65535 and
        // 140000 bytes of 4-byte elements the first piece is 65532; the 3 bytes of room left then
        // give a piece of 0, which forces a flush.
        size_t piece = std::min(room - room % elementSize, total - done);
        if (piece == 0) {
            if (!flush()) {
                return 0;
            }
            continue;
        }
        uint8_t* out = buffer.get() + fill;
        const uint8_t* in = bytes + done;
        // The swap is unconditional and so expects a little-endian host: 0x0102 lies in memory as
        // 02 01 and goes out as 01 02.
        if (elementSize == 2) {
            for (size_t i = 0; i < piece; i += 2) {
                out[i] = in[i + 1];
                out[i + 1] = in[i];
            }
        } else if (elementSize == 4) {
            for (size_t i = 0; i < piece; i += 4) {
                uint32_t v;
                std::memcpy(&v, in + i, 4);
                v = __builtin_bswap32(v);
                std::memcpy(out + i, &v, 4);
            }
        } else {
            std::memcpy(out, in, piece);
        }
        fill += piece;
        done += piece;
    }
    if (!patching) {
        written += int64_t(total);
    }
    return int64_t(total);
}

int64_t IffWriter::WriteU1(uint8_t value) {
    return Write(&value, 1, 1);
}

int64_t IffWriter::WriteU2(uint16_t value) {
    return Write(&value, 2, 1);
}

int64_t IffWriter::WriteU4(uint32_t value) {
    return Write(&value, 4, 1);
}

int64_t IffWriter::WriteF4(float value) {
    return Write(&value, 4, 1);
}

int64_t IffWriter::WriteS0(const char* text) {
    if (text == nullptr) {
        return WriteU2(0);
    }
    size_t length = std::strlen(text);
    int64_t bytes = Write(text, 1, length);
    bytes += WriteU1(0);
    // length + 1 counts the zero: "abc" takes 4 bytes, "abcd" takes 5 and a pad, 6 in all.
    if ((length + 1) % 2 != 0) {
        bytes += WriteU1(0);
    }
    return bytes;
}

int64_t IffWriter::WriteVX(uint32_t index) {
    if (index < lwo2::VxEscape) {
        return WriteU2(uint16_t(index));
    }
    if (index > lwo2::VxMax) {
        Fail("index " + std::to_string(index) + " is beyond what a VX holds");
        return 0;
    }
    // The leading FF byte tells the long form from the short one: index 0xFF00 goes out as FF 00
    // FF 00, while a short index stays below 0xFF00.
    return WriteU4(index + lwo2::VxLongMarker);
}

void IffWriter::patchSize(int64_t position, uint32_t size, size_t bytes) {
    uint8_t encoded[4];
    if (bytes == 4) {
        lwo2::StoreU4(encoded, size);
    } else {
        lwo2::StoreU2(encoded, uint16_t(size));
    }
    // A size field was written as one element, so it lies wholly in the buffer or wholly in the
    // file.
    if (position >= bufferStart) {
        // Still in the buffer: patched in place, no seek.
        std::memcpy(buffer.get() + (position - bufferStart), encoded, bytes);
        return;
    }
    // Seek flushes, so the patch bytes reach the file through the second Seek, which also returns
    // to the end.
    int64_t end = written;
    patching = true;
    if (Seek(position)) {
        Write(encoded, 1, bytes);
        Seek(end);
    }
    patching = false;
}

int64_t IffWriter::WriteChunk(LwoChunk& chunk) {
    if (!open) {
        return 0;
    }
    WriteID4(chunk.GetTag());
    int64_t sizeAt = written;
    WriteU4(0);
    int64_t content = chunk.Write(*this);
    // The size is what chunk.Write answers, not a measured distance, so that answer must equal the
    // bytes written. The unsigned cast also sends a negative answer down this path.
    if (uint64_t(content) > lwo2::MaxChunkContent) {
        Fail("chunk content of " + std::to_string(content) + " bytes is beyond 4 GiB");
        return 8 + content;
    }
    patchSize(sizeAt, uint32_t(content), 4);
    return 8 + content;
}

int64_t IffWriter::WriteSubChunk(LwoChunk& chunk) {
    if (!open) {
        return 0;
    }
    WriteID4(chunk.GetTag());
    int64_t sizeAt = written;
    WriteU2(0);
    int64_t content = chunk.Write(*this);
    if (uint64_t(content) > lwo2::MaxSubChunkContent) {
        char tag[5];
        lwo2::StoreU4(reinterpret_cast<uint8_t*>(tag), chunk.GetTag());
        tag[4] = '\0';
        Fail(std::string("sub-chunk ") + tag + " content of " + std::to_string(content) +
             " bytes is beyond 65535");
        return 6 + content;
    }
    patchSize(sizeAt, uint32_t(content), 2);
    return 6 + content;
}

bool IffWriter::Close() {
    if (!open) {
        return true;
    }
    if (mode == ModeForm) {
        // The tag and the size field do not count: a form with no chunks has 12 bytes written and
        // gets size 4. The minimum keeps the cast from wrapping before the failure is recorded.
        patchSize(4, uint32_t(std::min<int64_t>(written - 8, int64_t(lwo2::MaxChunkContent))), 4);
        if (written - 8 > int64_t(lwo2::MaxChunkContent)) {
            Fail("form content beyond 4 GiB");
        }
    }
    flush();
    if (std::ferror(file) != 0) {
        Fail("write error");
    }
    const bool wasFailed = failed;
    // The second argument says whether the new file may take the target's place, so earlier
    // failures must be recorded by now.
    if (!replacement.CloseStream(file, !failed) && !wasFailed) {
        Fail(replacement.GetMessage().IsEmpty() ? "cannot close: " + std::string(std::strerror(errno))
                                                : std::string(replacement.GetMessage().Buffer()));
    }
    open = false;
    return !failed;
}

} // namespace zyn
