// libFuzzer target: the stand-in host's answers script parser over arbitrary text.
#include "host/answerscript.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace zyn;

// Parse's result and its error text must agree: success leaves the text empty, while failure sets
// it and leaves the script without blocks. Any other combination falls through to the trap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AnswerScript script;
    std::string error;
    bool ok = script.Parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (ok == error.empty() && (ok || script.IsEmpty())) {
        for (const AnswerBlock& block : script.GetBlocks()) {
            (void)DescribeBlock(block);
        }
        return 0;
    }
    __builtin_trap();
}
