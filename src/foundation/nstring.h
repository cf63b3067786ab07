// NString: the byte-string value type of the SDK (inline buffer for short texts, exact heap block for
// longer ones, a shared empty text and a distinct invalid state), and the UTF-8 to single-byte conversion.
#pragma once

#include <cstdint>

namespace zyn {

class NString {
public:
    // Size of the inline buffer: texts of 1 to InlineSize - 2 bytes live inside the object.
    static constexpr int InlineSize = 64;

    NString();
    NString(const NString& other);
    NString(NString&& other) noexcept;
    NString(const char* text);
    NString(const char* bytes, int length);
    NString(char fill, int count);
    explicit NString(int value);
    explicit NString(float value);
    explicit NString(double value);
    ~NString();

    NString& operator=(const NString& other);
    NString& operator=(NString&& other) noexcept;
    NString& operator=(const char* text);
    NString& operator=(char c);
    NString& operator=(int value);
    NString& operator=(float value);
    NString& operator=(double value);
    // At most count bytes of text (stopping at its terminator); a negative count or a null text gives the
    // invalid state.
    NString& Assign(int count, const char* text);

    // Sizes the buffer for n bytes (the old text is dropped); false and invalid when n < 0 or the heap
    // refuses the block. The caller fills Buffer() with n bytes afterwards.
    bool AllocBuffer(int n);

    bool IsValid() const { return text != &invalidMarker; }
    bool IsEmpty() const { return length == 0; }
    NString& Empty();
    int GetLen() const { return length; }
    char* Buffer() { return text; }
    const char* Buffer() const { return text; }
    operator char*() { return text; }
    operator const char*() const { return text; }
    char& operator[](int index);
    char operator[](int index) const { return GetAt(index); }
    char GetAt(int index) const;

    NString& Append(const NString& other);
    NString& Append(const char* text);
    NString& Append(const char* text, int count);
    NString& Append(char c);
    NString& Append(int value);
    NString& Append(float value);
    NString& Append(double value);
    NString& operator+=(const NString& other) { return Append(other); }
    NString& operator+=(const char* other) { return Append(other); }
    NString& operator+=(char c) { return Append(c); }
    NString& operator+=(int value) { return Append(value); }
    NString& operator+=(float value) { return Append(value); }
    NString& operator+=(double value) { return Append(value); }

    int Find(char c, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    // Replaces the first occurrence of find at or after start; false (string unchanged) when there is none,
    // when it begins at byte 4096 or later, or when the new text would exceed 4095 bytes.
    bool FindAndReplace(const char* find, const char* replacement, int start = 0);
    int GetTokenCount(const char* delimiters) const;
    NString GetToken(int index, const char* delimiters) const;

    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;
    bool operator==(const NString& other) const { return Compare(other.text) == 0; }
    bool operator!=(const NString& other) const { return Compare(other.text) != 0; }
    bool operator<(const NString& other) const { return Compare(other.text) < 0; }
    bool operator<=(const NString& other) const { return Compare(other.text) <= 0; }
    bool operator>(const NString& other) const { return Compare(other.text) > 0; }
    bool operator>=(const NString& other) const { return Compare(other.text) >= 0; }
    bool operator==(const char* other) const { return Compare(other) == 0; }
    bool operator!=(const char* other) const { return Compare(other) != 0; }
    bool operator<(const char* other) const { return Compare(other) < 0; }
    bool operator<=(const char* other) const { return Compare(other) <= 0; }
    bool operator>(const char* other) const { return Compare(other) > 0; }
    bool operator>=(const char* other) const { return Compare(other) >= 0; }

    NString Mid(int start, int count) const;
    NString Mid(int start) const;
    NString Left(int count) const;
    NString Right(int count) const;
    NString Upper() const;
    NString Lower() const;
    NString Reverse() const;
    // Mode 0 trailing white space, 1 leading, any other value both ends.
    NString Trim(int mode) const;
    // Cuts to width bytes, then adds fill bytes up to width: mode 0 behind, 1 in front, 2 split (the larger
    // half behind); other modes add nothing.
    NString Pad(int mode, int width, char fill) const;
    NString ToLFLineEnds() const;
    NString ToCRLFLineEnds() const;

private:
    // Detaches the current buffer and sizes a new one for n bytes; the detached heap block (or null) is
    // returned through detached so that the caller can copy from it before freeing it.
    bool allocKeep(int n, char*& detached);
    void makeInvalid();
    void setShared();
    bool ownsHeap() const;
    void assignBytes(const char* bytes, int64_t count);
    void appendBytes(const char* bytes, int64_t count);

    char* text;
    int32_t length;
    int32_t capacity;
    // Bytes a heap block can hold before it must grow (terminator excluded). Appends grow the block
    // geometrically behind the exact logical capacity, so n one-byte appends cost O(n) in total.
    int32_t reserved;
    char inlineBuffer[InlineSize];

    static char sharedEmpty;
    static char invalidMarker;
    // What an index out of range gives: each thread's own byte, since the caller may write it.
    static thread_local char scratch;
};

NString operator+(const NString& left, const NString& right);
NString operator+(const NString& left, const char* right);
NString operator+(const NString& left, char right);
NString operator+(const NString& left, int right);
NString operator+(const NString& left, float right);
NString operator+(const NString& left, double right);

// A C string on the left compares as NString::Compare of the right operand, mirrored.
inline bool operator<(const char* left, const NString& right) {
    return right.Compare(left) > 0;
}
inline bool operator<=(const char* left, const NString& right) {
    return right.Compare(left) >= 0;
}
inline bool operator>(const char* left, const NString& right) {
    return right.Compare(left) < 0;
}
inline bool operator>=(const char* left, const NString& right) {
    return right.Compare(left) <= 0;
}

// Copies a zero-terminated UTF-8 text into a single-byte buffer of size bytes: bytes below 0xC0 unchanged,
// each multi-byte sequence replaced by one replacement byte; always terminated when size > 0.
// Returns the number of bytes written before the terminator.
int ConvertUtf8ToSingleByte(const char* source, char* destination, int size, char replacement);

}  // namespace zyn
