// libFuzzer target: the host-scene script over arbitrary text, with a work folder of its own.
#include "host/hostscript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace zyn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string work = [] {
        std::string pattern = "/tmp/zyn_hostscript_fuzz_XXXXXX";
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
    }();
    HostScene scene;
    std::string error;
    bool ok =
        HostScript::Run(scene, std::string_view(reinterpret_cast<const char*>(data), size), work, error);
    if (!ok && error.rfind("line ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
