// What a reader's open answered, as the open-shortage tests count it.
#pragma once

#include <cstdio>
#include <cstring>

#include "sceneio/iobase.h"

namespace zyntest {

// 0 opened, 1 refused with code 7 and a text naming memory, 2 any other answer (told on standard error).
inline int OpenAnswer(zyn::NReader& reader, bool opened) {
    if (opened) {
        return 0;
    }
    const char* text = reader.GetLastErrorString();
    if (reader.GetLastErrorID() == zyn::NReader::ErrorUnidentified && text != nullptr &&
        std::strstr(text, "memory") != nullptr) {
        return 1;
    }
    std::fprintf(stderr, "code %d: %s\n", reader.GetLastErrorID(), text != nullptr ? text : "");
    return 2;
}

} // namespace zyntest
