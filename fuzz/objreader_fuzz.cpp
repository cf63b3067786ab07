// Fuzz target of the OBJ/MTL reader: the input up to its first zero byte is the OBJ text, the rest the one
// material library that its "mtllib" lines name; read through the reader's memory entry into a fresh scene,
// with a small line limit so that long lines are met quickly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/geometry/objreader.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/objectmanager.h"
#include "sceneio/iostart.h"

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartIoLayer(), true);
    (void)started;
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(text, 0, size);
    const std::size_t objSize =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size;
    const std::string_view obj(text, objSize);
    const std::string_view mtl =
        objSize < size ? std::string_view(text + objSize + 1, size - objSize - 1) : std::string_view();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NStreamOptionsObj* options = NStreamOptionsObj::Create();
    options->Construct(nullptr);
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, size & 1);
    NReaderObj reader(&manager);
    reader.SetLineLimit(1 << 16);
    reader.ReadMemory(scene, options, obj, &mtl, "fuzz.obj");
    options->Destroy();
    return 0;
}
