// Text rules of the stand-in host.
#include "host/hosttext.h"

#include <charconv>

namespace zyn {

// Without a precision, std::to_chars gives the shortest round-trip form and ignores the locale, so
// 0.1 has a point everywhere. The result code goes unchecked because no double needs more than 24
// characters here.
void AppendNumber(std::string& out, double value) {
    if (value == 0) {
        value = 0; // no "-0"
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendHex(std::string& out, uint64_t value) {
    char buffer[20];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    out.append(buffer, result.ptr);
}

// Takes the highest byte first, so 0x464F524D gives FORM.
void AppendFourCC(std::string& out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        out += c >= 0x20 && c < 0x7F ? c : '?';
    }
}

void AppendQuoted(std::string& out, std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a byte from 0x80 up would otherwise be
            // negative, count as below 0x20 and be escaped. As written, such bytes, UTF-8 text
            // among them, pass through unchanged, while 0x1B becomes \x1b.
            if (uint8_t(c) < 0x20 || c == 0x7F) {
                out += "\\x";
                out += digits[uint8_t(c) >> 4];
                out += digits[uint8_t(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string Quoted(std::string_view text) {
    std::string out;
    AppendQuoted(out, text);
    return out;
}

namespace {

// Accepts both letter cases, though AppendQuoted writes lower case; -1 lets ParseQuoted refuse a
// bad digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool ParseQuoted(std::string_view text, size_t& at, std::string& value) {
    if (at >= text.size() || text[at] != '"') {
        return false;
    }
    // Collected apart from value, so a failed parse leaves both value and at as they were.
    std::string result;
    for (size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            value = std::move(result);
            at = i + 1;
            return true;
        }
        if (c != '\\') {
            result += c;
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
        case '"':
            result += '"';
            break;
        case '\\':
            result += '\\';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        case 'x': {
            // Here i stands on the x, and both digits must lie inside the text. For \x41 the
            // digits 4 and 1 give 65, the letter A; i then moves to the last digit so that the
            // loop's own step lands behind it.
            if (i + 2 >= text.size()) {
                return false;
            }
            int high = hexDigit(text[i + 1]);
            int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            result += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Appends to words without clearing it; on failure the words read before the bad one stay there. A
// blank line adds nothing and succeeds.
bool SplitWords(std::string_view line, std::vector<TextWord>& words, std::string& error) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t at = 0;
    while (true) {
        while (at < line.size() && blank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            return true;
        }
        TextWord word;
        // A quote opens a quoted string only at the start of a word; in ab"c it is an ordinary
        // character.
        if (line[at] == '"') {
            if (!ParseQuoted(line, at, word.text)) {
                error = "bad quoted text";
                return false;
            }
            if (at < line.size() && !blank(line[at])) {
                error = "text after a closing quote";
                return false;
            }
            word.quoted = true;
        } else {
            size_t start = at;
            while (at < line.size() && !blank(line[at])) {
                ++at;
            }
            word.text.assign(line.substr(start, at - start));
        }
        words.push_back(std::move(word));
    }
}

// The XOR comes before the multiplication, which is what sets FNV-1a apart from FNV-1, and the
// product wraps modulo 2^64. Size 0 returns the starting value without reading data.
uint64_t Fnv1a(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

} // namespace zyn
