// Fuzz target of the function-curve reader: any bytes as a Zyn file image, opened from memory, then every
// curve whose "Default" lies at the top level of the main section read in turn, with keys and colour, and
// once more with the default value only.
#include <cstddef>
#include <cstdint>

#include "animation/fcurve.h"
#include "fileformat/zynfile.h"

using namespace zyn;

namespace {

void ReadCurves(const uint8_t* data, size_t size, bool defaultOnly) {
    NZynFile file;
    if (!file.OpenMemory(data, static_cast<int64_t>(size), false, true, nullptr)) {
        return;
    }
    NFCurve curve;
    // Each read consumes one "Default" record, so the loop ends with the records.
    while (NFCurve::CreateFromFile(file, &curve, defaultOnly, true) != nullptr) {
        for (int i = 1; i < curve.KeyGetCount(); ++i) {
            if (!(curve.KeyAt(i - 1).GetTime() < curve.KeyAt(i).GetTime())) {
                __builtin_trap();
            }
        }
        if (!curve.IsStorageValid()) {
            __builtin_trap();
        }
        int hint = 0;
        for (int i = 0; i < curve.KeyGetCount() && i < 64; ++i) {
            curve.Evaluate(curve.KeyAt(i).GetTime() + NTime(1), &hint);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadCurves(data, size, false);
    ReadCurves(data, size, true);
    return 0;
}
