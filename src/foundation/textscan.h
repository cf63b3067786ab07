// Text scanning shared by the SDK's readers of text: the one white-space test of the C conventions and the
// one "C" locale object, for number conversions that must not follow the process locale.
#pragma once

#include <locale.h>

namespace zyn {

// The white space of the "C" locale: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" locale, made once for the whole process; null when the C library cannot make it.
locale_t CLocale();

}  // namespace zyn
