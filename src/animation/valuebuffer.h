// NValueBuffer: a zeroed vector of doubles sized by a curve node's channel count, inline for the usual few
// values and on the heap beyond. Used by the node's evaluation and candidate code.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "foundation/memoryrefusal.h"

namespace zyn {

class NValueBuffer {
public:
    // A refused heap block leaves the buffer empty (size 0), the refusal noted: every user then goes without
    // a value (an evaluation, a warped time, a candidate), so the read or write around it fails for memory.
    explicit NValueBuffer(int n) {
        if (n > InlineSize) {
            heap.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]());
            data = heap.get();
            size = data != nullptr ? n : 0;
            if (data == nullptr) {
                NoteMemoryRefusal();
            }
        } else {
            size = n < 0 ? 0 : n;
        }
    }
    NValueBuffer(const NValueBuffer&) = delete;
    NValueBuffer& operator=(const NValueBuffer&) = delete;

    double* Data() { return data; }
    int Size() const { return size; }
    double& operator[](int index) { return data[index]; }

private:
    static constexpr int InlineSize = 8;
    double inlineValues[InlineSize] = {};
    std::unique_ptr<double[]> heap;
    double* data = inlineValues;
    int size = 0;
};

}  // namespace zyn
