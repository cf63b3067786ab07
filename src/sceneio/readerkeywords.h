// Keyword lookups of the scene reader: a text compared with a token, and a text's position in a table of the
// shared tokens, byte for byte or ignoring case (the NURBS form and patch type words are read in any case).
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/nstring.h"

namespace zyn {

// True when the text is the token, byte for byte (a null token matches nothing).
inline bool IsKeyword(const NString& text, const char* token) {
    return token != nullptr &&
           std::string_view(text.Buffer(), static_cast<size_t>(text.GetLen())) == std::string_view(token);
}

// first + the position of the text in the table; the fallback when it is none of them.
template <size_t N>
int KeywordIndex(const NString& text, const char* const (&table)[N], int first, int fallback,
                 bool ignoreCase = false) {
    for (size_t i = 0; i < N; ++i) {
        if (ignoreCase ? text.CompareNoCase(table[i]) == 0 : IsKeyword(text, table[i])) {
            return first + static_cast<int>(i);
        }
    }
    return fallback;
}

} // namespace zyn
