// NZynWriteBuffer: gathers the bytes of the field writer in memory and hands them to the file's current
// stream in large pieces, so that a value costs a copy rather than a chain of virtual stream calls. Record
// headers that are still in memory are patched there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zyn {

class NZynFileStream;

class NZynWriteBuffer {
public:
    static constexpr size_t Capacity = 256 * 1024;

    NZynWriteBuffer();
    ~NZynWriteBuffer();
    NZynWriteBuffer(const NZynWriteBuffer&) = delete;
    NZynWriteBuffer& operator=(const NZynWriteBuffer&) = delete;

    // Starts gathering for the stream at its current position. False when the stream is missing or closed
    // or the memory cannot be had.
    bool Attach(NZynFileStream* stream);
    // Makes the buffer's memory ready (kept from then on) without attaching a stream; false when memory
    // refuses it.
    bool Prepare();
    bool IsAttached() const { return stream != nullptr; }
    // Writes out what is gathered and lets go of the stream, whose position is then the end of the data;
    // false when the stream took fewer bytes than given or reports an error.
    bool Detach();
    // Writes out what is gathered; false as for Detach. The stream stays attached.
    bool Flush();
    // True after any failed write since the last Attach.
    bool HasFailed() const { return failed; }

    // The stream position of the next byte.
    int64_t Tell() const { return base + static_cast<int64_t>(fill); }

    void Put(const void* bytes, size_t size) {
        if (size <= Capacity - fill) {
            std::memcpy(data + fill, bytes, size);
            fill += size;
        } else {
            PutLarge(bytes, size);
        }
    }
    void PutByte(char c) {
        if (fill == Capacity) {
            Flush();
        }
        data[fill++] = c;
    }
    // Room for size bytes (at most Capacity) at the end of the gathered data; Commit then counts those used.
    char* Reserve(size_t size) {
        if (size > Capacity - fill) {
            Flush();
        }
        return data + fill;
    }
    void Commit(size_t size) { fill += size; }

    // Overwrites size bytes at an earlier position: in memory while they are still gathered, else through
    // the stream (seeking there and back). False when the stream fails.
    bool Patch(int64_t position, const void* bytes, size_t size);

private:
    void PutLarge(const void* bytes, size_t size);
    bool WriteOut(const char* bytes, size_t size);

    NZynFileStream* stream;
    char* data;
    size_t fill;
    int64_t base;
    bool failed;
};

}  // namespace zyn
