// The shared operations of the text marker files.
#include "formats/motion/markertextfile.h"

namespace zyn {

int NMarkerTextFile::Open(const char* path, const char* mode) {
    return NMotionFile::Open(path, mode) ? 0 : 1;
}

int NMarkerTextFile::Close() {
    if (!NMotionFile::IsOpen()) {
        return 1;
    }
    return NMotionFile::Close() ? 0 : 1;
}

void NMarkerTextFile::WriteFinish() {
    Flush();
}

} // namespace zyn
