// NZynFieldWriter: the field writer of NZynFile, holding its state (the write buffer, the open field, the
// record stack with the headers still to complete, the ASCII indentation and wrapping column) and writing
// binary records and ASCII fields. NZynFile's field write members forward here; the field reader lives in
// zynfieldblock.h and fieldreader.cpp, embedded media in zynmedia.cpp, opening in zynfileopen.cpp and
// creation and closing in zynfile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileformat/fieldvaluerun.h"
#include "fileformat/zynformat.h"
#include "fileformat/zynwritebuffer.h"
#include "foundation/nstring.h"
#include "foundation/time.h"

namespace zyn {

class NZynFile;

class NZynFieldWriter {
public:
    // Writes through the file's current stream and reports through the file's error.
    explicit NZynFieldWriter(NZynFile& file);
    NZynFieldWriter(const NZynFieldWriter&) = delete;
    NZynFieldWriter& operator=(const NZynFieldWriter&) = delete;

    // The field writes, as NZynFile describes them.
    void FieldWriteBegin(const char* name);
    void FieldWriteC(char value);
    void FieldWriteS(const char* text);
    void FieldWriteS(const NString& text);
    void FieldWriteT(NTime time);
    void FieldWriteInts(const int32_t* values, size_t count);
    void FieldWriteInt64s(const int64_t* values, size_t count);
    void FieldWriteFloats(const float* values, size_t count);
    void FieldWriteDoubles(const double* values, size_t count);
    // The run's values in order, each written as FieldWriteC, FieldWriteT or FieldWriteDoubles writes it.
    void FieldWriteValues(const NZynFieldValueRun& run);
    void FieldWriteR(const void* data, size_t size);
    bool FieldWriteRawBegin(uint64_t size);
    void FieldWriteRawBytes(const void* data, size_t size);
    void FieldWriteEnd();
    void FieldWriteBlockBegin();
    void FieldWriteBlockEnd();
    void WriteComment(const char* text);
    void WriteEmptyRecord();
    bool FlushWrites();

    // The common frame of a write: false when an error is already set or the stream cannot be written.
    bool WriteReady() { return ErrorFree() && (out.IsAttached() || AttachOutput()); }
    // Sets code 11 when the write buffer met a failed write.
    void CheckOutput() {
        if (out.HasFailed()) {
            SetWriteFailure();
        }
    }
    // Sets code 11 unless a code is set already.
    void SetWriteFailure();
    // Makes ready the memory a write of short records needs (the write buffer, room for names of up to 64
    // bytes in the first levels), so that such a write meets no shortage; false when memory refuses it.
    bool Prepare();
    // The bytes gathered for the stream, for the preamble and embedded media.
    NZynWriteBuffer& Output() { return out; }

    // Between fields, at the top level, nothing pending.
    void ResetFieldState();
    // No field is open and no block entered.
    bool AtTopLevel() const { return valueCounter == 0 && blockLevel == 0; }
    // Blocks entered and not yet ended.
    int GetBlockLevel() const { return blockLevel; }
    // Writing starts on a newly attached stream.
    void StartWriting() {
        writing = true;
        ResetFieldState();
    }
    // Lets go of the stream and forgets everything written.
    void Reset();
    // Something was written since the last reset; a write met an object without a file.
    bool HasWritten() const { return writing; }
    bool WroteWithoutFile() const { return writeWithoutFile; }
    // Ends the fields and blocks left open at Close; false, with the text that names them, when there were
    // any.
    bool EndOpenFields(NString& text);

private:
    // A binary record whose header is still to be completed, one per level of the record stack; a start of
    // -1 means that nothing is pending at that level.
    struct PendingRecord {
        int64_t start = -1;
        int64_t endOffset = 0;
        uint64_t valueCount = 0;
        uint64_t valueLength = 0;
    };

    bool ErrorFree() const;
    bool AttachOutput();
    void SetFieldError(const char* text);
    // Notes the refusal and sets code 11 naming memory: a write that memory cuts short.
    void SetMemoryShort();
    void SetRecordLimitError();
    void NoteValue(uint64_t size) {
        PendingRecord& record = records[recordLevel];
        ++record.valueCount;
        record.valueLength += size;
    }
    void PatchRecordHeader(int64_t endOffset);
    void StartRecord(int64_t position);
    void PutIndent();
    void PutAsciiName(const char* name, size_t length);
    void PutQuoted(const char* text, size_t length);
    void WrapLine();
    void AddAsciiValue(const char* text, size_t length);
    void WriteStringValue(const char* text, size_t length);
    // Writes count 4- or 8-byte numbers into the open field: binary ones as the letter and the number's
    // bytes, ASCII ones as their texts.
    template <typename T> void WriteNumbers(const T* values, size_t count, char letter);

    NZynFile& file;
    NZynWriteBuffer out;
    // Something was written through the file object since it was last reset.
    bool writing;
    // A field write met an object without a file (code 3), so that Close answers false.
    bool writeWithoutFile;
    // 0 between fields, 1 for an open field without values, one more for each value.
    int64_t valueCounter;
    PendingRecord records[ZynFormat::MaxRecordLevels];
    int recordLevel;
    int blockLevel;
    int wrapMargin;
    int column;
    // The names of the fields open at each block level, for the text of a Close that ends them.
    std::string openFieldNames[ZynFormat::MaxRecordLevels];
};

}  // namespace zyn
