// Locale-independent number text: std::to_chars for output, strtod_l/strtol_l under a "C" locale object for
// input.
#include "objectmodel/valuetext.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace zyn {

namespace {
// The "C" locale object; glibc hands out a static object for it, so the lookup cannot fail in practice.
// Without one, the plain C functions serve (they then follow the process locale).
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The longest fixed-notation double: sign, 309 integer digits, point and the decimals (at most 17 are asked
// for by the callers; more are cut to what the buffer holds, which to_chars reports instead of overflowing).
constexpr int FixedBufferSize = 400;
} // namespace

void AppendFixed(NString& text, double value, int decimals) {
    char buffer[FixedBufferSize];
    const int precision = decimals < 0 ? 0 : decimals;
    std::to_chars_result result =
        std::to_chars(buffer, buffer + FixedBufferSize, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        result = std::to_chars(buffer, buffer + FixedBufferSize, value, std::chars_format::fixed, 17);
    }
    if (result.ec == std::errc()) {
        text.Append(buffer, static_cast<int>(result.ptr - buffer));
    }
}

double ParseDouble(const char* text, const char** end) {
    if (text == nullptr) {
        if (end != nullptr) {
            *end = text;
        }
        return 0.0;
    }
    char* stop = nullptr;
    const locale_t locale = CLocale();
    const double value =
        locale != static_cast<locale_t>(nullptr) ? strtod_l(text, &stop, locale) : std::strtod(text, &stop);
    if (end != nullptr) {
        *end = stop;
    }
    return value;
}

int ParseInt(const char* text, const char** end) {
    if (text == nullptr) {
        if (end != nullptr) {
            *end = text;
        }
        return 0;
    }
    char* stop = nullptr;
    const locale_t locale = CLocale();
    const long value = locale != static_cast<locale_t>(nullptr) ? strtol_l(text, &stop, 10, locale)
                                                                : std::strtol(text, &stop, 10);
    if (end != nullptr) {
        *end = stop;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace zyn
