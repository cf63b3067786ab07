// The field reader of NZynFile: finding fields by name in the current block, entering and leaving blocks,
// decoding binary values and converting ASCII value texts, and bulk reads of value arrays. The blocks it
// reads are parsed by NZynFieldBlock (zynfieldblock.cpp, ASCII text in asciitext.cpp); the field writer is
// NZynFieldWriter (fieldwriter.cpp), embedded media live in zynmedia.cpp.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <type_traits>

#include "fileformat/fieldreader.h"

#include "fileformat/asciitext.h"
#include "fileformat/zynfieldblock.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "foundation/memoryrefusal.h"
#include "foundation/narrow.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

// Seconds to the nearest tick: a time written as seconds reads back as the tick it was (for every time up
// to 2^51 ticks, about 13.5 hours). Outside the range of ticks the time saturates as SetSecondDouble does.
NTime timeFromSeconds(double seconds) {
    // SetSecondDouble runs first as the fallback: its result stands whenever the rounded tick
    // count below cannot be used.
    NTime time;
    time.SetSecondDouble(seconds);
    // This is 2^63, which a double holds exactly, while the largest int64_t would itself round up
    // to it. The strict comparisons keep the cast within range. A NaN fails both of them and so
    // keeps the time set above.
    constexpr double Limit = 9223372036854775808.0;
    double ticks = std::round(seconds * static_cast<double>(NTime::TicksPerSecond));
    if (ticks > -Limit && ticks < Limit) {
        time.SetTicks(static_cast<int64_t>(ticks));
    }
    return time;
}

// One binary value at a record's cursor.
struct Value {
    char letter;
    // Points at the byte after the letter, inside the record's own bytes. Nothing is copied, so a
    // Value is usable only as long as those bytes are.
    const unsigned char* payload;
    // Counts the bytes after the letter, including the four length bytes of a value of variable
    // size.
    uint32_t size;
};

// The value whose type letter is at: the record's values were checked when the list was parsed, so every
// value lies inside them.
Value valueAt(const unsigned char* at, bool bigEndian) {
    Value value;
    value.letter = static_cast<char>(at[0]);
    value.payload = at + 1;
    switch (value.letter) {
    case ZynFormat::TypeChar:
        value.size = 1;
        break;
    case ZynFormat::TypeInt:
    case ZynFormat::TypeFloat:
        value.size = 4;
        break;
    case ZynFormat::TypeLong:
    case ZynFormat::TypeDouble:
        value.size = 8;
        break;
    default:
        // Any other letter is followed by a 32-bit length and that many bytes. A length of 5 gives
        // a size of 9, and with the letter the next value starts 10 bytes on.
        value.size = 4 + ZynFormat::Load32(at + 1, bigEndian);
        break;
    }
    return value;
}

// Looks at the value under the cursor without moving it; a caller that takes the value calls
// skipValue itself. False at the end of the record and for a record without binary values.
bool peekValue(const NZynFieldRecord& record, bool bigEndian, Value& value) {
    if (record.cursor >= record.valueCount || record.values == nullptr) {
        return false;
    }
    value = valueAt(record.values + record.cursorOffset, bigEndian);
    return true;
}

// The number or character of a binary value, in the machine's byte order.
NZynValue decodeValue(const Value& value, bool bigEndian) {
    // The bits are kept raw, with the type telling how to read them. A single occupies the low 32
    // bits, which is where AsDouble looks for it.
    NZynValue decoded;
    decoded.type = value.letter;
    switch (value.letter) {
    case ZynFormat::TypeChar:
        decoded.bits = value.payload[0];
        break;
    case ZynFormat::TypeInt:
    case ZynFormat::TypeFloat:
        decoded.bits = ZynFormat::Load32(value.payload, bigEndian);
        break;
    case ZynFormat::TypeLong:
    case ZynFormat::TypeDouble:
        decoded.bits = ZynFormat::Load64(value.payload, bigEndian);
        break;
    // Values of variable size keep their letter but load no bits; AsDouble gives 0.0 for them.
    default:
        break;
    }
    return decoded;
}

void skipValue(NZynFieldRecord& record, const Value& value) {
    // The value index and the byte offset must move together, as each read pairs them. The extra 1
    // is the type letter: passing an int advances the offset by 5, a double by 9.
    ++record.cursor;
    record.cursorOffset += 1 + value.size;
}

// The text of an ASCII value: quoted strings decoded; invalid, the refusal noted, when the memory cannot be
// had (a number read from such a text would read as 0).
NString tokenString(const NZynAsciiToken& token) {
    // NString takes its length as an int, so a longer token gives a default string. This returns
    // before the validity check below, and no refusal is noted.
    if (token.length > static_cast<size_t>(INT32_MAX)) {
        return NString();
    }
    NString text;
    if (!token.quoted) {
        text = NString(token.text, static_cast<int>(token.length));
    } else {
        // The nothrow form turns a failed allocation into a null pointer, which is handled below
        // by making the text invalid instead of throwing through the reader.
        std::unique_ptr<char[]> decoded(new (std::nothrow) char[token.length + 1]);
        size_t length = 0;
        if (decoded != nullptr) {
            ZynFormat::DecodeAsciiQuotedText(token.text, token.length, decoded.get(), length);
            text = NString(decoded.get(), static_cast<int>(length));
        } else {
            text.Assign(-1, nullptr);
        }
    }
    if (!text.IsValid()) {
        NoteMemoryRefusal();
    }
    return text;
}

// Leading white space, an optional sign, then decimal digits up to the first other character; 0 when there
// are none. Values beyond the range are clamped to it.
int64_t parseInteger(const char* text, const char* end, int64_t low, int64_t high) {
    while (text < end && IsCSpace(*text)) {
        ++text;
    }
    // The sign is remembered before it is stepped over, because it decides in which direction the
    // digits are accumulated.
    bool negative = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+')) {
        ++text;
    }
    int64_t value = 0;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) {
        int digit = *text - '0';
        // Negative numbers are built downwards, so that the lowest value, which has no positive
        // counterpart, can be reached. The test comes before the multiplication, which therefore
        // cannot overflow. With low at -2147483648 and value at -214748364, a digit 8 passes and
        // gives exactly low, while a digit 9 compares against -214748363 and clamps. A clamped
        // value stays clamped through further digits.
        if (negative) {
            value = value < (low + digit) / 10 ? low : value * 10 - digit;
        } else {
            value = value > (high - digit) / 10 ? high : value * 10 + digit;
        }
    }
    // Whatever follows the digits is ignored without an error, so "12.7" gives 12 and "abc" gives
    // 0.
    return value;
}

int64_t parseInteger(const NZynAsciiToken& token, int64_t low, int64_t high) {
    // An unquoted token is parsed where it lies, without a copy; a quoted one has to be decoded
    // first.
    if (!token.quoted) {
        return parseInteger(token.text, token.text + token.length, low, high);
    }
    NString text = tokenString(token);
    return parseInteger(text.Buffer(), text.Buffer() + text.GetLen(), low, high);
}

// A number as the C library's atof reads it, always with '.' as the decimal point; text is zero-terminated.
double parseRealSlow(const char* text) {
    // Without the C locale the result is 0.0 rather than a parse under the program's current
    // locale, which might expect a comma as the decimal point.
    if (CLocale() == static_cast<locale_t>(nullptr)) {
        return 0.0;
    }
    return strtod_l(text, nullptr, CLocale());
}

double parseReal(const char* text, const char* end, const NZynAsciiToken& token) {
    while (text < end && IsCSpace(*text)) {
        ++text;
    }
    // std::from_chars refuses a leading plus sign, so it is stepped over here. It stays when
    // another sign follows: "+2.5" is read from "2.5", but "+-5" must remain no number and give 0,
    // not -5.
    const char* digits =
        end - text >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? text + 1 : text;
    // Hexadecimal numbers ("0x1.8p1") are read by the C library alone.
    const char* magnitude = digits < end && digits[0] == '-' ? digits + 1 : digits;
    // std::from_chars would take the 0 and stop at the x, so "0x1.8p1" would read as 0 instead of
    // 3. The token is copied because the slow parser needs a terminating zero byte.
    if (end - magnitude >= 2 && magnitude[0] == '0' && (magnitude[1] == 'x' || magnitude[1] == 'X')) {
        return parseRealSlow(tokenString(token).Buffer());
    }
    double value = 0.0;
    // Where parsing stopped is not looked at, so text after the number is ignored, as atof does.
    std::from_chars_result result = std::from_chars(digits, end, value);
    if (result.ec == std::errc()) {
        return value;
    }
    // from_chars leaves value untouched when the number is too large or too small for a double.
    // The C library gives a usable result instead: infinity for "1e999", 0 or a subnormal number
    // at the small end.
    if (result.ec == std::errc::result_out_of_range) {
        return parseRealSlow(tokenString(token).Buffer());
    }
    // No number at the start of the text.
    return 0.0;
}

double parseReal(const NZynAsciiToken& token) {
    if (!token.quoted) {
        // from_chars stops at a zero byte as a C string would.
        return parseReal(token.text, token.text + token.length, token);
    }
    NString text = tokenString(token);
    // The range ends at the first zero byte of the decoded text, matching what the slow parser
    // sees when it reads the same text as a C string.
    return parseReal(text.Buffer(), text.Buffer() + std::strlen(text.Buffer()), token);
}

// ASCII singles below the smallest normal single read as 0; doubles read as they are written, so that the
// shortest text of every double, subnormal ones among them, gives that double back.
float asciiFloat(double number) {
    // Magnitudes below 2^-125 (their binary exponent below -125).
    if (number != 0.0 && std::fabs(number) < 0x1p-125) {
        return 0.0f;
    }
    return NarrowToFloat(number);
}

float asciiFloatText(const NZynAsciiToken& token) {
    return asciiFloat(parseReal(token));
}

double asciiDoubleText(const NZynAsciiToken& token) {
    return parseReal(token);
}

int32_t asciiInt(const NZynAsciiToken& token) {
    // The clamp happens inside parseInteger, so the cast loses nothing: "3000000000" gives
    // 2147483647.
    return static_cast<int32_t>(parseInteger(token, INT32_MIN, INT32_MAX));
}

int64_t asciiLong(const NZynAsciiToken& token) {
    return parseInteger(token, INT64_MIN, INT64_MAX);
}

// Reads up to count values: runs of values of the wanted letter are decoded straight from the record's
// bytes, any other value through the single read; ASCII values are converted from their text by fromText.
template <typename T, typename Fast, typename Slow, typename FromText>
size_t readMany(NZynFieldRecord* record, NZynFieldBlock* block, bool binaryFile, bool bigEndian, char letter,
                uint32_t width, T* out, size_t count, Fast fast, Slow slow, FromText fromText) {
    // An ASCII record has no type letters and no known widths, so the values come from the block's
    // ASCII fields and the record argument is not used.
    if (!binaryFile) {
        size_t i = 0;
        NZynAsciiToken token;
        if (block == nullptr || out == nullptr) {
            return 0;
        }
        NZynAsciiFields& fields = block->Ascii();
        while (i < count) {
            // ReadNumbers may deliver fewer values than asked for, for instance none at a value it
            // does not take. The single read below then handles one value, and the loop tries the
            // bulk read again.
            if constexpr (std::is_same_v<T, double>) {
                // Plain decimal numbers straight from the text into the caller's array.
                i += fields.ReadNumbers(out + i, count - i);
                if (i == count) {
                    break;
                }
            } else if constexpr (std::is_same_v<T, float>) {
                // ReadNumbers writes doubles, so singles pass through a buffer of at most 256 at a
                // time and are converted by asciiFloat, the same rule the single read follows.
                double numbers[256];
                size_t got = fields.ReadNumbers(numbers, std::min<size_t>(count - i, 256));
                for (size_t k = 0; k < got; ++k) {
                    out[i + k] = asciiFloat(numbers[k]);
                }
                i += got;
                // As long as the bulk read makes progress it is repeated; only when it delivers
                // nothing does the next value go through NextValue.
                if (got > 0) {
                    continue;
                }
            }
            // The values of the field are used up; the result is then smaller than count.
            if (!fields.NextValue(token)) {
                break;
            }
            out[i++] = fromText(token);
        }
        return i;
    }
    if (record == nullptr || out == nullptr) {
        return 0;
    }
    // The cursor does not pass valueCount, because peekValue refuses to read there and the bulk
    // reads cap their count like this. The unsigned subtraction relies on it.
    size_t n = std::min<size_t>(count, record->valueCount - record->cursor);
    size_t i = 0;
    if (binaryFile && record->uniform == letter) {
        // An array of the wanted letter: every offset is known, no letter to look at; the byte order is
        // settled once for the run.
        const unsigned char* values = record->values + record->cursorOffset + 1;
        // Each value is one letter and width bytes, and values already points past the first
        // letter. Value i of an int array is therefore at i * 5, that of a double array at i * 9.
        const size_t stride = 1 + width;
        // When the file's byte order is the machine's, the bytes can be copied as they are. The
        // copy goes value by value because letters lie between them, and by memcpy because the
        // values are not aligned.
        if (bigEndian == (std::endian::native == std::endian::big)) {
            for (; i < n; ++i) {
                std::memcpy(&out[i], values + i * stride, sizeof(T));
            }
        } else {
            for (; i < n; ++i) {
                out[i] = fast(values + i * stride);
            }
        }
        // The cursor is settled once after the loop. Three ints move the offset by 15 and the
        // index by 3, just as three single reads would.
        record->cursorOffset += static_cast<uint32_t>(n * (1 + width));
        record->cursor += static_cast<uint32_t>(n);
        return n;
    }
    // Mixed values: each round decodes a run of the wanted letter, then at most one value of
    // another letter. For ints with one double in the third place, that is two fast values, one
    // slow one, and then fast ones again.
    while (i < n) {
        if (binaryFile) {
            const unsigned char* values = record->values;
            uint32_t offset = record->cursorOffset;
            size_t runStart = i;
            // The count is tested before the letter is looked at, so the offset is not followed
            // past the last value.
            for (; i < n && values[offset] == letter; ++i) {
                out[i] = fast(values + offset + 1);
                offset += 1 + width;
            }
            // Must be written back before slow is called: the single read finds its value through
            // this same record and moves the cursor itself, and the next round starts from the
            // offset it leaves.
            record->cursorOffset = offset;
            record->cursor += static_cast<uint32_t>(i - runStart);
        }
        if (i < n) {
            out[i++] = slow();
        }
    }
    return n;
}

// The record's next value, or T() where there is none: a binary value is decoded by fromBytes, an ASCII one
// converted from its text by fromText.
template <typename T, typename FromBytes, typename FromText>
T readOne(NZynFieldRecord* record, bool binaryFile, bool bigEndian, NZynFieldBlock* block,
          FromBytes fromBytes, FromText fromText) {
    if (!binaryFile) {
        NZynAsciiToken token;
        if (block == nullptr || !block->Ascii().NextValue(token)) {
            return T();
        }
        return fromText(token);
    }
    if (record == nullptr) {
        return T();
    }
    Value value{};
    if (!peekValue(*record, bigEndian, value)) {
        return T();
    }
    // The cursor moves on before the value is decoded, so a value of a type the caller cannot use
    // is consumed as well and the following read gets the one after it.
    skipValue(*record, value);
    return fromBytes(value);
}

// FieldReadBegin (name), one read, FieldReadEnd; the default when the name cannot be begun.
template <typename T, T (NZynFieldReader::*Read)()>
T readNamed(NZynFieldReader& file, const char* name, T defaultValue) {
    // A successful begin is matched by FieldReadEnd, which moves on to the next instance. Calls
    // with the same name therefore read successive instances. The default covers only a failed
    // begin; a field that is present but empty gives T().
    if (!file.FieldReadBegin(name)) {
        return defaultValue;
    }
    T value = (file.*Read)();
    file.FieldReadEnd();
    return value;
}

// FieldReadBegin (name) and count reads into out; the defaults copied to out when the name cannot be begun.
template <typename T, T (NZynFieldReader::*Read)()>
bool readNamedArray(NZynFieldReader& file, const char* name, T* out, const T* defaults, int count) {
    if (!file.FieldReadBegin(name)) {
        // Without defaults the caller's array is left as it was, so the return value is then the
        // only sign that nothing was read.
        if (defaults != nullptr && out != nullptr && count > 0) {
            std::copy(defaults, defaults + count, out);
        }
        return false;
    }
    // Values the field does not have are filled with T(), not with the defaults. A null out skips
    // the reads, but the instance is still passed and the result is true.
    for (int i = 0; out != nullptr && i < count; ++i) {
        out[i] = (file.*Read)();
    }
    file.FieldReadEnd();
    return true;
}

} // namespace

double NZynValue::AsDouble() const {
    // The letter decides how the raw bits are interpreted; there is no conversion from integers,
    // so an int or a long gives 0.0.
    if (type == ZynFormat::TypeDouble) {
        return std::bit_cast<double>(bits);
    }
    if (type == ZynFormat::TypeFloat) {
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    return 0.0;
}

NTime NZynValue::AsTime() const {
    // A long holds ticks and is taken exactly; singles and doubles hold seconds and are rounded to
    // a tick. Other types count as 0 seconds.
    return type == ZynFormat::TypeLong ? NTime(static_cast<int64_t>(bits)) : timeFromSeconds(AsDouble());
}

NZynFieldReader::NZynFieldReader(NZynFile& owner)
    : file(owner), sectionBlock(nullptr), mainBlock(nullptr), currentBlock(nullptr), asciiText(nullptr),
      streamEnd(0), readBufferLimit(ZynFormat::ReadBufferLimit) {}

NZynFieldEntry* NZynFieldReader::CurrentEntry() const {
    return currentBlock != nullptr ? currentBlock->GetCurrentEntry() : nullptr;
}

NZynFieldRecord* NZynFieldReader::CurrentRecord() const {
    // After FieldReadEnd has passed the last instance, readIndex equals the record count and there
    // is no current record. Reads made then give their empty values.
    NZynFieldEntry* entry = CurrentEntry();
    if (entry == nullptr || entry->readIndex < 0 || entry->readIndex >= entry->records.GetCount()) {
        return nullptr;
    }
    return &entry->records[entry->readIndex];
}

void NZynFieldReader::NoteMemoryShort() {
    file.memoryShort = true;
    NoteMemoryRefusal();
}

void NZynFieldReader::SetParseError(int result) {
    // Only a lack of memory is told apart; every other failed parse is reported as a corrupted
    // file.
    if (result == NZynFieldBlock::ParseNoMemory) {
        NoteMemoryShort();
        file.error.SetLastError(NZynFile::ErrorRead, "Not enough memory to read the file");
    } else {
        file.error.SetLastErrorID(NZynFile::ErrorCorrupted);
    }
}

int NZynFieldReader::FieldReadResetPosition() {
    if (currentBlock == nullptr) {
        return 0;
    }
    currentBlock->Rewind();
    return currentBlock->GetCount();
}

int NZynFieldReader::FieldGetCount() {
    return currentBlock != nullptr ? currentBlock->GetCount() : 0;
}

int NZynFieldReader::FieldGetInstanceCount(const char* name) {
    if (!file.binary) {
        return currentBlock != nullptr
                   ? currentBlock->Ascii().InstanceCount(currentBlock->Ascii().Find(name, nullptr))
                   : 0;
    }
    NZynFieldEntry* entry = currentBlock != nullptr ? currentBlock->FindEntry(name, nullptr) : nullptr;
    return entry != nullptr ? entry->records.GetCount() : 0;
}

const char* NZynFieldReader::FieldGetName(int index) {
    const char* name = nullptr;
    if (currentBlock != nullptr && !file.binary) {
        name = currentBlock->Ascii().GetName(index);
        return name != nullptr ? name : "";
    }
    if (currentBlock == nullptr || currentBlock->GetEntry(index, &name) == nullptr || name == nullptr) {
        return "";
    }
    return name;
}

bool NZynFieldReader::FieldReadBegin(const char* name) {
    if (currentBlock == nullptr) {
        return false;
    }
    if (!file.binary) {
        NZynAsciiFields& fields = currentBlock->Ascii();
        int entry = fields.Find(name, nullptr);
        return entry >= 0 && fields.Begin(entry, fields.ReadIndex(entry));
    }
    // Opens the next unread instance, whose number the entry keeps in readIndex. Once each
    // instance has been ended, the index equals the count and the begin fails, which lets a caller
    // loop over repeated fields until false.
    NZynFieldEntry* entry = currentBlock->FindEntry(name, nullptr);
    if (entry == nullptr || entry->readIndex >= entry->records.GetCount()) {
        return false;
    }
    currentBlock->SetCurrentEntry(entry);
    NZynFieldRecord& record = entry->records[entry->readIndex];
    // Only the position within the record is reset. Beginning again without FieldReadEnd therefore
    // rereads the same instance from its first value.
    record.cursor = 0;
    record.cursorOffset = 0;
    return true;
}

bool NZynFieldReader::FieldReadBegin(const char* name, int instance) {
    if (currentBlock == nullptr) {
        return false;
    }
    if (!file.binary) {
        NZynAsciiFields& fields = currentBlock->Ascii();
        return fields.Begin(fields.Find(name, nullptr), instance);
    }
    int index = -1;
    NZynFieldEntry* entry = currentBlock->FindEntry(name, &index);
    if (entry == nullptr) {
        return false;
    }
    // The name is needed only to find the entry's index; the range check and the start of the
    // instance are shared with the overload by index.
    return FieldReadBegin(index, instance);
}

bool NZynFieldReader::FieldReadBegin(int index, int instance) {
    if (currentBlock != nullptr && !file.binary) {
        NZynAsciiFields& fields = currentBlock->Ascii();
        return fields.Begin(fields.EntryAt(index), instance);
    }
    NZynFieldEntry* entry = currentBlock != nullptr ? currentBlock->GetEntry(index) : nullptr;
    if (entry == nullptr || instance < 0 || instance >= entry->records.GetCount()) {
        return false;
    }
    currentBlock->SetCurrentEntry(entry);
    // Choosing an instance also moves the entry's reading position. After instance 2 and its
    // FieldReadEnd, a begin by name alone opens instance 3.
    entry->readIndex = instance;
    NZynFieldRecord& record = entry->records[instance];
    record.cursor = 0;
    record.cursorOffset = 0;
    return true;
}

void NZynFieldReader::FieldReadEnd() {
    if (currentBlock != nullptr && !file.binary) {
        currentBlock->Ascii().End();
        return;
    }
    NZynFieldEntry* entry = CurrentEntry();
    // The index stops at the record count, so a surplus FieldReadEnd does not push it further.
    if (entry != nullptr && entry->readIndex < entry->records.GetCount()) {
        ++entry->readIndex;
    }
}

bool NZynFieldReader::FieldReadIsBlock() {
    if (currentBlock != nullptr && !file.binary) {
        // A child position of 0 stands for a field without a nested block; FieldReadBlockBegin
        // relies on the same convention.
        return currentBlock->Ascii().ChildPosition() != 0;
    }
    NZynFieldRecord* record = CurrentRecord();
    return record != nullptr && record->childPosition != 0;
}

bool NZynFieldReader::FieldReadBlockBegin() {
    int64_t position = 0;
    int64_t limit = 0;
    if (currentBlock != nullptr && !file.binary) {
        position = currentBlock->Ascii().ChildPosition();
        // An ASCII child is bounded by the limit of the enclosing block, whereas a binary record
        // brings a limit of its own.
        limit = currentBlock->GetLimit();
    } else if (NZynFieldRecord* record = CurrentRecord(); record != nullptr) {
        position = record->childPosition;
        limit = record->childLimit;
    }
    if (position == 0) {
        return false;
    }
    // Reaching this line implies a current block, since a position other than 0 can only come from
    // one. The check caps how deep a file can make the blocks nest.
    if (currentBlock->GetLevel() + 1 >= ZynFormat::MaxRecordLevels) {
        file.error.SetLastError(NZynFile::ErrorCorrupted, "File is corrupted: blocks nested too deeply");
        return false;
    }
    NZynFieldBlock* child = currentBlock->OpenChild(position, limit);
    if (child == nullptr) {
        SetParseError(NZynFieldBlock::ParseNoMemory);
        return false;
    }
    NZynFieldBlock::Result result = child->Parse();
    if (result != NZynFieldBlock::ParseDone) {
        // The caller goes on in this block, as it does after any failed entry.
        currentBlock->CloseChild();
        SetParseError(result);
        return false;
    }
    // The child becomes current only after it has parsed, so each failure above leaves the caller
    // in the block it was in. A successful begin needs a matching FieldReadBlockEnd.
    currentBlock = child;
    return true;
}

void NZynFieldReader::FieldReadBlockEnd() {
    // The outermost block has no parent and cannot be left this way, so a surplus call does
    // nothing.
    if (currentBlock == nullptr || currentBlock->GetParent() == nullptr) {
        return;
    }
    NZynFieldBlock* parent = currentBlock->GetParent();
    parent->CloseChild();
    currentBlock = parent;
}

int NZynFieldReader::FieldReadGetCount() {
    if (currentBlock != nullptr && !file.binary) {
        return static_cast<int>(currentBlock->Ascii().ValueCount());
    }
    NZynFieldRecord* record = CurrentRecord();
    return record != nullptr ? static_cast<int>(record->valueCount) : 0;
}

int NZynFieldReader::FieldReadGetRemainingCount() {
    if (currentBlock != nullptr && !file.binary) {
        NZynAsciiFields& fields = currentBlock->Ascii();
        uint32_t count = fields.ValueCount();
        uint32_t cursor = fields.Cursor();
        // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge
        // count if the cursor were beyond the end.
        return cursor < count ? static_cast<int>(count - cursor) : 0;
    }
    NZynFieldRecord* record = CurrentRecord();
    return record != nullptr ? static_cast<int>(record->valueCount - record->cursor) : 0;
}

char NZynFieldReader::FieldReadGetType() {
    NZynFieldRecord* record = CurrentRecord();
    Value value{};
    if (!file.binary || record == nullptr || !peekValue(*record, file.byteSwapped, value)) {
        // The string letter is also the answer for ASCII files and when no value is left, so it
        // does not prove that a text follows. FieldReadGetRemainingCount tells whether there is
        // one.
        return ZynFormat::TypeString;
    }
    return value.letter;
}

char NZynFieldReader::FieldReadC() {
    return readOne<char>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [this](const Value& value) { return decodeValue(value, file.byteSwapped).AsChar(); },
        [this](const NZynAsciiToken& token) {
            // An unquoted token gives its first character as written, so the text 12 reads as '1';
            // no string is built for it.
            if (!token.quoted) {
                return token.length > 0 ? token.text[0] : '\0';
            }
            NString text = tokenString(token);
            // tokenString has no access to the file, so the file's own mark for missing memory is
            // set here.
            if (!text.IsValid()) {
                NoteMemoryShort();
            }
            return text.GetLen() > 0 ? text.Buffer()[0] : '\0';
        });
}

NString NZynFieldReader::FieldReadS() {
    NString text = readOne<NString>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [](const Value& value) {
            // For a character, whose size is 1, this wraps around; the letter is tested first
            // below, so the length counts only for strings.
            uint32_t length = value.size - 4;
            if (value.letter != ZynFormat::TypeString || length == 0 ||
                length > static_cast<uint32_t>(INT32_MAX - 2)) {
                return NString();
            }
            const char* bytes = reinterpret_cast<const char*>(value.payload + 4);
            // Name, 0x00, 0x01, Class stands for Class::Name.
            const char* zero = static_cast<const char*>(std::memchr(bytes, 0, length));
            // The bound ensures that the byte after the zero still belongs to the value before it
            // is looked at. A zero byte not followed by 0x01 is ordinary content, and the text
            // keeps its full length.
            if (zero != nullptr && static_cast<uint32_t>(zero - bytes) + 1 < length && zero[1] == 0x01) {
                int nameLength = static_cast<int>(zero - bytes);
                // With "Arm", 0x00, 0x01, "Model" the length is 10 and nameLength 3, so the class
                // part starts 5 bytes in and is 10 - 3 - 2 = 5 long. The name is then appended
                // after the separator.
                NString text(zero + 2, static_cast<int>(length) - nameLength - 2);
                text += ZynFormat::ClassSeparator;
                // An empty name part appends nothing (an append of no bytes would void the text).
                if (nameLength > 0) {
                    text.Append(bytes, nameLength);
                }
                return text;
            }
            return NString(bytes, static_cast<int>(length));
        },
        [](const NZynAsciiToken& token) { return tokenString(token); });
    // A text that memory could not hold is not one the file lacks.
    if (!text.IsValid()) {
        NoteMemoryShort();
    }
    return text;
}

std::string_view NZynFieldReader::FieldReadText(NString& scratch) {
    // Returns a view of the record's own bytes where it can, avoiding a copy. The view lasts only
    // as long as the block's data or, on the other route, as long as scratch is unchanged, so the
    // caller must treat it as depending on both.
    NZynFieldRecord* record = file.binary ? CurrentRecord() : nullptr;
    Value value{};
    if (record != nullptr && peekValue(*record, file.byteSwapped, value) &&
        value.letter == ZynFormat::TypeString) {
        const uint32_t length = value.size - 4;
        const char* bytes = reinterpret_cast<const char*>(value.payload + 4);
        const char* zero = length > 0 ? static_cast<const char*>(std::memchr(bytes, 0, length)) : nullptr;
        const bool classPart =
            zero != nullptr && static_cast<uint32_t>(zero - bytes) + 1 < length && zero[1] == 0x01;
        // A text with a class part has to be put together in a new order and cannot be a view. The
        // cursor is moved only on this route, because FieldReadS below has to find the value still
        // unread.
        if (!classPart && length <= static_cast<uint32_t>(INT32_MAX - 2)) {
            skipValue(*record, value);
            return std::string_view(bytes, length);
        }
    }
    scratch = FieldReadS();
    return std::string_view(scratch.Buffer(), static_cast<size_t>(scratch.GetLen()));
}

int32_t NZynFieldReader::FieldReadI() {
    return readOne<int32_t>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [this](const Value& value) {
            // The first four bytes of the payload, whatever the letter; a character has too few.
            return value.size >= 4 ? static_cast<int32_t>(ZynFormat::Load32(value.payload, file.byteSwapped))
                                   : 0;
        },
        [](const NZynAsciiToken& token) {
            // Binary values above are reinterpreted, not converted: the single 1.0 reads as
            // 1065353216, and a string reads as its length. ASCII text is parsed as a number.
            return static_cast<int32_t>(parseInteger(token, INT32_MIN, INT32_MAX));
        });
}

int64_t NZynFieldReader::FieldReadLL() {
    return readOne<int64_t>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [this](const Value& value) {
            // A binary int has only four bytes and gives 0 here; it is not widened. A caller
            // unsure of the width can ask FieldReadGetType first.
            return value.size >= 8 ? static_cast<int64_t>(ZynFormat::Load64(value.payload, file.byteSwapped))
                                   : 0;
        },
        [](const NZynAsciiToken& token) { return parseInteger(token, INT64_MIN, INT64_MAX); });
}

float NZynFieldReader::FieldReadF() {
    return readOne<float>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [this](const Value& value) {
            if (value.letter == ZynFormat::TypeFloat) {
                return std::bit_cast<float>(ZynFormat::Load32(value.payload, file.byteSwapped));
            }
            // A double is accepted and narrowed, while integers give 0; FieldReadD likewise takes
            // both real types.
            if (value.letter == ZynFormat::TypeDouble) {
                return NarrowToFloat(
                    std::bit_cast<double>(ZynFormat::Load64(value.payload, file.byteSwapped)));
            }
            return 0.0f;
        },
        asciiFloatText);
}

double NZynFieldReader::FieldReadD() {
    return readOne<double>(
        CurrentRecord(), file.binary, file.byteSwapped, currentBlock,
        [this](const Value& value) { return decodeValue(value, file.byteSwapped).AsDouble(); },
        asciiDoubleText);
}

NTime NZynFieldReader::FieldReadT() {
    if (file.binary) {
        // Past the record's end the value has no type and reads as 0 seconds.
        NZynValue value;
        FieldReadValues(&value, 1);
        return value.AsTime();
    }
    // ASCII text has no type letter to tell ticks from seconds, so the section's version decides:
    // above 2000 the number is an integer count of ticks, otherwise it is seconds.
    if (file.GetSectionVersion(file.currentSection) > 2000) {
        return NTime(FieldReadLL());
    }
    return timeFromSeconds(FieldReadD());
}

NTimeSpan NZynFieldReader::FieldReadTimeSpan() {
    // Two separate statements fix the order of the reads; as arguments of one constructor call
    // they could be evaluated in either order and swap start and stop.
    NTime start = FieldReadT();
    NTime stop = FieldReadT();
    return NTimeSpan(start, stop);
}

const unsigned char* NZynFieldReader::FieldReadR(size_t& size) {
    size = 0;
    if (!file.binary) {
        NZynAsciiToken token;
        if (currentBlock != nullptr) {
            // The value is consumed although no bytes are returned for ASCII files, so that the
            // reads after it stay in step.
            currentBlock->Ascii().NextValue(token);
        }
        return nullptr;
    }
    NZynFieldRecord* record = CurrentRecord();
    if (record == nullptr) {
        return nullptr;
    }
    Value value{};
    if (!peekValue(*record, file.byteSwapped, value)) {
        return nullptr;
    }
    // Passed before its length is checked, so a value that turns out unusable does not hold up the
    // reads that follow.
    skipValue(*record, value);
    // A length after the letter and the bytes after it, whatever the letter, as long as they are the value's.
    if (value.size < 4) {
        return nullptr;
    }
    uint32_t length = ZynFormat::Load32(value.payload, file.byteSwapped);
    // The stored length must fit within the bytes left after its own four. An empty value also
    // gives null, with size still 0, so the two cases look alike to the caller.
    if (length == 0 || length > value.size - 4) {
        return nullptr;
    }
    size = length;
    // The bytes belong to the block and are not copied; the caller must not free them, and must
    // copy what it needs beyond the block's life.
    return value.payload + 4;
}

size_t NZynFieldReader::FieldReadValues(NZynValue* out, size_t count) {
    // Binary files only: ASCII values carry no type to report, so the result is 0 for them.
    NZynFieldRecord* record = file.binary ? CurrentRecord() : nullptr;
    if (record == nullptr || record->values == nullptr || out == nullptr) {
        return 0;
    }
    const size_t n = std::min<size_t>(count, record->valueCount - record->cursor);
    const unsigned char* values = record->values;
    uint32_t offset = record->cursorOffset;
    for (size_t i = 0; i < n; ++i) {
        // Values may differ in size, so each offset follows from the size of the value before.
        // Strings and raw bytes are stepped over too, leaving an entry with a letter but no
        // number.
        Value value = valueAt(values + offset, file.byteSwapped);
        out[i] = decodeValue(value, file.byteSwapped);
        offset += 1 + value.size;
    }
    record->cursorOffset = offset;
    record->cursor += static_cast<uint32_t>(n);
    return n;
}

size_t NZynFieldReader::FieldReadInts(int32_t* out, size_t count) {
    // Ints are decoded in runs; any other letter goes through FieldReadI, so the array holds what
    // the same number of single reads would give. FieldReadBegin must come first and FieldReadEnd
    // after, as with the single reads.
    return readMany(
        CurrentRecord(), currentBlock, file.binary, file.byteSwapped, ZynFormat::TypeInt, 4, out, count,
        [this](const unsigned char* p) {
            return static_cast<int32_t>(ZynFormat::Load32(p, file.byteSwapped));
        },
        [this] { return FieldReadI(); }, asciiInt);
}

size_t NZynFieldReader::FieldReadInt64s(int64_t* out, size_t count) {
    return readMany(
        CurrentRecord(), currentBlock, file.binary, file.byteSwapped, ZynFormat::TypeLong, 8, out, count,
        [this](const unsigned char* p) {
            return static_cast<int64_t>(ZynFormat::Load64(p, file.byteSwapped));
        },
        [this] { return FieldReadLL(); }, asciiLong);
}

size_t NZynFieldReader::FieldReadFloats(float* out, size_t count) {
    // Doubles stored in the field are narrowed one by one through FieldReadF, so a mixed array
    // still fills every slot that has a value.
    return readMany(
        CurrentRecord(), currentBlock, file.binary, file.byteSwapped, ZynFormat::TypeFloat, 4, out, count,
        [this](const unsigned char* p) {
            return std::bit_cast<float>(ZynFormat::Load32(p, file.byteSwapped));
        },
        [this] { return FieldReadF(); }, asciiFloatText);
}

size_t NZynFieldReader::FieldReadDoubles(double* out, size_t count) {
    return readMany(
        CurrentRecord(), currentBlock, file.binary, file.byteSwapped, ZynFormat::TypeDouble, 8, out, count,
        [this](const unsigned char* p) {
            return std::bit_cast<double>(ZynFormat::Load64(p, file.byteSwapped));
        },
        [this] { return FieldReadD(); }, asciiDoubleText);
}

char NZynFieldReader::FieldReadC(const char* name, char defaultValue) {
    return readNamed<char, &NZynFieldReader::FieldReadC>(*this, name, defaultValue);
}

NString NZynFieldReader::FieldReadS(const char* name, const char* defaultValue) {
    if (!FieldReadBegin(name)) {
        // A null default becomes an empty text. Copying the default can itself run out of memory,
        // which is noted like a failed read.
        NString text(defaultValue != nullptr ? defaultValue : "");
        if (!text.IsValid()) {
            NoteMemoryShort();
        }
        return text;
    }
    NString value = FieldReadS();
    FieldReadEnd();
    return value;
}

int32_t NZynFieldReader::FieldReadI(const char* name, int32_t defaultValue) {
    return readNamed<int32_t, &NZynFieldReader::FieldReadI>(*this, name, defaultValue);
}

int64_t NZynFieldReader::FieldReadLL(const char* name, int64_t defaultValue) {
    return readNamed<int64_t, &NZynFieldReader::FieldReadLL>(*this, name, defaultValue);
}

float NZynFieldReader::FieldReadF(const char* name, float defaultValue) {
    return readNamed<float, &NZynFieldReader::FieldReadF>(*this, name, defaultValue);
}

double NZynFieldReader::FieldReadD(const char* name, double defaultValue) {
    return readNamed<double, &NZynFieldReader::FieldReadD>(*this, name, defaultValue);
}

NTime NZynFieldReader::FieldReadT(const char* name) {
    return readNamed<NTime, &NZynFieldReader::FieldReadT>(*this, name, NTime());
}

NTimeSpan NZynFieldReader::FieldReadTimeSpan(const char* name) {
    return readNamed<NTimeSpan, &NZynFieldReader::FieldReadTimeSpan>(*this, name, NTimeSpan());
}

const unsigned char* NZynFieldReader::FieldReadR(const char* name, size_t& size) {
    size = 0;
    if (!FieldReadBegin(name)) {
        return nullptr;
    }
    // The pointer outlives the FieldReadEnd that follows, since for a binary record ending only
    // advances the instance index and leaves the bytes in place.
    const unsigned char* value = FieldReadR(size);
    FieldReadEnd();
    return value;
}

bool NZynFieldReader::FieldReadFloats(const char* name, float* out, const float* defaults, int count) {
    // Goes through single reads, not the bulk overload, so that slots beyond the field's values
    // become 0. The result tells whether the field was found, not whether it held count values.
    return readNamedArray<float, &NZynFieldReader::FieldReadF>(*this, name, out, defaults, count);
}

bool NZynFieldReader::FieldReadDoubles(const char* name, double* out, const double* defaults, int count) {
    return readNamedArray<double, &NZynFieldReader::FieldReadD>(*this, name, out, defaults, count);
}

} // namespace zyn
