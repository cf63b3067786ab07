// The process's one "C" locale object, and the escaping of the file bytes a text quotes.
#include "foundation/textscan.h"

#include "foundation/memoryrefusal.h"

namespace zyn {

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

namespace {

// The length of the whole UTF-8 sequence of two to four bytes that begins the bytes (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string EscapedBytes(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    try {
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size();) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x20 && c < 0x7F) {
                text += static_cast<char>(c);
                ++i;
                continue;
            }
            if (c >= 0x80) {
                if (const std::size_t length = Utf8SequenceLength(bytes.substr(i)); length > 0) {
                    text.append(bytes.substr(i, length));
                    i += length;
                    continue;
                }
            }
            if (c == '\n') {
                text += "\\n";
            } else if (c == '\r') {
                text += "\\r";
            } else if (c == '\t') {
                text += "\\t";
            } else {
                text += "\\x";
                text += Digits[c >> 4];
                text += Digits[c & 0x0F];
            }
            ++i;
        }
    } catch (const std::bad_alloc&) {
        // The text the bytes were quoted for is told without them, with the refusal noted.
        NoteMemoryRefusal();
        return std::string();
    }
    return text;
}

}  // namespace zyn
