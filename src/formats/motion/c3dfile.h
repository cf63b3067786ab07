// The C3D file library: NC3dFile reads a C3D file in 512-byte blocks (from a path or from memory) and writes
// one sequentially, converting 16-bit integers and 32-bit reals between the three processor types of the
// format; NC3dRecord is one group or parameter of the parameter section, NC3dValue a parameter's typed,
// multi-dimensional value and NC3dPoint one 3D point of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/filereplacement.h"

namespace zyn {

// The on-disk constants of the format, in one place for the reader and the writer.
namespace c3d {
constexpr int BlockSize = 512;
// Header word 1: byte 0 the first block of the parameter section, byte 1 this key.
constexpr unsigned char HeaderKey = 0x50;
// The high four bits of word 1 that mark a C3D header.
constexpr int HeaderKeyNibble = 5;
// The block the writer puts the parameter section in (one-based).
constexpr int WrittenParameterBlock = 2;
// Word 9's placeholder until the data block is known.
constexpr std::uint16_t DataBlockPlaceholder = 10;
// Word 150: the event-label key.
constexpr std::uint16_t EventLabelKey = 12345;
// Words 13 to 149 carry nothing the system uses.
constexpr int UnusedHeaderBytes = 274;
// The bytes of words 1 to 151.
constexpr int HeaderBytes = 302;
// The processor type byte of the parameter section is this plus the type.
constexpr int ProcessorTypeBase = 83;
// The file offset of that byte (the fourth byte of block 2).
constexpr long ProcessorTypeOffset = 515;
// The four bytes that start a written parameter section (85: processor type 2).
constexpr unsigned char SectionStart[4] = {1, 80, 8, 85};
// Data type bytes of a parameter.
constexpr signed char DataTypeCharacter = -1;
constexpr signed char DataTypeByte = 1;
constexpr signed char DataTypeInteger = 2;
constexpr signed char DataTypeReal = 4;
// Names of records keep at most this many characters.
constexpr int MaximumNameLength = 31;
// The scale a header gets when its own is unusable, and the one the writer stores for integer points.
constexpr std::uint32_t FallbackScaleBits = 0x3E1460AA;
constexpr std::uint32_t WrittenScaleBits = 0x3E1460BE;
constexpr double FallbackFrameRate = 30.0;
// Point data: the camera byte's invalid bit and its camera bits.
constexpr unsigned char InvalidPointBit = 0x80;
constexpr unsigned char CameraMaskBits = 0x3F;
} // namespace c3d

enum NC3dProcessorType : int { C3dProcessorIntel = 1, C3dProcessorDec = 2, C3dProcessorMips = 3 };

// One row of the real-format conversion table: output byte perm[i] = input byte i, then the adjustment
// added to the destination's exponent byte.
struct C3dRealConversion {
    int from;
    int to;
    unsigned char perm[4];
    int exponentByte;
    int adjustment;
};
// The row from one processor type to another, or null (equal or unknown types).
const C3dRealConversion* FindC3dRealConversion(int from, int to);

// The float with the given IEEE bits.
float C3dFloatFromBits(std::uint32_t bits);
// Converts four bytes of a real from one processor's format to another's in place.
void C3dConvertReal(unsigned char* bytes, int from, int to);
// n rounded up to a multiple of m (m > 0).
long long RoundUpToMultiple(long long n, long long m);

class NC3dFile;

// A place in a written file that is rewritten when the writing ends.
struct NC3dPatch {
    long position = 0;
    std::uint16_t value = 0;
    // Stores the value and writes it (little-endian) at the position; false when the write fails.
    bool Apply(NC3dFile& file, std::uint16_t newValue);
};

// A typed value of 0 or more dimensions; elements vary fastest in the innermost dimension.
class NC3dValue {
public:
    enum Type : std::uint32_t {
        TypeUnknown = 0,
        TypeCharacter = 0x40000001,
        TypeUInt8 = 0x00000001,
        TypeUInt16 = 0x00000002,
        TypeUInt32 = 0x00000004,
        TypeUInt64 = 0x00000008,
        TypeInt8 = 0x80000001,
        TypeInt16 = 0x80000002,
        TypeInt32 = 0x80000004,
        TypeInt64 = 0x80000008,
        TypeFloat = 0xA0000004,
        TypeDouble = 0xA0000008,
    };
    // The element size in bytes: the low four bits of the type.
    static int ElementSize(std::uint32_t type) { return static_cast<int>(type & 0xF); }

    // An empty value of the unknown type.
    NC3dValue();
    // A value of the dimensions (outermost first). With null data the value allocates and owns its
    // elements, zeroed (when they find no room, the value is empty, of the unknown type, with the refusal
    // noted: see NoteMemoryRefusal); otherwise it uses the caller's bytes, which must outlive it.
    NC3dValue(void* data, std::uint32_t type, std::vector<int> dimensions);
    NC3dValue(const NC3dValue&) = delete;
    NC3dValue& operator=(const NC3dValue&) = delete;
    NC3dValue(NC3dValue&&) noexcept = default;
    NC3dValue& operator=(NC3dValue&&) noexcept = default;
    ~NC3dValue() = default;

    // Reads a value taking its bytes out of remaining. False when the record must be skipped whole: an
    // unknown type, or dimensions or elements that do not fit in what remains of the record, or elements
    // memory refused room for (noted) (the value is then empty, nothing allocated for it).
    bool Read(NC3dFile& file, long& remaining);
    // Writes the value, adding the bytes written to count.
    void Write(NC3dFile& file, long& count) const;
    // The bytes Write gives.
    long GetWriteSize() const;

    // Element i of the outermost dimension, with the remaining dimensions; it does not own its data. Empty
    // when i is out of range, or with the refusal noted when memory refused its dimensions.
    NC3dValue GetElement(int i) const;
    // The data as characters of a character value, else null. Not terminated.
    const char* GetString() const;
    // Copies text into the data up to its end or n characters and fills the rest of n with spaces.
    void SetString(const char* text, int n);

    int GetDimensionCount() const { return static_cast<int>(dimensions.size()); }
    // 0 when i is not below the count.
    int GetDimension(int i) const;
    std::uint32_t GetType() const { return type; }
    const unsigned char* GetData() const { return data; }
    unsigned char* GetData() { return data; }
    // The product of the dimensions.
    long long GetElementCount() const;

    // Element 0 in the C type (the ordinary conversions; a character value converts its first character's
    // code; the unknown type reads as 0 and ignores a set).
    char GetChar() const { return Get<char>(); }
    signed char GetSignedChar() const { return Get<signed char>(); }
    unsigned char GetUnsignedChar() const { return Get<unsigned char>(); }
    short GetShort() const { return Get<short>(); }
    unsigned short GetUnsignedShort() const { return Get<unsigned short>(); }
    int GetInt() const { return Get<int>(); }
    unsigned int GetUnsignedInt() const { return Get<unsigned int>(); }
    long long GetInt64() const { return Get<long long>(); }
    unsigned long long GetUInt64() const { return Get<unsigned long long>(); }
    float GetFloat() const { return Get<float>(); }
    double GetDouble() const { return Get<double>(); }
    void SetChar(char v) { Set(v); }
    void SetSignedChar(signed char v) { Set(v); }
    void SetUnsignedChar(unsigned char v) { Set(v); }
    void SetShort(short v) { Set(v); }
    void SetUnsignedShort(unsigned short v) { Set(v); }
    void SetInt(int v) { Set(v); }
    void SetUnsignedInt(unsigned int v) { Set(v); }
    void SetInt64(long long v) { Set(v); }
    void SetUInt64(unsigned long long v) { Set(v); }
    void SetFloat(float v) { Set(v); }
    void SetDouble(double v) { Set(v); }

private:
    // Read's work once the value is emptied; throws std::bad_alloc when the dimensions find no room.
    bool ReadElements(NC3dFile& file, long& remaining);
    template <class T> T Get() const;
    template <class T> void Set(T v);
    bool HasElement() const { return data != nullptr && type != TypeUnknown && GetElementCount() > 0; }

    std::unique_ptr<unsigned char[]> owned;
    unsigned char* data = nullptr;
    // Outermost first.
    std::vector<int> dimensions;
    std::uint32_t type = TypeUnknown;
};

// One group (negative id) or parameter (positive id) of the parameter section.
class NC3dRecord {
public:
    NC3dRecord() = default;
    // Copies the name (at most 31 characters) and the description; the value moves in. A description that
    // memory refused is left out, the refusal noted.
    NC3dRecord(const char* name, int id, bool locked, const char* description, NC3dValue value);

    // Reads the rest of a record whose first two bytes are given; false at the end of the file, and false
    // with the refusal noted when memory refused the record's value or description.
    bool Read(NC3dFile& file, signed char nameLength, signed char id);
    // Writes the record; false when the file refused a byte.
    bool Write(NC3dFile& file) const;

    const char* GetName() const { return name; }
    bool IsGroup() const { return id < 0; }
    bool IsParameter() const { return id > 0; }
    int GetGroupNumber() const { return id < 0 ? -id : id; }
    bool IsLocked() const { return locked; }
    // Null for a group.
    const NC3dValue* GetValue() const { return IsParameter() ? &value : nullptr; }
    NC3dValue* GetValue() { return IsParameter() ? &value : nullptr; }
    // Null without one.
    const char* GetDescription() const { return hasDescription ? description.data() : nullptr; }

private:
    char name[c3d::MaximumNameLength + 1] = {};
    bool locked = false;
    int id = 0;
    NC3dValue value;
    std::vector<char> description;
    bool hasDescription = false;
};

// One 3D point of a frame.
struct NC3dPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double residual = 0.0;
    std::uint16_t cameraMask = 0;
    bool valid = false;

    // Integer form when scale is not negative, real form otherwise; unitScale turns file units into
    // centimetres. False when the file ends.
    inline bool Read(NC3dFile& file, double scale, double unitScale);
    // Integer points, and real points at the end of the file.
    bool ReadSlow(NC3dFile& file, double scale, double unitScale, bool integerForm);
    // The point of four reals in the host's format (as NC3dFile::ReadRealPoints gives them).
    void SetFromReals(const float* v, double unitScale) {
        x = v[0] * unitScale;
        y = v[1] * unitScale;
        z = v[2] * unitScale;
        residual = 0.0;
        cameraMask = 0;
        valid = v[3] == 0.0f || RealValidity(v[3]);
    }
    // The validity of a real point's fourth value: its low 16 bits, truncated toward zero, not negative.
    static bool RealValidity(float fourth);
    // The same forms; integer coordinates outside the 16-bit range are saturated (counted by the file).
    void Write(NC3dFile& file, double scale, double unitScale) const;
};

class NC3dFile {
public:
    NC3dFile();
    NC3dFile(const NC3dFile&) = delete;
    NC3dFile& operator=(const NC3dFile&) = delete;
    virtual ~NC3dFile();

    // Opens a path with an fopen mode ("rb" or "wb"), closing an open file first. False on failure. A path
    // read must name a regular file; a path written gets a new file that replaces it at CloseFile
    // (NFileReplacement).
    bool OpenFile(const char* path, const char* mode);
    // Reads the bytes (not copied: they must outlive the file).
    bool OpenMemory(const void* bytes, std::size_t size);
    // Closes; false when nothing was open, a write failed, the close failed or a written file could not be
    // put in place (the old one then stays as it was).
    bool CloseFile();
    // Closes without keeping what was written: a file that was there stays as it was.
    void DiscardFile();
    // Why the last open or close of a written file failed, naming it; empty when unknown.
    const NString& GetFailureText() const { return replacement.GetMessage(); }
    // The replacement of the file written: why it was refused, and the notice it gave.
    const NFileReplacement& GetReplacement() const { return replacement; }
    bool IsFileOpen() const { return file != nullptr || memory != nullptr; }
    // The bytes of a file opened for reading (or of the memory read).
    long long GetFileSize() const { return fileSize; }

    // The processor type byte of the file minus 83 (not checked); the read starts again from the top.
    int GetProcessorType();
    void SetFileProcessorType(int type);
    int GetFileProcessorType() const { return fileType; }

    // Makes block b (zero-based) the current one; false when it holds no byte.
    bool SeekBlock(long long block);
    bool ReadByte(unsigned char& out);
    // Skips up to n bytes; the bytes skipped.
    long long SkipBytes(long long n);
    // Reads up to n characters into a buffer of n + 1 bytes and terminates them; the characters read.
    int ReadChars(char* buffer, int n);
    // A 16-bit integer in the file's byte order.
    bool ReadWord(std::uint16_t& out);
    // A real in the file's format, converted to the host's.
    bool ReadFloat(float& out);
    // Up to count points in real form into out, four reals each converted to the host's format; the points
    // read (fewer only at the end of the file). The points that lie whole in a block are taken from it in
    // one run.
    int ReadRealPoints(float* out, int count);
    bool IsEnd() const { return endFlag; }

    // The header from block 1 (the file processor type set before); false when it is not a C3D header.
    bool ReadHeader();
    // The next record of the parameter section, or null at its end, and null with IsMemoryShort set (the
    // refusal noted) when memory refused the record.
    std::unique_ptr<NC3dRecord> ReadNextRecord();
    // Whether memory refused a record or a value of the read since the file was opened: the parameters
    // read are not all there.
    bool IsMemoryShort() const { return memoryShort; }

    // Writing goes straight to the file; a failure is remembered (IsWriteOk).
    void WriteByte(unsigned char b);
    void WriteBytes(const void* bytes, std::size_t n);
    void WriteWord(std::uint16_t w);
    void WriteZeros(std::size_t n);
    // The float in DEC format, zero kept zero.
    void WriteFloat(float value);
    long Tell() const;
    bool Seek(long offset, int origin);
    NC3dPatch WritePatchedWord(std::uint16_t value);
    bool IsWriteOk() const { return writeOk; }
    // Words 1 to 151 of the header from the fields.
    void WriteHeader();
    // The start of the parameter section and the POINT group and parameters. Parameters that memory
    // refused fail the write (IsWriteOk false, the refusal noted).
    void WritePointParameters();

    // The DEC bytes of a float as written.
    static void EncodeDecFloat(float value, unsigned char* out);

    // Header fields.
    int parameterBlock = 0;
    int pointCount = 0;
    int analogMeasurements = 0;
    int firstFrame = 0;
    int lastFrame = 0;
    int interpolationGap = 0;
    float scale = 0.0f;
    int dataBlock = 0;
    int analogSamples = 0;
    float frameRate = 0.0f;
    int eventCount = 0;
    // State of the marker file class.
    int pointGroup = 1;
    bool usePrefixes = false;
    double unitScale = 0.1;
    int axisMap[3] = {1, 3, 2};
    // Integer coordinates saturated since the last reset.
    long long saturatedCoordinates = 0;

protected:
    // A read that memory cut short (noted): IsMemoryShort answers true until the next open.
    void NoteReadShort();
    // A write that memory cut short (noted): IsWriteOk answers false.
    void NoteWriteShort();

    NC3dPatch wordOnePatch;
    NC3dPatch dataBlockPatch;
    // The element of the DATA_START parameter, which holds the data block too.
    NC3dPatch dataStartPatch;

private:
    friend struct NC3dPoint;
    // WritePointParameters's records; throws std::bad_alloc when memory refuses a dimension list.
    void WritePointRecords();
    // Loads the next block into the buffer; false when it has no byte.
    bool LoadNextBlock();
    // n (at most 4) bytes, possibly across a block end; a pointer to them or null at the end.
    const unsigned char* TakeBytes(int n);
    std::size_t ReadRaw(long long offset, unsigned char* out, std::size_t n);
    // Four bytes of a real in the file's format as the host's float.
    void ConvertFloat(const unsigned char* p, float& out) const;
    // The four reals of a point in real form straight from the block; false when they do not lie in it. At
    // the end of a block the next one is loaded first (the points of a data section that starts on a block
    // fill whole blocks).
    bool ReadRealPoint(float* v) {
        if (bytesInBuffer - position < 16 && position == bytesInBuffer && bytesInBuffer == c3d::BlockSize) {
            LoadNextBlock();
        }
        if (bytesInBuffer - position >= 16) {
            const unsigned char* p = buffer + position;
            position += 16;
            if (realMode == RealSame) {
                std::memcpy(v, p, 16);
                return true;
            }
            for (int i = 0; i < 4; ++i, p += 4) {
                std::uint32_t in;
                std::memcpy(&in, p, 4);
                std::uint32_t out = in;
                // Zero, and zero with the second byte 0x80, stay as they are.
                if ((in & 0xFFFF7FFFu) != 0) {
                    if (realMode == RealFromDec) {
                        out = ((in >> 16) | (in << 16)) - 0x01000000u;
                    } else if (realMode == RealFromMips) {
                        out = __builtin_bswap32(in);
                    } else {
                        ConvertFloat(p, v[i]);
                        continue;
                    }
                }
                std::memcpy(&v[i], &out, 4);
            }
            return true;
        }
        return false;
    }
    void ResetBuffer();

    std::FILE* file = nullptr;
    NFileReplacement replacement;
    const unsigned char* memory = nullptr;
    std::size_t memorySize = 0;
    long long fileSize = 0;
    // Four spare bytes in front of the block, where a value that crosses a block end is assembled.
    unsigned char storage[4 + c3d::BlockSize] = {};
    unsigned char* const buffer = storage + 4;
    int position = 0;
    int bytesInBuffer = 0;
    long long currentBlock = -1;
    bool endFlag = false;
    int fileType = C3dProcessorIntel;
    int hostType = C3dProcessorIntel;
    // The conversion from the file's reals to the host's; null when they are the same.
    const C3dRealConversion* realConversion = nullptr;
    // The conversions a point read does inline.
    enum RealMode : int { RealSame, RealFromDec, RealFromMips, RealByTable };
    RealMode realMode = RealSame;
    bool writeOk = true;
    bool memoryShort = false;
};

// Real points are read inline, the other forms and the reads across a block end out of line.
inline bool NC3dPoint::Read(NC3dFile& file, double scaleFactor, double u) {
    float v[4];
    if (!(scaleFactor < 0.0) || !file.ReadRealPoint(v)) {
        return ReadSlow(file, scaleFactor, u, !(scaleFactor < 0.0));
    }
    SetFromReals(v, u);
    return true;
}

} // namespace zyn
