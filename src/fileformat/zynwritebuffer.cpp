// NZynWriteBuffer: flushing, large writes and patching of the field writer's gathered bytes.
#include "fileformat/zynwritebuffer.h"

#include <algorithm>
#include <climits>
#include <new>

#include "fileformat/zynfilestream.h"

namespace zyn {

// Bytes collect in one fixed block and go to the attached stream when the next write does not fit,
// while a write larger than the block goes straight through. The block mirrors stream positions
// base up to base + fill, so both must move together. A failed write sets a flag that lasts until
// the next Attach.
NZynWriteBuffer::NZynWriteBuffer() : stream(nullptr), data(nullptr), fill(0), base(0), failed(false) {}

NZynWriteBuffer::~NZynWriteBuffer() {
    delete[] data;
}

bool NZynWriteBuffer::Prepare() {
    if (data == nullptr) {
        data = new (std::nothrow) char[Capacity];
    }
    return data != nullptr;
}

bool NZynWriteBuffer::Attach(NZynFileStream* target) {
    stream = nullptr;
    fill = 0;
    failed = false;
    if (target == nullptr || !target->IsOpen()) {
        return false;
    }
    if (!Prepare()) {
        return false;
    }
    stream = target;
    base = target->Tell();
    return true;
}

bool NZynWriteBuffer::WriteOut(const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        // The stream counts in int, so 3 GiB goes out as 2147483647 and then 1073741825 bytes.
        int piece = static_cast<int>(std::min<size_t>(size - done, INT_MAX));
        int written = stream->Write(bytes + done, piece);
        if (written != piece) {
            failed = true;
            return false;
        }
        done += static_cast<size_t>(piece);
    }
    if (stream->GetError() != 0) {
        failed = true;
        return false;
    }
    return true;
}

bool NZynWriteBuffer::Flush() {
    if (stream == nullptr) {
        // Without a stream the bytes are dropped, because PutByte and Reserve rely on an empty
        // block after Flush.
        fill = 0;
        return !failed;
    }
    if (fill > 0) {
        // Whatever happens, the bytes leave memory: after a failure the file is reported as broken anyway.
        WriteOut(data, fill);
        base += static_cast<int64_t>(fill);
        fill = 0;
    }
    return !failed;
}

bool NZynWriteBuffer::Detach() {
    bool written = Flush();
    stream = nullptr;
    return written;
}

void NZynWriteBuffer::PutLarge(const void* bytes, size_t size) {
    Flush();
    if (size <= Capacity) {
        std::memcpy(data, bytes, size);
        fill = size;
        return;
    }
    if (stream != nullptr) {
        WriteOut(static_cast<const char*>(bytes), size);
        base += static_cast<int64_t>(size);
    }
}

bool NZynWriteBuffer::Patch(int64_t position, const void* bytes, size_t size) {
    // With base 1000 and fill 200, 8 bytes at 1192 are patched in memory; at 996 they straddle
    // base, so everything is flushed and the stream is patched.
    if (position >= base && position + static_cast<int64_t>(size) <= Tell()) {
        std::memcpy(data + (position - base), bytes, size);
        return true;
    }
    if (stream == nullptr || !Flush()) {
        return false;
    }
    // Flush left fill at 0, so base is where later writes must resume.
    int64_t end = base;
    if (stream->SeekTo(position) != NFile::CallDone || !WriteOut(static_cast<const char*>(bytes), size) ||
        stream->SeekTo(end) != NFile::CallDone) {
        failed = true;
        return false;
    }
    return true;
}

}  // namespace zyn
