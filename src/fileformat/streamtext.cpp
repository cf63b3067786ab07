// FormatStreamText: vsnprintf into a text sized from a first measuring pass.
#include "fileformat/streamtext.h"

#include <cstdio>
#include <new>

namespace zyn {

bool FormatStreamText(std::string& out, const char* format, va_list arguments) noexcept {
    if (format == nullptr) {
        return false;
    }
    va_list measure;
    // vsnprintf leaves the list it is given unusable, so the measuring and the filling pass each
    // work on their own copy.
    va_copy(measure, arguments);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        return false;
    }
    try {
        // vsnprintf also writes a terminator: "abc" measures 3, needs 4 bytes, and the final
        // resize to 3 drops the extra one.
        out.assign(static_cast<size_t>(needed) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    va_list fill;
    va_copy(fill, arguments);
    std::vsnprintf(out.data(), out.size(), format, fill);
    va_end(fill);
    out.resize(static_cast<size_t>(needed));
    return true;
}

}  // namespace zyn
