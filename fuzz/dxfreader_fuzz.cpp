// Fuzz target of the DXF reader: the input is the file's text, read through the reader's memory entry into a
// fresh scene; the input's length picks the derivation (layer, entity, block) and whether points are welded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/geometry/dxfreader.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/objectmanager.h"
#include "sceneio/iostart.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartIoLayer(), true);
    (void)started;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NStreamOptionsDxf* options = NStreamOptionsDxf::Create();
    options->Construct(nullptr);
    options->SetOptionValue(NStreamOptionsBase::OptionObjectDerivation, static_cast<int>(size % 3));
    options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, static_cast<int>((size / 3) & 1));
    NReaderDxf reader(&manager);
    reader.ReadMemory(scene, options, std::string_view(reinterpret_cast<const char*>(data), size),
                      "fuzz.dxf");
    options->Destroy();
    return 0;
}
