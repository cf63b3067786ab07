// Printing through std::to_chars, whose precision forms are defined as printf's in the "C" locale, and
// scanning through std::from_chars, with strtod_l under the "C" locale for hexadecimal numbers and for
// magnitudes out of range (from_chars reads no "0x" prefix and leaves the value unset on overflow).
#include "foundation/numbertext.h"

#include "foundation/memoryrefusal.h"
#include "foundation/shortdecimal.h"
#include "foundation/textscan.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace zyn {

namespace {

int ClampPrecision(int precision) {
    if (precision < 0) {
        return 6;
    }
    return precision > NumberTextMaxDecimals ? NumberTextMaxDecimals : precision;
}

char* PrintFloating(char* out, double value, std::chars_format format, int precision) {
    // NumberTextSize holds the longest text of every format at NumberTextMaxDecimals, so this never fails.
    return std::to_chars(out, out + NumberTextSize, value, format, ClampPrecision(precision)).ptr;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// strtod_l in the "C" locale on a copy of [first, last) (the text that holds the whole number), for the
// cases from_chars does not settle; *outOfRange (when given) tells whether strtod reported ERANGE. Returns
// the end of the number within [first, last), or null when memory for the copy of a long text is refused
// (the refusal noted).
const char* ScanRealSlow(const char* first, const char* last, double& value, bool* outOfRange) {
    char local[256];
    const std::size_t length = static_cast<std::size_t>(last - first);
    char* text = local;
    char* large = nullptr;
    if (length >= sizeof local) {
        large = static_cast<char*>(std::malloc(length + 1));
        if (large == nullptr) {
            NoteMemoryRefusal();
            return nullptr;
        }
        text = large;
    }
    std::memcpy(text, first, length);
    text[length] = '\0';
    char* stop = text;
    const locale_t locale = CLocale();
    const int savedErrno = errno;
    errno = 0;
    value =
        locale != static_cast<locale_t>(nullptr) ? strtod_l(text, &stop, locale) : std::strtod(text, &stop);
    if (outOfRange != nullptr) {
        *outOfRange = errno == ERANGE;
    }
    errno = savedErrno;
    const char* end = first + (stop - text);
    std::free(large);
    return end;
}

// The end of the text a hexadecimal number may span from first ("0x", digits, point, "p", sign, digits).
const char* HexSpan(const char* first, const char* last) {
    const char* p = first + 2;
    while (p < last && (IsHexDigit(*p) || *p == '.')) {
        ++p;
    }
    if (p < last && (*p == 'p' || *p == 'P')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) {
            ++p;
        }
        while (p < last && IsDigit(*p)) {
            ++p;
        }
    }
    return p;
}

} // namespace

char* PrintInteger(char* out, std::int64_t value) {
    return std::to_chars(out, out + NumberTextSize, value).ptr;
}

char* PrintInteger(char* out, std::int64_t value, int width) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int length = static_cast<int>(end - digits);
    const int pad = width > length ? (width > 64 ? 64 : width) - length : 0;
    for (int i = 0; i < pad; ++i) {
        *out++ = ' ';
    }
    std::memcpy(out, digits, static_cast<std::size_t>(length));
    return out + length;
}

char* PrintFixed(char* out, double value, int decimals) {
    return PrintFloating(out, value, std::chars_format::fixed, decimals);
}

char* PrintGeneral(char* out, double value, int precision) {
    return PrintFloating(out, value, std::chars_format::general, precision);
}

char* PrintExponent(char* out, double value, int precision) {
    return PrintFloating(out, value, std::chars_format::scientific, precision);
}

const char* ScanReal(const char* first, const char* last, double& value, bool* outOfRange) {
    if (outOfRange != nullptr) {
        *outOfRange = false;
    }
    value = 0.0;
    const char* p = first;
    while (p < last && IsCSpace(*p)) {
        ++p;
    }
    const char* start = p;
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) {
        ++p;
    }
    // from_chars would take a second sign; strtod does not.
    if (p == last || *p == '-' || *p == '+') {
        return first;
    }
    if (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* end = ScanRealSlow(start, HexSpan(p, last), value, outOfRange);
        if (end == nullptr) {
            // Memory for the copy was refused (and noted): no number.
            value = 0.0;
            if (outOfRange != nullptr) {
                *outOfRange = false;
            }
            return first;
        }
        return end == start ? first : end;
    }
    if (const char* end = ScanShortDecimal(p, last, value)) {
        if (negative) {
            value = -value;
        }
        return end;
    }
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(p, last, magnitude);
    if (result.ec == std::errc::invalid_argument) {
        return first;
    }
    if (result.ec == std::errc::result_out_of_range) {
        if (ScanRealSlow(start, result.ptr, value, outOfRange) == nullptr) {
            value = 0.0;
            if (outOfRange != nullptr) {
                *outOfRange = false;
            }
            return first;
        }
        return result.ptr;
    }
    value = negative ? -magnitude : magnitude;
    return result.ptr;
}

const char* ScanInteger(const char* first, const char* last, std::int64_t& value, bool* outOfRange) {
    if (outOfRange != nullptr) {
        *outOfRange = false;
    }
    value = 0;
    const char* p = first;
    while (p < last && IsCSpace(*p)) {
        ++p;
    }
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) {
        ++p;
    }
    if (p == last || !IsDigit(*p)) {
        return first;
    }
    std::uint64_t magnitude = 0;
    const std::from_chars_result result = std::from_chars(p, last, magnitude);
    constexpr std::uint64_t Largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = negative ? Largest + 1 : Largest;
    if (result.ec == std::errc::result_out_of_range || magnitude > limit) {
        if (outOfRange != nullptr) {
            *outOfRange = true;
        }
        magnitude = limit;
    }
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return result.ptr;
}

} // namespace zyn
