// Fuzz target of the surface evaluators: the bytes choose the evaluator kind, the patch types or NURBS
// orders, closed flags, resolutions, control counts, knots, weights, scratch and control points; the
// surface is evaluated with a link table, again unchanged, and again with moved control points. An
// evaluation above the sample cap must be refused.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "attributes/nurbevaluator.h"
#include "attributes/patchevaluator.h"
#include "attributes/weightedlinktable.h"

using namespace zyn;

namespace {

// Largest sample grid the target allocates outputs and links for.
constexpr long long fuzzSampleLimit = 1 << 12;

// Serves the input front to back from a borrowed pointer. Past the end Byte gives 0 instead of
// failing, so even a one-byte input yields a complete set of parameters.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data(data), size(size) {}

    uint8_t Byte() { return position < size ? data[position++] : 0; }
    // A double: mostly small values, sometimes raw bit patterns (NaN, infinities, denormals).
    double Value() {
        // An exhausted input reads as mode 0 and byte 0, so missing values come out as (0 - 128) /
        // 16 = -8.0, not as zero. A byte of 128 gives 0.0 and 255 gives 7.9375.
        const uint8_t mode = Byte();
        if (mode < 0xF0) {
            return (static_cast<int>(Byte()) - 128) / 16.0;
        }
        // The first byte read ends up the most significant, and memcpy copies the bit pattern into
        // the double without breaking the aliasing rules.
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = bits << 8 | Byte();
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    int Resolution() {
        static constexpr int resolutions[] = {1,   2,    3,    4,    5,       8,       0,       -1,
                                              300, 1000, 2047, 2048, 1 << 20, 1 << 21, 1 << 22, INT_MAX};
        // The table has 16 entries, so the low four bits of the byte choose one, and an exhausted
        // input gives 1. The entries 0 and -1 and the very large ones are there to reach the
        // evaluators' range handling.
        return resolutions[Byte() % (sizeof resolutions / sizeof resolutions[0])];
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

struct EvaluatorDeleter {
    void operator()(NZynSurfaceEvaluator* evaluator) const { DestroyEvaluator(evaluator); }
};

} // namespace

// The order of the reads is the input format: adding, dropping or moving one shifts the meaning of
// every later byte in stored inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const uint8_t kind = in.Byte();
    const bool nurbs = kind & 1;
    const uint8_t flags = in.Byte();
    std::unique_ptr<NZynSurfaceEvaluator, EvaluatorDeleter> evaluator;
    if (nurbs) {
        // Orders run from -1 to 5, so values too small for a surface are tried as well.
        const int uOrder = in.Byte() % 7 - 1;
        const int vOrder = in.Byte() % 7 - 1;
        evaluator.reset(CreateNurbEvaluator(uOrder, vOrder));
    } else {
        const auto uType = static_cast<NZynPatchType>(in.Byte() % 7);
        const auto vType = static_cast<NZynPatchType>(in.Byte() % 7);
        evaluator.reset(CreatePatchEvaluator(uType, vType));
        if (kind & 2) {
            evaluator->SetUTension(in.Value());
        }
        if (kind & 4) {
            evaluator->SetVStride(in.Byte() % 5);
        }
    }
    if (!evaluator) {
        return 0;
    }
    // Bit 0 wins over bit 1: flags of 3 give 1, flags of 2 give 2. V takes only 0 or 1.
    evaluator->SetUClosed(flags & 1 ? 1 : (flags & 2 ? 2 : 0));
    evaluator->SetVClosed(flags & 4 ? 1 : 0);
    evaluator->SetUResolution(in.Resolution());
    evaluator->SetVResolution(in.Resolution());

    const int uCount = in.Byte() % 10 - 1;
    const int vCount = in.Byte() % 10 - 1;
    // Counts run from -1 to 8. The product is formed only when both are positive, so a negative
    // count cannot turn into a huge size; the largest grid is 64 points.
    const size_t controlCount = uCount > 0 && vCount > 0 ? static_cast<size_t>(uCount) * vCount : 0;
    // The spare element keeps data() on real storage even when there are no control points.
    std::vector<NZynVector4> points(controlCount + 1);
    for (size_t i = 0; i < controlCount; ++i) {
        points[i].Set(in.Value(), in.Value(), in.Value(), 1.0);
    }
    evaluator->SetControlPoints(flags & 8 ? nullptr : points.data(), uCount, vCount);

    std::vector<double> knots[2];
    std::vector<double> weights(controlCount + 1);
    std::vector<double> scratch(3 * controlCount + 3);
    if (nurbs) {
        for (int axis = 0; axis < 2; ++axis) {
            const uint8_t length = in.Byte() % 24;
            // The extra element gives a length of 0 a valid pointer too; only length is reported
            // to the evaluator.
            knots[axis].resize(length + 1u);
            double value = in.Value();
            for (uint8_t i = 0; i < length; ++i) {
                knots[axis][i] = value;
                const uint8_t step = in.Byte();
                // Mostly increasing, sometimes repeated, rarely decreasing or odd.
                value += step < 64 ? 0.0 : step < 240 ? step / 64.0 : in.Value();
            }
            const NZynSurfaceData slot = axis == 0 ? NZynSurfaceData::UKnots : NZynSurfaceData::VKnots;
            evaluator->SetData(slot, flags & 16 ? nullptr : knots[axis].data(), length);
        }
        for (size_t i = 0; i < controlCount; ++i) {
            const uint8_t w = in.Byte();
            // A byte of 32 gives the weight 1.0; only a byte of 0 lets in negative, zero or
            // non-finite weights through Value.
            weights[i] = w == 0 ? in.Value() : w / 32.0;
        }
        // Bits 5 and 6 report the weights or the scratch one element short, to exercise the
        // evaluator's count checks.
        const int weightCount = static_cast<int>(controlCount) - (flags & 32 ? 1 : 0);
        evaluator->SetData(NZynSurfaceData::Weights, weights.data(), weightCount);
        const int scratchCount = static_cast<int>(3 * controlCount) - (flags & 64 ? 1 : 0);
        evaluator->SetData(NZynSurfaceData::Scratch, scratch.data(), scratchCount);
    }

    // One factor is widened before the product, since two large sample counts would overflow an
    // int.
    const long long total =
        static_cast<long long>(evaluator->GetUSampleCount()) * evaluator->GetVSampleCount();
    if (total > NZynSurfaceEvaluator::MaxSampleCount) {
        // One-element outputs are enough because a refused evaluation has no reason to write; an
        // evaluation that reports success here aborts the run.
        NZynVector4 one[1];
        evaluator->SetOutputPoints(one);
        evaluator->SetOutputNormals(one);
        if (evaluator->Evaluate(nullptr)) {
            std::abort();
        }
        return 0;
    }
    if (total > fuzzSampleLimit) {
        return 0;
    }
    const size_t samples = static_cast<size_t>(total);
    std::vector<NZynVector4> outputPoints(samples);
    std::vector<NZynVector4> outputNormals(samples);
    evaluator->SetOutputPoints(outputPoints.data());
    evaluator->SetOutputNormals(flags & 128 ? nullptr : outputNormals.data());
    const int shortRow = kind & 8 ? 1 : 0;
    NZynWeightedLinkTable links(static_cast<int>(controlCount) - shortRow, static_cast<int>(samples));
    if (!evaluator->Evaluate(&links)) {
        return 0;
    }
    links.Normalise(1, true);
    links.Normalise(0, false);
    evaluator->Evaluate(nullptr);

    // The shifted points live in a separate buffer, so the evaluator gets a new pointer as well as
    // new values, and the collapse query runs between that change and the next evaluation.
    std::vector<NZynVector4> moved(points);
    for (NZynVector4& point : moved) {
        point += NZynVector4(1.0, -2.0, 0.5, 0.0);
    }
    evaluator->SetControlPoints(moved.data(), uCount, vCount);
    evaluator->IsUStartCollapsed();
    evaluator->Evaluate(nullptr);
    return 0;
}
