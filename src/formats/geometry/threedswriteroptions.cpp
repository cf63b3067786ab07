// NWriter3ds: its option object and the flags read from it.
#include "formats/geometry/threedswriter.h"

namespace zyn {

// The 3DS option object is not available yet: no options are made, and any object given leaves the
// constructor's flags in force with code 4.
NStreamOptions* NWriter3ds::CreateStreamOptions() {
    return nullptr;
}

void NWriter3ds::ReadOptions(NStreamOptions* options) {
    (void)options;
    GetError().SetLastErrorID(ErrorOptionsNotSet);
}

} // namespace zyn
