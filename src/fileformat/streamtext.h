// FormatStreamText: printf-style formatting into a growing text, shared by the streams' Printf operations.
#pragma once

#include <cstdarg>
#include <string>

namespace zyn {

// Formats into out (replacing its content) with any length; false when the format fails or memory runs out.
bool FormatStreamText(std::string& out, const char* format, va_list arguments) noexcept;

}  // namespace zyn
