// NZynAsciiText: the text of an ASCII Zyn file held in memory for the field reader, with the matching
// closing brace of every block, and the gathering of one block's own statements from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/blockarray.h"

class NZynFileStream;

// A nested block met while gathering statements: where the '@' of its marker lies in the statements, and
// the position just after the block's opening brace.
struct NZynBlockMarker {
    size_t at;
    int64_t position;
};

// A growing byte buffer that reports a refused allocation instead of throwing.
class NZynTextBuffer {
public:
    NZynTextBuffer() = default;
    NZynTextBuffer(const NZynTextBuffer&) = delete;
    NZynTextBuffer& operator=(const NZynTextBuffer&) = delete;
    ~NZynTextBuffer();

    // False when the memory cannot be had (the buffer keeps what it held).
    bool Append(const char* bytes, size_t size);
    bool Append(char c) { return Append(&c, 1); }
    // Forgets the text and keeps the memory.
    void Clear() {
        length = 0;
        if (data != nullptr) {
            data[0] = 0;
        }
    }
    // The text, followed by one zero byte that is not counted (null while nothing was appended).
    char* Data() { return data; }
    size_t Length() const { return length; }

private:
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

class NZynAsciiText {
public:
    NZynAsciiText() = default;
    NZynAsciiText(const NZynAsciiText&) = delete;
    NZynAsciiText& operator=(const NZynAsciiText&) = delete;
    ~NZynAsciiText();

    // Reads the stream from position from to its end into memory and finds the matching braces. False when
    // the memory cannot be had or the stream cannot be read.
    bool Load(NZynFileStream* stream, int64_t from);
    // The stream position just after the text.
    int64_t End() const { return base + static_cast<int64_t>(size); }

    // Appends to out the statements of the block whose text begins at position: its lines that are not
    // empty and not comments, each after a blank, where every nested block is replaced by the decimal
    // position just after its opening brace and '@' (each also listed in markers), and the nested block's
    // own lines are left out. The gathering stops at the block's closing brace (complete is then set) or at
    // the end of the text. False when memory runs out.
    bool GatherStatements(int64_t position, NZynTextBuffer& out, NBlockArray<NZynBlockMarker>& markers,
                          bool& complete) const;

private:
    // The position of the closing brace that matches the opening brace at open: -1 when the block runs to
    // the end of the text, -2 when open is not an opening brace that a line-by-line scan counts.
    int64_t FindClose(int64_t open) const;
    bool FindBraces();

    // The text, a copy that this object owns (callers may let go of a memory image once it is open).
    const char* data = nullptr;
    char* ownedData = nullptr;
    size_t size = 0;
    int64_t base = 0;
    // Opening brace positions in ascending order and the position of the matching closing brace of each.
    int64_t* opens = nullptr;
    int64_t* closes = nullptr;
    size_t braceCount = 0;
};
