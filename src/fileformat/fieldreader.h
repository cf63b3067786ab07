// NZynFieldReader: the field reader of NZynFile, holding its state (the parsed block of the selected
// section, the held block of section 0, the block that reads address, the text of an ASCII file) and the
// reads: fields found by name, blocks entered and left, values decoded or converted, bulk array reads.
// NZynFile's field read members forward here. The blocks are parsed by NZynFieldBlock (zynfieldblock.cpp,
// ASCII text in asciitext.cpp); the field writer is NZynFieldWriter (fieldwriter.h), embedded media live in
// NZynMedia (zynmedia.cpp), opening and section selection in zynfileopen.cpp, creation and closing in
// zynfile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileformat/zynformat.h"
#include "foundation/nstring.h"
#include "foundation/time.h"

namespace zyn {

// One value of a binary record as FieldReadValues decodes it: its type letter and its number or character,
// the byte order settled. A string or raw value keeps only its letter; a value past the record's end has
// letter 0. The conversions answer as the single reads do (FieldReadC, FieldReadD, FieldReadT).
struct NZynValue {
    char type = 0;
    // 'C': the character; 'I' and 'F': the 32-bit word; 'L' and 'D': the 64-bit word; otherwise 0.
    uint64_t bits = 0;

    char AsChar() const { return type == ZynFormat::TypeChar ? static_cast<char>(bits) : '\0'; }
    double AsDouble() const;
    // Ticks when the value is a long, else seconds rounded to the nearest tick.
    NTime AsTime() const;
};

class NZynAsciiText;
class NZynFieldBlock;
class NZynFile;
struct NZynFieldEntry;
struct NZynFieldRecord;

class NZynFieldReader {
public:
    // Reads the file's blocks and reports through the file's error.
    explicit NZynFieldReader(NZynFile& file);
    NZynFieldReader(const NZynFieldReader&) = delete;
    NZynFieldReader& operator=(const NZynFieldReader&) = delete;

    // The field reads, as NZynFile describes them.
    int FieldReadResetPosition();
    int FieldGetCount();
    int FieldGetInstanceCount(const char* name);
    const char* FieldGetName(int index);
    bool FieldReadBegin(const char* name);
    bool FieldReadBegin(const char* name, int instance);
    bool FieldReadBegin(int index, int instance);
    void FieldReadEnd();
    bool FieldReadIsBlock();
    bool FieldReadBlockBegin();
    void FieldReadBlockEnd();
    int FieldReadGetCount();
    int FieldReadGetRemainingCount();
    char FieldReadGetType();
    char FieldReadC();
    NString FieldReadS();
    std::string_view FieldReadText(NString& scratch);
    int32_t FieldReadI();
    int64_t FieldReadLL();
    float FieldReadF();
    double FieldReadD();
    NTime FieldReadT();
    NTimeSpan FieldReadTimeSpan();
    const unsigned char* FieldReadR(size_t& size);
    size_t FieldReadInts(int32_t* out, size_t count);
    size_t FieldReadInt64s(int64_t* out, size_t count);
    size_t FieldReadFloats(float* out, size_t count);
    size_t FieldReadDoubles(double* out, size_t count);
    size_t FieldReadValues(NZynValue* out, size_t count);
    char FieldReadC(const char* name, char defaultValue);
    NString FieldReadS(const char* name, const char* defaultValue);
    int32_t FieldReadI(const char* name, int32_t defaultValue);
    int64_t FieldReadLL(const char* name, int64_t defaultValue);
    float FieldReadF(const char* name, float defaultValue);
    double FieldReadD(const char* name, double defaultValue);
    NTime FieldReadT(const char* name);
    NTimeSpan FieldReadTimeSpan(const char* name);
    const unsigned char* FieldReadR(const char* name, size_t& size);
    bool FieldReadFloats(const char* name, float* out, const float* defaults, int count);
    bool FieldReadDoubles(const char* name, double* out, const double* defaults, int count);

    // Sets code 0 or, when memory ran out, code 12 and the file's memory-short flag (see NoteMemoryShort).
    void SetParseError(int result);
    // Memory refused a part of what a read asked for: the file's memory-short flag is set and the refusal
    // noted (see NoteMemoryRefusal), so that the read around it, whichever file it reads, fails for memory.
    void NoteMemoryShort();

private:
    friend class NZynFile;

    NZynFieldRecord* CurrentRecord() const;
    NZynFieldEntry* CurrentEntry() const;

    NZynFile& file;
    // The reader of the selected section, the held reader of section 0 (often the same object) and the block
    // that reads address.
    NZynFieldBlock* sectionBlock;
    NZynFieldBlock* mainBlock;
    NZynFieldBlock* currentBlock;
    // The whole text of an ASCII file being read.
    NZynAsciiText* asciiText;
    // The end of the stream being read.
    int64_t streamEnd;
    int64_t readBufferLimit;
};

} // namespace zyn
