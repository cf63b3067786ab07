// The C3D file library: block reads, processor-type conversions, records, values and points.
#include "formats/motion/c3dfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "foundation/memoryrefusal.h"

namespace zyn {

// The code turns C3D motion files into header fields, parameter records, typed values and points,
// and writes them back. Reads go through a one-block buffer: SeekBlock fills it, TakeBytes hands
// out short spans even across a block end, and ReadWord and ReadFloat convert them for the type
// given to SetFileProcessorType, which must be set before ReadHeader. ReadNextRecord then lets an
// NC3dRecord read itself and its NC3dValue, counting down the record's bytes. Writes go straight
// to the stream in DEC form, and a failure stays in writeOk until CloseFile returns it. Words
// known only later are kept as NC3dPatch positions and overwritten.
static_assert(std::endian::native == std::endian::little, "the C3D library assumes a little-endian host");

namespace {

// Each row gives the target index of each input byte, then the byte that holds the sign and high
// exponent bits, and its adjustment. DEC to Intel, for example: 1.0 is 80 40 00 00 in DEC order,
// moves to 00 00 80 40, and byte 3 less one gives 00 00 80 3F. One step in that byte is a factor
// of four, because the lowest exponent bit lies in the next byte.
constexpr C3dRealConversion C3dRealConversions[] = {
    {C3dProcessorDec, C3dProcessorIntel, {2, 3, 0, 1}, 3, -1},
    {C3dProcessorMips, C3dProcessorIntel, {3, 2, 1, 0}, 3, 0},
    {C3dProcessorIntel, C3dProcessorDec, {2, 3, 0, 1}, 1, +1},
    {C3dProcessorMips, C3dProcessorDec, {1, 0, 3, 2}, 1, +1},
    {C3dProcessorIntel, C3dProcessorMips, {3, 2, 1, 0}, 0, 0},
    {C3dProcessorDec, C3dProcessorMips, {1, 0, 3, 2}, 0, -1},
};

// Saturates a coordinate in scale units to the 16-bit range, truncating toward zero; NaN gives 0.
std::int16_t C3dSaturateCoordinate(double v, bool& saturated) {
    // Only a NaN differs from itself. It counts as saturated although it is stored as 0.
    if (!(v == v)) {
        saturated = true;
        return 0;
    }
    // The flag is set only for a value that really loses its integer part: 32767.5 truncates to
    // 32767 without loss, while 32768.0 is cut. In-range values leave the flag untouched, so the
    // caller has to clear it between calls.
    if (v >= 32767.0) {
        saturated = v >= 32768.0;
        return 32767;
    }
    if (v <= -32768.0) {
        saturated = v < -32768.0;
        return -32768;
    }
    return static_cast<std::int16_t>(static_cast<int>(v));
}

} // namespace

float C3dFloatFromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Gives null for a pair outside the table, including two equal types. ConvertFloat takes null to
// mean that the bytes are copied unchanged.
const C3dRealConversion* FindC3dRealConversion(int from, int to) {
    for (const C3dRealConversion& row : C3dRealConversions) {
        if (row.from == from && row.to == to) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

// Applies a row of the table to four bytes; zero (and zero with the second byte 0x80) stays as it is.
inline void ApplyC3dRealConversion(const C3dRealConversion& row, const unsigned char* in,
                                   unsigned char* out) {
    // Without this test the exponent adjustment would damage zero: from DEC to Intel the high byte
    // 00 less one becomes FF, which is a huge negative number.
    if (in[0] == 0 && (in[1] == 0 || in[1] == 0x80) && in[2] == 0 && in[3] == 0) {
        std::memcpy(out, in, 4);
        return;
    }
    // The bytes go through a local array because C3dConvertReal passes the same four bytes as
    // input and output, and a permutation in place would overwrite bytes still to be read.
    unsigned char permuted[4];
    permuted[row.perm[0]] = in[0];
    permuted[row.perm[1]] = in[1];
    permuted[row.perm[2]] = in[2];
    permuted[row.perm[3]] = in[3];
    permuted[row.exponentByte] = static_cast<unsigned char>(permuted[row.exponentByte] + row.adjustment);
    std::memcpy(out, permuted, 4);
}

} // namespace

void C3dConvertReal(unsigned char* bytes, int from, int to) {
    if (const C3dRealConversion* row = from != to ? FindC3dRealConversion(from, to) : nullptr) {
        ApplyC3dRealConversion(*row, bytes, bytes);
    }
}

// Needs n of zero or more and m above zero. With m = 512, 513 gives (513 + 511) / 512 * 512 =
// 1024, and 512 stays 512.
long long RoundUpToMultiple(long long n, long long m) {
    return (n + m - 1) / m * m;
}

// Overwrites the word at the remembered position and leaves the stream just behind it, so a caller
// that goes on writing has to seek back to the end first. The stored value changes even if the
// seek fails.
bool NC3dPatch::Apply(NC3dFile& file, std::uint16_t newValue) {
    value = newValue;
    if (!file.Seek(position, SEEK_SET)) {
        return false;
    }
    file.WriteWord(value);
    return file.IsWriteOk();
}

// ---------------------------------------------------------------------------------------------------------
// NC3dValue

NC3dValue::NC3dValue() = default;

// With bytes given, the value only borrows them and the caller must keep them alive. Without them
// it owns a new buffer with every element zeroed, so elements that a short file never delivers
// read as 0.
NC3dValue::NC3dValue(void* bytes, std::uint32_t valueType, std::vector<int> dims)
    : dimensions(std::move(dims)), type(valueType) {
    if (bytes != nullptr) {
        data = static_cast<unsigned char*>(bytes);
        return;
    }
    long long size = GetElementCount() * ElementSize(type);
    if (size > 0) {
        owned.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]());
        data = owned.get();
        if (data == nullptr) {
            // No room for the elements: an empty value, which a read or write fails for (noted).
            NoteMemoryRefusal();
            dimensions.clear();
            type = TypeUnknown;
        }
    }
}

long long NC3dValue::GetElementCount() const {
    // A zero dimension anywhere gives no element (the other dimensions may be large: their product is not
    // formed then).
    if (std::find(dimensions.begin(), dimensions.end(), 0) != dimensions.end()) {
        return 0;
    }
    // The product of no dimensions is 1, which is what makes a single element taken out by
    // GetElement from a one-dimensional value count as one.
    long long count = 1;
    for (int d : dimensions) {
        count *= d;
    }
    return count;
}

int NC3dValue::GetDimension(int i) const {
    return i >= 0 && i < GetDimensionCount() ? dimensions[static_cast<std::size_t>(i)] : 0;
}

// Starts from an empty value, so nothing of an earlier read survives. False tells NC3dRecord::Read
// to skip the bytes still counted in remaining, which is why every step below keeps that count in
// line with the bytes taken.
bool NC3dValue::Read(NC3dFile& file, long& remaining) {
    *this = NC3dValue();
    try {
        return ReadElements(file, remaining);
    } catch (const std::bad_alloc&) {
        // The value's dimensions had no room: the record is skipped, the refusal noted.
        NoteMemoryRefusal();
        *this = NC3dValue();
        return false;
    }
}

// A missing type byte or type 0 is a valid empty value and gives true. False stands for a value
// that is of unknown type, does not fit in its record, finds no room or breaks off at the end of
// the file.
bool NC3dValue::ReadElements(NC3dFile& file, long& remaining) {
    unsigned char typeByte = 0;
    if (remaining < 1 || !file.ReadByte(typeByte)) {
        return true;
    }
    --remaining;
    if (typeByte == 0) {
        return true;
    }
    std::uint32_t readType = TypeUnknown;
    // The C3D format uses the signed code -1 for character data, so the byte 0xFF has to become -1
    // before it can match a case.
    switch (static_cast<signed char>(typeByte)) {
    case c3d::DataTypeCharacter:
        readType = TypeCharacter;
        break;
    case c3d::DataTypeByte:
        readType = TypeUInt8;
        break;
    case c3d::DataTypeInteger:
        readType = TypeInt16;
        break;
    case c3d::DataTypeReal:
        readType = TypeFloat;
        break;
    default:
        // An unknown type: its elements cannot be sized, so the record is skipped whole.
        return false;
    }
    unsigned char dimensionCount = 0;
    if (remaining < 1 || !file.ReadByte(dimensionCount)) {
        return false;
    }
    --remaining;
    if (remaining < dimensionCount) {
        return false;
    }
    unsigned char fileDimensions[255];
    for (int i = 0; i < dimensionCount; ++i) {
        if (!file.ReadByte(fileDimensions[i])) {
            return false;
        }
    }
    remaining -= dimensionCount;
    // The element count in 64 bits, checked against the bytes that remain before anything is allocated.
    const long long elementSize = ElementSize(readType);
    long long count = 1;
    bool fits = true;
    // Zeros are looked for before multiplying: dimensions 255, 255, 255, 0 hold no element and
    // must not be refused for the size of the first three.
    for (int i = 0; i < dimensionCount; ++i) {
        if (fileDimensions[i] == 0) {
            count = 0;
            break;
        }
    }
    for (int i = 0; i < dimensionCount && count != 0; ++i) {
        count *= fileDimensions[i];
        // Stopping at the first product that is too large keeps count from overflowing, since up
        // to 255 dimensions of up to 255 may follow. Dimensions 3 and 20 of four-byte reals need
        // 12, then 240 bytes.
        if (count * elementSize > remaining) {
            fits = false;
            break;
        }
    }
    // The check is repeated because the loop above does not run for a value without dimensions,
    // whose single element still has to fit.
    if (count != 0 && (!fits || count * elementSize > remaining)) {
        return false;
    }
    std::vector<int> dims;
    // A value without dimensions is kept as {1}, so GetElement(0) works on it. GetWriteSize and
    // Write turn {1} back into a dimension count of 0.
    if (dimensionCount == 0) {
        dims.push_back(1);
    } else {
        dims.reserve(dimensionCount);
        // The file lists the fastest-varying dimension first, and here it comes last. Thirty
        // labels of four characters stand as 4, 30 in the file and become {30, 4}, so
        // GetElement(i) is one label.
        for (int i = dimensionCount - 1; i >= 0; --i) {
            dims.push_back(fileDimensions[i]);
        }
    }
    NC3dValue value(nullptr, readType, std::move(dims));
    // The constructor found no room and has already noted the refusal.
    if (count > 0 && value.data == nullptr) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(count);
    bool complete = true;
    if (readType == TypeInt16) {
        for (std::size_t i = 0; i < n && complete; ++i) {
            std::uint16_t w = 0;
            complete = file.ReadWord(w);
            std::memcpy(value.data + 2 * i, &w, 2);
        }
    } else if (readType == TypeFloat) {
        for (std::size_t i = 0; i < n && complete; ++i) {
            float f = 0.0f;
            complete = file.ReadFloat(f);
            std::memcpy(value.data + 4 * i, &f, 4);
        }
    } else {
        for (std::size_t i = 0; i < n && complete; ++i) {
            complete = file.ReadByte(value.data[i]);
        }
    }
    // The full size is taken off even if the file ended midway. The value then keeps the elements
    // that were read, the others are zero, and the result is false.
    remaining -= static_cast<long>(count * elementSize);
    *this = std::move(value);
    return complete;
}

// Has to match what Write emits, because NC3dRecord::Write puts this size into the record's offset
// before the value itself is written. The 2 is the type byte and the dimension count: {30, 4}
// characters give 2 + 2 + 120 = 124.
long NC3dValue::GetWriteSize() const {
    long size = 2;
    const bool single = dimensions.size() == 1 && dimensions[0] == 1;
    if (!single) {
        size += static_cast<long>(dimensions.size());
    }
    return size + static_cast<long>(GetElementCount() * ElementSize(type));
}

// Signed and unsigned elements share one file code, so a TypeUInt16 value comes back from Read as
// TypeInt16, and 40000 is then read as -25536.
void NC3dValue::Write(NC3dFile& file, long& count) const {
    signed char typeByte = 0;
    switch (type) {
    case TypeUInt8:
    case TypeInt8:
        typeByte = c3d::DataTypeByte;
        break;
    case TypeUInt16:
    case TypeInt16:
        typeByte = c3d::DataTypeInteger;
        break;
    case TypeCharacter:
        typeByte = c3d::DataTypeCharacter;
        break;
    case TypeFloat:
        typeByte = c3d::DataTypeReal;
        break;
    default:
        break;
    }
    file.WriteByte(static_cast<unsigned char>(typeByte));
    const bool single = dimensions.size() == 1 && dimensions[0] == 1;
    if (single) {
        file.WriteByte(0);
    } else {
        file.WriteByte(static_cast<unsigned char>(dimensions.size()));
        // Undoes the reversal made in ReadElements, so the fastest-varying dimension comes first
        // again.
        for (auto it = dimensions.rbegin(); it != dimensions.rend(); ++it) {
            file.WriteByte(static_cast<unsigned char>(*it));
        }
    }
    const std::size_t n = static_cast<std::size_t>(GetElementCount());
    if (data != nullptr) {
        if (typeByte == c3d::DataTypeInteger) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t w;
                std::memcpy(&w, data + 2 * i, 2);
                file.WriteWord(w);
            }
        } else if (typeByte == c3d::DataTypeReal) {
            for (std::size_t i = 0; i < n; ++i) {
                float f;
                std::memcpy(&f, data + 4 * i, 4);
                file.WriteFloat(f);
            }
        } else if (typeByte != 0) {
            file.WriteBytes(data, n);
        }
    }
    count += GetWriteSize();
}

// Picks index i of the first dimension and drops that dimension. The result points into this
// value's buffer without owning it: it must not outlive this value, and a Set on it changes this
// value. An index out of range gives an empty value.
NC3dValue NC3dValue::GetElement(int i) const {
    if (dimensions.empty() || i < 0 || i >= dimensions[0] || data == nullptr) {
        return NC3dValue();
    }
    std::vector<int> rest;
    try {
        rest.assign(dimensions.begin() + 1, dimensions.end());
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return NC3dValue();
    }
    // The stride is the byte size of everything below the first dimension. For {30, 4} characters
    // it is 4, so element 2 starts at byte 8.
    long long stride = ElementSize(type);
    for (int d : rest) {
        stride *= d;
    }
    NC3dValue element;
    element.data = data + stride * i;
    element.dimensions = std::move(rest);
    element.type = type;
    return element;
}

// The characters have no terminating zero when they come from ReadElements or SetString, so a
// caller must take the length from the dimensions and not use strlen.
const char* NC3dValue::GetString() const {
    return type == TypeCharacter ? reinterpret_cast<const char*>(data) : nullptr;
}

// Copies up to n characters, cut to the value's size, and fills the rest of those n with spaces:
// "mm" with n = 4 becomes "mm" and two spaces. Null text gives spaces only, and characters beyond
// n keep what they held.
void NC3dValue::SetString(const char* text, int n) {
    if (type != TypeCharacter || data == nullptr) {
        return;
    }
    const long long size = GetElementCount();
    int limit = static_cast<int>(std::min<long long>(n, size));
    int i = 0;
    for (; text != nullptr && i < limit && text[i] != '\0'; ++i) {
        data[i] = static_cast<unsigned char>(text[i]);
    }
    for (; i < limit; ++i) {
        data[i] = ' ';
    }
}

// Converts the first element only; other elements are reached through GetElement. A value without
// an element gives 0, the same as a stored 0.
template <class T> T NC3dValue::Get() const {
    if (!HasElement()) {
        return T(0);
    }
    switch (type) {
    case TypeCharacter:
        return static_cast<T>(static_cast<char>(data[0]));
    case TypeUInt8:
        return static_cast<T>(data[0]);
    case TypeInt8:
        return static_cast<T>(static_cast<signed char>(data[0]));
// The element is copied out because a borrowed buffer need not be aligned for its type. Only
// floating-point sources are range-checked: 40000.0 read as short gives 0, while an unsigned
// 16-bit 40000 wraps to -25536.
#define ZYN_C3D_GET(code, ctype)                                                                             \
    case code: {                                                                                             \
        ctype v;                                                                                             \
        std::memcpy(&v, data, sizeof v);                                                                     \
        if constexpr (std::is_integral_v<T> && std::is_floating_point_v<ctype>) {                            \
            /* Out of the target's range a float gives 0 rather than an undefined conversion. */             \
            if (!(v == v) || v <= static_cast<ctype>(std::numeric_limits<T>::min()) - 1 ||                   \
                v >= static_cast<ctype>(std::numeric_limits<T>::max()) + static_cast<ctype>(1)) {            \
                return T(0);                                                                                 \
            }                                                                                                \
        }                                                                                                    \
        return static_cast<T>(v);                                                                            \
    }
        ZYN_C3D_GET(TypeUInt16, std::uint16_t)
        ZYN_C3D_GET(TypeInt16, std::int16_t)
        ZYN_C3D_GET(TypeUInt32, std::uint32_t)
        ZYN_C3D_GET(TypeInt32, std::int32_t)
        ZYN_C3D_GET(TypeUInt64, std::uint64_t)
        ZYN_C3D_GET(TypeInt64, std::int64_t)
        ZYN_C3D_GET(TypeFloat, float)
        ZYN_C3D_GET(TypeDouble, double)
#undef ZYN_C3D_GET
    default:
        return T(0);
    }
}

// Stores into the first element in the value's own type, whatever T is. Integers wrap when they
// are too large, so 300 into an 8-bit unsigned element leaves 44, whereas 300.0 leaves 0.
template <class T> void NC3dValue::Set(T v) {
    if (!HasElement()) {
        return;
    }
    auto store = [this](auto typed) { std::memcpy(data, &typed, sizeof typed); };
    // Integer targets of a floating-point source out of range store 0 rather than an undefined conversion.
    auto integral = [&v](auto zero) {
        using U = decltype(zero);
        if constexpr (std::is_floating_point_v<T>) {
            // The first comparison catches NaN, which would pass both range tests because every
            // ordered comparison with it is false.
            if (!(v == v) || v <= static_cast<T>(std::numeric_limits<U>::min()) - 1 ||
                v >= static_cast<T>(std::numeric_limits<U>::max()) + static_cast<T>(1)) {
                return U(0);
            }
        }
        return static_cast<U>(v);
    };
    switch (type) {
    case TypeCharacter:
    case TypeInt8:
        store(integral(static_cast<signed char>(0)));
        break;
    case TypeUInt8:
        store(integral(static_cast<unsigned char>(0)));
        break;
    case TypeUInt16:
        store(integral(std::uint16_t(0)));
        break;
    case TypeInt16:
        store(integral(std::int16_t(0)));
        break;
    case TypeUInt32:
        store(integral(std::uint32_t(0)));
        break;
    case TypeInt32:
        store(integral(std::int32_t(0)));
        break;
    case TypeUInt64:
        store(integral(std::uint64_t(0)));
        break;
    case TypeInt64:
        store(integral(std::int64_t(0)));
        break;
    case TypeFloat:
        store(static_cast<float>(v));
        break;
    case TypeDouble:
        store(static_cast<double>(v));
        break;
    default:
        break;
    }
}

// The C types of the typed accessors.
#define ZYN_C3D_ACCESSORS(ctype)                                                                             \
    template ctype NC3dValue::Get<ctype>() const;                                                            \
    template void NC3dValue::Set<ctype>(ctype);
// The bodies of Get and Set are in this source file, so other files can link only to the types
// instantiated here. A new accessor type needs its own line.
ZYN_C3D_ACCESSORS(char)
ZYN_C3D_ACCESSORS(signed char)
ZYN_C3D_ACCESSORS(unsigned char)
ZYN_C3D_ACCESSORS(short)
ZYN_C3D_ACCESSORS(unsigned short)
ZYN_C3D_ACCESSORS(int)
ZYN_C3D_ACCESSORS(unsigned int)
ZYN_C3D_ACCESSORS(long long)
ZYN_C3D_ACCESSORS(unsigned long long)
ZYN_C3D_ACCESSORS(float)
ZYN_C3D_ACCESSORS(double)
#undef ZYN_C3D_ACCESSORS

// ---------------------------------------------------------------------------------------------------------
// NC3dRecord

NC3dRecord::NC3dRecord(const char* recordName, int recordId, bool isLocked, const char* text, NC3dValue v)
    : locked(isLocked), id(recordId), value(std::move(v)) {
    if (recordName != nullptr) {
        std::size_t n = std::min<std::size_t>(std::strlen(recordName), c3d::MaximumNameLength);
        std::memcpy(name, recordName, n);
        name[n] = '\0';
    }
    if (text != nullptr) {
        // The description's length is one byte.
        std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
        // On a shortage the record is still built, only without its description. The noted refusal
        // is what lets WritePointParameters see that something was lost.
        try {
            description.reserve(n + 1);
            description.assign(text, text + n);
            // The stored text includes its terminator, so its size is one more than the length
            // that Write puts in the file.
            description.push_back('\0');
            hasDescription = true;
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            description.clear();
        }
    }
}

// The sign of the name length carries the lock: -5 means a locked record with a five-character
// name. The caller has already taken both bytes from the file and made sure that neither is zero.
bool NC3dRecord::Read(NC3dFile& file, signed char nameLength, signed char recordId) {
    locked = nameLength < 0;
    id = recordId;
    const int n = nameLength < 0 ? -static_cast<int>(nameLength) : nameLength;
    const int kept = std::min(n, c3d::MaximumNameLength);
    // Characters beyond the longest kept name are still stepped over, otherwise the offset word
    // would be read from the middle of the name.
    if (file.ReadChars(name, kept) != kept || file.SkipBytes(n - kept) != n - kept) {
        return false;
    }
    std::uint16_t offset = 0;
    if (!file.ReadWord(offset)) {
        return false;
    }
    // The offset counts its own two bytes. An offset of 0 or 1 makes this negative, so no value,
    // description or skip follows, and the next record starts right behind the word.
    long remaining = static_cast<long>(offset) - 2;
    if (IsParameter() && !value.Read(file, remaining)) {
        // An unknown type, or a value that does not fit in its record: the rest is skipped.
        if (remaining > 0) {
            file.SkipBytes(remaining);
        }
        // True keeps the record with its name and an empty or partial value, and lets the caller
        // go on to the next record. A memory shortage also ends up here, and ReadNextRecord finds
        // it by the refusal count.
        return true;
    }
    unsigned char m = 0;
    if (remaining >= 1 && file.ReadByte(m)) {
        --remaining;
        if (m > 0) {
            // A length byte larger than the record is cut to the bytes that remain, so a
            // description cannot run into the next record.
            const int k = static_cast<int>(std::min<long>(m, std::max<long>(remaining, 0)));
            try {
                description.assign(static_cast<std::size_t>(k) + 1, '\0');
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                return false;
            }
            const int got = file.ReadChars(description.data(), k);
            // If the file ends early, the text shrinks to the characters that arrived plus the
            // terminator.
            description.resize(static_cast<std::size_t>(got) + 1);
            hasDescription = true;
            remaining -= got;
        }
    }
    // Whatever the record holds beyond its description is skipped, so the next record is read from
    // where the offset points.
    if (remaining > 0) {
        file.SkipBytes(remaining);
    }
    return true;
}

// A locked record stores its name length negated, so five characters give the byte 0xFB. Read
// turns it back.
bool NC3dRecord::Write(NC3dFile& file) const {
    const int n = static_cast<int>(std::strlen(name));
    file.WriteByte(static_cast<unsigned char>(locked ? -n : n));
    file.WriteByte(static_cast<unsigned char>(static_cast<signed char>(id)));
    file.WriteBytes(name, static_cast<std::size_t>(n));
    const int m = hasDescription ? static_cast<int>(description.size()) - 1 : 0;
    // Two bytes for the offset itself, one for the description's length, then its characters. A
    // group without description gives 3; a parameter with one 16-bit element adds 2 + 2 and gives
    // 7.
    long size = 2 + 1 + m;
    if (IsParameter()) {
        size += value.GetWriteSize();
    }
    // The offset counts from its own first byte to the next record; it is known before the record's bytes.
    file.WriteWord(static_cast<std::uint16_t>(size));
    long count = 0;
    if (IsParameter()) {
        value.Write(file, count);
    }
    file.WriteByte(static_cast<unsigned char>(m));
    if (m > 0) {
        file.WriteBytes(description.data(), static_cast<std::size_t>(m));
    }
    return file.IsWriteOk();
}

// ---------------------------------------------------------------------------------------------------------
// NC3dPoint

bool NC3dPoint::ReadSlow(NC3dFile& file, double scaleFactor, double u, bool integerForm) {
    if (integerForm) {
        // The fourth word is one 16-bit integer in the file's byte order: the residual in its low byte, the
        // camera mask in its high byte; a negative word marks an invalid point.
        std::uint16_t w[4];
        // All four words are read before any member is set, so a point broken off by the end of
        // the file leaves the old values in place.
        if (!file.ReadWord(w[0]) || !file.ReadWord(w[1]) || !file.ReadWord(w[2]) || !file.ReadWord(w[3])) {
            return false;
        }
        const double f = scaleFactor * u;
        x = static_cast<std::int16_t>(w[0]) * f;
        y = static_cast<std::int16_t>(w[1]) * f;
        z = static_cast<std::int16_t>(w[2]) * f;
        // A fourth word of 0x0305 splits into residual byte 5 and high byte 3 and is valid. 0x8005
        // is negative as a signed word, so the point is invalid.
        residual = (w[3] & 0xFF) * u;
        cameraMask = static_cast<std::uint16_t>((w[3] >> 8) & c3d::CameraMaskBits);
        valid = static_cast<std::int16_t>(w[3]) >= 0;
        return true;
    }
    // Across a block end, one real at a time.
    float v[4];
    if (!file.ReadFloat(v[0]) || !file.ReadFloat(v[1]) || !file.ReadFloat(v[2]) || !file.ReadFloat(v[3])) {
        return false;
    }
    // Reals are stored already scaled, so only the unit factor u applies and scaleFactor is not
    // used.
    x = v[0] * u;
    y = v[1] * u;
    z = v[2] * u;
    residual = 0.0;
    cameraMask = 0;
    valid = RealValidity(v[3]);
    return true;
}

// Treats the fourth real as a 16-bit two's complement integer and tests its sign bit, without a
// conversion to int that would be undefined for huge values. 5 is valid; -1 becomes 65535 and is
// invalid, as is 40000.
bool NC3dPoint::RealValidity(float fourth) {
    const double t = std::trunc(static_cast<double>(fourth));
    double low = std::fmod(t, 65536.0);
    if (low < 0.0) {
        low += 65536.0;
    }
    // Infinity and NaN both give a NaN remainder, which the self-comparison turns into an invalid
    // point.
    return low == low && low < 32768.0;
}

// The sign of scaleFactor picks the form: zero or more writes 16-bit integers, negative writes
// reals. Residual and camera mask are not saved in either form; only validity is.
void NC3dPoint::Write(NC3dFile& file, double scaleFactor, double u) const {
    if (scaleFactor >= 0.0) {
        // The inverse of the factor used on reading. With a scale of 0.5 and u = 1, the coordinate
        // 10.25 becomes 20.5, is truncated to 20 and reads back as 10.
        const double f = 1.0 / (scaleFactor * u);
        bool saturated = false;
        bool any = false;
        const double values[3] = {x, y, z};
        for (double v : values) {
            file.WriteWord(static_cast<std::uint16_t>(C3dSaturateCoordinate(v * f, saturated)));
            any = any || saturated;
            saturated = false;
        }
        // The counter goes up once for a point, even if two or three of its coordinates were cut.
        if (any) {
            ++file.saturatedCoordinates;
        }
        // The residual byte comes first and the flag byte second, which is the low-then-high order
        // that WriteWord uses.
        file.WriteByte(0);
        file.WriteByte(valid ? 0 : c3d::InvalidPointBit);
        return;
    }
    const double f = 1.0 / u;
    file.WriteFloat(static_cast<float>(x * f));
    file.WriteFloat(static_cast<float>(y * f));
    file.WriteFloat(static_cast<float>(z * f));
    // RealValidity maps -1.0 to 65535 and so reads it as invalid, while 0.0 reads as valid.
    file.WriteFloat(valid ? 0.0f : -1.0f);
}

// ---------------------------------------------------------------------------------------------------------
// NC3dFile

NC3dFile::NC3dFile() = default;

// The result of closing is lost here, so code that needs to know whether its writes succeeded has
// to call CloseFile itself.
NC3dFile::~NC3dFile() {
    CloseFile();
}

// Block -1 makes LoadNextBlock ask for block 0. The empty buffer also keeps SeekBlock from its
// read without a seek, since the stream may stand anywhere at this point.
void NC3dFile::ResetBuffer() {
    position = 0;
    bytesInBuffer = 0;
    currentBlock = -1;
    endFlag = false;
}

bool NC3dFile::OpenFile(const char* path, const char* mode) {
    CloseFile();
    if (path == nullptr || mode == nullptr) {
        return false;
    }
    file = replacement.OpenPathStream(path, mode);
    fileSize = 0;
    // The size is measured only for modes with an 'r' and stays 0 otherwise. The stream is then
    // put back to its start.
    if (file != nullptr && std::strchr(mode, 'r') != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        fileSize = end > 0 ? end : 0;
        std::fseek(file, 0, SEEK_SET);
    }
    ResetBuffer();
    writeOk = true;
    memoryShort = false;
    saturatedCoordinates = 0;
    return file != nullptr;
}

void NC3dFile::DiscardFile() {
    // The stream has to be discarded first, because CloseFile passes a stream that it still finds
    // to CloseStream.
    replacement.DiscardStream(file);
    CloseFile();
}

// The bytes are not copied, so they must stay alive until the file is closed. Null is opened as an
// empty file that points at a static byte, because a non-null memory pointer is what marks a
// memory file as open.
bool NC3dFile::OpenMemory(const void* bytes, std::size_t size) {
    CloseFile();
    static const unsigned char empty = 0;
    memory = bytes != nullptr ? static_cast<const unsigned char*>(bytes) : &empty;
    memorySize = bytes != nullptr ? size : 0;
    fileSize = static_cast<long long>(memorySize);
    ResetBuffer();
    writeOk = true;
    memoryShort = false;
    return true;
}

// Gives false if nothing was open or if an earlier write failed, so one check at the end covers
// the whole run of writes.
bool NC3dFile::CloseFile() {
    bool ok = writeOk;
    if (file != nullptr) {
        // A write that failed when a seek wrote out the buffer shows only in the stream's error flag.
        ok = replacement.CloseStream(file, ok && std::ferror(file) == 0);
    } else if (memory == nullptr) {
        ok = false;
    }
    memory = nullptr;
    memorySize = 0;
    ResetBuffer();
    return ok;
}

// Returns how many bytes it got, which may be fewer than n near the end and is 0 outside the file.
// It moves the stream but leaves the block buffer's state alone.
std::size_t NC3dFile::ReadRaw(long long offset, unsigned char* out, std::size_t n) {
    if (memory != nullptr) {
        if (offset < 0 || static_cast<unsigned long long>(offset) >= memorySize) {
            return 0;
        }
        std::size_t got = std::min(n, memorySize - static_cast<std::size_t>(offset));
        std::memcpy(out, memory + offset, got);
        return got;
    }
    if (file == nullptr || offset < 0 || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return 0;
    }
    return std::fread(out, 1, n, file);
}

int NC3dFile::GetProcessorType() {
    unsigned char b = 0;
    std::size_t got = ReadRaw(c3d::ProcessorTypeOffset, &b, 1);
    // ReadRaw has moved the stream, while SeekBlock reads a following block without a seek on the
    // assumption that the stream stands right behind the last one. Dropping the buffer forces a
    // seek on the next read.
    ResetBuffer();
    if (file != nullptr) {
        std::fseek(file, 0, SEEK_SET);
    }
    // A file too short to hold the byte gives the same result as a byte of 0. The type is only
    // returned; SetFileProcessorType has to be called to put it to use.
    return got == 1 ? static_cast<signed char>(b) - c3d::ProcessorTypeBase : -c3d::ProcessorTypeBase;
}

bool NC3dFile::SeekBlock(long long block) {
    // No block of a C3D file lies beyond 2^31 bytes of 16-bit block numbers; anything further is hostile.
    if (block < 0 || block > (1LL << 24)) {
        // Nothing is read after a seek outside the file: the buffer is left empty, as at the file's end.
        currentBlock = 0;
        // Block 0 with no bytes looks to LoadNextBlock like a short last block, so later reads end
        // as well instead of going on with block 1.
        bytesInBuffer = 0;
        position = 0;
        endFlag = true;
        return false;
    }
    // The block is already in the buffer, so only the read position goes back to its start.
    if (block == currentBlock && bytesInBuffer > 0) {
        position = 0;
        return true;
    }
    std::size_t got = 0;
    // The previous block must have been full, because only then does the stream stand exactly at
    // the start of this one.
    if (block == currentBlock + 1 && bytesInBuffer == c3d::BlockSize && file != nullptr) {
        // The next block follows the one read: no seek.
        got = std::fread(buffer, 1, c3d::BlockSize, file);
    } else {
        got = ReadRaw(block * c3d::BlockSize, buffer, c3d::BlockSize);
    }
    // The block number is set even if nothing was read, so that a further LoadNextBlock sees an
    // empty last block and stops.
    currentBlock = block;
    bytesInBuffer = static_cast<int>(got);
    position = 0;
    if (got == 0) {
        endFlag = true;
        return false;
    }
    return true;
}

bool NC3dFile::LoadNextBlock() {
    if (currentBlock >= 0 && bytesInBuffer < c3d::BlockSize) {
        // A short block is the last one.
        endFlag = true;
        return false;
    }
    return SeekBlock(currentBlock + 1);
}

// Returns a pointer to n consecutive bytes and steps past them, or null at the end of the file.
// The pointer holds only until the next read, which may refill the buffer. Callers here ask for at
// most 4 bytes.
const unsigned char* NC3dFile::TakeBytes(int n) {
    int left = bytesInBuffer - position;
    if (left >= n) {
        const unsigned char* p = buffer + position;
        position += n;
        return p;
    }
    left = std::max(left, 0);
    // The bytes left move into the spare bytes in front of the buffer, the rest comes from the next block.
    unsigned char* start = buffer - left;
    // This has to happen before the load, which overwrites the buffer. For a four-byte real with
    // one byte left, that byte moves to just before the buffer, the new block lands behind it, and
    // the position becomes 3.
    std::memmove(start, buffer + position, static_cast<std::size_t>(left));
    if (!LoadNextBlock() || bytesInBuffer < n - left) {
        // The value runs past the last byte of the file.
        position = bytesInBuffer;
        endFlag = true;
        return nullptr;
    }
    position = n - left;
    return start;
}

bool NC3dFile::ReadByte(unsigned char& out) {
    const unsigned char* p = TakeBytes(1);
    if (p == nullptr) {
        return false;
    }
    out = *p;
    return true;
}

// Walks through the blocks instead of seeking, so the end of the file is noticed and the result
// can be less than n. A negative n skips nothing.
long long NC3dFile::SkipBytes(long long n) {
    long long skipped = 0;
    while (skipped < n) {
        if (position >= bytesInBuffer && !LoadNextBlock()) {
            break;
        }
        long long step = std::min<long long>(n - skipped, bytesInBuffer - position);
        position += static_cast<int>(step);
        skipped += step;
    }
    return skipped;
}

// The output needs room for n + 1 characters, because the terminator is written even when the file
// ends early.
int NC3dFile::ReadChars(char* out, int n) {
    int got = 0;
    while (got < n) {
        if (position >= bytesInBuffer && !LoadNextBlock()) {
            break;
        }
        int step = std::min(n - got, bytesInBuffer - position);
        std::memcpy(out + got, buffer + position, static_cast<std::size_t>(step));
        position += step;
        got += step;
    }
    out[got] = '\0';
    return got;
}

bool NC3dFile::ReadWord(std::uint16_t& out) {
    const unsigned char* p = TakeBytes(2);
    if (p == nullptr) {
        return false;
    }
    // Only MIPS stores words high byte first; DEC and Intel agree. The bytes 01 02 are 0x0201 in a
    // DEC or Intel file and 0x0102 in a MIPS file.
    const bool swap = (fileType == C3dProcessorMips) != (hostType == C3dProcessorMips);
    out = swap ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    return true;
}

bool NC3dFile::ReadFloat(float& out) {
    const unsigned char* p = TakeBytes(4);
    if (p == nullptr) {
        return false;
    }
    ConvertFloat(p, out);
    return true;
}

// Fills four floats a point and returns the number of complete points, which is below count if the
// file ends. A point that breaks off may leave values behind the last one counted.
int NC3dFile::ReadRealPoints(float* out, int count) {
    int done = 0;
    while (done < count) {
        // Only points that lie whole in the buffer go the quick way. With 40 bytes left, two
        // points are taken here, and the third gets two reals from this block and two from the
        // next.
        const int whole = std::min((bytesInBuffer - position) / 16, count - done);
        if (whole > 0) {
            if (realMode == RealSame) {
                std::memcpy(out + 4 * done, buffer + position, static_cast<std::size_t>(whole) * 16);
                position += whole * 16;
            } else {
                for (int i = 0; i < whole; ++i) {
                    ReadRealPoint(out + 4 * (done + i));
                }
            }
            done += whole;
            continue;
        }
        // The next block, or a point across a block's end one real at a time.
        float* v = out + 4 * done;
        if (!ReadRealPoint(v) &&
            (!ReadFloat(v[0]) || !ReadFloat(v[1]) || !ReadFloat(v[2]) || !ReadFloat(v[3]))) {
            break;
        }
        ++done;
    }
    return done;
}

// Has to be called before any word or real is read, as ReadWord and ConvertFloat depend on it. A
// type without a row in the table leaves reals unconverted.
void NC3dFile::SetFileProcessorType(int type) {
    fileType = type;
    realConversion = type != hostType ? FindC3dRealConversion(type, hostType) : nullptr;
    realMode = realConversion == nullptr                                   ? RealSame
               : hostType == C3dProcessorIntel && type == C3dProcessorDec  ? RealFromDec
               : hostType == C3dProcessorIntel && type == C3dProcessorMips ? RealFromMips
                                                                           : RealByTable;
}

void NC3dFile::ConvertFloat(const unsigned char* p, float& out) const {
    if (realConversion == nullptr) {
        std::memcpy(&out, p, 4);
        return;
    }
    unsigned char bytes[4];
    ApplyC3dRealConversion(*realConversion, p, bytes);
    std::memcpy(&out, bytes, 4);
}

bool NC3dFile::ReadHeader() {
    ResetBuffer();
    if (!SeekBlock(0)) {
        return false;
    }
    const unsigned char* first = TakeBytes(2);
    if (first == nullptr) {
        return false;
    }
    // The word is put together by hand, so the check does not depend on the processor type. The
    // bytes 02 50 give 0x5002: the top four bits, 5, are compared with the key, and the low twelve
    // give parameter block 2.
    const int word = first[0] | first[1] << 8;
    if ((word >> 12) != c3d::HeaderKeyNibble) {
        return false;
    }
    parameterBlock = word & 0xFFF;
    std::uint16_t w[5];
    for (std::uint16_t& v : w) {
        if (!ReadWord(v)) {
            return false;
        }
    }
    pointCount = w[0];
    analogMeasurements = w[1];
    firstFrame = w[2];
    lastFrame = w[3];
    interpolationGap = w[4];
    std::uint16_t data = 0;
    std::uint16_t samples = 0;
    if (!ReadFloat(scale) || !ReadWord(data) || !ReadWord(samples) || !ReadFloat(frameRate)) {
        return false;
    }
    dataBlock = data;
    analogSamples = samples;
    // A negative scale marks real-valued points and is kept. The negated tests also catch NaN,
    // along with zero and values out of range, which would otherwise spoil every coordinate.
    if (!(scale < 0.0f) && !(scale > 0.001f && scale < 1000.0f)) {
        scale = C3dFloatFromBits(c3d::FallbackScaleBits);
    }
    if (!(frameRate > 0.001f && frameRate < 1000.0f)) {
        frameRate = static_cast<float>(c3d::FallbackFrameRate);
    }
    std::uint16_t key = 0;
    std::uint16_t events = 0;
    if (SkipBytes(c3d::UnusedHeaderBytes) != c3d::UnusedHeaderBytes || !ReadWord(key) || !ReadWord(events)) {
        return false;
    }
    eventCount = events;
    return true;
}

// Null stands for the end marker (a zero name length or id), the end of the file, a record that
// broke off or a memory shortage. The caller owns the record it gets.
std::unique_ptr<NC3dRecord> NC3dFile::ReadNextRecord() {
    unsigned char b0 = 0;
    unsigned char b1 = 0;
    if (!ReadByte(b0) || b0 == 0 || !ReadByte(b1) || b1 == 0) {
        return nullptr;
    }
    // A record, value or description that finds no room ends the parameters with the file short of
    // memory: a caller tells the end of the parameters from a shortage by IsMemoryShort.
    const std::uint64_t refusals = MemoryRefusalCount();
    std::unique_ptr<NC3dRecord> record(new (std::nothrow) NC3dRecord());
    if (record == nullptr) {
        NoteReadShort();
        return nullptr;
    }
    const bool read = record->Read(*this, static_cast<signed char>(b0), static_cast<signed char>(b1));
    // Comparing the count also finds refusals that the record dealt with itself, where Read still
    // returns true with an empty value.
    if (MemoryRefusalCount() != refusals) {
        memoryShort = true;
        return nullptr;
    }
    if (!read) {
        return nullptr;
    }
    return record;
}

void NC3dFile::NoteReadShort() {
    NoteMemoryRefusal();
    memoryShort = true;
}

void NC3dFile::NoteWriteShort() {
    NoteMemoryRefusal();
    writeOk = false;
}

// writeOk is only ever cleared here, so a later successful write cannot hide an earlier failure. A
// file opened from memory has no stream, and any write to it of one byte or more fails.
void NC3dFile::WriteBytes(const void* bytes, std::size_t n) {
    if (n == 0) {
        return;
    }
    if (file == nullptr) {
        writeOk = false;
    } else if (WriteStream(bytes, n, file) != n) {
        writeOk = false;
        replacement.NoteWriteFailure(errno);
    }
}

void NC3dFile::WriteByte(unsigned char b) {
    WriteBytes(&b, 1);
}

// Always low byte first, whatever fileType says. Together with the DEC reals of WriteFloat this
// gives a file of DEC type.
void NC3dFile::WriteWord(std::uint16_t w) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8)};
    WriteBytes(bytes, 2);
}

void NC3dFile::WriteZeros(std::size_t n) {
    static const unsigned char zeros[c3d::BlockSize] = {};
    while (n > 0) {
        std::size_t step = std::min<std::size_t>(n, sizeof zeros);
        WriteBytes(zeros, step);
        n -= step;
    }
}

void NC3dFile::EncodeDecFloat(float value, unsigned char* out) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    const bool zero = b[0] == 0 && b[1] == 0 && b[2] == 0 && (b[3] == 0 || b[3] == 0x80);
    unsigned char second = b[3] == 0x80 ? 0 : b[3];
    if (!zero) {
        ++second;
    }
    out[0] = b[2];
    out[1] = second;
    out[2] = b[0];
    out[3] = b[1];
}

void NC3dFile::WriteFloat(float value) {
    unsigned char out[4];
    EncodeDecFloat(value, out);
    WriteBytes(out, 4);
}

long NC3dFile::Tell() const {
    return file != nullptr ? std::ftell(file) : -1;
}

bool NC3dFile::Seek(long offset, int origin) {
    if (file == nullptr) {
        return false;
    }
    if (std::fseek(file, offset, origin) == 0) {
        return true;
    }
    // A seek writes out what the stream buffers: a refused write is the file's failure, with its reason.
    const int failure = errno;
    if (replacement.IsActive() && std::ferror(file) != 0) {
        writeOk = false;
        // A reason that was noted earlier is kept, since the first failure is the one that
        // explains the others.
        if (replacement.GetErrorNumber() == 0) {
            replacement.NoteWriteFailure(failure);
        }
    }
    return false;
}

// The position is taken before the word is written, so Apply lands on its first byte. Without a
// stream the position is -1.
NC3dPatch NC3dFile::WritePatchedWord(std::uint16_t value) {
    NC3dPatch patch;
    patch.position = Tell();
    patch.value = value;
    WriteWord(value);
    return patch;
}

// Writes the fields in the order ReadHeader takes them, so a change to one needs the same change
// in the other. Counts and frame numbers are cut to 16 bits and must not exceed 65535. The file
// stands behind the event count afterwards, with no padding added.
void NC3dFile::WriteHeader() {
    wordOnePatch =
        WritePatchedWord(static_cast<std::uint16_t>(c3d::WrittenParameterBlock | c3d::HeaderKey << 8));
    WriteWord(static_cast<std::uint16_t>(pointCount));
    WriteWord(static_cast<std::uint16_t>(analogMeasurements));
    WriteWord(static_cast<std::uint16_t>(firstFrame));
    WriteWord(static_cast<std::uint16_t>(lastFrame));
    WriteWord(static_cast<std::uint16_t>(interpolationGap));
    WriteFloat(scale);
    dataBlockPatch = WritePatchedWord(c3d::DataBlockPlaceholder);
    WriteWord(static_cast<std::uint16_t>(analogSamples));
    WriteFloat(frameRate);
    WriteZeros(c3d::UnusedHeaderBytes);
    WriteWord(c3d::EventLabelKey);
    // The system writes no events.
    WriteWord(0);
}

// Records and values swallow a shortage and only note it, so the refusal count is compared around
// the whole run. Clearing writeOk makes CloseFile report the file as failed.
void NC3dFile::WritePointParameters() {
    const std::uint64_t refusals = MemoryRefusalCount();
    try {
        WritePointRecords();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    // A parameter left out or empty for want of memory: the file is not whole.
    if (MemoryRefusalCount() != refusals) {
        writeOk = false;
    }
}

void NC3dFile::WritePointRecords() {
    WriteBytes(c3d::SectionStart, sizeof c3d::SectionStart);
    // The group has id -1 and its parameters have id 1: the same number with opposite signs ties
    // them together.
    NC3dRecord("POINT", -1, false, nullptr, NC3dValue()).Write(*this);
    auto scalar = [this](const char* name, std::uint32_t type, auto v) {
        // Dimensions of {1} make Write emit a dimension count of 0 and no dimension byte, which
        // the position worked out for DATA_START relies on.
        NC3dValue value(nullptr, type, {1});
        if constexpr (std::is_floating_point_v<decltype(v)>) {
            value.SetFloat(v);
        } else {
            value.SetInt(v);
        }
        NC3dRecord(name, 1, false, nullptr, std::move(value)).Write(*this);
    };
    auto text = [this](const char* name, const char* chars, int n) {
        NC3dValue value(nullptr, NC3dValue::TypeCharacter, {n});
        value.SetString(chars, n);
        NC3dRecord(name, 1, false, nullptr, std::move(value)).Write(*this);
    };
    scalar("USED", NC3dValue::TypeUInt16, pointCount);
    // Both ends count: frames 1 to 100 give 100.
    scalar("FRAMES", NC3dValue::TypeUInt16, lastFrame - firstFrame + 1);
    // DATA_START's element follows the record's name length, id, name, offset, type and dimension count.
    dataStartPatch.position = Tell() + 2 + static_cast<long>(std::strlen("DATA_START")) + 2 + 2;
    dataStartPatch.value = static_cast<std::uint16_t>(dataBlock);
    scalar("DATA_START", NC3dValue::TypeUInt16, dataBlock);
    scalar("SCALE", NC3dValue::TypeFloat, scale);
    scalar("RATE", NC3dValue::TypeFloat, frameRate);
    text("X_SCREEN", "+X", 2);
    text("Y_SCREEN", "+Z", 2);
    // The text is asked for with four characters, so two spaces follow the unit.
    text("UNITS", "mm", 4);
}

} // namespace zyn
