// The Zyn format's shared helpers: decoding of quoted ASCII strings and the key places of encrypted files.
#include "fileformat/zynformat.h"

namespace zyn {

namespace ZynFormat {

size_t DecodeAsciiQuotedText(const char* text, size_t length, char* out, size_t& outLength, bool* closed) {
    size_t i = 0;
    size_t n = 0;
    auto put = [out, &n](char c) {
        if (out != nullptr) {
            out[n] = c;
        }
        ++n;
    };
    if (closed != nullptr) {
        *closed = false;
    }
    while (i < length) {
        char c = text[i];
        if (c != '"') {
            put(c);
            ++i;
        } else if (i + 1 < length && text[i + 1] == '"') {
            put('"');
            i += 2;
        } else if (i + 2 < length && (text[i + 1] == 'n' || text[i + 1] == 'r') && text[i + 2] == '"') {
            put(text[i + 1] == 'n' ? '\n' : '\r');
            i += 3;
        } else {
            outLength = n;
            if (closed != nullptr) {
                *closed = true;
            }
            return i + 1;
        }
    }
    outLength = n;
    return i;
}

void KeyFromRandomBlock(const unsigned char block[RandomBlockSize], unsigned char key[KeySize]) {
    // The low byte of every fifth word, from word 2 on.
    for (int i = 0; i < KeySize; ++i) {
        key[i] = block[(2 + 5 * i) * 2];
    }
}

} // namespace ZynFormat

}  // namespace zyn
