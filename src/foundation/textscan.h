// Text scanning shared by the SDK's readers of text: the one white-space test of the C conventions, the
// one "C" locale object, for number conversions that must not follow the process locale, and the one way a
// text shows bytes of a file.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>

namespace zyn {

// The white space of the "C" locale: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsCSpace(char c) {
    // '\t', '\n', '\v', '\f' and '\r' are the codes 9 to 13.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// The "C" locale, made once for the whole process; null when the C library cannot make it.
locale_t CLocale();

// The bytes of a file as a failure or status text quotes them: printable characters and whole UTF-8
// sequences as they are; a line feed, carriage return and tab as "\n", "\r" and "\t"; every other control
// byte, DEL and each byte of no whole UTF-8 sequence as "\xHH". A text never carries a file's control bytes
// or line ends to the screen or log that shows it. Empty, with the refusal noted (see NoteMemoryRefusal), when
// memory refused the text.
std::string EscapedBytes(std::string_view bytes);

}  // namespace zyn
