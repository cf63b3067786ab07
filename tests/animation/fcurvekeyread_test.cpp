// The key records a curve read from a file ends with, byte for byte: every key kind of every key version
// (constant, constant-next, linear, cubic user, broken, automatic, automatic-broken, with and without
// weights, TCB, the legacy letters of versions below 4000, 4000, 4002 and 4004), rejected keys, times out of
// order, values of the single type, a key cut short at the end of the list, in every file form. The expected
// records are those the reader made when each key field was set one by one.
#include "animation/fcurve.h"
#include "common/zynimages.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace zyn::zyntest {

// One value of a hand-written "Key" list.
struct KeyListValue {
    // The kind selects the write call in WriteKeyCase, and with it the type the value has in the
    // file. The reader's result can depend on that type and not only on the number.
    enum Kind { Time, Double, Float, Letter, Int, Text } kind;
    double number = 0.0;
    char letter = 0;
};

inline KeyListValue KT(double seconds) {
    return {KeyListValue::Time, seconds};
}
inline KeyListValue KD(double x) {
    return {KeyListValue::Double, x};
}
// The number stays a double here and is narrowed only when written, so KF(1.1) reaches the file as
// the float whose bytes are cdcc8c3f in the expected records.
inline KeyListValue KF(double x) {
    return {KeyListValue::Float, x};
}
inline KeyListValue KC(char c) {
    return {KeyListValue::Letter, 0.0, c};
}
inline KeyListValue KI(int n) {
    return {KeyListValue::Int, static_cast<double>(n)};
}
// A string stands where the reader expects a number or a time, which makes it a value of the wrong
// type. It carries no content, as the writer supplies the text.
inline KeyListValue KS() {
    return {KeyListValue::Text};
}

struct KeyReadCase {
    const char* name;
    // 0: no "KeyVer" field.
    int version;
    // Written to "KeyCount" as it stands and never checked against the list. It may exceed the
    // keys present, as in the case that declares 40 and holds 2, and it also counts keys the
    // reader is expected to reject.
    int count;
    // In version 4004 a key is a time, a value and a letter: C, L or U for constant, linear or
    // cubic. A cubic user key adds a tangent letter, two slopes and a weight letter: n for no
    // weights, r for the right one, l for the next-left one, a for both, followed by that many
    // numbers. So 'r' with 0.2 sets the right weighted bit and stores 0.2 x 9999 = 1999, bytes
    // cf07, while the other weight keeps 3333, bytes 050d.
    std::vector<KeyListValue> values;
    // Each key of the curve read from a binary file of version 6000 (either byte order): time, value, flag
    // word and data bytes as hexadecimal bytes in memory order.
    std::vector<std::string> records;
    // Where an ASCII file, or a binary file holding times in seconds (no value type of their own), reads
    // otherwise; empty when the same.
    std::vector<std::string> asciiRecords;
    // Needed where a list has missing or stray values, because a time in seconds looks like any
    // other double and the reader finds the next key differently. In the single-precision case the
    // key at 2 seconds is absent here, while the ASCII records lack the one at 1 second.
    std::vector<std::string> secondsRecords;
};

// The 32 bytes of a key record as they lie in memory, in hexadecimal.
inline std::string KeyRecordHex(const NFCurveKey& key) {
    // Copying the object shows its bytes in the machine's own order, and the expected strings are
    // little-endian. In ec353ab002000000 00000040 02010000 and so on, the first eight bytes are
    // the time, the next four the float 2.0, then the flag word 0x102 of a constant-next key,
    // followed by the two slots, the two weights and the two velocities.
    unsigned char bytes[sizeof(NFCurveKey)];
    std::memcpy(bytes, &key, sizeof bytes);
    std::string hex;
    // Room for two digits and the terminator. The bytes are unsigned, so "%02x" yields exactly two
    // digits for each of them.
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

} // namespace zyn::zyntest

namespace {

using namespace zyn::zyntest;

struct KeyReadFormat {
    const char* name;
    bool binary;
    bool bigEndian;
    int version;
};

// Both byte orders must give the same records, since the order belongs to the file and not to the
// key in memory. Binary version 2000 is the form that holds times in seconds. The byte order flag
// has no effect on the ASCII entry.
const KeyReadFormat KeyReadFormats[] = {
    {"binary 6000", true, false, 6000},
    {"binary big-endian 6000", true, true, 6000},
    {"ascii 6000", false, false, 6000},
    {"binary 2000", true, false, 2000},
};

// Writes the fields of one curve in a fixed order, with the key list last. The list goes out value
// by value with no check that it forms whole keys, which is what lets a case hold bad letters,
// wrong types or a key cut short.
void WriteKeyCase(NZynFile& f, const KeyReadCase& c) {
    f.FieldWriteBegin("Default");
    f.FieldWriteD(0.5);
    f.FieldWriteEnd();
    // Version 0 leaves the field out altogether, so the reader has to fall back on its rules for
    // files without a key version. Writing a 0 would test something else.
    if (c.version > 0) {
        f.FieldWriteBegin("KeyVer");
        f.FieldWriteI(c.version);
        f.FieldWriteEnd();
    }
    f.FieldWriteBegin("KeyCount");
    f.FieldWriteI(c.count);
    f.FieldWriteEnd();
    f.FieldWriteBegin("Key");
    for (const KeyListValue& v : c.values) {
        switch (v.kind) {
        case KeyListValue::Time:
            // The case gives seconds, and the conversion to NTime happens here. How the time is
            // then stored, as a time value or as seconds, depends on the file's version.
            f.FieldWriteT(curvetesting::Seconds(v.number));
            break;
        case KeyListValue::Double:
            f.FieldWriteD(v.number);
            break;
        case KeyListValue::Float:
            f.FieldWriteF(static_cast<float>(v.number));
            break;
        case KeyListValue::Letter:
            f.FieldWriteC(v.letter);
            break;
        case KeyListValue::Int:
            f.FieldWriteI(static_cast<int>(v.number));
            break;
        case KeyListValue::Text:
            f.FieldWriteS("x");
            break;
        }
    }
    f.FieldWriteEnd();
}

// Builds the complete file in memory, so the test needs no file on disk. The lambda holds the case
// by reference, which is enough because the image is finished before this function returns.
Bytes KeyCaseImage(const KeyReadFormat& format, const KeyReadCase& c) {
    auto write = [&c](NZynFile& f) { WriteKeyCase(f, c); };
    if (format.binary) {
        return BinaryImage(write, format.bigEndian, format.version);
    }
    return AsciiImage(write, "; ZYN 6.0.0 project file", format.version);
}

// Returns null if the image cannot be opened, which the caller reports as a failed case. The curve
// belongs to the returned pointer, and the file object is gone by the time its keys are examined,
// so the curve may not depend on it. The image has to stay alive during the call; the temporary
// passed by the test does.
std::unique_ptr<NFCurve> ReadKeyCase(const Bytes& image) {
    NZynFile file;
    if (!file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<NFCurve>(NFCurve::CreateFromFile(file, false, false));
}

// A cubic automatic key of the latest version: time, value, 'U', 'a'.
void AddAutoKey(std::vector<KeyListValue>& values, double seconds, double value) {
    // An automatic key ends at its tangent letter in version 4004: no slopes and no weight letter
    // follow, so the next value is already the time of the next key.
    for (const KeyListValue& v : {KT(seconds), KD(value), KC('U'), KC('a')}) {
        values.push_back(v);
    }
}

// Older versions need conversion. In the 3000 case, the 'B' key at 2 seconds with value 4 has the
// handles 0 and 7, and the next key, value 1, has 10 and -5. The right slope is 3 x (7 - 4) = 9,
// and the next-left slope comes from the following key: 3 x (1 - 10) = -27, bytes 0000d8c1. In the
// 3999 case, the linear key of value 1, one second before a key of value 3, becomes a cubic broken
// key with both slopes 2.
std::vector<KeyReadCase> KeyReadCases() {
    // clang-format off
    std::vector<KeyReadCase> cases = {
        {"4004, every kind",
         4004,
         16,
         {KT(0), KD(1), KC('C'), KC('s'),
          KT(0.25), KD(2), KC('C'), KC('n'),
          KT(0.5), KD(3), KC('L'),
          KT(0.75), KD(4), KC('U'), KC('a'),
          KT(1), KD(5), KC('U'), KC('p'), KD(2), KD(-1), KC('n'),
          KT(1.25), KD(6), KC('U'), KC('p'), KD(1), KD(3), KC('r'), KD(0.2),
          KT(1.5), KD(7), KC('U'), KC('q'), KD(-2), KD(4), KC('l'), KD(0.7),
          KT(1.75), KD(8), KC('U'), KC('s'), KD(0.5), KD(-0.75), KC('a'), KD(0.25), KD(0.5),
          KT(2), KD(9), KC('U'), KC('b'), KD(-1), KD(4), KC('n'),
          KT(2.25), KD(10), KC('U'), KC('t'), KD(0.5), KD(-0.25), KD(0.125),
          KT(2.5), KD(11), KC('U'), KC('a'),
          KT(2.75), KD(12), KC('U'), KC('d'), KD(-3), KC('r'), KD(1.5),
          KT(3), KD(13), KC('U'), KC('a'),
          KT(3.25), KD(14), KC('U'), KC('s'), KD(1), KD(2), KC('l'), KD(0),
          KT(3.5), KD(15), KC('U'), KC('S'), KD(1), KD(2), KC('a'), KD(-0.5), KD(7),
          KT(3.75), KD(16), KC('U'), KC('A')},
         {"00000000000000000000803f020000000000000000000000050d050d00000000",
          "ec353ab00200000000000040020100000000000000000000050d050d00000000",
          "d86b74600500000000004040040000000000000000000000050d050d00000000",
          "c4a1ae100800000000008040080100000000000000000000050d050d00000000",
          "b0d7e8c00a0000000000a0400809000000000040000080bf050d050d00000000",
          "9c0d23710d0000000000c040080100010000803f00004040cf07050d00000000",
          "88435d21100000000000e04008090002000000c000008040050d571b00000000",
          "747997d11200000000000041080400030000003f000040bfc309871300000000",
          "60afd1811500000000001041080c0000000080bf00008040050d050d00000000",
          "4ce50b321800000000002041080200000000003f000080be0000003e00000000",
          "381b46e21a00000000003041080100000000000000000000050d050d00000000",
          "245180921d000000000040410801000100000000000040c0ab26050d00000000",
          "1087ba422000000000005041080100000000000000000000050d050d00000000",
          "fcbcf4f22200000000006041080400020000803f00000040050d010000000000",
          "e8f22ea32500000000007041080400010000803f000000400100050d00000000",
          "d42869532800000000008041080100000000000000000000050d050d00000000"},
         {},
         {}},
        {"4004, single-precision values and a missing tangent letter",
         4004,
         4,
         {KT(0), KF(1.1), KC('U'), KC('s'), KF(0.3), KF(-0.7), KC('r'), KF(0.45),
          KT(1), KF(-2.2), KC('U'), KD(5),
          KT(2), KD(3.3), KC('U'), KC('p'), KF(0.1), KF(0.2), KC('n'),
          KT(3), KF(4.4), KC('L')},
         {"0000000000000000cdcc8c3f080400019a99993e333333bf9311050d00000000",
          "b0d7e8c00a000000cdcc0cc0080100000000000000000000050d050d00000000",
          "60afd181150000003333534008090000cdcccc3dcdcc4c3e050d050d00000000",
          "1087ba4220000000cdcc8c40040000000000000000000000050d050d00000000"},
         {"0000000000000000cdcc8c3f080400019a99993e000000009311050d00000000",
          "60afd181150000003333534008090000cdcccc3dcdcc4c3e050d050d00000000",
          "1087ba4220000000cdcc8c40040000000000000000000000050d050d00000000"},
         {"0000000000000000cdcc8c3f080400019a99993e333333bf9311050d00000000",
          "b0d7e8c00a000000cdcc0cc0080100000000000000000000050d050d00000000"}},
        {"4002: weights reset before automatic keys, weights of user keys",
         4002,
         6,
         {KT(0), KD(1), KC('U'), KC('s'), KD(1), KD(2), KC('a'), KD(0.3), KD(0.6),
          KT(1), KD(2), KC('U'), KC('a'),
          KT(2), KD(3), KC('U'), KC('b'), KD(-1), KD(1), KC('l'), KD(0.9),
          KT(3), KD(4), KC('U'), KC('d'), KD(2), KC('a'), KD(0.1), KD(0.2),
          KT(4), KD(5), KC('L'),
          KT(5), KD(6), KC('U'), KC('a')},
         {"00000000000000000000803f080400010000803f00000000b70b050d00000000",
          "b0d7e8c00a00000000000040080100000000000000000000050d050d00000000",
          "60afd1811500000000004040080c0000000080bf0000803f050d050d00000000",
          "1087ba42200000000000804008010003000000000000c842e703cf0700000000",
          "c05ea3032b0000000000a040040000000000000000000000050d050d00000000",
          "70368cc4350000000000c040080100000000c8c200000000050d050d00000000"},
         {},
         {}},
        {"4000: the extra value of automatic keys, no weight part",
         4000,
         6,
         {KT(0), KD(1), KC('U'), KC('a'), KD(25),
          KT(1), KD(2), KC('L'),
          KT(2), KD(3), KC('U'), KC('a'), KD(-4),
          KT(3), KD(4), KC('U'), KC('s'), KD(1), KD(2),
          KT(4), KD(5), KC('U'), KC('d'), KD(-3),
          KT(5), KD(6), KC('C')},
         {"00000000000000000000803f08010000000000000000c842050d050d00000000",
          "b0d7e8c00a00000000000040040000000000000000000000050d050d00000000",
          "60afd1811500000000004040080100000000c8c2000080c0050d050d00000000",
          "1087ba422000000000008040080400000000803f00000040050d050d00000000",
          "c05ea3032b0000000000a04008010000000000000000c842050d050d00000000",
          "70368cc4350000000000c040020000000000000000000000050d050d00000000"},
         {},
         {}},
        {"3000: legacy letters and handles",
         3000,
         9,
         {KT(0), KD(1), KC('Z'),
          KT(1), KD(2), KC('A'),
          KT(2), KD(4), KC('B'), KC('b'), KD(0), KD(7),
          KT(3), KD(1), KC('B'), KC('b'), KD(10), KD(-5),
          KT(4), KD(0), KC('H'), KC('x'), KD(2),
          KT(5), KD(3), KC('T'), KD(0.5), KD(0.25), KD(-0.5),
          KT(6), KD(2), KC('R'), KC('a'),
          KT(7), KD(5), KC('L'),
          KT(8), KD(1), KC('I'), KC('A')},
         {"00000000000000000000803f020000000000000000000000050d050d00000000",
          "b0d7e8c00a00000000000040020000000000000000000000050d050d00000000",
          "60afd1811500000000008040080c0000000010410000d8c1050d050d00000000",
          "1087ba42200000000000803f080c0000000090c100000000050d050d00000000",
          "c05ea3032b00000000000000080400000000004000000000050d050d00000000",
          "70368cc43500000000004040080c00000000403e0000a83f000000bf00000000",
          "200e75854000000000000040080400000000a83f000080c0000000bf00000000",
          "d0e55d464b0000000000a040040000000000000000000000050d050d00000000",
          "80bd4607560000000000803f080100000000000000000000050d050d00000000"},
         {},
         {}},
        {"3999: automatic, TCB and linear keys converted",
         3999,
         7,
         {KT(0), KD(0), KC('T'), KD(0), KD(0), KD(0),
          KT(1), KD(1), KC('L'),
          KT(2), KD(3), KC('U'), KC('a'),
          KT(3), KD(4), KC('C'),
          KT(4), KD(8), KC('O'), KC('a'),
          KT(5), KD(6), KC('U'), KC('s'), KD(1), KD(-1),
          KT(6), KD(2), KC('U'), KC('a')},
         {"0000000000000000000000000802000000000000000000000000000000000000",
          "b0d7e8c00a0000000000803f080c00000000004000000040050d050d00000000",
          "60afd1811500000000004040080400000000004000000000050d050d00000000",
          "1087ba422000000000008040020000000000000000000000050d050d00000000",
          "c05ea3032b0000000000004108040000000000000000803f050d050d00000000",
          "70368cc4350000000000c040080400000000803f00000000050d050d00000000",
          "200e75854000000000000040080400000000000000000000050d050d00000000"},
         {},
         {}},
        {"no key version: constant and linear after automatic keys",
         0,
         5,
         {KT(0), KD(1), KC('R'), KC('a'),
          KT(1), KD(2), KC('C'),
          KT(2), KD(0), KC('O'), KC('A'),
          KT(3), KD(4), KC('L'),
          KT(4), KD(3), KC('B'), KC('B'), KD(3), KD(2)},
         {"00000000000000000000803f080400000000803f00000000050d050d00000000",
          "b0d7e8c00a00000000000040020000000000000000000000050d050d00000000",
          "60afd18115000000000000000804000000000000000080bf050d050d00000000",
          "1087ba422000000000008040040000000000000000004040050d050d00000000",
          "c05ea3032b00000000004040080100000000004000000000050d050d00000000"},
         {},
         {}},
        {"rejected keys: bad letters, times out of order, values of the wrong type",
         4004,
         9,
         {KT(0), KD(1), KC('U'), KC('a'),
          KT(1), KD(2), KC('U'), KC('s'), KD(3), KD(4), KC('r'), KD(0.5),
          KT(0.5), KD(9), KC('L'),
          KT(2), KD(3), KC('X'),
          KT(3), KS(), KC('L'),
          KT(1), KD(8), KC('U'), KC('a'),
          KT(4), KD(5), KC('U'), KC('z'),
          KT(5), KD(6), KC('U'), KC('p'), KD(1), KD(-1), KC('n'),
          KT(6), KD(7), KC('L')},
         {"00000000000000000000803f080100000000000000000000050d050d00000000",
          "b0d7e8c00a0000000000004008040001000040400000c8428713050d00000000",
          "70368cc4350000000000c040080900000000803f000080bf050d050d00000000",
          "200e7585400000000000e040040000000000000000000000050d050d00000000"},
         {"00000000000000000000803f080100000000000000000000050d050d00000000",
          "b0d7e8c00a000000000000400804000100004040666666c08713050d00000000",
          "1087ba422000000000000000040000000000000000000000050d050d00000000",
          "70368cc4350000000000c040080900000000803f000080bf050d050d00000000",
          "200e7585400000000000e040040000000000000000000000050d050d00000000"},
         {}},
        {"values before a time skipped, a key cut short at the end",
         4004,
         4,
         {KT(0), KD(1), KC('L'), KI(77), KD(3),
          KT(1), KD(2), KC('U'), KC('a'),
          KT(2), KD(3), KC('U'), KC('s'), KD(1)},
         {"00000000000000000000803f040000000000000000000000050d050d00000000",
          "b0d7e8c00a00000000000040080100000000000000000000050d050d00000000",
          "60afd1811500000000004040080400000000803f00000000050d050d00000000"},
         {"00000000000000000000803f040000000000000000000000050d050d00000000",
          "60afd1811500000000004040080400000000803f00000000050d050d00000000"},
         {"00000000000000000000803f040000000000000000000000050d050d00000000",
          "60afd1811500000000004040080400000000803f00000000050d050d00000000"}},
        {"declared count above the keys present",
         4004,
         40,
         {KT(0), KD(1), KC('L'),
          KT(1), KD(2), KC('U'), KC('a')},
         {"00000000000000000000803f040000000000000000000000050d050d00000000",
          "b0d7e8c00a00000000000040080100000000000000000000050d050d00000000"},
         {},
         {}},
    };
    // clang-format on
    // Keys across the storage's blocks: 60 automatic keys.
    KeyReadCase many{"4004, 60 automatic keys", 4004, 60, {}, {}, {}, {}};
    // The times are multiples of 1/8 and the values multiples of 1/2, so neither loses precision
    // on the way to the file or to a float. The remainder makes the values jump about: k = 1, 2, 3
    // give 2, 4 and 0.5. A key landing in the wrong place would therefore usually show in its
    // value as well as its time.
    for (int k = 0; k < 60; ++k) {
        AddAutoKey(many.values, k * 0.125, (k * 37 % 11) * 0.5);
        NFCurveKey key;
        // The expected record comes from Set with its default arguments and not from a hexadecimal
        // string. This works only while those defaults describe what 'U' and 'a' read to: cubic,
        // automatic tangents, both weights 3333 and no velocities.
        key.Set(curvetesting::Seconds(k * 0.125), static_cast<float>((k * 37 % 11) * 0.5));
        many.records.push_back(KeyRecordHex(key));
    }
    cases.push_back(many);
    return cases;
}

} // namespace

TEST(NFCurveKeyReadTest, EveryKeyKindReadsToItsRecord) {
    for (const KeyReadCase& c : KeyReadCases()) {
        for (const KeyReadFormat& format : KeyReadFormats) {
            std::unique_ptr<NFCurve> curve = ReadKeyCase(KeyCaseImage(format, c));
            // A curve that cannot be read ends the whole test, since the loop below would use a
            // null pointer. A wrong record is only noted further down, and the remaining cases and
            // formats still run.
            ASSERT_NE(curve, nullptr) << c.name << ", " << format.name;
            std::string got;
            // The loop runs over the keys the curve really holds and not over the declared count.
            // All records are joined into one string, so a missing or surplus key fails the
            // comparison just as a wrong byte does. The quotes and commas match the tables above,
            // which makes a printed result easy to set beside them.
            for (int i = 0; i < curve->KeyGetCount(); ++i) {
                got += "\"" + KeyRecordHex(curve->KeyAt(i)) + "\",\n";
            }
            // The ASCII records are considered first, and only for the ASCII form; the seconds
            // records apply to the binary 2000 form, and both binary 6000 forms use the common
            // records. An empty list means "same as the common ones", so a case cannot use it to
            // say that a form yields no keys.
            const std::vector<std::string>& records =
                !format.binary && !c.asciiRecords.empty()            ? c.asciiRecords
                : format.version < 6000 && !c.secondsRecords.empty() ? c.secondsRecords
                                                                     : c.records;
            std::string want;
            for (const std::string& record : records) {
                want += "\"" + record + "\",\n";
            }
            EXPECT_EQ(got, want) << c.name << ", " << format.name;
        }
    }
}
