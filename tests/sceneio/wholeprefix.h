// Test helper of the truncation sweeps: whether the first bytes of a scene file image are a whole file of
// their own, so that a sweep can ask every other prefix to be refused.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/filebytes.h"
#include "fileformat/zynformat.h"

namespace zyn::zyntest {

// A binary prefix is whole when it ends with a section's footer (an image of bare records, without footers,
// and an encrypted one are whole only at their full length); an ASCII prefix when every block it opens is
// closed (braces in comment lines and in quotes left out).
inline bool IsWholePrefix(const Bytes& image, size_t length) {
    if (length == image.size()) {
        return true;
    }
    const bool binary = image.size() >= static_cast<size_t>(ZynFormat::BinaryMagicLength) &&
                        std::memcmp(image.data(), ZynFormat::BinaryMagic, ZynFormat::BinaryMagicLength) == 0;
    if (binary) {
        return length >= static_cast<size_t>(ZynFormat::FooterMarkerSize) &&
               std::memcmp(image.data() + length - ZynFormat::FooterMarkerSize, ZynFormat::FooterMarker,
                           ZynFormat::FooterMarkerSize) == 0;
    }
    long depth = 0;
    bool lineStart = true;
    bool comment = false;
    bool quoted = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(image[i]);
        if (c == '\n') {
            lineStart = true;
            comment = false;
            quoted = false;
            continue;
        }
        if (lineStart && (c == ' ' || c == '\t' || c == '\r')) {
            continue;
        }
        if (lineStart && c == ';') {
            comment = true;
        }
        lineStart = false;
        if (comment) {
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}' && depth > 0) {
            --depth;
        }
    }
    return depth == 0;
}

} // namespace zyn::zyntest
