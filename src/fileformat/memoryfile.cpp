// NMemoryFile: reads, writes and seeks over a fixed memory buffer.
#include "fileformat/memoryfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "fileformat/streamtext.h"

namespace zyn {

NMemoryFile::NMemoryFile() : data(nullptr), size(0), position(0) {}

NMemoryFile::~NMemoryFile() = default;

bool NMemoryFile::Open(const NString&, const NString&) {
    return false;
}

bool NMemoryFile::Open(const NString&, int, bool) {
    return false;
}

void NMemoryFile::Close() {
    data = nullptr;
    size = 0;
    position = 0;
}

bool NMemoryFile::OpenBuffer(void* buffer, int64_t bufferSize) {
    if (buffer == nullptr || bufferSize < 0) {
        return false;
    }
    // A size of 0 with a non-null buffer still opens: IsOpen answers true while IsEof is true at
    // once.
    data = static_cast<unsigned char*>(buffer);
    size = bufferSize;
    position = 0;
    return true;
}

int NMemoryFile::Read(void* buffer, int count) {
    if (data == nullptr || count <= 0) {
        return 0;
    }
    // Since position stays within 0 to size, the difference is never negative: with size 10 and
    // position 8, a request for 4 bytes copies 2, and at the end it copies 0.
    int64_t n = std::min<int64_t>(count, size - position);
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return static_cast<int>(n);
}

char* NMemoryFile::ReadLine(char* buffer, int bufferSize) {
    if (data == nullptr || bufferSize <= 0 || position >= size) {
        return nullptr;
    }
    int n = 0;
    // One byte is kept back for the terminator, so a bufferSize of 1 gives an empty string and
    // leaves the position where it was. A line longer than the buffer continues with the next
    // call.
    while (n < bufferSize - 1 && position < size) {
        char c = static_cast<char>(data[position++]);
        buffer[n++] = c;
        if (c == '\n') {
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

// Reads the whole value or nothing: with 3 bytes left, a 4-byte read gives 0 and leaves the
// position alone. While the file is closed, *value is not touched either.
template <typename T> T NMemoryFile::readTyped(T* value, bool swap) {
    if (data == nullptr) {
        return 0;
    }
    T result = 0;
    if (size - position >= static_cast<int64_t>(sizeof(T))) {
        unsigned char bytes[sizeof(T)];
        // Going through a local array allows any alignment of the position and keeps the byte
        // reversal out of the caller's buffer.
        std::memcpy(bytes, data + position, sizeof(T));
        position += static_cast<int64_t>(sizeof(T));
        if (swap) {
            std::reverse(bytes, bytes + sizeof(T));
        }
        std::memcpy(&result, bytes, sizeof(T));
    }
    if (value != nullptr) {
        *value = result;
    }
    return result;
}

int32_t NMemoryFile::ReadInt32(int32_t* value, bool swap) {
    return readTyped(value, swap);
}

uint32_t NMemoryFile::ReadUInt32(uint32_t* value, bool swap) {
    return readTyped(value, swap);
}

int16_t NMemoryFile::ReadInt16(int16_t* value, bool swap) {
    return readTyped(value, swap);
}

uint16_t NMemoryFile::ReadUInt16(uint16_t* value, bool swap) {
    return readTyped(value, swap);
}

char NMemoryFile::ReadChar(char* value) {
    return readTyped(value, false);
}

unsigned char NMemoryFile::ReadUChar(unsigned char* value) {
    return readTyped(value, false);
}

int NMemoryFile::Write(const void* buffer, int count) {
    if (data == nullptr || count <= 0 || buffer == nullptr) {
        return 0;
    }
    // Bytes past the end are dropped, and the smaller count returned is the only sign of it,
    // because IsError answers 0 regardless.
    int64_t n = std::min<int64_t>(count, size - position);
    std::memcpy(data + position, buffer, static_cast<size_t>(n));
    position += n;
    return static_cast<int>(n);
}

void NMemoryFile::Seek(SeekOrigin origin, int64_t offset) {
    int64_t target = 0;
    if (origin == SeekStart) {
        target = offset;
    } else if (origin == SeekCurrent) {
        target = position + offset;
    } else if (origin == SeekEnd) {
        // A positive offset goes backwards here: size 100 and offset 10 give 90, while a negative
        // offset ends up clamped to 100.
        target = size - offset;
    }
    // Read and Write rely on this range for a copy length that cannot go negative. While closed,
    // size is 0, so the position stays 0.
    position = std::clamp<int64_t>(target, 0, size);
}

int64_t NMemoryFile::Tell() {
    return data == nullptr ? 0 : position;
}

void NMemoryFile::SetPosition(int64_t offset) {
    // An offset outside the range leaves the position unchanged, where Seek would move to the
    // nearest end.
    if (offset >= 0 && offset <= size) {
        position = offset;
    }
}

bool NMemoryFile::IsOpen() const {
    return data != nullptr;
}

int NMemoryFile::IsError() {
    return 0;
}

void NMemoryFile::ClearError() {}

bool NMemoryFile::IsEof() {
    // True as soon as the last byte is consumed, without a read having to fail first.
    return data == nullptr || position >= size;
}

void NMemoryFile::Printf(const char* format, ...) {
    if (data == nullptr || format == nullptr) {
        return;
    }
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    bool formatted = FormatStreamText(text, format, arguments);
    va_end(arguments);
    if (formatted && !text.empty()) {
        // Write takes an int count, hence the cap. The text goes in without a terminator and is
        // cut at the end of the buffer.
        Write(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)));
    }
}

}  // namespace zyn
