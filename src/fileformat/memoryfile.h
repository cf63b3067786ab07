// NMemoryFile: an NFile over a caller's fixed memory buffer, used to read a scene file image held in
// memory and by the file stream's memory mode.
#pragma once

#include <cstdint>

#include "foundation/file.h"

namespace zyn {

class NMemoryFile : public NFile {
public:
    NMemoryFile();
    ~NMemoryFile() override;

    // Files by name cannot be opened: both opens fail.
    bool Open(const NString& fileName, const NString& mode) override;
    bool Open(const NString& fileName, int modeKind, bool textMode) override;
    // Forgets the buffer; the caller owns it.
    void Close() override;
    int Read(void* buffer, int count) override;
    // Up to size - 1 bytes, stopping after a line feed, terminated; null when no byte remains.
    char* ReadLine(char* buffer, int size) override;
    // The typed reads read nothing and give 0 when too few bytes remain.
    int32_t ReadInt32(int32_t* value, bool swap) override;
    uint32_t ReadUInt32(uint32_t* value, bool swap) override;
    int16_t ReadInt16(int16_t* value, bool swap) override;
    uint16_t ReadUInt16(uint16_t* value, bool swap) override;
    char ReadChar(char* value) override;
    unsigned char ReadUChar(unsigned char* value) override;
    // Copies at most the bytes that fit before the end of the buffer (it never grows).
    int Write(const void* buffer, int count) override;
    // From the start, from the position, or counted back from the end; any other origin gives 0. The result
    // is clamped to the buffer.
    void Seek(SeekOrigin origin, int64_t offset) override;
    using NFile::Seek;
    int64_t Tell() override;
    // Moves only to a position inside the buffer or at its end.
    void SetPosition(int64_t offset) override;
    bool IsOpen() const override;
    int IsError() override;
    void ClearError() override;
    bool IsEof() override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Reads and writes size bytes at buffer (not owned); false for a null buffer or a negative size.
    bool OpenBuffer(void* buffer, int64_t size);
    // The buffer and its size (null while closed), so that a reader can use the bytes where they lie.
    const unsigned char* GetData() const { return data; }
    int64_t GetSize() const { return size; }

private:
    template <typename T> T readTyped(T* value, bool swap);

    unsigned char* data;
    int64_t size;
    int64_t position;
};

}  // namespace zyn
