// IffWriter: a buffered big-endian writer of IFF files (a "FORM" container, chunks with 4-byte sizes and
// sub-chunks with 2-byte sizes whose sizes are written after their content). Every failed open, write, seek
// or close is recorded, and Close then answers false, so that a caller never takes a broken file for a
// written one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/filereplacement.h"
#include "foundation/nstring.h"

namespace zyn {

class LwoChunk;

class IffWriter {
public:
    // Writer modes: only an IFF form is written.
    enum Mode : int { ModeNone = 0, ModeForm = 1 };
    static constexpr size_t DefaultCapacity = 65535;

    explicit IffWriter(size_t capacity = DefaultCapacity);
    ~IffWriter();
    IffWriter(const IffWriter&) = delete;
    IffWriter& operator=(const IffWriter&) = delete;

    // Stores the mode; ModeForm starts a new file that replaces the path's file at Close (NFileReplacement: a
    // symbolic link is refused) and writes "FORM", a size placeholder and the form type.
    bool Open(const NString& path, int mode, uint32_t formType);
    // Writes the form size (the written count minus 8) at byte 4, closes the file and puts it in place; false
    // when anything failed since Open, and the old file then stays as it was. A writer that is not open does
    // nothing and answers true.
    bool Close();

    // The tag, a 4-byte size placeholder, the content, then the content's size over the placeholder; answers
    // 8 plus the content bytes. A content above 2^32 - 1 bytes fails the writer.
    int64_t WriteChunk(LwoChunk& chunk);
    // As WriteChunk with a 2-byte size; answers 6 plus the content bytes. A content above 65535 bytes fails
    // the writer.
    int64_t WriteSubChunk(LwoChunk& chunk);

    // Primitives; each answers the bytes it wrote.
    int64_t WriteU1(uint8_t value);
    int64_t WriteU2(uint16_t value);
    int64_t WriteU4(uint32_t value);
    int64_t WriteID4(uint32_t tag) { return WriteU4(tag); }
    int64_t WriteF4(float value);
    // The text, its zero and a pad zero when that length is odd; a null text is two zero bytes.
    int64_t WriteS0(const char* text);
    // An index below 0xFF00 as U2, any other as U4 with 0xFF000000 added (indices above 0xFFFFFF fail).
    int64_t WriteVX(uint32_t index);
    // count elements of elementSize bytes (1, 2 or 4), each stored big-endian. A write larger than the buffer
    // goes to the file after the buffered bytes.
    int64_t Write(const void* data, size_t elementSize, size_t count);
    // Writes the buffered bytes and moves the file position.
    bool Seek(int64_t position);

    bool IsOpen() const { return open; }
    bool HasFailed() const { return failed; }
    const std::string& GetError() const { return error; }
    // Bytes written so far: the current file position.
    int64_t GetWrittenCount() const { return written; }
    // Records a failure (the first message is kept).
    void Fail(const std::string& message);

private:
    bool flush();
    void patchSize(int64_t position, uint32_t size, size_t bytes);

    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity;
    size_t fill = 0;
    int64_t bufferStart = 0; // file position of buffer[0]
    int64_t written = 0;
    FILE* file = nullptr;
    NFileReplacement replacement;
    int mode = ModeNone;
    bool open = false;
    bool patching = false;
    bool failed = false;
    std::string error;
};

} // namespace zyn
