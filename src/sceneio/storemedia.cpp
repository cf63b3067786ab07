// NZynObjectStore: the extraction of embedded media, with the registration of written files.
#include "foundation/system.h"
#include "sceneio/objectstore.h"

namespace zyn {

bool NZynObjectStore::ExtractEmbeddedMedia(NString& mediaFileName, NString& relativeFileName,
                                           const char* folder, bool* written) {
    bool wroteNow = false;
    bool extracted = NZynFile::ExtractEmbeddedMedia(mediaFileName, relativeFileName, folder, &wroteNow);
    if (extracted && wroteNow) {
        if (NTempFileTracker* tracker = GetTempFileTracker()) {
            tracker->AddTempFile(mediaFileName, true);
        }
    }
    if (written != nullptr) {
        *written = extracted && wroteNow;
    }
    return extracted;
}

}  // namespace zyn
