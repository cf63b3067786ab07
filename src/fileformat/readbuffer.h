// NZynReadBuffer: the one buffer a read holds a file's bytes in (the text of an ASCII file, the record lists
// of a binary file read from disk), allocated once without zero-fill. Large buffers ask the system for huge
// pages, so that the bytes copied in fault in two megabytes at a time instead of four kilobytes.
#pragma once

#include <cstddef>

namespace zyn {

class NZynReadBuffer {
public:
    NZynReadBuffer() = default;
    NZynReadBuffer(const NZynReadBuffer&) = delete;
    NZynReadBuffer& operator=(const NZynReadBuffer&) = delete;
    ~NZynReadBuffer() { Release(); }

    // Room for size bytes, contents undefined (the old buffer is freed first); null when the memory cannot
    // be had.
    char* Allocate(size_t size);
    void Release();
    char* Data() const { return data; }

private:
    char* data = nullptr;
};

}  // namespace zyn
