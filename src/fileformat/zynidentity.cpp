// The identity rules of Zyn sections: the time key, the byte chain, the identifier and check block derived
// from a creation time, and the hand parser of the "CreationTime" text.
#include <cstring>

#include "fileformat/zynformat.h"

namespace zyn {

namespace ZynFormat {

// Writes the seven fields as decimal digits, each padded with zeros to its own width from
// TimeKeyWidths, one after another without separators. Equal times give equal keys, which lets
// CheckBlockMatches rebuild the key used for writing.
void MakeTimeKey(const int32_t fields[7], unsigned char key[TimeKeySize]) {
    int at = 0;
    for (int f = 0; f < 7; ++f) {
        int64_t modulus = 1;
        for (int d = 0; d < TimeKeyWidths[f]; ++d) {
            modulus *= 10;
        }
        // Keeps the low digits that fit the width and lifts a negative remainder, so the digit
        // loop gets 0 to modulus - 1. In a width of 2, 123 becomes 23 and -1 becomes 99.
        int64_t value = fields[f] % modulus;
        if (value < 0) {
            value += modulus;
        }
        for (int d = TimeKeyWidths[f] - 1; d >= 0; --d) {
            key[at + d] = static_cast<unsigned char>('0' + value % 10);
            value /= 10;
        }
        at += TimeKeyWidths[f];
    }
}

// Each output byte also takes in the output byte before it, so a changed input byte alters its own
// place and all later ones. FileIdSize bytes are read from both in and key.
void ChainBytes(const unsigned char* in, const unsigned char* key, unsigned char* out) {
    unsigned char running = ChainStartByte;
    for (int i = 0; i < FileIdSize; ++i) {
        out[i] = static_cast<unsigned char>(in[i] ^ key[i] ^ running);
        running = out[i];
    }
}

void UnchainBytes(const unsigned char* in, const unsigned char* key, unsigned char* out) {
    unsigned char running = ChainStartByte;
    for (int i = 0; i < FileIdSize; ++i) {
        // Saved before out[i] is written, since the next step needs the chained byte even when in
        // and out are one buffer.
        unsigned char byte = in[i];
        out[i] = static_cast<unsigned char>(byte ^ key[i] ^ running);
        running = byte;
    }
}

namespace {

const unsigned char* checkText() {
    static_assert(sizeof(CheckBlockText) - 1 >= FileIdSize, "the check text keys 16 bytes");
    return reinterpret_cast<const unsigned char*>(CheckBlockText);
}

} // namespace

void MakeFileId(const int32_t time[7], unsigned char id[FileIdSize]) {
    unsigned char key[TimeKeySize];
    MakeTimeKey(time, key);
    ChainBytes(IdentitySeed, key, id);
}

// Three passes: the identifier is made as in MakeFileId, chained under the check text, then
// chained again under the time key.
void MakeCheckBlock(const int32_t time[7], unsigned char block[CheckBlockSize]) {
    unsigned char key[TimeKeySize];
    MakeTimeKey(time, key);
    unsigned char id[FileIdSize];
    unsigned char once[FileIdSize];
    ChainBytes(IdentitySeed, key, id);
    ChainBytes(id, checkText(), once);
    ChainBytes(once, key, block);
}

// Undoes the three passes of MakeCheckBlock in reverse order and the single pass of MakeFileId,
// then compares what both started from. IdentitySeed itself is not consulted: block, identifier
// and time need only agree with each other.
bool CheckBlockMatches(const unsigned char block[CheckBlockSize], const unsigned char id[FileIdSize],
                       const int32_t time[7]) {
    unsigned char key[TimeKeySize];
    MakeTimeKey(time, key);
    unsigned char a[FileIdSize];
    unsigned char b[FileIdSize];
    UnchainBytes(block, key, a);
    UnchainBytes(a, checkText(), b);
    UnchainBytes(b, key, a);
    UnchainBytes(id, key, b);
    return std::memcmp(a, b, FileIdSize) == 0;
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer after optional white space and sign, saturated to the 32-bit range.
bool scanInt(const char*& p, const char* end, int32_t& out) {
    const char* q = p;
    while (q < end && isSpace(*q)) {
        ++q;
    }
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q >= end || *q < '0' || *q > '9') {
        return false;
    }
    int64_t value = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        // Once past the 32-bit range, further digits are skipped but not added, so the 64-bit
        // value cannot overflow. "99999999999" stops growing at 9999999999 and ends as INT32_MAX.
        if (value <= int64_t{INT32_MAX} + 1) {
            value = value * 10 + (*q - '0');
        }
    }
    if (negative) {
        value = value > int64_t{INT32_MAX} + 1 ? int64_t{INT32_MIN} : -value;
    } else if (value > INT32_MAX) {
        value = INT32_MAX;
    }
    out = static_cast<int32_t>(value);
    p = q;
    return true;
}

} // namespace

// Returns how many fields were read. Fields from the first mismatch on keep the caller's values,
// and text after the seventh number is ignored.
int ParseCreationTime(const char* text, size_t length, int32_t fields[7]) {
    // What comes before each number: "-", "-", white space (any amount, none included), ":", ":", ":".
    const char separators[7] = {0, '-', '-', ' ', ':', ':', ':'};
    const char* p = text;
    const char* end = text + length;
    for (int f = 0; f < 7; ++f) {
        if (separators[f] == ' ') {
            while (p < end && isSpace(*p)) {
                ++p;
            }
        } else if (separators[f] != 0) {
            if (p >= end || *p != separators[f]) {
                return f;
            }
            ++p;
        }
        // The sign belongs to the number, after the separator is taken: "2024--5" gives the month
        // -5.
        if (!scanInt(p, end, fields[f])) {
            return f;
        }
    }
    return 7;
}

} // namespace ZynFormat

}  // namespace zyn
