// Fuzz target of the 3DS reader: any bytes as a .3ds image, read through the reader's memory entry into a
// fresh scene, with the options that change the building (reference node, smoothing split, key reduction,
// animation) taken from the input's length.
#include <cstddef>
#include <cstdint>

#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsreader.h"
#include "scene/objectmanager.h"
#include "sceneio/iostart.h"

using namespace zyn;

// lib3ds drops a keyframer node whose tracks it fails to finish reading without freeing it: that leak is
// inside the library, out of the reader's reach, so allocations made by lib3ds's own functions are not
// reported as leaks here (the reader's own allocations still are).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:lib3ds_\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartIoLayer(), true);
    (void)started;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NStreamOptions3ds* options = NStreamOptions3ds::Create();
    options->Reset();
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, size & 1);
    options->SetOptionValue(NStreamOptionsBase::OptionSmoothGroup, (size >> 1) & 1);
    options->SetOptionValue(NStreamOptionsBase::OptionReduceKeys, (size >> 2) & 1);
    options->SetOptionValue(NStreamOptionsBase::OptionAnimation, ((size >> 3) & 1) ^ 1);
    NReader3ds reader(&manager);
    reader.ReadImage(scene, options, data, size);
    options->Destroy();
    return 0;
}
